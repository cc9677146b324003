// The solved level's frame drawn in one call: the same words as drawing the
// map, then the sprites, then dimming the whole destination, whichever way
// the call finds to draw it, and still the same after the sheet changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/CellMap.h"
#include "graphics/Playfield.h"
#include "sheet_fixtures.h"

using fixtures::MakeColourRows;
using fixtures::MakeSheet32;
using fixtures::MakeSheet8;
using fixtures::MakeTarget;
using fixtures::Pixels;
using fixtures::SetWord;

namespace {

const int kDim = 26214;  // the game's 0.4
// Dims to exactly the key at kDim (its lumas 239 become 105).
const uint32_t kDimsToKey = 0xD4EFEAEFu;

// Words that are not all black, so that a part of the destination the
// viewport does not cover shows whether it was dimmed once.
void Scribble(Window* w) {
    for (int y = 0; y < w->height; ++y)
        for (int x = 0; x < w->width; ++x)
            SetWord(w, x, y,
                    0x80008000u | static_cast<uint32_t>((x * 7 + y * 13) % 200 + 20) * 0x10001u);
}

struct Case {
    const char* name;
    int vx, vy, vw, vh;    // the viewport
    int ox, oy;            // the map offset
    bool paletted;         // an 8-bit sheet with one colour row
    bool keyedMap;         // the map drawn colour-keyed
    bool cellOffSheet;     // one shown cell names an image the sheet lacks
    bool foreignSprite;    // one shown sprite cut from another sheet
    bool spriteDimsToKey;  // a sprite pixel whose dimmed word is the key
};

struct Scene {
    CellMap map{20, 15, 8, 8};
    Playfield field;
    Window other;

    explicit Scene(const Case& k) {
        if (k.paletted) {
            MakeSheet8(&map.cellImages, 16, 4, 2);
            MakeColourRows(&map.cellColours, 1);
        } else {
            MakeSheet32(&map.cellImages, 16, 4, 2, true);
        }
        for (int r = 0; r < 15; ++r)
            for (int c = 0; c < 20; ++c)
                map.WriteToCell(c, r, static_cast<uint16_t>((c + 3 * r) % 8));
        if (k.cellOffSheet) map.WriteToCell(3, 2, 9);
        map.SetupViewport(k.vx, k.vy, k.vw, k.vh, 16, k.keyedMap ? 1 : 0, 0, 0);
        map.SetMapOffset(k.ox, k.oy);
        if (k.spriteDimsToKey && !k.paletted) SetWord(&map.cellImages, 16 + 12, 4, kDimsToKey);
        // Sprites over the viewport's edges and inside it, all cut from the
        // map's own sheet.
        const int places[][2] = {{k.ox - 8, k.oy + 20},        {k.ox + 40, k.oy + 30},
                                 {k.ox + k.vw - 8, k.oy + 50}, {k.ox + 60, k.oy - 9},
                                 {k.ox + 70, k.oy + k.vh - 5}, {k.ox + 41, k.oy + 33}};
        int image = 1;
        for (const auto& p : places) {
            Sprite* s = new Sprite(&field, nullptr, &map.cellImages, (image % 4) * 16,
                                   (image / 4) * 16, 16, 16, nullptr);
            s->SetPosition(p[0], p[1]);
            image = image % 7 + 1;
        }
        if (k.foreignSprite) {
            MakeSheet32(&other, 16, 1, 1, true);
            Sprite* s = new Sprite(&field, nullptr, &other, 0, 0, 16, 16, nullptr);
            s->SetPosition(k.ox + 20, k.oy + 20);
        }
    }

    std::vector<uint32_t> DrawnThenDimmed(int factor) {
        Window screen;
        MakeTarget(&screen, 160, 120, 0);
        Scribble(&screen);
        map.RenderThroughViewportTo(&screen);
        field.RenderThroughCellMapViewportTo(&map, &screen);
        screen.AdjustBrightness(factor);
        return Pixels(&screen);
    }

    std::vector<uint32_t> InOneCall(int factor) {
        Window screen;
        MakeTarget(&screen, 160, 120, 0);
        Scribble(&screen);
        field.RenderDimmedThroughCellMapViewportTo(&map, &screen, factor);
        return Pixels(&screen);
    }
};

int Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n + static_cast<int>(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

const Case kCases[] = {
    {"fills the screen, cut cells", 0, 0, 160, 120, 37, 21, false, false, false, false, false},
    {"on cell edges", 0, 0, 160, 120, 32, 16, false, false, false, false, false},
    {"smaller than the screen", 24, 10, 96, 80, 5, 3, false, false, false, false, false},
    {"past the screen's corner", -12, -7, 150, 140, 9, 30, false, false, false, false, false},
    {"off the screen", 200, 10, 50, 50, 0, 0, false, false, false, false, false},
    {"paletted sheet", 8, 4, 140, 100, 19, 11, true, false, false, false, false},
    {"colour-keyed map", 0, 0, 160, 120, 37, 21, false, true, false, false, false},
    {"a cell off the sheet", 0, 0, 160, 120, 30, 20, false, false, true, false, false},
    {"a sprite of another sheet", 0, 0, 160, 120, 30, 20, false, false, false, true, false},
    {"a sprite pixel that dims to the key", 0, 0, 160, 120, 0, 0, false, false, false, false, true},
};

TEST(DimmedFrame, IsTheFrameDrawnThenDimmed) {
    for (const Case& k : kCases) {
        Scene scene(k);
        const std::vector<uint32_t> want = scene.DrawnThenDimmed(kDim);
        EXPECT_EQ(Differences(scene.InOneCall(kDim), want), 0) << k.name;
        // Again, from what the first call kept.
        EXPECT_EQ(Differences(scene.InOneCall(kDim), want), 0) << k.name << ", second frame";
    }
}

TEST(DimmedFrame, FollowsTheSheetAndTheFactor) {
    for (const Case& k : {kCases[0], kCases[5]}) {
        Scene scene(k);
        scene.InOneCall(kDim);
        // A pixel of the image under the first sprite and of many cells.
        if (k.paletted)
            scene.map.cellImages.rowPointers[3][16 + 2] = 77;
        else
            SetWord(&scene.map.cellImages, 16 + 2, 3, 0x9A5B3CE0u);
        EXPECT_EQ(Differences(scene.InOneCall(kDim), scene.DrawnThenDimmed(kDim)), 0)
            << k.name << ", sheet changed";
        if (k.paletted) {
            SetWord(&scene.map.cellColours, 77, 0, 0x2266AA44u);
            EXPECT_EQ(Differences(scene.InOneCall(kDim), scene.DrawnThenDimmed(kDim)), 0)
                << k.name << ", colour changed";
        }
        for (int factor : {65536, 13107, 0, 80000}) {
            EXPECT_EQ(Differences(scene.InOneCall(factor), scene.DrawnThenDimmed(factor)), 0)
                << k.name << ", factor " << factor;
        }
    }
}

}  // namespace
