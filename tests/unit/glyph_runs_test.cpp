// Clipped 16 x 16 glyphs from sheets of LCD words at every cut, and the cell
// map renderer, which finds such glyphs once per frame, against the public
// writers drawing the same cells one by one.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/CellMap.h"
#include "graphics/GlyphFound.h"
#include "graphics/Window.h"
#include "gfx_model.h"

namespace {

using gfxmodel::FirstDifference;
using gfxmodel::LcdOf;
using gfxmodel::MakePattern;
using gfxmodel::MakeTarget;
using gfxmodel::Snapshot;

// Every count of visible columns (1 to 16) on either side and every count of
// visible rows at the top and bottom, read pixel by pixel from the sheet.
TEST(GlyphRuns, ClippedGlyphsOfLcdWordsAtEveryCut) {
    const int dw = 37;
    const int dh = 29;
    Window sheet;
    // 56 x 40: three 16-pixel glyphs per row and the lower rows of the
    // second glyph row missing, so that its glyphs show only their upper
    // half.
    MakePattern(&sheet, YCC32, 56, 40, 77u, 0, 4);
    // Every cut of either edge, and whole (6), on both axes together.
    std::vector<int> xs{6};
    std::vector<int> ys{6};
    for (int i = -16; i <= 0; ++i) xs.push_back(i);
    for (int i = dw - 16; i <= dw; ++i) xs.push_back(i);
    for (int i = -16; i <= 0; ++i) ys.push_back(i);
    for (int i = dh - 16; i <= dh; ++i) ys.push_back(i);
    struct Writer {
        GlyphWriter draw;
        bool key;
    } writers[] = {{Window::Write16Character2YCCClip, false},
                   {Window::Write16Character2YCCClipTransparency, true}};
    for (const Writer& w : writers)
        for (int cell : {1, 4})
            for (int x : xs)
                for (int y : ys) {
                    Window dst;
                    MakeTarget(&dst, dw, dh);
                    std::vector<uint32_t> want = Snapshot(dst);
                    const int left = (cell % 3) * 16;
                    const int top = (cell / 3) * 16;
                    for (int g = 0; g < 16 && top + g < sheet.height; ++g)
                        for (int i = 0; i < 16; ++i) {
                            const int px = x + i;
                            const int py = y + g;
                            if (px < 0 || py < 0 || px >= dw || py >= dh) continue;
                            const uint32_t v = LcdOf(sheet, left + i, top + g, nullptr);
                            if (!w.key || v != kLCDKey) want[static_cast<size_t>(py * dw + px)] = v;
                        }
                    w.draw(&dst, x, y, &sheet, nullptr, cell);
                    ASSERT_EQ(FirstDifference(Snapshot(dst), want, dw), "")
                        << "key " << w.key << " cell " << cell << " at " << x << "," << y;
                }
}

// The renderer's frame equals each cell drawn by the public writers: inner
// cells unclipped, border cells clipped. The sheet holds more images than
// the renderer finds ahead, so cells take both ways.
TEST(GlyphRuns, RendererMatchesThePublicWritersCellByCell) {
    CellMap map(23, 17, 8, 8);
    MakePattern(&map.cellImages, YCC32, 16 * 10, 16 * 9, 5u, 0, 6);  // 90 images
    for (int r = 0; r < 17; ++r)
        for (int c = 0; c < 23; ++c)
            map.WriteToCell(c, r, static_cast<uint16_t>((c * 7 + r * 11) % 97), 0);
    const int w = 150;
    const int h = 110;
    for (int transp : {0, 1})
        for (auto [ox, oy] : std::vector<std::pair<int, int>>{
                 {0, 0}, {5, 9}, {15, 1}, {1, 15}, {17, 30}, {-7, -20}, {200, 260}}) {
            Window got;
            MakeTarget(&got, w, h);
            got.Render(&map, ox, oy, 16, transp);

            Window want;
            MakeTarget(&want, w, h);
            const GlyphWriter clip = transp ? Window::Write16Character2YCCClipTransparency
                                            : Window::Write16Character2YCCClip;
            const GlyphWriter whole = transp ? Window::Write16Character2YCCNoClipTransparency
                                             : Window::Write16Character2YCCNoClip;
            const int fx = ((ox % 16) + 16) % 16;
            const int fy = ((oy % 16) + 16) % 16;
            const int c0 = ((ox - fx) / 16 % 23 + 23) % 23;
            const int r0 = ((oy - fy) / 16 % 17 + 17) % 17;
            for (int j = 0; - fy + 16 * j < h; ++j)
                for (int i = 0; - fx + 16 * i < w; ++i) {
                    const int px = -fx + 16 * i;
                    const int py = -fy + 16 * j;
                    const int image = map.ReadFromCell((c0 + i) % 23, (r0 + j) % 17) & 0xFF;
                    if (image >= 90) continue;
                    const bool inside = px >= 0 && py >= 0 && px + 16 <= w && py + 16 <= h;
                    (inside ? whole : clip)(&want, px, py, &map.cellImages, nullptr, image);
                }
            EXPECT_EQ(FirstDifference(Snapshot(got), Snapshot(want), w), "")
                << "offset " << ox << "," << oy << " transparent " << transp;
        }
}

// The renderer's entries for a glyph it has found (the plain processor's
// and, where there is one, the 256-bit one) draw what the public writer
// draws, also into a view whose rows are further apart than its width and
// from a sheet whose rows are too.
TEST(GlyphRuns, FoundWholeGlyphsMatchThePublicWriter) {
    Window wide;
    MakePattern(&wide, YCC32, 16 * 7, 16 * 3, 9u, 0, 5);
    Window sheet;  // the right 64 pixels of it: rows 112 words apart
    sheet.RebuildViewport(&wide, 48, 0, 64, 48);
    Window screen;
    MakeTarget(&screen, 90, 70);
    using Entry = void (*)(Window*, int, int, const uint8_t*, int32_t);
    std::vector<Entry> entries{glyphfound::NoClip16};
#ifdef QBX_AVX2
    if (QbxHasAvx2()) entries.push_back(glyphfound::NoClip16Avx2);
#endif
    for (size_t e = 0; e < entries.size(); ++e)
        for (int image : {0, 5, 11})
            for (auto [x, y] :
                 std::vector<std::pair<int, int>>{{0, 0}, {3, 7}, {40, 21}, {50, 30}}) {
                Window got;
                got.RebuildViewport(&screen, 13, 9, 70, 54);
                Window want;
                MakeTarget(&want, 90, 70);
                Window wantView;
                wantView.RebuildViewport(&want, 13, 9, 70, 54);
                const uint8_t* glyph = sheet.rowPointers[(image / 4) * 16] + (image % 4) * 64;
                entries[e](&got, x, y, glyph, sheet.modulo);
                Window::Write16Character2YCCNoClip(&wantView, x, y, &sheet, nullptr, image);
                EXPECT_EQ(FirstDifference(Snapshot(screen), Snapshot(want), 90), "")
                    << "entry " << e << " image " << image << " at " << x << "," << y;
                MakeTarget(&screen, 90, 70);
            }
}

}  // namespace
