// The glyph writers and the text operations.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "graphics/Window.h"
#include "gfx_model.h"

namespace {

using gfxmodel::FirstDifference;
using gfxmodel::LcdAt;
using gfxmodel::LcdOf;
using gfxmodel::MakePattern;
using gfxmodel::MakeTarget;
using gfxmodel::Snapshot;

// The numeric order carries meaning. Each value is the subscript of its function in kWriters, the
// 16-pixel writers start at Clip16, and the writers that honour the colour key have the odd
// values. A new writer must keep all three true, or SizeOf, KeyOf and the calls through the table
// disagree.
enum Writer { Clip8, ClipKey8, NoClip8, NoClipKey8, Clip16, ClipKey16, NoClip16, NoClipKey16 };

// Entries stand in the order of Writer. A pair swapped here would hold one writer to the size or
// key rule of another.
const GlyphWriter kWriters[] = {
    Window::Write8Character2YCCClip,    Window::Write8Character2YCCClipTransparency,
    Window::Write8Character2YCCNoClip,  Window::Write8Character2YCCNoClipTransparency,
    Window::Write16Character2YCCClip,   Window::Write16Character2YCCClipTransparency,
    Window::Write16Character2YCCNoClip, Window::Write16Character2YCCNoClipTransparency,
};

// Relies on the 8-pixel writers being numbered 0 to 3 and the 16-pixel ones 4 to 7.
int SizeOf(Writer w) { return w >= Clip16 ? 16 : 8; }
// ClipKey8 is 1 and NoClipKey16 is 7; the opaque writers fall on 0, 2, 4 and 6.
bool KeyOf(Writer w) { return w % 2 == 1; }

// The destination after drawing glyph `cell` of a size x size grid at
// (x, y), read pixel by pixel from the sheet.
void DrawExpected(std::vector<uint32_t>* e, const Window& dst, int x, int y, const Window& sheet,
                  const uint32_t* colours, int cell, int size, bool key) {
    // Cells are counted along the sheet's rows, and a remainder too narrow for a whole cell is
    // left out. On a 72-wide sheet, cell 5 at size 16 has cols = 4 and so starts at (16, 16),
    // while at size 8 cols is 9 and it starts at (40, 0).
    const int cols = sheet.width / size;
    const int left = (cell % cols) * size;
    const int top = (cell / cols) * size;
    for (int g = 0; g < size; ++g)
        for (int i = 0; i < size; ++i) {
            // ClippedPositions passes x and y up to INT_MAX, where adding i or g would overflow an
            // int. With a long wider than int the sum stays beyond the picture and the pixel is
            // skipped.
            const long dx = static_cast<long>(x) + i;
            const long dy = static_cast<long>(y) + g;
            if (dx < 0 || dy < 0 || dx >= dst.width || dy >= dst.height) continue;
            const uint32_t v = LcdOf(sheet, left + i, top + g, colours);
            // The expected picture holds dst.width words a row with no spare words, so the index
            // uses the width even where the window's own rows are longer. Without the key rule a
            // key word is stored like any other colour.
            if (!key || v != kLCDKey) (*e)[static_cast<size_t>(dy * dst.width + dx)] = v;
        }
}

// Sheets 72 x 48: nine 8 x 8 cells per row but only four 16 x 16 glyphs,
// so the 8- and 16-pixel grids do not line up at the right edge.
struct SheetCase {
    // The type also goes into the pattern's seed, so sheets of different types get different
    // seeds.
    DisplayDataType type;
    // Indexes of the colour table whose entries are the key. The 32-bit sheet has none, as its
    // pixels are not looked up.
    std::vector<int> keys;
};

const SheetCase kSheets[] = {
    {Indexed1, {1}},
    {Indexed4, {3, 9}},
    {Indexed8, {3, 9, 77}},
    {YCC32, {}},
};

// Keeps a patterned sheet and its colour table together for the length of a test, since Table
// hands out a pointer into the vector.
struct Sheet {
    Window window;
    std::vector<uint32_t> colours;
    Sheet(const SheetCase& c, int width = 72, int height = 48) {
        MakePattern(&window, c.type, width, height, 500u + static_cast<uint32_t>(c.type), 200, 5);
        // With 256 entries, whatever byte an 8-bit sheet holds has a colour.
        colours = gfxmodel::Colours(256, c.keys);
    }
    // A 32-bit sheet is drawn with a null table, so these tests also require the writers to manage
    // without one there.
    uint32_t* Table() { return window.dataType == YCC32 ? nullptr : colours.data(); }
};

// Pairs sit on both sides of each limit: x = -size + 1 leaves one column showing and x = -size
// none, and dw - 1 and dw do the same on the right. At x = -13 an 8-pixel glyph is gone but a
// 16-pixel one still shows 3 columns. The INT_MAX and INT_MIN entries catch edge arithmetic such
// as x + size that overflows.
std::vector<std::pair<int, int>> ClippedPositions(int size, int dw, int dh) {
    return {{5, 5},
            {-3, 4},
            {-7, 4},
            {-size + 1, 4},
            {-size, 4},
            {-1, 0},
            {dw - 2, 4},
            {dw - 1, 4},
            {dw - size + 1, 4},
            {dw, 4},
            {4, -5},
            {4, -size + 1},
            {4, -size},
            {4, dh - 3},
            {4, dh - 1},
            {4, dh},
            {-3, -5},
            {dw - 3, dh - 2},
            {-3, dh - 2},
            {dw - 3, -5},
            {-9, -9},
            {-13, 2},
            {dw - 13, 2},
            {INT_MAX, 0},
            {INT_MIN, 0},
            {0, INT_MAX},
            {0, INT_MIN},
            {INT_MAX - 4, INT_MAX - 4}};
}

// --------------------------------------------------------- glyph writers

TEST(Glyph, ClippedWritersMatchPixelByPixelAtEveryEdge) {
    for (const SheetCase& sc : kSheets) {
        Sheet sheet(sc);
        for (Writer wr : {Clip8, ClipKey8, Clip16, ClipKey16}) {
            const int size = SizeOf(wr);
            // The 72 and 48 are Sheet's default dimensions and must follow them. They give 54
            // cells at size 8 and 12 at size 16, so the last cells tried are 53 and 11.
            const int cells = (72 / size) * (48 / size);
            for (auto [x, y] : ClippedPositions(size, 40, 30))
                for (int cell : {0, 5, cells - 1}) {
                    Window dst;
                    MakeTarget(&dst, 40, 30);
                    // Taken before the writer runs, so the expected picture starts as the
                    // untouched background and a stray write outside the glyph shows as a
                    // difference too.
                    std::vector<uint32_t> want = Snapshot(dst);
                    DrawExpected(&want, dst, x, y, sheet.window, sheet.colours.data(), cell, size,
                                 KeyOf(wr));
                    kWriters[wr](&dst, x, y, &sheet.window, sheet.Table(), cell);
                    ASSERT_EQ(FirstDifference(Snapshot(dst), want, 40), "")
                        << "sheet " << sc.type << " writer " << wr << " cell " << cell << " at "
                        << x << "," << y;
                }
        }
    }
}

// When a glyph is larger than the destination, one row or column can be cut at both ends, so the
// two cuts have to combine. In the 1 x 1 destination at (-5, -5) only the glyph's pixel (5, 5)
// shows, at either size.
TEST(Glyph, ClippedWritersInDestinationsNarrowerThanAGlyph) {
    // A glyph at x = -3 in a destination 4 wide shows columns 3 to 6.
    struct Case {
        int width, height, x, y;
    } cases[] = {{4, 12, -3, 0}, {4, 12, 0, 0},  {4, 12, 2, -4},  {1, 1, -5, -5},
                 {3, 3, -2, -2}, {6, 20, -1, 3}, {12, 4, -3, -3}, {12, 12, -5, -4}};
    for (const SheetCase& sc : kSheets) {
        Sheet sheet(sc);
        for (Writer wr : {Clip8, ClipKey8, Clip16, ClipKey16})
            for (const Case& c : cases) {
                Window dst;
                MakeTarget(&dst, c.width, c.height);
                std::vector<uint32_t> want = Snapshot(dst);
                DrawExpected(&want, dst, c.x, c.y, sheet.window, sheet.colours.data(), 3,
                             SizeOf(wr), KeyOf(wr));
                kWriters[wr](&dst, c.x, c.y, &sheet.window, sheet.Table(), 3);
                EXPECT_EQ(FirstDifference(Snapshot(dst), want, c.width), "")
                    << "sheet " << sc.type << " writer " << wr << " in " << c.width << "x"
                    << c.height << " at " << c.x << "," << c.y;
            }
    }
}

// These writers do no clipping, so each position must keep the whole glyph inside the 40 x 30
// picture. The far corner is therefore written as 40 - size and 30 - size.
TEST(Glyph, UnclippedWritersMatchPixelByPixel) {
    for (const SheetCase& sc : kSheets) {
        Sheet sheet(sc);
        for (Writer wr : {NoClip8, NoClipKey8, NoClip16, NoClipKey16}) {
            const int size = SizeOf(wr);
            const int cells = (72 / size) * (48 / size);
            for (auto [x, y] : std::vector<std::pair<int, int>>{
                     {0, 0}, {40 - size, 30 - size}, {3, 7}, {40 - size, 0}})
                for (int cell : {0, 1, cells - 1}) {
                    // A destination whose rows are longer than its width, so
                    // rows must be stepped by the modulo.
                    Window dst;
                    // The modulo is in bytes: 172 of them make 43 words a row, 3 more than the
                    // width.
                    dst.ReplaceBody(0, 0, 40, 30, YCC32, 4 * 40 + 12, nullptr);
                    // The fill runs over the spare words as well. Rows are numbered 64 apart and
                    // are only 43 words long, so no two words share a value and a row stepped
                    // wrongly cannot match by chance.
                    for (int yy = 0; yy < 30; ++yy)
                        for (int xx = 0; xx < 43; ++xx)
                            LcdAt(dst, xx, yy) = 0x0Eu + static_cast<uint32_t>(yy * 64 + xx);
                    std::vector<uint32_t> want = Snapshot(dst);
                    DrawExpected(&want, dst, x, y, sheet.window, sheet.colours.data(), cell, size,
                                 KeyOf(wr));
                    kWriters[wr](&dst, x, y, &sheet.window, sheet.Table(), cell);
                    EXPECT_EQ(FirstDifference(Snapshot(dst), want, 40), "")
                        << "sheet " << sc.type << " writer " << wr << " cell " << cell << " at "
                        << x << "," << y;
                    // The snapshot holds only the 40 visible words of each row, so the words
                    // beyond them have to be read directly.
                    for (int yy = 0; yy < 30; ++yy)  // the spare words of each row
                        for (int xx = 40; xx < 43; ++xx)
                            EXPECT_EQ(LcdAt(dst, xx, yy),
                                      0x0Eu + static_cast<uint32_t>(yy * 64 + xx));
                }
        }
    }
}

TEST(Glyph, SheetViewsAreAddressedThroughTheirModulo) {
    // A sheet that is a view into a wider picture: its rows are further
    // apart than its width says.
    for (const SheetCase& sc : kSheets) {
        Window picture;
        MakePattern(&picture, sc.type, 160, 40, 77, 200, 5);
        Window sheet;
        // The view is 32 wide, so size 8 has 4 columns and cell 1 is at (8, 0) of the view, which
        // is (24, 8) of the picture. A writer that took its row step from the view's width would
        // read the wrong rows after the first.
        sheet.RebuildViewport(&picture, 16, 8, 32, 32);
        std::vector<uint32_t> colours = gfxmodel::Colours(256, sc.keys);
        for (Writer wr : {Clip8, NoClipKey8, ClipKey16, NoClip16}) {
            Window dst;
            MakeTarget(&dst, 20, 20);
            std::vector<uint32_t> want = Snapshot(dst);
            DrawExpected(&want, dst, 2, 3, sheet, colours.data(), 1, SizeOf(wr), KeyOf(wr));
            kWriters[wr](&dst, 2, 3, &sheet, colours.data(), 1);
            EXPECT_EQ(FirstDifference(Snapshot(dst), want, 20), "") << sc.type << " " << wr;
        }
    }
}

TEST(Glyph, CellAddressing) {
    // On a 128-wide sheet, character 65 is the block at (8, 32).
    Window sheet;
    // The sheet has 128 / 8 = 16 cells a row, and 65 = 4 * 16 + 1, which gives row 4, column 1.
    MakePattern(&sheet, YCC32, 128, 64, 8, 0);
    Window dst;
    MakeTarget(&dst, 8, 8);
    Window::Write8Character2YCCNoClip(&dst, 0, 0, &sheet, nullptr, 65);
    for (int g = 0; g < 8; ++g)
        for (int i = 0; i < 8; ++i) EXPECT_EQ(LcdAt(dst, i, g), LcdAt(sheet, 8 + i, 32 + g));

    // On a 64-wide sheet, 16 x 16 glyph 3 is the block at (48, 0), and the
    // clipped writer draws it as 8 x 8 cells 6, 7, 14 and 15.
    Window sheet64;
    MakePattern(&sheet64, Indexed8, 64, 32, 9, 200);
    std::vector<uint32_t> colours = gfxmodel::Colours(256, {4});
    Window a, b, c;
    MakeTarget(&a, 20, 20);
    MakeTarget(&b, 20, 20);
    MakeTarget(&c, 20, 20);
    Window::Write16Character2YCCNoClip(&a, 2, 1, &sheet64, colours.data(), 3);
    // The indexes are read straight from the sheet's rows and not through LcdOf, so this check
    // does not lean on the model that DrawExpected uses.
    for (int g = 0; g < 16; ++g)
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(LcdAt(a, 2 + i, 1 + g), colours[sheet64.rowPointers[g][48 + i]]);
    Window::Write16Character2YCCClip(&b, 2, 1, &sheet64, colours.data(), 3);
    // The 64-wide sheet has 8 small cells a row, so the glyph's left edge at 48 is cell 6 and the
    // cells below it are 8 further on. Each quarter is drawn 8 pixels from its neighbour, and the
    // three pictures must agree exactly.
    Window::Write8Character2YCCClip(&c, 2, 1, &sheet64, colours.data(), 6);
    Window::Write8Character2YCCClip(&c, 10, 1, &sheet64, colours.data(), 7);
    Window::Write8Character2YCCClip(&c, 2, 9, &sheet64, colours.data(), 14);
    Window::Write8Character2YCCClip(&c, 10, 9, &sheet64, colours.data(), 15);
    EXPECT_EQ(Snapshot(a), Snapshot(b));
    EXPECT_EQ(Snapshot(b), Snapshot(c));
}

// Fixes the packing order by hand: the highest bit or the high nibble is the leftmost pixel. The
// table is made with no key index, so keyed and opaque writers are held to the same result.
TEST(Glyph, PackedRowsDecode) {
    std::vector<uint32_t> colours = gfxmodel::Colours(16);
    // 1 bit, row byte 0xA0: pixels 0 and 2 take entry 1, the others entry 0.
    Window bits;
    bits.ReplaceBody(0, 0, 8, 8, Indexed1, 0, nullptr);
    std::memset(bits.body, 0xA0, 8);
    // 4 bits, row bytes 12 34 56 78: entries 1 to 8.
    Window nibbles;
    nibbles.ReplaceBody(0, 0, 8, 8, Indexed4, 0, nullptr);
    for (int r = 0; r < 8; ++r) {
        const uint8_t row[4] = {0x12, 0x34, 0x56, 0x78};
        std::memcpy(nibbles.rowPointers[r], row, 4);
    }
    for (Writer wr : {Clip8, ClipKey8, NoClip8, NoClipKey8}) {
        Window dst;
        MakeTarget(&dst, 8, 16);
        kWriters[wr](&dst, 0, 0, &bits, colours.data(), 0);
        kWriters[wr](&dst, 0, 8, &nibbles, colours.data(), 0);
        const int want1[8] = {1, 0, 1, 0, 0, 0, 0, 0};
        // Both glyphs share the 8 x 16 target. Row 3 belongs to the 1-bit glyph, and row 12 is row
        // 4 of the 4-bit glyph drawn at y = 8.
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(LcdAt(dst, i, 3), colours[static_cast<size_t>(want1[i])]) << wr << " " << i;
            EXPECT_EQ(LcdAt(dst, i, 12), colours[static_cast<size_t>(i + 1)]) << wr << " " << i;
        }
    }
}

TEST(Glyph, ColourKey) {
    // Entry 1 of a 1-bit sheet is the key: the keyed writers keep the
    // destination there, the opaque ones store the key word.
    Window bits;
    bits.ReplaceBody(0, 0, 16, 16, Indexed1, 0, nullptr);
    // 0xF0 sets the first four pixels of each group of eight, so x = 0 takes the key entry and x =
    // 4 takes black.
    std::memset(bits.body, 0xF0, 32);
    const uint32_t colours[2] = {kLCDBlack, kLCDKey};
    for (Writer wr :
         {Clip8, ClipKey8, NoClip8, NoClipKey8, Clip16, ClipKey16, NoClip16, NoClipKey16}) {
        Window dst;
        dst.ReplaceBody(0, 0, 16, 16, YCC32, 0, nullptr);
        dst.Fill(static_cast<uint32_t>(0x12345678));
        kWriters[wr](&dst, 0, 0, &bits, const_cast<uint32_t*>(colours), 0);
        EXPECT_EQ(LcdAt(dst, 0, 0), KeyOf(wr) ? 0x12345678u : kLCDKey) << wr;
        EXPECT_EQ(LcdAt(dst, 4, 0), kLCDBlack) << wr;
    }
    // A 32-bit sheet with no colour table: its own key words are skipped.
    Window words;
    words.ReplaceBody(0, 0, 8, 8, YCC32, 0, nullptr);
    words.Fill(kLCDKey);
    LcdAt(words, 1, 1) = kLCDBlack;
    Window dst;
    dst.ReplaceBody(0, 0, 8, 8, YCC32, 0, nullptr);
    dst.Fill(static_cast<uint32_t>(9));
    Window::Write8Character2YCCNoClipTransparency(&dst, 0, 0, &words, nullptr, 0);
    EXPECT_EQ(LcdAt(dst, 0, 0), 9u);
    EXPECT_EQ(LcdAt(dst, 1, 1), kLCDBlack);
    // The opaque writer comes last because it puts the key word over the background 9 that the
    // checks above look for.
    Window::Write8Character2YCCClip(&dst, 0, 0, &words, nullptr, 0);
    EXPECT_EQ(LcdAt(dst, 0, 0), kLCDKey);
}

// A sheet narrower than its glyph has width / size = 0 columns, and working out a cell's column
// from that would divide by zero. The other cases are sheets without rows or pixels, types the
// writers do not take, cells outside the grid and a missing colour table; each must leave the
// target as it was.
TEST(Glyph, SheetsThatCannotBeAddressedDrawNothing) {
    std::vector<uint32_t> colours = gfxmodel::Colours(256);
    Window narrow;  // 7 wide: no whole cell
    MakePattern(&narrow, YCC32, 7, 16, 1, 0);
    Window narrow16;  // 15 wide: 8 x 8 cells but no 16 x 16 glyph
    MakePattern(&narrow16, Indexed8, 15, 32, 2, 200);
    Window zeroWidth;
    zeroWidth.ReplaceBody(0, 0, 0, 16, YCC32, 0, nullptr);
    Window noRows;
    noRows.ReplaceBody(0, 0, 16, 0, Indexed8, 0, nullptr);
    Window empty;
    Window rgb;
    MakePattern(&rgb, RGB32, 16, 16, 3, 0);
    Window cells;
    cells.ReplaceBody(0, 0, 16, 16, Value16, 0, nullptr);
    cells.Fill(static_cast<uint16_t>(1));
    struct Case {
        Window* sheet;
        uint32_t* colours;
        int cell;
        std::vector<Writer> writers;
    } cases[] = {
        {&narrow, nullptr, 0, {Clip8, ClipKey8, NoClip8, NoClipKey8, Clip16, NoClip16}},
        {&narrow16, colours.data(), 0, {Clip16, ClipKey16, NoClip16, NoClipKey16}},
        {&zeroWidth, nullptr, 0, {Clip8, NoClip8, Clip16, NoClip16}},
        {&noRows, colours.data(), 0, {Clip8, NoClip8, ClipKey16, NoClipKey16}},
        {&empty, colours.data(), 0, {Clip8, NoClipKey8, Clip16, NoClip16}},
        {&rgb, colours.data(), 0, {Clip8, NoClip8, Clip16, NoClip16}},
        {&cells, colours.data(), 0, {Clip8, NoClip8, Clip16, NoClip16}},
        // Cells past the sheet's last row, and a paletted sheet without a
        // colour table.
        {&narrow16, colours.data(), 8, {Clip8, NoClip8}},
        {&narrow16, colours.data(), -1, {Clip8, NoClip8, Clip16, NoClip16}},
        {&narrow16, nullptr, 0, {Clip8, NoClip8, ClipKey8, NoClipKey8}},
    };
    for (const Case& c : cases)
        for (Writer wr : c.writers) {
            Window dst;
            MakeTarget(&dst, 20, 20);
            // The comparison is with a copy taken before the call, so even one pixel written
            // counts as a failure.
            std::vector<uint32_t> before = Snapshot(dst);
            kWriters[wr](&dst, 2, 2, c.sheet, c.colours, c.cell);
            EXPECT_EQ(Snapshot(dst), before) << "writer " << wr << " sheet " << c.sheet->width
                                             << "x" << c.sheet->height << " cell " << c.cell;
        }
    // And no destination pixels at all.
    Window none;
    none.dataType = YCC32;
    // There is no picture to compare here; the two calls pass by returning without touching
    // memory.
    Window::Write8Character2YCCClip(&none, 0, 0, &narrow16, colours.data(), 0);
    Window::Write16Character2YCCClipTransparency(&none, 0, 0, &narrow16, colours.data(), 0);
}

// --------------------------------------------------------------- text

struct TextSheet {
    Window window;
    Palette palette;
    // 128 x 64 of 8-bit cells: 128 characters; entry 5 is the key.
    TextSheet() : palette(200) {
        MakePattern(&window, Indexed8, 128, 64, 31, 200);
        std::vector<uint32_t> c = gfxmodel::Colours(200, {5});
        // The palette, the table and the copy must keep the same 200 entries: a longer table would
        // be copied past the end of the palette's array.
        std::memcpy(palette.colours, c.data(), c.size() * sizeof(uint32_t));
    }
};

// The destination after drawing the listed cells (-1: none) at pen
// positions x, x + 8, ...
std::vector<uint32_t> ExpectedText(const Window& dst, TextSheet& ts, int x, int y,
                                   const std::vector<int>& cells) {
    // Key pixels are left out of the expected picture, so Write8Text is held to transparent
    // drawing. A -1 draws nothing but still uses up its index k, which keeps later cells at their
    // pen positions.
    std::vector<uint32_t> e = Snapshot(dst);
    for (size_t k = 0; k < cells.size(); ++k)
        if (cells[k] >= 0)
            DrawExpected(&e, dst, x + 8 * static_cast<int>(k), y, ts.window, ts.palette.colours,
                         cells[k], 8, true);
    return e;
}

TEST(Text, PenMovesEightPixelsPerByte) {
    TextSheet ts;
    struct Case {
        // Some literals are split after a hex escape because B and C are hex digits too and would
        // be read as part of it.
        std::string text;
        int x, y;
        std::vector<int> cells;
    } cases[] = {
        {"AB", 10, 20, {65, 66}},
        // Codes without a cell draw nothing, but still move the pen.
        {"A\xC8"
         "B",
         10,
         20,
         {65, -1, 66}},
        {std::string("A\x80\xFF"
                     "C"),
         0,
         0,
         {65, -1, -1, 67}},
        // A newline is the glyph of cell 10, on the same line.
        {"A\nB", 4, 4, {65, 10, 66}},
        {"\t\r", 0, 30, {9, 13}},
        // Clipped glyph by glyph at every edge.
        {"HIJKLMNOP", 30, 3, {72, 73, 74, 75, 76, 77, 78, 79, 80}},
        {"HIJKL", -21, -4, {72, 73, 74, 75, 76}},
        {"XYZ", 2, 36, {88, 89, 90}},
        {"", 5, 5, {}},
    };
    // In the case at (-21, -4), the first two glyphs end left of the picture and the third starts
    // at x = -5, so its last 3 columns and lower 4 rows are the first pixels to show.
    for (const Case& c : cases) {
        Window dst;
        MakeTarget(&dst, 48, 40);
        std::vector<uint32_t> want = ExpectedText(dst, ts, c.x, c.y, c.cells);
        dst.Write8Text(&ts.window, &ts.palette, c.x, c.y, c.text.c_str());
        EXPECT_EQ(FirstDifference(Snapshot(dst), want, 48), "") << "\"" << c.text << "\"";
    }
}

TEST(Text, LongTextsAndFarPositions) {
    TextSheet ts;
    Window dst;
    MakeTarget(&dst, 48, 16);
    std::vector<uint32_t> before = Snapshot(dst);
    std::string text(5000, 'A');
    // Pens that run far past the right edge, or start far left of it.
    dst.Write8Text(&ts.window, &ts.palette, INT_MAX - 20, 0, text.c_str());
    EXPECT_EQ(Snapshot(dst), before);
    // 5000 glyphs move the pen 40000 pixels, which from INT_MIN is still far left of the picture.
    dst.Write8Text(&ts.window, &ts.palette, INT_MIN, 0, text.c_str());
    EXPECT_EQ(Snapshot(dst), before);
    // Only the last glyphs of a text that starts far left reach the picture.
    Window tail;
    MakeTarget(&tail, 48, 16);
    tail.Write8Text(&ts.window, &ts.palette, 0, 0, "AAAAA");
    // Glyph 4995, counted from 0, lands at x = 0, so the last five glyphs cover x = 0 to 39, just
    // as in tail. The earlier calls left dst untouched, so both pictures start from the same
    // background.
    dst.Write8Text(&ts.window, &ts.palette, -8 * 4995, 0, text.c_str());
    EXPECT_EQ(Snapshot(dst), Snapshot(tail));
    // Nothing to draw with.
    MakeTarget(&dst, 48, 16);
    dst.Write8Text(nullptr, &ts.palette, 0, 0, "A");
    dst.Write8Text(&ts.window, nullptr, 0, 0, "A");
    dst.Write8Text(&ts.window, &ts.palette, 0, 0, nullptr);
    // The snapshot from the start of the test still serves, because MakeTarget gives a target of
    // the same size the same pixels.
    EXPECT_EQ(Snapshot(dst), before);
}

TEST(Text, FormattedText) {
    TextSheet ts;
    Window a, b;
    MakeTarget(&a, 120, 10);
    MakeTarget(&b, 120, 10);
    // The return value is the number of characters drawn, not a pen position.
    EXPECT_EQ(a.Write8Textf(&ts.window, &ts.palette, 3, 1, "Level Solved!"), 13);
    b.Write8Text(&ts.window, &ts.palette, 3, 1, "Level Solved!");
    EXPECT_EQ(Snapshot(a), Snapshot(b));
    // The 13 glyphs cover x to x + 103 and nothing right of it.
    Window c;
    MakeTarget(&c, 120, 10);
    std::vector<uint32_t> untouched = Snapshot(c);
    for (int yy = 0; yy < 10; ++yy)
        for (int xx = 107; xx < 120; ++xx)
            EXPECT_EQ(LcdAt(a, xx, yy), untouched[static_cast<size_t>(yy * 120 + xx)]);

    MakeTarget(&a, 120, 10);
    MakeTarget(&b, 120, 10);
    EXPECT_EQ(a.Write8Textf(&ts.window, &ts.palette, 0, 0, "Moves %d", 12), 8);
    b.Write8Text(&ts.window, &ts.palette, 0, 0, "Moves 12");
    EXPECT_EQ(Snapshot(a), Snapshot(b));
}

// A 4-bit font's whole glyphs are drawn from looked-up copies kept between
// calls; each text must still show its sheet's bytes and colours as they
// are at that call.
TEST(Text, FourBitGlyphsFollowTheirBytesAndColours) {
    Window font;
    MakePattern(&font, Indexed4, 128, 64, 77, 16);
    Palette colours(16);
    Palette others(16);
    const std::vector<uint32_t> table = gfxmodel::Colours(16, {3});
    std::memcpy(colours.colours, table.data(), 16 * sizeof(uint32_t));
    for (int i = 0; i < 16; ++i) others.colours[i] = table[static_cast<size_t>(i)] ^ 0x00050500u;
    // The XOR above changes entry 3 as well, which is the key in the first table, so it is made
    // the key again here.
    others.colours[3] = kLCDKey;
    Window otherFont;
    MakePattern(&otherFont, Indexed4, 128, 64, 78, 16);
    // The 4 bytes of row g of character c's glyph.
    const auto glyphRow = [](Window& w, int c, int g) {
        // The sheet has 16 glyphs a row, each 8 rows high and 4 bytes wide. For 'A', 65, row 0 is
        // sheet row 32 from byte 4.
        return w.rowPointers[(c / 16) * 8 + g] + (c % 16) * 4;
    };
    // Its first pixel's colour index.
    const int firstOfA = glyphRow(font, 'A', 0)[0] >> 4;

    struct Step {
        const char* name;
        Window* sheet;
        Palette* palette;
        std::function<void()> change;
    };
    // The steps run in order and their changes are not undone, so each one draws with whatever
    // copies the earlier ones left. The write to 'B' touches only the last byte of its last row,
    // which a comparison that stopped short of the whole glyph would miss.
    const Step steps[] = {
        {"first drawn", &font, &colours, [] {}},
        {"drawn again", &font, &colours, [] {}},
        {"the last row of a glyph written", &font, &colours,
         [&] { glyphRow(font, 'B', 7)[3] ^= 0x5A; }},
        {"a colour its pixels name changed", &font, &colours,
         [&] { colours.colours[firstOfA] ^= 0x00202000u; }},
        {"that colour made the key", &font, &colours, [&] { colours.colours[firstOfA] = kLCDKey; }},
        {"another palette", &font, &others, [] {}},
        {"the same characters of another sheet", &otherFont, &colours, [] {}},
        {"the first sheet again", &font, &colours, [] {}},
    };
    for (const Step& step : steps) {
        // The change comes before the expected picture is built, so the expectation is read from
        // the sheet and palette as they are at this call.
        step.change();
        Window dst;
        MakeTarget(&dst, 48, 24);
        std::vector<uint32_t> want = Snapshot(dst);
        // 'A' appears twice, so one line also meets its own repeat. The text covers x = 4 to 35
        // and y = 8 to 15 of a 48 x 24 picture, so no glyph is cut and each can be drawn from a
        // kept copy.
        const char text[] = "ABA~";
        for (int k = 0; text[k] != '\0'; ++k)
            DrawExpected(&want, dst, 4 + 8 * k, 8, *step.sheet, step.palette->colours, text[k], 8,
                         true);
        dst.Write8Text(step.sheet, step.palette, 4, 8, text);
        EXPECT_EQ(FirstDifference(Snapshot(dst), want, 48), "") << step.name;
    }
}

TEST(Text, FormattedTextIsCutAt255Characters) {
    TextSheet ts;
    // Characters that differ along the text, so a shifted cut shows.
    std::string longText;
    // The codes run from 48 to 117, all within the sheet's 128 cells, so each character has a
    // glyph of its own to show.
    for (int i = 0; i < 400; ++i) longText += static_cast<char>('0' + i % 70);
    Window a, b;
    // Five glyphs wider than the 255 allowed, so a 256th glyph would land inside the picture and
    // be seen.
    MakeTarget(&a, 8 * 260, 8);
    MakeTarget(&b, 8 * 260, 8);
    EXPECT_EQ(a.Write8Textf(&ts.window, &ts.palette, 0, 0, "%s", longText.c_str()), 255);
    b.Write8Text(&ts.window, &ts.palette, 0, 0, longText.substr(0, 255).c_str());
    EXPECT_EQ(FirstDifference(Snapshot(a), Snapshot(b), 8 * 260), "");
    // Exactly 255 fits whole.
    MakeTarget(&a, 8 * 260, 8);
    EXPECT_EQ(a.Write8Textf(&ts.window, &ts.palette, 0, 0, "%s", longText.substr(0, 255).c_str()),
              255);
    // Picture b has not been redrawn; it still holds the same first 255 characters from the check
    // above.
    EXPECT_EQ(FirstDifference(Snapshot(a), Snapshot(b), 8 * 260), "");
}

}  // namespace
