// Sprites and playfields: list order, lookup by position, the visible walk,
// pictures as views of a sheet, and drawing over a target.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "graphics/CellMap.h"
#include "graphics/Playfield.h"
#include "sheet_fixtures.h"

using fixtures::MakeSheet32;
using fixtures::MakeTarget;
using fixtures::SheetWord;
using fixtures::WordAt;

namespace {

const uint32_t kBackground = 0x11223344u;

// A sheet of 16-pixel images, four per row, two rows, with key pixels.
class SpriteTest : public testing::Test {
protected:
    SpriteTest() { MakeSheet32(&sheet, 16, 4, 2, true); }
    Sprite* Make(int image, int x, int y) {
        Sprite* s = new Sprite(&field, nullptr, &sheet, (image % 4) * 16, (image / 4) * 16, 16, 16,
                               nullptr);
        s->SetPosition(x, y);
        return s;
    }
    std::vector<Sprite*> Walk(int x, int y, int w, int h) {
        std::vector<Sprite*> out;
        for (Sprite* s = field.GetFirstVisibleSprite(x, y, w, h); s != nullptr;
             s = field.GetNextVisibleSprite()) {
            out.push_back(s);
        }
        return out;
    }
    Window sheet;
    Playfield field;
};

TEST_F(SpriteTest, ConstructionMakesAVisibleSpriteAtTheOrigin) {
    Sprite* s = new Sprite(&field, nullptr, &sheet, 32, 16, 16, 16, nullptr);
    EXPECT_EQ(s->owner, &field);
    EXPECT_EQ(s->visible, 1);
    EXPECT_EQ(s->x, 0);
    EXPECT_EQ(s->y, 0);
    EXPECT_EQ(s->palette, nullptr);
    EXPECT_EQ(field.firstSprite, s);
    ASSERT_NE(s->image, nullptr);
    EXPECT_EQ(s->image->width, 16);
    EXPECT_EQ(s->image->height, 16);
    s->SetPosition(-3, 77);
    EXPECT_EQ(s->x, -3);
    EXPECT_EQ(s->y, 77);
}

TEST_F(SpriteTest, ListWalkAndLookupMeetTheNewestFirst) {
    Sprite* a = Make(0, 10, 10);
    Sprite* b = Make(1, 50, 20);
    Sprite* c = Make(2, 50, 20);  // on B's place
    EXPECT_EQ(field.firstSprite, c);
    EXPECT_EQ(c->next, b);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(Walk(0, 0, 288, 216), (std::vector<Sprite*>{c, b, a}));

    EXPECT_EQ(field.FindSpriteAt(50, 20), c);
    EXPECT_EQ(field.FindSpriteAt(10, 10), a);
    EXPECT_EQ(field.FindSpriteAt(11, 10), nullptr);  // inside A's picture, not its corner
    EXPECT_EQ(field.FindSpriteAt(10, 11), nullptr);

    // Hidden sprites are skipped by the walk but still found and judged.
    c->visible = 0;
    a->visible = 0;
    EXPECT_EQ(Walk(0, 0, 288, 216), (std::vector<Sprite*>{b}));
    EXPECT_EQ(field.FindSpriteAt(50, 20), c);
    EXPECT_EQ(field.IsSpriteWithin(c, 0, 0, 288, 216), 1);
    b->visible = 0;
    EXPECT_EQ(field.GetFirstVisibleSprite(0, 0, 288, 216), nullptr);
    EXPECT_EQ(field.GetNextVisibleSprite(), nullptr);
}

TEST_F(SpriteTest, WalkKeepsToItsRectangleAndEnds) {
    Sprite* a = Make(0, 0, 0);
    Make(1, 200, 100);
    Sprite* c = Make(2, 40, 40);
    EXPECT_EQ(Walk(0, 0, 64, 64), (std::vector<Sprite*>{c, a}));
    // The head outside the rectangle: the walk starts further down.
    EXPECT_EQ(Walk(0, 0, 30, 30), (std::vector<Sprite*>{a}));
    // After the end the walk stays ended.
    EXPECT_EQ(field.GetNextVisibleSprite(), nullptr);
    EXPECT_EQ(field.currentSprite, nullptr);
}

TEST(Playfield, EmptyPlayfieldWalksAndDrawsNothing) {
    Playfield field;
    EXPECT_EQ(field.GetFirstVisibleSprite(0, 0, 288, 216), nullptr);
    EXPECT_EQ(field.GetNextVisibleSprite(), nullptr);
    Window target;
    MakeTarget(&target, 32, 32, kBackground);
    target.Render(&field, 0, 0, 1);
    EXPECT_EQ(fixtures::Pixels(&target), std::vector<uint32_t>(32 * 32, kBackground));
}

TEST_F(SpriteTest, WithinCountsTouchingEdges) {
    Sprite* s = Make(0, 0, 0);
    struct Case {
        int x, y;
        int within;
    } cases[] = {
        {-16, 40, 1},  // right edge ends on the rectangle's left edge
        {-17, 40, 0}, {288, 40, 0}, {287, 40, 1}, {280, 40, 1},  {40, -16, 1},
        {40, -17, 0}, {40, 216, 0}, {40, 215, 1}, {-16, -16, 1},
    };
    for (const Case& c : cases) {
        s->SetPosition(c.x, c.y);
        EXPECT_EQ(field.IsSpriteWithin(s, 0, 0, 288, 216), c.within) << c.x << "," << c.y;
    }
    // The rectangle's own position counts too.
    s->SetPosition(100, 100);
    EXPECT_EQ(field.IsSpriteWithin(s, 116, 50, 10, 100), 1);
    EXPECT_EQ(field.IsSpriteWithin(s, 117, 50, 10, 100), 0);
    EXPECT_EQ(field.IsSpriteWithin(s, 50, 50, 50, 100), 0);  // x < X + W fails at 100
    EXPECT_EQ(field.IsSpriteWithin(s, 50, 50, 51, 100), 1);
}

// The target as it must look after drawing the given sprites in list order,
// computed pixel by pixel.
std::vector<uint32_t> Expected(Playfield* field, int w, int h, int ox, int oy) {
    std::vector<uint32_t> out(static_cast<size_t>(w) * h, kBackground);
    for (Sprite* s = field->firstSprite; s != nullptr; s = s->next) {
        if (!s->visible) continue;
        Window* img = s->image;
        for (int y = 0; y < img->height; ++y) {
            for (int x = 0; x < img->width; ++x) {
                // 64-bit: a sprite may lie near the ends of the int range.
                int64_t tx = static_cast<int64_t>(s->x) - ox + x;
                int64_t ty = static_cast<int64_t>(s->y) - oy + y;
                if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
                uint32_t v = WordAt(img, x, y);
                if (v != kLCDKey) out[static_cast<size_t>(ty * w + tx)] = v;
            }
        }
    }
    return out;
}

TEST_F(SpriteTest, RenderPlacesSpritesByTheOffsetAndRestoresImagePlacement) {
    Sprite* inside = Make(1, 100, 50);
    Sprite* leftCut = Make(2, 36, 40);    // crosses the left edge at offset 40
    Sprite* rightCut = Make(3, 320, 70);  // 280 in the target: left 8 columns show
    Sprite* topCut = Make(4, 150, 10);
    Sprite* gone = Make(5, 24, 60);  // -16: touches the edge, nothing shows
    for (Sprite* s : {inside, leftCut, rightCut, topCut, gone}) {
        s->image->x = 7;
        s->image->y = -9;
    }
    Window target;
    MakeTarget(&target, 288, 216, kBackground);
    target.Render(&field, 40, 20, 1);

    EXPECT_EQ(fixtures::Pixels(&target), Expected(&field, 288, 216, 40, 20));
    // Spot checks against the sheet itself.
    EXPECT_EQ(WordAt(&target, 61, 30), SheetWord(1, 1, 0, true));  // (100, 50) -> (60, 30)
    EXPECT_EQ(WordAt(&target, 287, 51), SheetWord(3, 7, 1, true));
    EXPECT_EQ(WordAt(&target, 0, 21), SheetWord(2, 4, 1, true));
    for (Sprite* s : {inside, leftCut, rightCut, topCut, gone}) {
        EXPECT_EQ(s->image->x, 7);
        EXPECT_EQ(s->image->y, -9);
    }
}

// Hundreds of sprites, as a big level has: some sharing a place, some
// hidden, some wider than a cell, then some of them moved. Looking one up
// by its place, the walk over a rectangle and the drawing all agree with
// walking the whole list.
TEST_F(SpriteTest, ManySpritesAreFoundAndDrawnAsTheListHasThem) {
    uint32_t seed = 7;
    auto next = [&](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
    };
    std::vector<Sprite*> sprites;
    for (int i = 0; i < 400; ++i) {
        Sprite* s = i % 7 == 6 ? nullptr : Make(i % 8, next(1200) - 300, next(900) - 300);
        if (s == nullptr) {
            // On the place of an earlier one.
            s = Make(i % 8, sprites[static_cast<size_t>(next(i))]->x,
                     sprites[static_cast<size_t>(next(i))]->y);
            s->SetPosition(sprites[static_cast<size_t>(i - 1)]->x,
                           sprites[static_cast<size_t>(i - 1)]->y);
        }
        if (i % 11 == 0) s->visible = 0;
        if (i % 13 == 0) s->SetImage(&sheet, 0, 0, 48, 32, nullptr);  // three cells wide
        sprites.push_back(s);
    }
    for (size_t i = 3; i < sprites.size(); i += 7)
        sprites[i]->SetPosition(sprites[i]->x + next(400) - 200, sprites[i]->y + next(300) - 150);
    sprites[5]->SetPosition(INT32_MAX - 10, INT32_MIN + 3);

    auto firstAt = [&](int x, int y) -> Sprite* {
        for (Sprite* s = field.firstSprite; s != nullptr; s = s->next)
            if (s->x == x && s->y == y) return s;
        return nullptr;
    };
    int shared = 0;
    for (Sprite* s : sprites) {
        EXPECT_EQ(field.FindSpriteAt(s->x, s->y), firstAt(s->x, s->y));
        shared += firstAt(s->x, s->y) != s ? 1 : 0;
        EXPECT_EQ(field.FindSpriteAt(s->x + 1, s->y), firstAt(s->x + 1, s->y));
    }
    EXPECT_GT(shared, 20) << "too few sprites share a place to tell first from any";

    const struct {
        int x, y, w, h;
    } rects[] = {{0, 0, 288, 216},
                 {-300, -300, 100, 90},
                 {517, 301, 288, 216},
                 {-40, 600, 288, 216},
                 {INT32_MAX - 100, INT32_MIN, 288, 216}};
    for (const auto& r : rects) {
        SCOPED_TRACE(testing::Message() << "rectangle at " << r.x << "," << r.y);
        std::vector<Sprite*> walked = Walk(r.x, r.y, r.w, r.h);
        Sprite** found = nullptr;
        int capacity = 0;
        const int n = field.FindVisibleSprites(r.x, r.y, r.w, r.h, &found, &capacity);
        ASSERT_GE(n, 0);
        EXPECT_EQ(std::vector<Sprite*>(found, found + n), walked);
        EXPECT_EQ(field.currentSprite, nullptr);
        EXPECT_EQ(field.visibleX, r.x);
        EXPECT_EQ(field.visibleHeight, r.h);
        std::free(found);
        if (r.x > 1000) continue;  // no picture to compare near the int range's end
        Window target;
        MakeTarget(&target, r.w, r.h, kBackground);
        target.Render(&field, r.x, r.y, 1);
        EXPECT_EQ(fixtures::Pixels(&target), Expected(&field, r.w, r.h, r.x, r.y));
    }
}

TEST_F(SpriteTest, EarliestSpriteEndsOnTop) {
    Window solid;
    MakeTarget(&solid, 32, 16, 0x50505050u);
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 32; ++x) fixtures::SetWord(&solid, x, y, 0x60606060u);
    Sprite* first = new Sprite(&field, nullptr, &solid, 0, 0, 16, 16, nullptr);
    Sprite* second = new Sprite(&field, nullptr, &solid, 16, 0, 16, 16, nullptr);
    first->SetPosition(4, 4);
    second->SetPosition(8, 4);
    Window target;
    MakeTarget(&target, 40, 40, kBackground);
    target.Render(&field, 0, 0, 1);
    EXPECT_EQ(WordAt(&target, 10, 10), 0x50505050u);  // overlap: the first one
    EXPECT_EQ(WordAt(&target, 22, 10), 0x60606060u);
}

TEST_F(SpriteTest, PictureIsAViewThatFollowsTheSheet) {
    Sprite* s = Make(0, 0, 0);
    s->SetImage(&sheet, 48, 16, 16, 16, nullptr);  // image 7
    EXPECT_NE(s->image->flags & kWindowNotOwner, 0u);
    EXPECT_EQ(s->image->rowPointers[0], sheet.rowPointers[16] + 48 * 4);
    EXPECT_EQ(s->image->rowPointers[15], sheet.rowPointers[31] + 48 * 4);

    // A change to the sheet shows in the next frame: nothing was copied.
    fixtures::SetWord(&sheet, 50, 18, 0x77777777u);
    Window target;
    MakeTarget(&target, 32, 32, kBackground);
    s->SetPosition(4, 4);
    target.Render(&field, 0, 0, 1);
    EXPECT_EQ(WordAt(&target, 6, 6), 0x77777777u);
    EXPECT_EQ(WordAt(&target, 8, 6), SheetWord(7, 4, 2, true));
}

// Pictures of the same rows share one row-pointer array (a level of
// thousands of boxes shows a handful of images); each still shows its own
// image through every change of image and every sprite deleted around it.
TEST_F(SpriteTest, PicturesOfTheSameImageShareRowsYetEachShowsItsOwn) {
    const auto rowsOf = [&](Sprite* s, int image) {
        int wrong = 0;
        for (int r = 0; r < 16; ++r)
            wrong += s->image->rowPointers[r] !=
                     sheet.rowPointers[(image / 4) * 16 + r] + (image % 4) * 16 * 4;
        return wrong;
    };
    Sprite* a = Make(1, 0, 0);
    Sprite* b = Make(1, 16, 0);
    Sprite* c = Make(1, 32, 0);
    Sprite* d = Make(2, 48, 0);
    EXPECT_EQ(a->image->rowPointers, b->image->rowPointers);
    EXPECT_EQ(a->image->rowPointers, c->image->rowPointers);
    EXPECT_NE(a->image->rowPointers, d->image->rowPointers);

    b->SetImage(&sheet, 48, 16, 16, 16, nullptr);  // image 7
    EXPECT_EQ(rowsOf(b, 7), 0);
    EXPECT_EQ(rowsOf(a, 1), 0);
    EXPECT_EQ(rowsOf(c, 1), 0);
    // Sprites of the same images in another playfield come and go.
    {
        Playfield other;
        new Sprite(&other, nullptr, &sheet, 16, 0, 16, 16, nullptr);   // image 1
        new Sprite(&other, nullptr, &sheet, 16, 16, 16, 16, nullptr);  // image 5, alone
        new Sprite(&other, nullptr, &sheet, 48, 16, 16, 16, nullptr);  // image 7
    }
    EXPECT_EQ(rowsOf(a, 1), 0);
    EXPECT_EQ(rowsOf(b, 7), 0);
    c->SetImage(&sheet, 48, 16, 16, 16, nullptr);
    Sprite* e = Make(5, 0, 16);
    EXPECT_EQ(rowsOf(e, 5), 0);
    EXPECT_EQ(rowsOf(c, 7), 0);
    EXPECT_EQ(rowsOf(a, 1), 0);
    d->SetImage(&sheet, 64, 0, 16, 16, nullptr);  // off the sheet: no picture
    EXPECT_EQ(d->image->width, 0);
    a->SetPosition(0, 0);

    Window target;
    MakeTarget(&target, 64, 32, kBackground);
    target.Render(&field, 0, 0, 1);
    int wrong = 0;
    const auto shown = [](int image, int x, int y) {
        const uint32_t w = SheetWord(image, x, y, true);
        return w == kLCDKey ? kBackground : w;
    };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            wrong += WordAt(&target, x, y) != shown(1, x, y);
            wrong += WordAt(&target, 16 + x, y) != shown(7, x, y);
            wrong += WordAt(&target, 32 + x, y) != shown(7, x, y);
            wrong += WordAt(&target, 48 + x, y) != kBackground;
            wrong += WordAt(&target, x, 16 + y) != shown(5, x, y);
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(SpriteTest, RectangleOffTheSheetGivesAnEmptyPicture) {
    Sprite* s = Make(0, 8, 8);
    s->SetImage(&sheet, 64, 0, 16, 16, nullptr);  // right of a 64-pixel sheet
    Window target;
    MakeTarget(&target, 32, 32, kBackground);
    target.Render(&field, 0, 0, 1);
    EXPECT_EQ(fixtures::Pixels(&target), std::vector<uint32_t>(32 * 32, kBackground));
    // A sheet that never loaded.
    Window empty;
    Sprite* t = new Sprite(&field, nullptr, &empty, 0, 0, 16, 16, nullptr);
    EXPECT_EQ(t->image->width, 0);
    target.Render(&field, 0, 0, 1);
    EXPECT_EQ(fixtures::Pixels(&target), std::vector<uint32_t>(32 * 32, kBackground));
}

TEST_F(SpriteTest, PalettedSheetDrawsThroughTheSpritesPalette) {
    Window indexed;
    indexed.ReplaceBody(0, 0, 8, 8, Indexed8, 0, nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) indexed.rowPointers[y][x] = static_cast<uint8_t>((x + y) % 3);
    Palette* palette = new Palette(3);  // owned by the sprite from here on
    palette->colours[0] = kLCDKey;
    palette->colours[1] = 0x12345678u;
    palette->colours[2] = 0x9ABCDEF0u;
    Sprite* s = new Sprite(&field, nullptr, &indexed, 0, 0, 8, 8, palette);
    EXPECT_EQ(s->palette, palette);
    s->SetPosition(2, 3);
    Window target;
    MakeTarget(&target, 16, 16, kBackground);
    target.Render(&field, 0, 0, 1);
    EXPECT_EQ(WordAt(&target, 2, 3), kBackground);  // index 0 is the key
    EXPECT_EQ(WordAt(&target, 3, 3), 0x12345678u);
    EXPECT_EQ(WordAt(&target, 4, 3), 0x9ABCDEF0u);
}

// Sprites cut from the map's paletted sheet are drawn from its looked-up
// copy through views kept between frames; more places than views are kept
// for, and each sprite's picture changed between frames, must still show
// each sprite's own image.
TEST(PlayfieldOnMap, PalettedSheetSpritesShowTheirImageFrameAfterFrame) {
    CellMap map(4, 4, 8, 8);
    fixtures::MakeSheet8(&map.cellImages, 16, 4, 2);
    fixtures::MakeColourRows(&map.cellColours, 1);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) map.WriteToCell(c, r, 0);
    map.SetupViewport(0, 0, 64, 64, 16, 0, 0, 0);
    Playfield field;
    const int kSprites = 6;
    Sprite* sprites[kSprites];
    int images[kSprites];
    for (int i = 0; i < kSprites; ++i) {
        images[i] = i + 1;
        sprites[i] = new Sprite(&field, nullptr, &map.cellImages, (images[i] % 4) * 16,
                                (images[i] / 4) * 16, 16, 16, nullptr);
        sprites[i]->SetPosition((i % 3) * 20, (i / 3) * 24);
    }
    auto wrongWords = [&] {
        Window screen;
        MakeTarget(&screen, 64, 64, kBackground);
        map.RenderThroughViewportTo(&screen);
        field.RenderThroughCellMapViewportTo(&map, &screen);
        int wrong = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                uint32_t want = fixtures::TableWord(0, fixtures::SheetIndex(0, x % 16, y % 16));
                for (int i = 0; i < kSprites; ++i) {
                    const int px = x - (i % 3) * 20;
                    const int py = y - (i / 3) * 24;
                    if (px < 0 || py < 0 || px >= 16 || py >= 16) continue;
                    const uint32_t w =
                        fixtures::TableWord(0, fixtures::SheetIndex(images[i], px, py));
                    if (w != kLCDKey) want = w;
                }
                wrong += WordAt(&screen, x, y) != want;
            }
        }
        return wrong;
    };
    EXPECT_EQ(wrongWords(), 0) << "first frame";
    EXPECT_EQ(wrongWords(), 0) << "second frame";
    // Each sprite shows the next image on: same rows, another column, or
    // another row.
    for (int i = 0; i < kSprites; ++i) {
        images[i] = images[i] % 7 + 1;
        sprites[i]->SetImage(&map.cellImages, (images[i] % 4) * 16, (images[i] / 4) * 16, 16, 16,
                             nullptr);
    }
    EXPECT_EQ(wrongWords(), 0) << "pictures changed";
}

// Sprites go through the cell map's viewport: they scroll with the cells and
// are clipped to the viewport, not to the whole screen.
TEST(PlayfieldOnMap, SpritesLandInTheMapsViewport) {
    Window sheet;
    MakeSheet32(&sheet, 16, 4, 2, false);
    CellMap map(20, 20, 8, 8);
    MakeSheet32(&map.cellImages, 16, 4, 2, false);
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 20; ++c) map.WriteToCell(c, r, 0);
    Playfield field;
    Sprite* a = new Sprite(&field, nullptr, &sheet, 16, 0, 16, 16, nullptr);
    Sprite* b = new Sprite(&field, nullptr, &sheet, 32, 0, 16, 16, nullptr);
    a->SetPosition(40, 20);
    b->SetPosition(0, 0);  // half out of the viewport's top-left corner

    struct Case {
        int vx, vy;  // the viewport's corner; negative ones are clipped
    } cases[] = {{32, 16}, {-8, -6}};
    for (const Case& k : cases) {
        Window screen;
        MakeTarget(&screen, 288, 216, kBackground);
        map.SetupViewport(k.vx, k.vy, 128, 96, 16, 0, 0, 0);
        map.SetMapOffset(8, 4);
        map.RenderThroughViewportTo(&screen);
        field.RenderThroughCellMapViewportTo(&map, &screen);
        // Map pixel (mx, my) is on screen at (vx + mx - 8, vy + my - 4).
        int wrong = 0;
        for (int y = 0; y < 216; ++y) {
            for (int x = 0; x < 288; ++x) {
                uint32_t want = kBackground;
                if (x >= k.vx && x < k.vx + 128 && y >= k.vy && y < k.vy + 96) {
                    int mx = x - k.vx + 8;
                    int my = y - k.vy + 4;
                    if (mx >= 40 && mx < 56 && my >= 20 && my < 36) {
                        want = SheetWord(1, mx - 40, my - 20, false);
                    } else if (mx < 16 && my < 16) {
                        want = SheetWord(2, mx, my, false);
                    } else {
                        want = SheetWord(0, mx % 16, my % 16, false);
                    }
                }
                if (WordAt(&screen, x, y) != want) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << "viewport at " << k.vx << "," << k.vy;
    }
}

}  // namespace
