// Window shape and memory, the colour conversions, palettes, single-pixel
// writes, dimming and halving.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/Window.h"
#include "gfx_model.h"

namespace {

uint32_t Word(Window& w, int x, int y) { return reinterpret_cast<uint32_t*>(w.rowPointers[y])[x]; }

void ExpectRowPointersConsistent(const Window& w) {
    ASSERT_NE(w.rowPointers, nullptr);
    for (int i = 0; i < w.height; ++i) EXPECT_EQ(w.rowPointers[i], w.body + i * w.modulo) << i;
}

// ------------------------------------------------------------ colour model

TEST(ColourConversion, Rgb2YccKnownColours) {
    struct Case {
        uint32_t rgb;
        uint32_t lcd;
    } cases[] = {
        {0x000000, 0x80108010},
        {0xFFFFFF, 0x80F080F0},
        {0xFF00FF, 0xD469EA69},
        {0xFF0000, 0x554CEB4C},
        {0x00FF00, 0x2B951595},
        {0x0000FF, 0xEB1C6B1C},
        {0x808080, 0x807F807F},
        {0x00345678, 0x964F6C4F},
        // The top byte is not part of the colour.
        {0x12345678, 0x964F6C4F},
        {0xFF000000, 0x80108010},
    };
    for (const Case& c : cases) EXPECT_EQ(RGB2YCC(c.rgb), c.lcd) << std::hex << c.rgb;
    EXPECT_EQ(RGB2YCC(0), kLCDBlack);
    EXPECT_EQ(RGB2YCC(0xFF00FF), kLCDKey);
}

TEST(ColourConversion, Rgb2YccKeepsEveryComponentInRange) {
    // A coarse walk of the colour cube: the clamps hold everywhere and both
    // luma bytes agree.
    for (uint32_t r = 0; r < 256; r += 15)
        for (uint32_t g = 0; g < 256; g += 15)
            for (uint32_t b = 0; b < 256; b += 15) {
                const uint32_t w = RGB2YCC((r << 16) | (g << 8) | b);
                const uint32_t cb = w >> 24, y1 = (w >> 16) & 0xFF, cr = (w >> 8) & 0xFF,
                               y2 = w & 0xFF;
                ASSERT_EQ(y1, y2);
                ASSERT_GE(y1, 16u);
                ASSERT_LE(y1, 240u);
                ASSERT_GE(cb, 16u);
                ASSERT_LE(cb, 235u);
                ASSERT_GE(cr, 16u);
                ASSERT_LE(cr, 235u);
            }
}

TEST(ColourConversion, Ycc2RgbKnownWords) {
    struct Case {
        uint32_t lcd;
        uint32_t rgb;
    } cases[] = {
        {0x80F080F0, 0x00FFFFFF},
        {0xD469EA69, 0x00FF1CFF},
        {0x80108010, 0x00052A00},
        // Bits 23-16 (the first luma byte) are not read.
        {0x80008010, 0x00052A00},
        {0x80FF8010, 0x00052A00},
        {0xD400EA69, 0x00FF1CFF},
        // The two green terms divide toward zero, not toward minus infinity.
        {0x17104810, 0x00008A00},
        {0x87105610, 0x00004D00},
        // Not an inverse of RGB2YCC away from white.
        {0x554CEB4C, 0x00FF2A00},
        {0x807F807F, 0x009CC06E},
    };
    for (const Case& c : cases) EXPECT_EQ(YCC2RGB(c.lcd), c.rgb) << std::hex << c.lcd;
}

// ----------------------------------------------------------- shape, memory

TEST(WindowShape, NewWindowIsEmpty) {
    Window w;
    EXPECT_EQ(w.x, 0);
    EXPECT_EQ(w.y, 0);
    EXPECT_EQ(w.width, 0);
    EXPECT_EQ(w.height, 0);
    EXPECT_EQ(w.modulo, 0);
    EXPECT_EQ(w.flags, 0u);
    EXPECT_EQ(w.dataType, Indexed1);
    EXPECT_EQ(w.body, nullptr);
    EXPECT_EQ(w.rowPointers, nullptr);
}

TEST(WindowShape, FigureModuloByTypeAndWidth) {
    struct Case {
        DisplayDataType type;
        int width;
        int bytes;
    } cases[] = {
        {YCC32, 288, 1152},
        {RGB32, 3, 12},
        {Indexed8, 7, 7},
        {Value16, 22, 44},
        {Indexed4, 20, 10},
        {Indexed1, 16, 2},
        // Widths that do not fill their last byte round up, so the last
        // pixels of a row keep a byte of their own.
        {Indexed4, 21, 11},
        {Indexed4, 1, 1},
        {Indexed1, 17, 3},
        {Indexed1, 1, 1},
        {Indexed1, 127, 16},
        {Indexed1, 0, 0},
    };
    for (const Case& c : cases) {
        Window w;
        w.ReplaceBody(0, 0, c.width, 2, c.type, 0, nullptr);
        EXPECT_EQ(w.FigureModulo(), c.bytes) << c.type << " x " << c.width;
        EXPECT_EQ(w.modulo, c.bytes) << c.type << " x " << c.width;
    }
}

TEST(WindowShape, FigureModuloOfAViewIsItsRowSpacing) {
    std::vector<uint8_t> memory(1152 * 3);
    Window w;
    w.width = 5;
    w.height = 3;
    w.dataType = Indexed8;
    w.flags = kWindowNotOwner;
    w.body = memory.data();
    w.modulo = 1152;
    w.AllocAndGenerateRowPointers();
    // Measured from the rows, not from the width, type or stored modulo.
    w.modulo = 0;
    w.dataType = YCC32;
    EXPECT_EQ(w.FigureModulo(), 1152);
    // One row has no spacing to measure: the stored modulo stands in.
    w.height = 1;
    w.modulo = 640;
    EXPECT_EQ(w.FigureModulo(), 640);
    w.body = nullptr;  // not ours to free
    w.FreeRowPointers();
}

TEST(WindowShape, ReplaceBodyShapesAndOwns) {
    Window w;
    w.flags = 0x00000005;  // bits without a meaning are kept
    w.ReplaceBody(0, 0, 288, 216, YCC32, 0, nullptr);
    EXPECT_EQ(w.modulo, 1152);
    EXPECT_EQ(w.width, 288);
    EXPECT_EQ(w.height, 216);
    EXPECT_EQ(w.dataType, YCC32);
    EXPECT_NE(w.body, nullptr);
    EXPECT_EQ(w.flags, 0x00000005u);
    EXPECT_EQ(w.rowPointers[215], w.body + 247680);
    ExpectRowPointersConsistent(w);
    // The whole body is ours to write (ASan checks the last byte).
    std::memset(w.body, 0xAB, 248832);

    // Again on the same Window: the old body goes (ASan reports a leak
    // otherwise), the new shape holds.
    w.ReplaceBody(3, 4, 10, 5, Indexed8, 2000, nullptr);
    EXPECT_EQ(w.x, 3);
    EXPECT_EQ(w.y, 4);
    EXPECT_EQ(w.modulo, 2000);
    ExpectRowPointersConsistent(w);
    std::memset(w.body, 0, 5 * 2000);
}

TEST(WindowShape, ReplaceBodyTurnsAViewIntoAnOwner) {
    std::vector<uint8_t> foreign(64);
    Window w;
    w.flags = kWindowNotOwner | 0x10;
    w.body = foreign.data();  // must not be freed
    w.ReplaceBody(0, 0, 4, 4, Indexed8, 0, nullptr);
    EXPECT_EQ(w.flags, 0x10u);
    EXPECT_NE(w.body, foreign.data());

    // Handed-over memory becomes the Window's and is freed with it.
    void* given = std::malloc(16 * 4);
    w.ReplaceBody(0, 0, 4, 4, YCC32, 16, given);
    EXPECT_EQ(w.body, given);
    EXPECT_EQ(w.flags & kWindowNotOwner, 0u);
    ExpectRowPointersConsistent(w);
}

TEST(WindowShape, FreeBodyAndRowPointers) {
    Window w;
    w.ReplaceBody(0, 0, 4, 4, YCC32, 0, nullptr);
    w.FreeBody();
    EXPECT_EQ(w.body, nullptr);
    w.FreeRowPointers();
    EXPECT_EQ(w.rowPointers, nullptr);

    std::vector<uint8_t> foreign(64);
    w.body = foreign.data();
    w.flags = kWindowNotOwner | 1;
    w.FreeBody();  // not owned: only forgotten
    EXPECT_EQ(w.body, nullptr);
    EXPECT_EQ(w.flags, 1u);
}

TEST(WindowShape, RecalculateRowPointersFollowsBodyAndModulo) {
    Window w;
    w.ReplaceBody(0, 0, 4, 6, YCC32, 0, nullptr);
    uint8_t* old = w.body;
    w.modulo = 8;
    w.height = 3;
    w.RecalculateRowPointers();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(w.rowPointers[i], old + 8 * i);
}

TEST(WindowShape, FillWritesOnlyTheWidthOfEachRow) {
    // 3 x 2 of 32-bit units inside rows of 5 units.
    Window w;
    w.ReplaceBody(0, 0, 3, 2, YCC32, 20, nullptr);
    std::memset(w.body, 0, 40);
    w.Fill(static_cast<uint32_t>(0x80F080F0u));
    const uint32_t* words = reinterpret_cast<const uint32_t*>(w.body);
    const uint32_t expect32[10] = {0x80F080F0, 0x80F080F0, 0x80F080F0, 0, 0,
                                   0x80F080F0, 0x80F080F0, 0x80F080F0, 0, 0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(words[i], expect32[i]) << i;

    Window cells;
    cells.ReplaceBody(0, 0, 3, 2, Value16, 8, nullptr);
    std::memset(cells.body, 0, 16);
    cells.Fill(static_cast<uint16_t>(0x0108));
    const uint16_t* units = reinterpret_cast<const uint16_t*>(cells.body);
    const uint16_t expect16[8] = {0x0108, 0x0108, 0x0108, 0, 0x0108, 0x0108, 0x0108, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(units[i], expect16[i]) << i;

    Window empty;  // no rows: nothing to do, nothing touched
    empty.Fill(static_cast<uint32_t>(1));
    empty.Fill(static_cast<uint16_t>(1));
}

// ---------------------------------------------------------------- palette

TEST(PaletteTest, SizesAreTakenModulo256) {
    struct Case {
        int n;
        int count;
    } cases[] = {{0, 0}, {1, 1}, {255, 255}, {256, 0}, {257, 1}, {512, 0}};
    for (const Case& c : cases) {
        Palette p(c.n);
        EXPECT_EQ(p.count, c.count) << c.n;
        EXPECT_EQ(p.colours == nullptr, c.count == 0) << c.n;
        for (int i = 0; i < p.count; ++i) p.colours[i] = 0;  // every entry exists
    }
}

TEST(PaletteTest, ResizeKeepsOrReplaces) {
    Palette p(4);
    for (int i = 0; i < 4; ++i) p.colours[i] = 0x11111111u * static_cast<uint32_t>(i);
    uint32_t* before = p.colours;
    p.Resize(4);
    EXPECT_EQ(p.colours, before);
    EXPECT_EQ(p.colours[3], 0x33333333u);

    p.Resize(7);
    EXPECT_EQ(p.count, 7);
    ASSERT_NE(p.colours, nullptr);
    for (int i = 0; i < 7; ++i) p.colours[i] = 0;

    p.Resize(256);
    EXPECT_EQ(p.count, 0);
    EXPECT_EQ(p.colours, nullptr);
    p.Resize(256);  // 0 is not 256: reallocated, and again empty
    EXPECT_EQ(p.count, 0);
}

TEST(PaletteTest, BitTables) {
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(mask1bit[i], 0x80 >> i);
        EXPECT_EQ(mask1mask[i], static_cast<uint8_t>(~(0x80 >> i)));
    }
    EXPECT_EQ(mask4shift[0], 4);
    EXPECT_EQ(mask4shift[1], 0);
    EXPECT_EQ(mask4bit[0], 0xF0);
    EXPECT_EQ(mask4bit[1], 0x0F);
    EXPECT_EQ(mask4mask[0], 0x0F);
    EXPECT_EQ(mask4mask[1], 0xF0);
}

// ------------------------------------------------------------ pixel writes

TEST(PixelWrite, ClipAcceptsExactlyTheWindow) {
    struct Case {
        int x, y;
        bool written;
    } cases[] = {{16, 3, false}, {-1, 3, false}, {3, 16, false}, {3, -1, false},
                 {15, 15, true}, {0, 0, true},   {15, 0, true},  {0, 15, true}};
    for (const Case& c : cases) {
        Window w;
        w.ReplaceBody(0, 0, 16, 16, YCC32, 0, nullptr);
        w.Fill(static_cast<uint32_t>(0));
        uint32_t v = 0xCAFEF00D;
        w.PixelWriteClip(c.x, c.y, YCC32, &v, nullptr);
        int written = 0;
        for (int yy = 0; yy < 16; ++yy)
            for (int xx = 0; xx < 16; ++xx) written += Word(w, xx, yy) == v;
        EXPECT_EQ(written, c.written ? 1 : 0) << c.x << "," << c.y;
        if (c.written) {
            EXPECT_EQ(Word(w, c.x, c.y), v);
        }
    }
}

TEST(PixelWrite, ClipUsesThePlacementOfTheWindow) {
    Window w;
    w.ReplaceBody(10, 20, 4, 4, YCC32, 0, nullptr);
    w.Fill(static_cast<uint32_t>(0));
    uint32_t v = 7;
    w.PixelWriteClip(3, 3, YCC32, &v, nullptr);    // left of and above the window
    w.PixelWriteClip(14, 21, YCC32, &v, nullptr);  // right of it
    for (int yy = 0; yy < 4; ++yy)
        for (int xx = 0; xx < 4; ++xx) EXPECT_EQ(Word(w, xx, yy), 0u);
    w.PixelWriteClip(11, 23, YCC32, &v, nullptr);
    EXPECT_EQ(Word(w, 1, 3), 7u);
}

// A source pixel as the pixel writes take it: one index byte, a 16-bit
// cell value or a 32-bit word, by source type.
struct SourceValue {
    uint8_t index;
    uint16_t unit;
    uint32_t word;
    explicit SourceValue(uint32_t v)
        : index(static_cast<uint8_t>(v)), unit(static_cast<uint16_t>(v)), word(v) {}
    void* For(DisplayDataType source) {
        if (source <= Indexed8) return &index;
        if (source == Value16) return &unit;
        return &word;
    }
};

TEST(PixelWrite, IndexedWindowsStoreTheIndex) {
    // Row bytes before and after one write. 1 bit: only bit 0 of the value
    // counts and the other bits of the byte stay; 4 bits: one nibble, also
    // from an 8-bit index (its low nibble); words and cell values go nowhere.
    struct Case {
        DisplayDataType window;
        std::vector<uint8_t> before;
        int column;
        DisplayDataType source;
        uint32_t value;
        std::vector<uint8_t> after;
    } cases[] = {
        {Indexed1, {0x00, 0x00}, 0, Indexed1, 1, {0x80, 0x00}},
        {Indexed1, {0x00, 0x00}, 9, Indexed1, 3, {0x00, 0x40}},
        {Indexed1, {0xFF, 0xFF}, 3, Indexed1, 0, {0xEF, 0xFF}},
        {Indexed1, {0x00, 0x00}, 15, Indexed1, 1, {0x00, 0x01}},
        {Indexed1, {0x00, 0x00}, 3, Indexed4, 1, {0x00, 0x00}},
        {Indexed1, {0x00, 0x00}, 3, Indexed8, 1, {0x00, 0x00}},
        {Indexed1, {0x00, 0x00}, 3, YCC32, 0xFFFFFFFF, {0x00, 0x00}},
        {Indexed4, {0x00, 0x00}, 0, Indexed4, 0x0B, {0xB0, 0x00}},
        {Indexed4, {0xB0, 0x00}, 1, Indexed4, 0x03, {0xB3, 0x00}},
        {Indexed4, {0x5A, 0x00}, 0, Indexed4, 0x0F, {0xFA, 0x00}},
        {Indexed4, {0x00, 0x5A}, 3, Indexed8, 0xF7, {0x00, 0x57}},
        {Indexed4, {0x00, 0x5A}, 2, Indexed1, 1, {0x00, 0x1A}},
        {Indexed4, {0x12, 0x34}, 0, YCC32, 0, {0x12, 0x34}},
        {Indexed4, {0x12, 0x34}, 1, RGB32, 0, {0x12, 0x34}},
        {Indexed4, {0x12, 0x34}, 1, Value16, 0, {0x12, 0x34}},
        {Indexed8, {0xEE, 0xEE}, 0, Indexed1, 7, {0x07, 0xEE}},
        {Indexed8, {0xEE, 0xEE}, 1, Indexed4, 7, {0xEE, 0x07}},
        {Indexed8, {0xEE, 0xEE}, 1, Indexed8, 0xC8, {0xEE, 0xC8}},
        {Indexed8, {0xEE, 0xEE}, 1, YCC32, 1, {0xEE, 0xEE}},
        {Indexed8, {0xEE, 0xEE}, 1, Value16, 1, {0xEE, 0xEE}},
    };
    for (const Case& c : cases) {
        Window w;
        w.ReplaceBody(0, 0,
                      c.window == Indexed8   ? 2
                      : c.window == Indexed4 ? 4
                                             : 16,
                      1, c.window, 0, nullptr);
        ASSERT_EQ(w.modulo, 2);
        std::memcpy(w.body, c.before.data(), 2);
        SourceValue value(c.value);
        w.PixelWriteNoClip(c.column, 0, c.source, value.For(c.source), nullptr);
        EXPECT_EQ(std::vector<uint8_t>(w.body, w.body + 2), c.after)
            << c.window << " column " << c.column << " <- " << c.source;
    }
}

TEST(PixelWrite, ConversionTable) {
    Palette pal(8);
    for (int i = 0; i < 8; ++i) pal.colours[i] = 0xA0000000u + static_cast<uint32_t>(i);
    const uint32_t kOld = 0xDEADBEEF;
    struct Case {
        DisplayDataType window;
        DisplayDataType source;
        uint32_t value;
        uint32_t expect;  // kOld: nothing written
    } cases[] = {
        {YCC32, Indexed8, 5, 0xA0000005},
        {YCC32, Indexed4, 2, 0xA0000002},
        {YCC32, Indexed1, 1, 0xA0000001},
        {YCC32, YCC32, 0x12345678, 0x12345678},
        {YCC32, RGB32, 0xFF0000, 0x554CEB4C},
        {YCC32, Value16, 9, kOld},
        {RGB32, YCC32, 0x80F080F0, 0x00FFFFFF},
        {RGB32, RGB32, 0x00123456, 0x00123456},
        {RGB32, Indexed1, 1, kOld},
        {RGB32, Indexed4, 1, kOld},
        {RGB32, Indexed8, 1, kOld},
        {RGB32, Value16, 1, kOld},
        // An index without a colour in the palette writes nothing.
        {YCC32, Indexed8, 8, kOld},
        {YCC32, Indexed8, 255, kOld},
    };
    for (const Case& c : cases) {
        Window w;
        w.ReplaceBody(0, 0, 2, 2, c.window, 0, nullptr);
        w.Fill(kOld);
        SourceValue value(c.value);
        w.PixelWriteNoClip(1, 1, c.source, value.For(c.source), &pal);
        EXPECT_EQ(Word(w, 1, 1), c.expect) << c.window << " <- " << c.source;
        EXPECT_EQ(Word(w, 0, 1), kOld);
    }
    // A paletted pixel into an LCD Window without a palette: nothing.
    Window w;
    w.ReplaceBody(0, 0, 1, 1, YCC32, 0, nullptr);
    w.Fill(kOld);
    uint8_t i = 0;
    w.PixelWriteNoClip(0, 0, Indexed8, &i, nullptr);
    EXPECT_EQ(Word(w, 0, 0), kOld);
}

TEST(PixelWrite, CellGridsTakeOnlyCellValues) {
    Window cells;
    cells.ReplaceBody(0, 0, 2, 1, Value16, 0, nullptr);
    cells.Fill(static_cast<uint16_t>(0));
    uint16_t v = 0x1234;
    uint8_t seven = 7;
    uint32_t word = 1;
    cells.PixelWriteNoClip(1, 0, Value16, &v, nullptr);
    cells.PixelWriteNoClip(0, 0, Indexed8, &seven, nullptr);
    cells.PixelWriteNoClip(0, 0, YCC32, &word, nullptr);
    const uint16_t* u = reinterpret_cast<const uint16_t*>(cells.body);
    EXPECT_EQ(u[0], 0);
    EXPECT_EQ(u[1], 0x1234);
}

// ---------------------------------------------------- picture adjustments

TEST(PictureAdjust, AdjustBrightnessTable) {
    struct Case {
        int factor;
        uint32_t in;
        uint32_t out;
    } cases[] = {
        {0x6666, 0x80F080F0, 0x80698069},
        {0x6666, 0x807F807F, 0x803C803C},
        {0x6666, 0x80108010, 0x80108010},
        {0x10000, 0x807F807F, 0x807F807F},
        {0x10000, 0xD469EA69, 0xD469EA69},
        {0x20000, 0x807F807F, 0x80EE80EE},
        {0x20000, 0x80A080A0, 0x80F080F0},  // clamped at luma 240
        {0, 0x55F0AAF0, 0x5510AA10},        // Cb and Cr stay
        // Luma below black level rises to 16; the low byte alone is read.
        {0x10000, 0x80008000, 0x80108010},
        {0x10000, 0x80FF8040, 0x80408040},
        {-0x10000, 0x80F080F0, 0x80108010},
        {0x7FFFFFFF, 0x80208020, 0x80F080F0},
    };
    for (const Case& c : cases) {
        Window w;
        w.ReplaceBody(0, 0, 3, 2, YCC32, 16, nullptr);  // one spare word per row
        w.Fill(c.in);
        reinterpret_cast<uint32_t*>(w.rowPointers[0])[3] = 0x12345678;
        w.AdjustBrightness(c.factor);
        for (int yy = 0; yy < 2; ++yy)
            for (int xx = 0; xx < 3; ++xx)
                EXPECT_EQ(Word(w, xx, yy), c.out) << std::hex << c.factor << " " << c.in;
        EXPECT_EQ(Word(w, 3, 0), 0x12345678u) << "beyond the width";
    }
}

// Whole rows of every luma, at widths that end inside and on a vector, for
// factors on both sides of every size the dimming treats differently,
// against the formula worked out one word at a time.
TEST(PictureAdjust, AdjustBrightnessRowsMatchTheFormula) {
    auto reference = [](uint32_t word, int factor) {
        int64_t v = (static_cast<int64_t>(word & 0xFF) - 16) * factor >> 16;
        v = v < 0 ? 0 : (v > 224 ? 224 : v);
        const uint32_t luma = static_cast<uint32_t>(v) + 16;
        return (word & 0xFF00FF00u) | (luma << 16) | luma;
    };
    const int factors[] = {0x6666,   0,        1,       -1,       32767,     -32768,
                           32768,    -32769,   0x10000, 0x20000,  8947848,   8947849,
                           -8947848, -8947849, 9000000, -9000000, INT32_MAX, INT32_MIN};
    const int widths[] = {1, 7, 8, 9, 15, 16, 17, 288};
    for (int factor : factors) {
        for (int width : widths) {
            // Rows one after another, and rows with a word between them
            // that must stay as it was.
            for (int spare : {0, 1}) {
                Window w;
                w.ReplaceBody(0, 0, width, 3, YCC32, 4 * (width + spare), nullptr);
                std::vector<uint32_t> in;
                uint32_t seed = 12345u + static_cast<uint32_t>(width);
                for (int yy = 0; yy < 3; ++yy) {
                    uint32_t* row = reinterpret_cast<uint32_t*>(w.rowPointers[yy]);
                    for (int xx = 0; xx < width + spare; ++xx) {
                        seed = seed * 1664525u + 1013904223u;
                        // Every low luma in turn; the other three bytes vary.
                        row[xx] =
                            (seed & 0xFFFFFF00u) | static_cast<uint32_t>((yy * width + xx) & 0xFF);
                        in.push_back(row[xx]);
                    }
                }
                w.AdjustBrightness(factor);
                int wrong = 0;
                for (int yy = 0; yy < 3; ++yy) {
                    for (int xx = 0; xx < width + spare; ++xx) {
                        const uint32_t before = in[static_cast<size_t>(yy * (width + spare) + xx)];
                        const uint32_t want = xx < width ? reference(before, factor) : before;
                        if (Word(w, xx, yy) != want && ++wrong <= 3)
                            ADD_FAILURE()
                                << "factor " << factor << " width " << width << " spare " << spare
                                << " at (" << xx << ", " << yy << "): " << std::hex
                                << Word(w, xx, yy) << ", want " << want;
                    }
                }
            }
        }
    }
}

TEST(PictureAdjust, ScaleToHalfSizeKeepsTopLeftOfEachBlock) {
    for (DisplayDataType type : {YCC32, RGB32}) {
        Window w;
        w.ReplaceBody(0, 0, 5, 3, type, 0, nullptr);
        for (int yy = 0; yy < 3; ++yy)
            for (int xx = 0; xx < 5; ++xx)
                reinterpret_cast<uint32_t*>(w.rowPointers[yy])[xx] =
                    static_cast<uint32_t>(yy * 10 + xx);
        uint8_t* body = w.body;
        uint8_t** rows = w.rowPointers;
        w.ScaleToHalfSize();
        EXPECT_EQ(w.width, 2);
        EXPECT_EQ(w.height, 1);
        EXPECT_EQ(w.modulo, 20);
        EXPECT_EQ(w.body, body);
        EXPECT_EQ(w.rowPointers, rows);
        EXPECT_EQ(Word(w, 0, 0), 0u);
        EXPECT_EQ(Word(w, 1, 0), 2u);
    }

    Window w;
    w.ReplaceBody(0, 0, 6, 6, Indexed8, 0, nullptr);
    for (int yy = 0; yy < 6; ++yy)
        for (int xx = 0; xx < 6; ++xx) w.rowPointers[yy][xx] = static_cast<uint8_t>(yy * 10 + xx);
    w.ScaleToHalfSize();
    ASSERT_EQ(w.width, 3);
    ASSERT_EQ(w.height, 3);
    for (int yy = 0; yy < 3; ++yy)
        for (int xx = 0; xx < 3; ++xx)
            EXPECT_EQ(w.rowPointers[yy][xx], (2 * yy) * 10 + 2 * xx) << xx << "," << yy;
    ExpectRowPointersConsistent(w);
}

// 1- and 4-bit pictures halve as the others do, each packed pixel taken
// from the top-left of its block, at every width (odd ones, and those that
// end inside a byte) and with odd heights; a plain reading of the bits
// before the halving is the reference.
TEST(PictureAdjust, ScaleToHalfSizeKeepsTopLeftOfEachBlockOfPackedPixels) {
    for (DisplayDataType type : {Indexed1, Indexed4}) {
        for (int width = 1; width <= 19; ++width) {
            for (int height = 1; height <= 5; ++height) {
                SCOPED_TRACE(std::to_string(type) + ": " + std::to_string(width) + " x " +
                             std::to_string(height));
                Window w;
                gfxmodel::MakePattern(&w, type, width, height,
                                      static_cast<uint32_t>(width * 7 + height), 0);
                std::vector<uint32_t> before;
                for (int yy = 0; yy < height; ++yy)
                    for (int xx = 0; xx < width; ++xx)
                        before.push_back(gfxmodel::RawPixel(w, xx, yy));
                const int modulo = w.modulo;
                w.ScaleToHalfSize();
                ASSERT_EQ(w.width, width / 2);
                ASSERT_EQ(w.height, height / 2);
                EXPECT_EQ(w.modulo, modulo);
                for (int yy = 0; yy < w.height; ++yy)
                    for (int xx = 0; xx < w.width; ++xx)
                        ASSERT_EQ(gfxmodel::RawPixel(w, xx, yy),
                                  before[static_cast<size_t>(2 * yy * width + 2 * xx)])
                            << xx << "," << yy;
                ExpectRowPointersConsistent(w);
            }
        }
    }
}

TEST(PictureAdjust, ScaleToHalfSizeMovesNoPixelOfCellGrids) {
    for (DisplayDataType type : {Value16}) {
        Window w;
        w.ReplaceBody(0, 0, 8, 4, type, 0, nullptr);
        const int bytes = w.modulo * 4;
        for (int i = 0; i < bytes; ++i) w.body[i] = static_cast<uint8_t>(i + 1);
        w.ScaleToHalfSize();
        EXPECT_EQ(w.width, 4);
        EXPECT_EQ(w.height, 2);
        for (int i = 0; i < bytes; ++i) EXPECT_EQ(w.body[i], static_cast<uint8_t>(i + 1));
    }
}

}  // namespace
