// Lines of text cut by each edge of their picture, on sheets of every type
// the glyph writers take: what shows is exactly what a plain reading of the
// glyphs gives, and nothing lands outside the picture. Write8Text draws
// whole 4-bit glyphs from its kept copies; a glyph cut by an edge must take
// the ordinary path. The picture lies inside a larger one, with guard rows
// reached through its own row pointers below it, so that a write past any
// edge shows as a changed guard pixel (and, under AddressSanitizer, as an
// error wherever the guard is not there).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gfx_model.h"
#include "graphics/Window.h"

namespace {

const int kW = 40;
const int kH = 24;
const int kGuard = 8;
const int kCanvasW = kW + 2 * kGuard;
const int kCanvasH = kH + 2 * kGuard;

// The canvas with a pattern no glyph colour has.
void FillCanvas(Window* canvas) {
    canvas->ReplaceBody(0, 0, kCanvasW, kCanvasH, YCC32, 0, nullptr);
    for (int y = 0; y < kCanvasH; ++y)
        for (int x = 0; x < kCanvasW; ++x)
            gfxmodel::LcdAt(*canvas, x, y) = 0x0E000000u | static_cast<uint32_t>(y << 8 | x);
}

// The picture drawn into: kW x kH at (kGuard, kGuard) of the canvas, its
// row-pointer array running on over the guard rows below it.
void MakePicture(Window* picture, Window* canvas) {
    uint8_t* origin = canvas->rowPointers[kGuard] + 4 * kGuard;
    picture->ReplaceBody(0, 0, kW, kH, YCC32, canvas->modulo, origin);
    picture->flags |= kWindowNotOwner;
    picture->FreeRowPointers();
    picture->rowPointers = static_cast<uint8_t**>(std::malloc(sizeof(uint8_t*) * (kH + kGuard)));
    for (int y = 0; y < kH + kGuard; ++y)
        picture->rowPointers[y] = origin + static_cast<int64_t>(y) * canvas->modulo;
}

// What drawing text at (x, y) must leave on the canvas.
std::vector<uint32_t> Reference(const Window& sheet, const uint32_t* colours,
                                const std::string& text, int x, int y) {
    Window canvas;
    FillCanvas(&canvas);
    const int cols = sheet.width / 8;
    for (size_t i = 0; i < text.size(); ++i) {
        const int c = static_cast<unsigned char>(text[i]);
        for (int gy = 0; gy < 8; ++gy)
            for (int gx = 0; gx < 8; ++gx) {
                const int dx = x + 8 * static_cast<int>(i) + gx;
                const int dy = y + gy;
                if (dx < 0 || dx >= kW || dy < 0 || dy >= kH) continue;
                const uint32_t v =
                    gfxmodel::LcdOf(sheet, (c % cols) * 8 + gx, (c / cols) * 8 + gy, colours);
                if (v != kLCDKey) gfxmodel::LcdAt(canvas, kGuard + dx, kGuard + dy) = v;
            }
    }
    return gfxmodel::Snapshot(canvas);
}

TEST(TextEdges, TextCutAtEachEdgeShowsWhatShowsAndNothingElse) {
    // Glyphs 1, 2 and 3 of a 16 x 8 glyph sheet; indexes 1 and 5 are the key.
    const std::string text = "\x01\x02\x03\x01";
    const int textWidth = 8 * static_cast<int>(text.size());
    const std::vector<uint32_t> colours = gfxmodel::Colours(256, {1, 5});
    // A count of 256 is 0 in the count's byte: the table is set by hand.
    Palette palette(0);
    delete[] palette.colours;
    palette.colours = new uint32_t[256];
    for (int i = 0; i < 256; ++i) palette.colours[i] = colours[static_cast<size_t>(i)];
    struct Place {
        const char* edge;
        int x;
        int y;
    };
    std::vector<Place> places;
    for (int cut = 1; cut < 8; ++cut) {
        places.push_back({"top", 3, -cut});
        places.push_back({"bottom", 3, kH - 8 + cut});
        places.push_back({"left", -cut, 5});
        places.push_back({"right", kW - textWidth + cut, 5});
        places.push_back({"bottom right corner", kW - textWidth + cut, kH - 8 + cut});
    }
    places.push_back({"inside", 2, 3});
    for (const DisplayDataType type : {Indexed1, Indexed4, Indexed8, YCC32}) {
        Window sheet;
        gfxmodel::MakePattern(&sheet, type, 128, 64, 11u + static_cast<uint32_t>(type),
                              type == Indexed1 ? 2 : 16, 6);
        for (const bool kept : {true, false}) {
            for (const Place& p : places) {
                SCOPED_TRACE(std::string("type ") + std::to_string(type) +
                             (kept ? ", kept glyphs" : ", glyph by glyph") + ", " + p.edge +
                             " at " + std::to_string(p.x) + "," + std::to_string(p.y));
                Window canvas;
                FillCanvas(&canvas);
                Window picture;
                MakePicture(&picture, &canvas);
                // Twice: the second line draws from the copies the first kept.
                for (int round = 0; round < 2; ++round) {
                    if (kept) {
                        picture.Write8Text(&sheet, &palette, p.x, p.y, text.c_str());
                    } else {
                        for (size_t i = 0; i < text.size(); ++i)
                            Window::Write8Character2YCCClipTransparency(
                                &picture, p.x + 8 * static_cast<int>(i), p.y, &sheet,
                                palette.colours, static_cast<unsigned char>(text[i]));
                    }
                }
                EXPECT_EQ(gfxmodel::FirstDifference(
                              gfxmodel::Snapshot(canvas),
                              Reference(sheet, colours.data(), text, p.x, p.y), kCanvasW),
                          "");
            }
        }
    }
}

}  // namespace
