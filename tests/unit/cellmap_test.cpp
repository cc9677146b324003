// Cell maps: cell access, sheet geometry, viewport placement, eased
// scrolling and pixel-exact rendering into Windows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/CellMap.h"
#include "bmp_bytes.h"
#include "sheet_fixtures.h"
#include "temp_card.h"

using fixtures::MakeColourRows;
using fixtures::MakeSheet32;
using fixtures::MakeSheet8;
using fixtures::MakeTarget;
using fixtures::WordAt;

namespace {

// Tests the cell grid, the sheet lookup, the viewport and scrolling arithmetic, and the drawing of
// a map into a Window. Most rendering tests follow one path: build a sheet, write cells, fill a
// target with this background word, render, then compare target words with values computed apart
// from the renderer. A pixel that still holds the background was not drawn, which is how clipping,
// transparency and unusable sheets are detected. SetupViewport has to come before sheet lookups,
// seeking and RenderThroughViewportTo, because it sets the cell size they work with;
// Window::Render is handed offset, cell size and transparency directly instead.
const uint32_t kBackground = 0x11223344u;

// ------------------------------------------------------------ cell access

TEST(CellMapCells, ConstructionShapesTheGridAndSplitsValues) {
    // The arguments are columns, rows, attribute shift and value size. A shift of 8 leaves the low
    // 8 bits for the image, hence the mask 0x00FF, and 22 cells of 2 bytes make the modulo 44.
    CellMap map(22, 7, 8, 8);
    EXPECT_EQ(map.imageMask, 0x00FF);
    EXPECT_EQ(map.attributeShift, 8);
    EXPECT_EQ(map.cells.width, 22);
    EXPECT_EQ(map.cells.height, 7);
    EXPECT_EQ(map.cells.dataType, Value16);
    EXPECT_EQ(map.cells.modulo, 44);
    EXPECT_EQ(map.mapOffsetX, 0);
    EXPECT_EQ(map.mapOffsetY, 0);
    EXPECT_EQ(map.viewportX, 0);
    // The cell size stays 0 until SetupViewport supplies one.
    EXPECT_EQ(map.cellSize, 0);

    // Cell (21, 6) is the last one of a 22 x 7 grid, so this also exercises the far corner. The
    // stored value is 2 << 8 | 0x41 = 0x0241.
    map.WriteToCell(21, 6, 0x41, 2);
    EXPECT_EQ(map.ReadFromCell(21, 6), 0x0241);
    uint16_t image = 0;
    uint16_t attribute = 0;
    map.ReadFromCell(21, 6, &image, &attribute);
    EXPECT_EQ(image, 0x41);
    EXPECT_EQ(attribute, 2);
    // Either pointer may be absent.
    map.ReadFromCell(21, 6, nullptr, &attribute);
    // These two calls have no expectation of their own: they pass by not writing through the null
    // pointer.
    map.ReadFromCell(21, 6, &image, nullptr);

    // The combining write masks the image and cuts the value to 16 bits.
    map.WriteToCell(0, 0, 0x1FF, 0x1FF);
    // Image 0x1FF is masked to 0xFF and attribute 0x1FF shifts to 0x1FF00. Together they make
    // 0x1FFFF, of which the low 16 bits, 0xFFFF, are kept. The attribute is cut by the cell's
    // width, not by a mask of its own.
    EXPECT_EQ(map.ReadFromCell(0, 0), 0xFFFF);
    map.WriteToCell(3, 2, 0xBEEF);
    EXPECT_EQ(map.ReadFromCell(3, 2), 0xBEEF);
    // Cells are 16-bit units of their row: the neighbours are untouched.
    map.WriteToCell(2, 2, 0);
    map.WriteToCell(4, 2, 0);
    // The neighbours are zeroed first so that a write that spills to either side shows up as a
    // non-zero value there.
    map.WriteToCell(3, 2, 0x1234);
    EXPECT_EQ(map.ReadFromCell(2, 2), 0);
    EXPECT_EQ(map.ReadFromCell(4, 2), 0);
}

TEST(CellMapCells, OtherShiftsSplitAtTheirBit) {
    CellMap map(4, 4, 4, 8);
    EXPECT_EQ(map.imageMask, 0x000F);
    map.WriteToCell(1, 1, 0x3B, 0x5);
    // With a shift of 4 the image keeps 0x3B & 0xF = 0xB and the attribute becomes 5 << 4 = 0x50,
    // so the high digit of the image is dropped rather than mixed into the attribute.
    EXPECT_EQ(map.ReadFromCell(1, 1), 0x005B);
    // Init reshapes the grid and resets the offset.
    map.SetMapOffset(30, 40);
    // The offset was made non-zero just before, otherwise the two zero checks below would pass
    // even if Init left it alone.
    map.Init(6, 3, 8, 8);
    EXPECT_EQ(map.cells.width, 6);
    EXPECT_EQ(map.cells.height, 3);
    EXPECT_EQ(map.imageMask, 0x00FF);
    EXPECT_EQ(map.mapOffsetX, 0);
    EXPECT_EQ(map.mapOffsetY, 0);
}

// ----------------------------------------------------------- sheet geometry

TEST(CellMapSheet, ImageRectanglesFollowTheSheetGrid) {
    CellMap map(4, 4, 8, 8);
    MakeSheet32(&map.cellImages, 16, 4, 3, false);  // 64 pixels wide
    map.SetupViewport(0, 0, 64, 64, 16, 0, 0, 0);
    struct Case {
        uint16_t value;
        int top, bottom, left, right;
    } cases[] = {
        {0, 0, 15, 0, 15},   {3, 0, 15, 48, 63},       {4, 16, 31, 0, 15},
        {7, 16, 31, 48, 63}, {0x0107, 16, 31, 48, 63},  // the attribute plays no part
        {9, 32, 47, 16, 31},
    };
    for (const Case& c : cases) {
        Rect r{-1, -1, -1, -1};
        map.GetImageCoordinatesOfCell(c.value, &r);
        EXPECT_EQ(r.top, c.top) << c.value;
        EXPECT_EQ(r.bottom, c.bottom) << c.value;
        EXPECT_EQ(r.left, c.left) << c.value;
        EXPECT_EQ(r.right, c.right) << c.value;
    }
    // 8-pixel cells on the same sheet: eight images per row.
    map.SetupViewport(0, 0, 64, 64, 8, 0, 0, 0);
    Rect r{};
    map.GetImageCoordinatesOfCell(9, &r);
    EXPECT_EQ(r.top, 8);
    EXPECT_EQ(r.left, 8);
    EXPECT_EQ(r.right, 15);
}

TEST(CellMapSheet, SheetWithoutImagesGivesTheFirstSquare) {
    CellMap map(4, 4, 8, 8);
    map.SetupViewport(0, 0, 64, 64, 16, 0, 0, 0);
    Rect r{-1, -1, -1, -1};
    map.GetImageCoordinatesOfCell(7, &r);  // empty sheet: no division by zero
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.bottom, 15);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 15);
    // An 8-pixel sheet under 16-pixel cells holds 8 / 16 = 0 images per row, the same zero divisor
    // as an empty sheet although the width is not zero.
    MakeSheet32(&map.cellImages, 8, 1, 1, false);  // narrower than a cell
    map.GetImageCoordinatesOfCell(7, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
}

// ------------------------------------------------------------------ viewport

TEST(CellMapViewport, ShrinkAndCentre) {
    // The first eight numbers after the grid size go to SetupViewport, the last four are the
    // rectangle expected back. Each axis shrinks on its own, and only when the map is smaller than
    // the viewport: 22 x 40 cells of 8 pixels are 176 x 320, so 288 shrinks to 176 while 108
    // stays. Centring moves the viewport by half of what shrinking removed, (288 - 160) / 2 = 64
    // in the first row, so without shrinking it has no effect.
    struct Case {
        int columns, rows;
        int x, y, w, h, size, transparent, shrink, centre;
        int vx, vy, vw, vh;
    } cases[] = {
        {10, 6, 0, 0, 288, 216, 16, 0, 1, 1, 64, 60, 160, 96},
        {10, 6, 0, 0, 288, 216, 16, 0, 1, 0, 0, 0, 160, 96},
        {10, 6, 0, 0, 288, 216, 16, 0, 0, 1, 0, 0, 288, 216},
        {22, 40, 112, 108, 288, 108, 8, 1, 1, 0, 112, 108, 176, 108},
        {40, 30, 0, 0, 288, 216, 16, 0, 1, 1, 0, 0, 288, 216},  // map larger
        {3, 3, 10, 10, 21, 21, 8, 0, 1, 1, 10, 10, 21, 21},     // 24 > 21: no shrink
    };
    for (const Case& c : cases) {
        CellMap map(c.columns, c.rows, 8, 8);
        // A non-zero offset is set before SetupViewport so that a reset would be noticed.
        map.SetMapOffset(5, 6);
        map.SetupViewport(c.x, c.y, c.w, c.h, c.size, c.transparent, c.shrink, c.centre);
        SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " shrink " << c.shrink
                                        << " centre " << c.centre);
        EXPECT_EQ(map.cellSize, c.size);
        EXPECT_EQ(map.transparent, c.transparent);
        EXPECT_EQ(map.viewportX, c.vx);
        EXPECT_EQ(map.viewportY, c.vy);
        EXPECT_EQ(map.viewportWidth, c.vw);
        EXPECT_EQ(map.viewportHeight, c.vh);
        EXPECT_EQ(map.mapOffsetX, 5);  // the offset is not touched
        EXPECT_EQ(map.mapOffsetY, 6);
    }
    // Odd slack: the centring division truncates.
    CellMap odd(3, 1, 8, 8);
    odd.SetupViewport(0, 0, 31, 13, 8, 0, 1, 1);
    EXPECT_EQ(odd.viewportX, 3);  // (31 - 24) / 2
    EXPECT_EQ(odd.viewportY, 2);  // (13 - 8) / 2
    EXPECT_EQ(odd.viewportWidth, 24);
    EXPECT_EQ(odd.viewportHeight, 8);
}

TEST(CellMapViewport, SetMapOffsetReportsChangeWithoutClamping) {
    CellMap map(4, 4, 8, 8);
    // The result tells whether the offset changed, not whether the call succeeded, so setting the
    // value it already has gives 0. Values far outside the map are stored as given; clamping
    // belongs to SeekToMapOffset.
    EXPECT_EQ(map.SetMapOffset(0, 0), 0);
    EXPECT_EQ(map.SetMapOffset(-7, 0), 1);
    EXPECT_EQ(map.mapOffsetX, -7);
    EXPECT_EQ(map.SetMapOffset(-7, 9999), 1);
    EXPECT_EQ(map.mapOffsetY, 9999);
    EXPECT_EQ(map.SetMapOffset(-7, 9999), 0);
}

// ------------------------------------------------------------------- seeking

// A 40 x 30 map of 16-pixel cells behind a 288 x 216 viewport: offsets run
// from 0 to 352 across and 0 to 264 down.
class SeekTest : public testing::Test {
protected:
    // The limits are map size minus viewport size: 40 * 16 - 288 = 352 and 30 * 16 - 216 = 264.
    // Shrinking is on but changes nothing, since the map is larger on both axes.
    SeekTest() : map(40, 30, 8, 8) { map.SetupViewport(0, 0, 288, 216, 16, 0, 1, 0); }
    // Collects the offset of one axis after each step that moved. The step that reaches the target
    // still returns 1, so the target is the last entry; the call after it returns 0 and ends the
    // loop.
    std::vector<int> Steps(int targetX, int targetY, bool xAxis) {
        std::vector<int> out;
        while (map.SeekToMapOffset(targetX, targetY) == 1) {
            out.push_back(xAxis ? map.mapOffsetX : map.mapOffsetY);
            // Stops a seek that never settles from hanging the test run; the oversized list then
            // fails the comparison.
            if (out.size() > 1000) break;
        }
        return out;
    }
    CellMap map;
};

// Each step covers a quarter of the remaining distance, truncated, but at least one pixel. From 0
// that is 100 / 4 = 25, then 75 / 4 = 18 to reach 43, then 57 / 4 = 14 to reach 57. From 97 on, 3
// / 4 would be 0, and the one-pixel minimum is what lets the seek arrive.
const std::vector<int> kEasedFrom0To100 = {25, 43, 57, 67, 75, 81, 85, 88, 91,
                                           93, 94, 95, 96, 97, 98, 99, 100};

TEST_F(SeekTest, EasesTowardTheTargetAndStops) {
    map.SetSeekSpeed(4);
    EXPECT_EQ(Steps(100, 0, true), kEasedFrom0To100);
    EXPECT_EQ(map.mapOffsetY, 0);
    EXPECT_EQ(map.SeekToMapOffset(100, 0), 0);  // already there
    EXPECT_EQ(map.mapOffsetX, 100);

    // Back down mirrors the way up; the y axis eases the same way.
    std::vector<int> down;
    // Going down, the step is truncated by its size and not rounded downward: from 100 the offsets
    // are 75, 57, 43 and so on, each 100 minus its counterpart.
    for (int v : kEasedFrom0To100) down.push_back(100 - v);
    map.SetMapOffset(100, 0);
    EXPECT_EQ(Steps(0, 0, true), down);
    map.SetMapOffset(0, 0);
    EXPECT_EQ(Steps(0, 100, false), kEasedFrom0To100);
}

TEST_F(SeekTest, BothAxesMoveInOneStep) {
    map.SetSeekSpeed(3);
    // At speed 3 the distances 30 and 9 give steps of 10 and 3 in a single call.
    EXPECT_EQ(map.SeekToMapOffset(30, 9), 1);
    EXPECT_EQ(map.mapOffsetX, 10);
    EXPECT_EQ(map.mapOffsetY, 3);
    map.SetMapOffset(30, 7);
    EXPECT_EQ(map.SeekToMapOffset(30, 9), 1);  // only y still differs
    EXPECT_EQ(map.mapOffsetX, 30);
    EXPECT_EQ(map.mapOffsetY, 8);  // |d| < speed: one pixel
}

TEST_F(SeekTest, TargetsAreClampedToTheMap) {
    map.SetSeekSpeed(1);  // speed 1 jumps in one step
    map.SetMapOffset(10, 10);
    // The target is clamped before the step is taken, so -50 becomes 0 and 1000 becomes 264.
    EXPECT_EQ(map.SeekToMapOffset(-50, 1000), 1);
    EXPECT_EQ(map.mapOffsetX, 0);
    EXPECT_EQ(map.mapOffsetY, 264);
    EXPECT_EQ(map.SeekToMapOffset(1000, -1), 1);
    EXPECT_EQ(map.mapOffsetX, 352);
    EXPECT_EQ(map.mapOffsetY, 0);
    // The return value is judged on the clamped target: 353 becomes 352 and -1 becomes 0, which is
    // the current position, so a caller looping until 0 ends even with an unreachable target.
    EXPECT_EQ(map.SeekToMapOffset(353, -1), 0);  // clamps onto where it is
}

TEST_F(SeekTest, SpeedsOfZeroOrLessJumpLikeSpeedOne) {
    // Zero is the case that would otherwise divide by zero, and a negative divisor would steer
    // away from the target.
    for (int speed : {0, -1, -4}) {
        map.SetMapOffset(0, 0);
        map.SetSeekSpeed(speed);
        EXPECT_EQ(map.SeekToMapOffset(100, 50), 1) << speed;
        EXPECT_EQ(map.mapOffsetX, 100) << speed;
        EXPECT_EQ(map.mapOffsetY, 50) << speed;
        EXPECT_EQ(map.SeekToMapOffset(100, 50), 0) << speed;
    }
}

TEST(CellMapSeek, ShrunkViewportNeverScrolls) {
    CellMap map(10, 6, 8, 8);
    // The map is 160 x 96 and the viewport shrinks to exactly that, so the largest offset is 0 on
    // both axes and each target clamps to 0.
    map.SetupViewport(0, 0, 288, 216, 16, 0, 1, 1);
    map.SetSeekSpeed(4);
    EXPECT_EQ(map.SeekToMapOffset(100, 100), 0);
    EXPECT_EQ(map.SeekToMapOffset(-100, 5), 0);
    EXPECT_EQ(map.mapOffsetX, 0);
    EXPECT_EQ(map.mapOffsetY, 0);
}

// ----------------------------------------------------------------- rendering

// What a pixel of the target must hold after rendering: the map read at the
// map pixel under it, independent of how the renderer splits its grid.
struct Expectation {
    // Borrowed: the map has to outlive the Expectation, and its cells and sheet are read at the
    // time of each call to At.
    CellMap* map;
    int s;
    bool paletted;
    bool transparent;
    uint32_t background;

    // Maps one map pixel to the word it should show: find the cell, wrap it into the grid, pick
    // the image and the pixel inside it, then apply the colour row and the key. Coordinates may be
    // negative or beyond the map.
    uint32_t At(int64_t mx, int64_t my) const {
        const int columns = map->cells.width;
        const int rows = map->cells.height;
        // Plain division rounds toward zero, which would put pixels -7 to 7 in one cell. The
        // negative branch rounds down instead: for mx = -5 and s = 8 it gives -((5 + 7) / 8) = -1.
        int64_t cx = mx >= 0 ? mx / s : -((-mx + s - 1) / s);
        int64_t cy = my >= 0 ? my / s : -((-my + s - 1) / s);
        // Because the cell index was rounded down, this lies in 0 to s - 1 for negative
        // coordinates too: -5 - (-1 * 8) = 3.
        int px = static_cast<int>(mx - cx * s);
        int py = static_cast<int>(my - cy * s);
        // The remainder of a negative number is negative in C++, so the grid size is added before
        // a second remainder. Column -1 of 6 becomes (-1 + 6) % 6 = 5, the last column.
        int c = static_cast<int>(((cx % columns) + columns) % columns);
        int r = static_cast<int>(((cy % rows) + rows) % rows);
        uint16_t v = map->ReadFromCell(c, r);
        int image = v & map->imageMask;
        // Counts whole images only. A sheet smaller than a cell on either axis gives 0, and then
        // no image number is valid.
        int nImages = (map->cellImages.width / s) * (map->cellImages.height / s);
        if (image >= nImages) return background;
        uint32_t word;
        if (paletted) {
            int row = v >> map->attributeShift;
            // An attribute beyond the colour table uses row 0; it does not suppress the cell.
            if (row >= map->cellColours.height) row = 0;
            word = fixtures::TableWord(row, fixtures::SheetIndex(image, px, py));
        } else {
            // The final argument must match the one the sheet was made with, so this model fits
            // true-colour sheets built by MakeSheet32 with true.
            word = fixtures::SheetWord(image, px, py, true);
        }
        // The key is compared after the colour lookup, so in a paletted sheet it is the resulting
        // colour that makes a pixel transparent, not an index.
        if (transparent && word == kLCDKey) return background;
        return word;
    }
};

// One rendering setup: cell size, map size in cells, target size in pixels and the map pixel that
// lands at the target's top left corner. The name becomes part of the test's name, so it has to be
// unique and alphanumeric.
struct RenderCase {
    const char* name;
    int s;
    int columns, rows;
    int w, h;
    int offsetX, offsetY;
    bool paletted;
    bool transparent;
};

// Steps of 3 across and 5 down give touching cells different images with the 12 used here, so a
// cell drawn one place off is visible. Attributes run through 0, 1 and 2: cell (2, 1) gets image
// (6 + 5) % 12 = 11 and attribute 3 % 3 = 0.
void FillCells(CellMap* map, int nImages, bool withAttributes) {
    for (int r = 0; r < map->cells.height; ++r) {
        for (int c = 0; c < map->cells.width; ++c) {
            uint16_t image = static_cast<uint16_t>((c * 3 + r * 5) % nImages);
            uint16_t attribute = static_cast<uint16_t>(withAttributes ? (c + r) % 3 : 0);
            map->WriteToCell(c, r, image, attribute);
        }
    }
}

class RenderCases : public testing::TestWithParam<RenderCase> {};

TEST_P(RenderCases, EveryPixelShowsTheMapUnderIt) {
    const RenderCase& k = GetParam();
    CellMap map(k.columns, k.rows, 8, 8);
    const int perRow = 4;
    const int perColumn = 3;
    if (k.paletted) {
        MakeSheet8(&map.cellImages, k.s, perRow, perColumn);
        MakeColourRows(&map.cellColours, 2);  // attribute 2 falls back to row 0
    } else {
        MakeSheet32(&map.cellImages, k.s, perRow, perColumn, true);
    }
    FillCells(&map, perRow * perColumn, k.paletted);

    Window target;
    MakeTarget(&target, k.w, k.h, kBackground);
    target.Render(&map, k.offsetX, k.offsetY, k.s, k.transparent ? 1 : 0);

    Expectation e{&map, k.s, k.paletted, k.transparent, kBackground};
    int wrong = 0;
    for (int y = 0; y < k.h; ++y) {
        for (int x = 0; x < k.w; ++x) {
            uint32_t want =
                e.At(static_cast<int64_t>(x) + k.offsetX, static_cast<int64_t>(y) + k.offsetY);
            if (WordAt(&target, x, y) != want && ++wrong <= 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex
                              << WordAt(&target, x, y) << ", want " << want;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Maps, RenderCases,
    testing::Values(RenderCase{"LcdOffset5", 16, 20, 15, 288, 216, 5, 0, false, false},
                    RenderCase{"CellMultiple", 16, 20, 15, 288, 216, 32, 48, false, false},
                    RenderCase{"EightPixelCells", 8, 40, 30, 288, 216, 3, 13, false, true},
                    RenderCase{"WrapSmallMap", 16, 3, 2, 100, 70, 0, 0, false, false},
                    RenderCase{"WrapSmallMapOffset", 16, 3, 2, 100, 70, 7, 9, false, true},
                    RenderCase{"WrapPastFarEdge", 8, 5, 4, 64, 48, 30, 27, true, false},
                    RenderCase{"PalettedOpaque", 16, 7, 6, 90, 75, 11, 4, true, false},
                    RenderCase{"PalettedTransparent", 16, 7, 6, 90, 75, 11, 4, true, true},
                    RenderCase{"SmallerThanACell", 16, 4, 4, 5, 3, 6, 2, false, false},
                    RenderCase{"NegativeOffset", 8, 6, 5, 50, 30, -5, -19, false, true},
                    RenderCase{"OneCellMap", 8, 1, 1, 20, 20, 3, 5, true, true}),
    [](const testing::TestParamInfo<RenderCase>& p) { return std::string(p.param.name); });

// The example of a 288 x 216 Window, 16-pixel cells and offset (5, 0): the
// first whole cell is at x 11, the border columns start at -5 and 283, the
// border rows at 0 and 208.
TEST(CellMapRender, LcdExampleAnchors) {
    CellMap map(20, 15, 8, 8);
    MakeSheet32(&map.cellImages, 16, 4, 3, false);
    FillCells(&map, 12, false);
    Window target;
    MakeTarget(&target, 288, 216, kBackground);
    target.Render(&map, 5, 0, 16, 0);

    auto image = [&](int c, int r) { return map.ReadFromCell(c, r) & 0xFF; };
    // Inner cell (1, 1) of the grid is map cell (1, 1), placed at (11, 16).
    EXPECT_EQ(WordAt(&target, 11, 16), fixtures::SheetWord(image(1, 1), 0, 0, false));
    EXPECT_EQ(WordAt(&target, 10, 16), fixtures::SheetWord(image(0, 1), 15, 0, false));
    // Border column 0 at x = -5: pixel 0 is its column 5.
    EXPECT_EQ(WordAt(&target, 0, 0), fixtures::SheetWord(image(0, 0), 5, 0, false));
    // Border column 18 at x = 283: its columns 0 to 4 are visible.
    EXPECT_EQ(WordAt(&target, 283, 0), fixtures::SheetWord(image(18, 0), 0, 0, false));
    // Map x is 287 + 5 = 292 = 18 * 16 + 4 and map y is 100 = 6 * 16 + 4.
    EXPECT_EQ(WordAt(&target, 287, 100), fixtures::SheetWord(image(18, 6), 4, 4, false));
    // Border row 13 at y = 208: its rows 0 to 7 are visible.
    EXPECT_EQ(WordAt(&target, 0, 208), fixtures::SheetWord(image(0, 13), 5, 0, false));
    // The bottom right pixel: y 215 = 13 * 16 + 7, the last visible row of the cut-off border row.
    EXPECT_EQ(WordAt(&target, 287, 215), fixtures::SheetWord(image(18, 13), 4, 7, false));
}

TEST(CellMapRender, WrapRepeatsTheMapAcrossTheViewport) {
    CellMap map(2, 2, 8, 8);
    MakeSheet32(&map.cellImages, 16, 4, 1, false);
    // The four cells hold four different images, so a repeat taken from the wrong row or column
    // cannot match by chance.
    map.WriteToCell(0, 0, 1);
    map.WriteToCell(1, 0, 2);
    map.WriteToCell(0, 1, 3);
    map.WriteToCell(1, 1, 0);
    Window target;
    MakeTarget(&target, 80, 48, kBackground);
    target.Render(&map, 0, 0, 16, 0);
    // Grid column 2 shows map column 0 again, grid row 2 map row 0.
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 3; ++j) {
            uint16_t v = map.ReadFromCell(i % 2, j % 2);
            // Samples one inner pixel of each of the 5 x 3 grid cells. The cell value serves
            // directly as the image number because the attributes are 0.
            EXPECT_EQ(WordAt(&target, 16 * i + 3, 16 * j + 7), fixtures::SheetWord(v, 3, 7, false))
                << i << "," << j;
        }
    }
}

TEST(CellMapRender, TransparencyLetsTheTargetShowThrough) {
    CellMap map(1, 1, 8, 8);
    MakeSheet32(&map.cellImages, 8, 1, 1, true);
    map.WriteToCell(0, 0, 0);
    // The test rests on this pixel holding the key. If the fixture's pattern changed, it stops
    // here instead of failing in a misleading way.
    ASSERT_TRUE(fixtures::IsKeyPixel(0, 0, 0));
    for (int transparent : {0, 1}) {
        Window target;
        MakeTarget(&target, 8, 8, kBackground);
        target.Render(&map, 0, 0, 8, transparent);
        // With transparency off the key is an ordinary colour and is copied to the target like the
        // rest.
        EXPECT_EQ(WordAt(&target, 0, 0), transparent ? kBackground : kLCDKey);
        EXPECT_EQ(WordAt(&target, 1, 0), fixtures::SheetWord(0, 1, 0, true));
    }
}

TEST(CellMapRender, ColourTableRowFollowsTheAttribute) {
    CellMap map(3, 1, 8, 8);
    MakeSheet8(&map.cellImages, 8, 2, 1);
    MakeColourRows(&map.cellColours, 2);
    // The three cells share image 1 and differ only in attribute, so differences between the
    // sampled pixels come from the colour row alone.
    map.WriteToCell(0, 0, 1, 0);
    map.WriteToCell(1, 0, 1, 1);
    map.WriteToCell(2, 0, 1, 7);  // no row 7: row 0
    Window target;
    MakeTarget(&target, 24, 8, kBackground);
    target.Render(&map, 0, 0, 8, 0);
    const uint8_t index = fixtures::SheetIndex(1, 2, 3);
    EXPECT_EQ(WordAt(&target, 2, 3), fixtures::TableWord(0, index));
    // x 10 is 8 + 2, the same image pixel (2, 3) one cell further on; x 18 is the third cell.
    EXPECT_EQ(WordAt(&target, 10, 3), fixtures::TableWord(1, index));
    EXPECT_EQ(WordAt(&target, 18, 3), fixtures::TableWord(0, index));
}

// A paletted sheet keeps drawing what its indices and colour row say now,
// frame after frame, whatever was changed in between: a colour, an index,
// the sheet's size, the sheet itself.
TEST(CellMapRender, PalettedSheetFollowsEveryChangeBetweenFrames) {
    CellMap map(2, 1, 8, 8);
    MakeSheet8(&map.cellImages, 8, 2, 1);
    MakeColourRows(&map.cellColours, 1);
    map.WriteToCell(0, 0, 1);
    map.WriteToCell(1, 0, 0);
    auto frame = [&] {
        Window target;
        MakeTarget(&target, 16, 8, kBackground);
        target.Render(&map, 0, 0, 8, 0);
        return fixtures::Pixels(&target);
    };
    auto at = [](const std::vector<uint32_t>& f, int x, int y) {
        return f[static_cast<size_t>(y * 16 + x)];
    };
    uint32_t* colours = reinterpret_cast<uint32_t*>(map.cellColours.rowPointers[0]);
    const uint8_t index = fixtures::SheetIndex(1, 2, 3);
    {
        const std::vector<uint32_t> f = frame();
        EXPECT_EQ(at(f, 2, 3), fixtures::TableWord(0, index));
    }
    colours[index] = 0x01020304u;
    {
        const std::vector<uint32_t> f = frame();
        EXPECT_EQ(at(f, 2, 3), 0x01020304u) << "a colour written between frames";
    }
    const uint8_t other = static_cast<uint8_t>(index ^ 1);
    map.cellImages.rowPointers[3][8 + 2] = other;
    {
        const std::vector<uint32_t> f = frame();
        EXPECT_EQ(at(f, 2, 3), fixtures::TableWord(0, other)) << "an index written";
    }
    // Half size: the 4 x 4 images now sit at half the distance; 8-pixel
    // cells then find only one image on the 8-pixel-wide sheet.
    map.cellImages.ScaleToHalfSize();
    map.WriteToCell(0, 0, 0);
    {
        const std::vector<uint32_t> f = frame();
        EXPECT_EQ(at(f, 1, 1), kBackground) << "the halved sheet has no 8-pixel image";
    }
    MakeSheet8(&map.cellImages, 8, 2, 1);
    map.WriteToCell(0, 0, 1);
    {
        const std::vector<uint32_t> f = frame();
        EXPECT_EQ(at(f, 2, 3), 0x01020304u) << "a sheet made anew";
    }
}

// The kept copy is checked cheaply: the whole sheet in one compare where its
// rows lie end to end, and only the colours its pixels use. Each case is a
// change such a check could miss; the frame must still show the sheet's
// bytes through the colour row as they are now.
TEST(CellMapRender, PalettedSheetChangesAtTheEdgesOfTheCheckShow) {
    struct Case {
        const char* what;
        void (*change)(CellMap*);
    } cases[] = {
        {"the highest colour the sheet uses",
         [](CellMap* m) {
             // Image 1's pixel (7, 7) holds the sheet's highest index.
             const uint8_t highest = fixtures::SheetIndex(1, 7, 7);
             reinterpret_cast<uint32_t*>(m->cellColours.rowPointers[0])[highest] = 0x0A0B0C0Du;
         }},
        {"the sheet's last byte", [](CellMap* m) { m->cellImages.rowPointers[7][15] = 9; }},
        {"two rows' pointers swapped",
         [](CellMap* m) {
             uint8_t* first = m->cellImages.rowPointers[0];
             m->cellImages.rowPointers[0] = m->cellImages.rowPointers[1];
             m->cellImages.rowPointers[1] = first;
         }},
    };
    for (const Case& k : cases) {
        CellMap map(2, 1, 8, 8);
        MakeSheet8(&map.cellImages, 8, 2, 1);
        MakeColourRows(&map.cellColours, 1);
        map.WriteToCell(0, 0, 1);
        map.WriteToCell(1, 0, 1);
        auto frameIsTheSheet = [&] {
            Window target;
            MakeTarget(&target, 16, 8, kBackground);
            target.Render(&map, 0, 0, 8, 0);
            const uint32_t* colours = reinterpret_cast<uint32_t*>(map.cellColours.rowPointers[0]);
            int wrong = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 16; ++x)
                    wrong +=
                        WordAt(&target, x, y) != colours[map.cellImages.rowPointers[y][8 + x % 8]];
            return wrong;
        };
        EXPECT_EQ(frameIsTheSheet(), 0) << k.what << ", before";
        k.change(&map);
        EXPECT_EQ(frameIsTheSheet(), 0) << k.what;
    }
}

// Sheets that cannot serve a cell leave the target as it was instead of
// reading outside the sheet or dividing by zero.
TEST(CellMapRender, CellsWithoutAnImageDrawNothing) {
    struct Case {
        const char* what;
        void (*setUp)(CellMap*);
    } cases[] = {
        {"sheet never loaded", [](CellMap*) {}},
        {"sheet narrower than a cell",
         [](CellMap* m) { MakeSheet32(&m->cellImages, 8, 1, 4, false); }},
        {"sheet shorter than a cell",
         [](CellMap* m) { MakeSheet32(&m->cellImages, 8, 4, 1, false); }},
        {"paletted sheet without colours",
         [](CellMap* m) { MakeSheet8(&m->cellImages, 16, 2, 2); }},
        {"image past the sheet's end",
         [](CellMap* m) {
             MakeSheet32(&m->cellImages, 16, 2, 2, false);
             for (int r = 0; r < 3; ++r)
                 for (int c = 0; c < 3; ++c) m->WriteToCell(c, r, 4);
         }},
    };
    for (const Case& k : cases) {
        CellMap map(3, 3, 8, 8);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) map.WriteToCell(c, r, 9);
        k.setUp(&map);
        Window target;
        MakeTarget(&target, 40, 40, kBackground);
        target.Render(&map, 3, 3, 16, 0);
        std::vector<uint32_t> untouched(40 * 40, kBackground);
        EXPECT_EQ(fixtures::Pixels(&target), untouched) << k.what;
    }
    // Cell sizes without glyph writers draw nothing either.
    CellMap map(3, 3, 8, 8);
    MakeSheet32(&map.cellImages, 12, 2, 2, false);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) map.WriteToCell(c, r, 0);
    Window target;
    MakeTarget(&target, 30, 30, kBackground);
    target.Render(&map, 0, 0, 12, 0);
    EXPECT_EQ(fixtures::Pixels(&target), std::vector<uint32_t>(30 * 30, kBackground));
}

// ------------------------------------------------------- through the viewport

class ViewportRender : public testing::Test {
protected:
    ViewportRender() : map(12, 9, 8, 8) {
        MakeSheet32(&map.cellImages, 8, 4, 3, true);
        FillCells(&map, 12, false);
    }
    // The whole screen as the viewport would draw it into a Window of its
    // own, placed at (vx, vy); the rest keeps the background.
    std::vector<uint32_t> Expected(int w, int h, int vx, int vy, int vw, int vh, int ox, int oy,
                                   bool transparent) {
        Expectation e{&map, 8, false, transparent, kBackground};
        std::vector<uint32_t> out;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                bool inside = x >= vx && x < vx + vw && y >= vy && y < vy + vh;
                out.push_back(inside ? e.At(x - vx + ox, y - vy + oy) : kBackground);
            }
        }
        return out;
    }
    CellMap map;
};

TEST_F(ViewportRender, DrawsOnlyInsideTheViewportRectangle) {
    Window screen;
    MakeTarget(&screen, 120, 90, kBackground);
    map.SetupViewport(13, 21, 70, 45, 8, 1, 0, 0);
    map.SetMapOffset(19, 6);
    map.RenderThroughViewportTo(&screen);
    EXPECT_EQ(fixtures::Pixels(&screen), Expected(120, 90, 13, 21, 70, 45, 19, 6, true));
    // The view stays aimed at the rectangle it drew.
    EXPECT_EQ(map.viewportWindow.width, 70);
    EXPECT_EQ(map.viewportWindow.height, 45);
    // The view borrows its rows: row 0 points into row 21 of the screen, 13 pixels of 4 bytes in.
    // It can be used only as long as the screen's memory exists.
    EXPECT_NE(map.viewportWindow.flags & kWindowNotOwner, 0u);
    EXPECT_EQ(map.viewportWindow.rowPointers[0], screen.rowPointers[21] + 13 * 4);
}

TEST_F(ViewportRender, ViewportReachingOutsideIsClippedToTheDestination) {
    struct Case {
        int vx, vy, vw, vh;
    } cases[] = {
        {-10, -7, 60, 40},   // past the left and top edges
        {70, 50, 60, 60},    // past the right and bottom edges
        {-5, -5, 200, 200},  // past all four
        {200, 0, 30, 30},    // wholly outside
        {0, -40, 30, 30},
    };
    for (const Case& c : cases) {
        Window screen;
        MakeTarget(&screen, 100, 80, kBackground);
        map.SetupViewport(c.vx, c.vy, c.vw, c.vh, 8, 1, 0, 0);
        map.SetMapOffset(11, 3);
        map.RenderThroughViewportTo(&screen);
        // The part that stays shows what the unclipped viewport would have
        // shown there; nothing lands outside the rectangle.
        EXPECT_EQ(fixtures::Pixels(&screen), Expected(100, 80, c.vx, c.vy, c.vw, c.vh, 11, 3, true))
            << c.vx << "," << c.vy << " " << c.vw << "x" << c.vh;
    }
}

// ----------------------------------------------------------- loading a sheet

class LoadSheet : public testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a card that
    // could not be prepared.
    void SetUp() override { ASSERT_TRUE(card.Ok()); }
    TempCard card;
};

TEST_F(LoadSheet, PalettedSheetKeepsIndicesAndItsColours) {
    // Two 8 x 8 images: image 0 all index 0, image 1 a diagonal of index 2
    // on index 1.
    std::vector<std::vector<uint32_t>> px(8, std::vector<uint32_t>(16));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) px[y][x] = x < 8 ? 0 : (x - 8 == y ? 2 : 1);
    const std::vector<uint32_t> colours = {0x000000, 0xFF0000, 0x0000FF};
    card.Write("cells8.bmp", BmpBytes(8, 16, 8, colours, px));

    CellMap map(2, 1, 8, 8);
    map.WriteToCell(0, 0, 1);
    map.WriteToCell(1, 0, 0);
    // Loading comes after the cells were written, and the later pixels show that it leaves the
    // grid as it was.
    ASSERT_EQ(map.LoadCellImages("/B/system/cells8.bmp"), 1);
    EXPECT_EQ(map.cellImages.dataType, Indexed8);
    EXPECT_EQ(map.cellImages.width, 16);
    // The table is 256 wide although the file lists three colours, so an 8-bit index always falls
    // within its row.
    ASSERT_EQ(map.cellColours.width, 256);
    ASSERT_EQ(map.cellColours.height, 1);
    EXPECT_EQ(map.cellColours.dataType, YCC32);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WordAt(&map.cellColours, i, 0), RGB2YCC(colours[i]));

    map.SetupViewport(0, 0, 16, 8, 8, 0, 0, 0);
    Window screen;
    MakeTarget(&screen, 16, 8, kBackground);
    map.RenderThroughViewportTo(&screen);
    // Cell 0 shows image 1, so x 3 is sheet column 11, and 11 - 8 == 3 is on the diagonal, index
    // 2. One pixel to the right is off it and has index 1.
    EXPECT_EQ(WordAt(&screen, 3, 3), RGB2YCC(0x0000FF));  // diagonal of image 1
    EXPECT_EQ(WordAt(&screen, 4, 3), RGB2YCC(0xFF0000));
    EXPECT_EQ(WordAt(&screen, 12, 5), RGB2YCC(0x000000));  // image 0
}

TEST_F(LoadSheet, TrueColourSheetNeedsNoColourTable) {
    std::vector<std::vector<uint32_t>> px(8, std::vector<uint32_t>(8, 0x00FF00));
    // A single odd pixel away from the centre also catches rows loaded upside down: it would turn
    // up at row 5 instead of 2.
    px[2][6] = 0xFF00FF;
    card.Write("cells24.bmp", BmpBytes(24, 8, 8, {}, px));
    CellMap map(1, 1, 8, 8);
    map.WriteToCell(0, 0, 0);
    ASSERT_EQ(map.LoadCellImages("/B/system/cells24.bmp"), 1);
    EXPECT_EQ(map.cellImages.dataType, YCC32);
    EXPECT_EQ(map.cellColours.height, 0);
    map.SetupViewport(0, 0, 8, 8, 8, 1, 0, 0);
    Window screen;
    MakeTarget(&screen, 8, 8, kBackground);
    map.RenderThroughViewportTo(&screen);
    EXPECT_EQ(WordAt(&screen, 0, 0), RGB2YCC(0x00FF00));
    EXPECT_EQ(WordAt(&screen, 6, 2), kBackground);  // magenta is the key
}

TEST_F(LoadSheet, MissingFileLeavesAMapThatDrawsNothing) {
    CellMap map(3, 3, 8, 8);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) map.WriteToCell(c, r, 1);
    // A failed load returns 0 and leaves sheet and colours empty, and rendering afterwards is
    // still allowed.
    EXPECT_EQ(map.LoadCellImages("/B/system/no-such-sheet.bmp"), 0);
    EXPECT_EQ(map.cellImages.width, 0);
    EXPECT_EQ(map.cellColours.height, 0);
    map.SetupViewport(4, 4, 48, 48, 16, 0, 0, 0);
    Window screen;
    MakeTarget(&screen, 64, 64, kBackground);
    map.RenderThroughViewportTo(&screen);
    EXPECT_EQ(fixtures::Pixels(&screen), std::vector<uint32_t>(64 * 64, kBackground));
}

}  // namespace
