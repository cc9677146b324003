// The card's two bitmaps and the generator that makes them from art/: the
// committed files are the generator's output, the generator writes the BMP
// form the loader reads, and the pictures keep the properties play relies on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/Window.h"
#include "temp_card.h"
#include "tools/mkbitmaps/pixelart.h"

namespace {

using pixelart::Sheet;

const uint32_t kKeyRgb = 0xFF00FF;

Sheet ParseOrFail(const std::string& text) {
    Sheet sheet;
    std::string error;
    EXPECT_TRUE(pixelart::ParseSheet(text, &sheet, &error)) << error;
    return sheet;
}

Sheet ParseArt(const std::string& name) {
    std::string text;
    EXPECT_TRUE(pixelart::ReadFile(std::string(QBX_SOURCE_DIR) + "/art/" + name, &text)) << name;
    return ParseOrFail(text);
}

// The LCD word at (x, y) of a loaded Window, through the palette for the
// paletted types.
uint32_t WordAt(Window* w, Palette* palette, int x, int y) {
    const uint8_t* row = w->rowPointers[y];
    switch (w->dataType) {
    case Indexed1: return palette->colours[(row[x / 8] >> (7 - x % 8)) & 1];
    case Indexed4: return palette->colours[(row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F];
    case Indexed8: return palette->colours[row[x]];
    case YCC32: return reinterpret_cast<const uint32_t*>(row)[x];
    default: return 0;
    }
}

DisplayDataType TypeFor(int bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1: return Indexed1;
    case 4: return Indexed4;
    case 8: return Indexed8;
    default: return YCC32;
    }
}

struct CardBitmap {
    const char* art;
    const char* bmp;
};
const CardBitmap kCardBitmaps[] = {{"font8.txt", "qbxfont8.bmp"}, {"cells16.txt", "qbxcel16.bmp"}};

// ---------------------------------------------------------------- the files

TEST(CardBitmaps, CommittedFilesAreWhatTheArtMakes) {
    for (const CardBitmap& c : kCardBitmaps) {
        SCOPED_TRACE(c.bmp);
        const std::vector<uint8_t> made = pixelart::EncodeBmp(ParseArt(c.art));
        std::string committed;
        ASSERT_TRUE(
            pixelart::ReadFile(std::string(QBX_SOURCE_DIR) + "/card/system/" + c.bmp, &committed));
        ASSERT_EQ(committed.size(), made.size()) << "rebuild with 'ninja bitmaps'";
        size_t differ = 0;
        while (differ < made.size() && static_cast<uint8_t>(committed[differ]) == made[differ])
            ++differ;
        EXPECT_EQ(differ, made.size())
            << "first difference at byte " << differ << "; rebuild with 'ninja bitmaps'";
    }
}

// What the loader makes of the generator's output: the shape and type of
// the sheet, the palette, and every pixel's colour.
TEST(CardBitmaps, LoadThroughTheBmpLoaderPixelForPixel) {
    TempCard card;
    ASSERT_TRUE(card.Ok());
    for (const CardBitmap& c : kCardBitmaps) {
        SCOPED_TRACE(c.bmp);
        const Sheet sheet = ParseArt(c.art);
        card.Write(c.bmp, pixelart::EncodeBmp(sheet));
        Window w;
        Palette palette(0);
        ASSERT_EQ(1, w.LoadBMP((std::string("/B/system/") + c.bmp).c_str(), &palette, 1));
        ASSERT_EQ(TypeFor(sheet.bitsPerPixel), w.dataType);
        ASSERT_EQ(sheet.Width(), w.width);
        ASSERT_EQ(sheet.Height(), w.height);
        // A 24-bit file leaves the palette alone.
        ASSERT_EQ(sheet.bitsPerPixel == 24 ? 0u : sheet.colours.size(), palette.count);
        int wrong = 0;
        for (int y = 0; y < w.height; ++y)
            for (int x = 0; x < w.width; ++x)
                if (WordAt(&w, &palette, x, y) != RGB2YCC(sheet.colours[sheet.At(x, y)]) &&
                    ++wrong <= 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
        EXPECT_EQ(0, wrong);
    }
}

// ------------------------------------------------------ the character sheet

TEST(CharacterSheet, CoversPrintableAsciiOnAKeyBackground) {
    const Sheet font = ParseArt("font8.txt");
    ASSERT_EQ(8, font.cellWidth);
    ASSERT_EQ(8, font.cellHeight);
    // Paletted, so that play goes through the palette paths.
    EXPECT_TRUE(font.bitsPerPixel == 1 || font.bitsPerPixel == 4 || font.bitsPerPixel == 8);
    ASSERT_GE(font.CellCount(), 127);
    auto isKey = [&](int n, int x, int y) { return font.colours[font.CellAt(n, x, y)] == kKeyRgb; };

    // The space, and so every empty cell of the level list, lets the
    // preview show through.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_TRUE(isKey(' ', x, y)) << x << ", " << y;

    for (int c = 33; c <= 126; ++c) {
        int drawn = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) drawn += isKey(c, x, y) ? 0 : 1;
        EXPECT_GT(drawn, 0) << "no glyph for '" << static_cast<char>(c) << "'";
        // A glyph drawn on a solid ground would hide what lies behind text.
        EXPECT_GE(64 - drawn, 8) << "'" << static_cast<char>(c) << "' has almost no key";
    }
}

TEST(CharacterSheet, NoTwoPrintableGlyphsAlike) {
    const Sheet font = ParseArt("font8.txt");
    auto same = [&](int a, int b) {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                if (font.CellAt(a, x, y) != font.CellAt(b, x, y)) return false;
        return true;
    };
    for (int a = 32; a <= 126; ++a)
        for (int b = a + 1; b <= 126; ++b)
            EXPECT_FALSE(same(a, b))
                << "'" << static_cast<char>(a) << "' and '" << static_cast<char>(b) << "'";
}

// ------------------------------------------------------------ the cell sheet

enum {
    kWall = 0,
    kFloor = 1,
    kBox = 2,
    kGoal = 3,
    kPlayer = 4,
    kIdle1 = 5,
    kIdle2 = 6,
    kBoxOnGoal = 7,
    kOutside = 8
};

// The cell sheet as play has it: loaded by the BMP loader, and a second copy
// halved in place as the level-select preview halves it.
class CellSheet : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(card_.Ok());
        card_.Write("qbxcel16.bmp", pixelart::EncodeBmp(ParseArt("cells16.txt")));
        ASSERT_EQ(1, full_.LoadBMP("/B/system/qbxcel16.bmp", &palette_, 1));
        ASSERT_EQ(1, half_.LoadBMP("/B/system/qbxcel16.bmp", &palette_, 1));
        half_.ScaleToHalfSize();
    }

    // LCD word of pixel (x, y) of image n on a sheet of size-pixel images.
    uint32_t Word(Window* w, int size, int n, int x, int y) {
        const int perRow = w->width / size;
        return WordAt(w, &palette_, (n % perRow) * size + x, (n / perRow) * size + y);
    }
    uint32_t Full(int n, int x, int y) { return Word(&full_, 16, n, x, y); }
    uint32_t Half(int n, int x, int y) { return Word(&half_, 8, n, x, y); }

    int CountHalfDifferences(int a, int b) {
        int n = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) n += Half(a, x, y) != Half(b, x, y) ? 1 : 0;
        return n;
    }

    TempCard card_;
    Window full_;
    Window half_;
    Palette palette_{0};
};

TEST_F(CellSheet, LoadsAsLcdWordsAndHalvesWithAllNineImages) {
    // The sprites are made from this sheet with no palette, so it must load
    // as LCD words: a copy from a paletted picture without one draws nothing.
    ASSERT_EQ(YCC32, full_.dataType);
    ASSERT_GE((full_.width / 16) * (full_.height / 16), 9);
    ASSERT_EQ(full_.width / 2, half_.width);
    for (int n = 0; n <= kOutside; ++n)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(Full(n, 2 * x, 2 * y), Half(n, x, y)) << n;
}

TEST_F(CellSheet, MapCellsAreOpaqueAndSpritesHaveKeyAround) {
    // The map is drawn opaque: a key pixel in a map cell would show magenta.
    for (int n : {kWall, kFloor, kGoal, kOutside})
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_NE(kLCDKey, Full(n, x, y)) << "image " << n << " at " << x << ", " << y;
    // Sprites are keyed over the floor: the border is key, the middle is not.
    for (int n : {kBox, kPlayer, kIdle1, kIdle2, kBoxOnGoal}) {
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(kLCDKey, Full(n, i, 0)) << "image " << n << " top, column " << i;
            EXPECT_EQ(kLCDKey, Full(n, 0, i)) << "image " << n << " left, row " << i;
        }
        EXPECT_NE(kLCDKey, Full(n, 8, 8)) << "image " << n;
    }
}

// The preview draws the halved sheet, so the differences that matter in
// play must survive the halving, not only exist at full size.
TEST_F(CellSheet, HalvedPicturesStillTellApart) {
    struct Pair {
        int a, b, atLeast;
        const char* what;
    };
    const Pair pairs[] = {
        {kBox, kBoxOnGoal, 40, "a box and a box on a goal"},
        {kFloor, kGoal, 8, "floor and goal"},
        {kFloor, kOutside, 40, "floor and outside"},
        {kWall, kFloor, 40, "wall and floor"},
        {kPlayer, kIdle1, 2, "standing and the first idle frame"},
        {kPlayer, kIdle2, 2, "standing and the second idle frame"},
        {kIdle1, kIdle2, 2, "the two idle frames"},
    };
    for (const Pair& p : pairs) EXPECT_GE(CountHalfDifferences(p.a, p.b), p.atLeast) << p.what;
}

// --------------------------------------------------------------- the format

// Every byte of four small sheets, one per bit depth: the headers, the
// colour table in blue-green-red order, rows bottom-up, pixels packed from
// the most significant bits, rows padded to 4 bytes.
TEST(PixelArtBmp, SmallSheetsGiveExactBytes) {
    struct Case {
        const char* name;
        const char* source;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] =
        {
            {"4-bit, two cells side by side",
             "sheet 3 2 2 1 4\ncolour . FF00FF\ncolour a 102030\ncolour b 405060\n"
             "cell 0\n.ab\nba.\ncell 1\nbbb\n...\n",
             {'B',  'M',  74,   0,    0,    0,    0,    0,    0,    0,    66,   0,    0, 0,  // file header
              40,   0,    0,    0,    6,    0,    0,    0,    2,    0,    0,    0,    1, 0,    4,
              0,    0,    0,    0,    0,  // size, w, h, bits
              8,    0,    0,    0,    0x13, 0x0B, 0,    0,    0x13, 0x0B, 0,    0,    3, 0,    0,
              0,    3,    0,    0,    0,    0xFF, 0x00, 0xFF, 0,    0x30, 0x20, 0x10, 0, 0x60, 0x50,
              0x40, 0,                   // colours
              0x21, 0x00, 0x00, 0x00,    // row 1
              0x01, 0x22, 0x22, 0x00}},  // row 0
            {"1-bit, a row that ends inside a byte",
             "sheet 5 1 2 1 1\ncolour . 000000\ncolour # FFFFFF\ncell 0\n#.#..\ncell 1\n....#\n",
             {'B', 'M', 66, 0, 0,    0,    0, 0,    0,    0,    62, 0,    0,    0,    40,  0, 0,
              0,   10,  0,  0, 0,    1,    0, 0,    0,    1,    0,  1,    0,    0,    0,   0, 0,
              4,   0,   0,  0, 0x13, 0x0B, 0, 0,    0x13, 0x0B, 0,  0,    2,    0,    0,   0, 2,
              0,   0,   0,  0, 0,    0,    0, 0xFF, 0xFF, 0xFF, 0,  0xA0, 0x40, 0x00, 0x00}},
            {"8-bit, two cells stacked, an undrawn one filled",
             "sheet 3 1 1 3 8\ncolour . FF00FF\ncolour x 0A0B0C\nfill x\ncell 0\nx.x\ncell 1\n.x.\n",
             {'B', 'M', 74, 0,    0,    0,    0, 0,    0,    0,    62, 0, 0, 0, 40, 0, 0,
              0,   3,   0,  0,    0,    3,    0, 0,    0,    1,    0,  8, 0, 0, 0,  0, 0,
              12,  0,   0,  0,    0x13, 0x0B, 0, 0,    0x13, 0x0B, 0,  0, 2, 0, 0,  0, 2,
              0,   0,   0,  0xFF, 0x00, 0xFF, 0, 0x0C, 0x0B, 0x0A, 0,  1, 1, 1, 0,  // row 2: cell 2, not drawn, in the fill colour
              0,   1,   0,  0,                                                      // row 1: cell 1
              1,   0,   1,  0}},                                                    // row 0: cell 0
            {
                "24-bit, no colour table",
                "sheet 1 1 2 2 24\ncolour b 0000FF\ncolour w FFFFFF\ncolour r FF0000\n"
                "colour g 00FF00\ncell 0\nb\ncell 1\nw\ncell 2\nr\ncell 3\ng\n",
                {'B',  'M',  70,   0,    0,    0,    0,    0,    0,    0,    54, 0,  0, 0, 40, 0, 0,
                 0,    2,    0,    0,    0,    2,    0,    0,    0,    1,    0,  24, 0, 0, 0,  0, 0,
                 16,   0,    0,    0,    0x13, 0x0B, 0,    0,    0x13, 0x0B, 0,  0,  0, 0, 0,  0, 0,
                 0,    0,    0,    0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0,    0,  // row 1: red, green
                 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0,    0}},  // row 0: blue, white
        };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.bytes, pixelart::EncodeBmp(ParseOrFail(c.source)));
    }
}

// ------------------------------------------------------------ the source

TEST(PixelArtSource, ShadowFallsOnBackgroundInsideItsCell) {
    // Cell 0's right column casts nothing into cell 1; a hand-drawn shadow
    // pixel casts nothing; drawn pixels are never overwritten.
    const Sheet s = ParseOrFail(
        "sheet 4 3 2 1 4\n"
        "colour . FF00FF\ncolour # FFFFFF\ncolour : 000000\n"
        "shadow : 1 1\nshadow : 1 0\n"
        "cell 0\n...#\n.##.\n:...\n");
    const char* const expected[2][3] = {{"...#", ".##:", ":.::"}, {"....", "....", "...."}};
    for (int n = 0; n < 2; ++n) {
        for (int y = 0; y < 3; ++y) {
            std::string row;
            for (int x = 0; x < 4; ++x) row += s.legend[s.CellAt(n, x, y)];
            EXPECT_EQ(expected[n][y], row) << "cell " << n << " row " << y;
        }
    }
}

TEST(PixelArtSource, CommentsBlankLinesAndCrLfAreIgnored) {
    const std::string unix =
        "; a comment\nsheet 2 2 1 1 4\n\ncolour . FF00FF\ncolour o 123456 ring\n"
        "   ; indented comment\ncell 0 label words\no.\n.o\n";
    std::string dos;
    for (char ch : unix) {
        if (ch == '\n') dos += '\r';
        dos += ch;
    }
    const std::vector<uint8_t> bytes = pixelart::EncodeBmp(ParseOrFail(unix));
    EXPECT_EQ(bytes, pixelart::EncodeBmp(ParseOrFail(dos)));
    const Sheet s = ParseOrFail(unix);
    EXPECT_EQ(1, s.At(0, 0));
    EXPECT_EQ(0, s.At(1, 0));
    EXPECT_EQ(1, s.At(1, 1));
}

TEST(PixelArtSource, BrokenSourcesNameTheLine) {
    const std::string head = "sheet 2 2 1 1 4\ncolour . FF00FF\n";  // lines 1 and 2
    struct Case {
        std::string source;
        const char* error;
    };
    const Case cases[] = {
        {"", "end of source: no sheet statement"},
        {"colour . FF00FF\n", "line 1: the first statement must be sheet"},
        {"sheet 8 8 16 8 2\n", "line 1: sheet wants"},
        {"sheet 0 8 16 8 4\n", "line 1: sheet wants"},
        {"sheet 8 8 16 8\n", "line 1: sheet wants"},
        {"sheet 9999 9999 9999 9999 8\n", "line 1: sheet wants"},
        {head + "sheet 2 2 1 1 4\n", "line 3: a second sheet"},
        {"sheet 2 2 1 1 4\n", "end of source: no colours"},
        {head + "colour . 000000\n", "line 3: colour '.' given twice"},
        {head + "colour a 12345G\n", "line 3: colour wants"},
        {"sheet 1 1 1 1 1\ncolour a 000000\ncolour b FFFFFF\ncolour c 808080\n",
         "line 4: more colours than 1 bits"},
        {"sheet 2 2 1 1 4\ncell 0\n", "line 2: a cell before any colour"},
        {head + "cell 1\n", "line 3: cell wants a number below 1"},
        {head + "cell 0\n...\n..\n", "line 4: cell 0 row 0 is 3 characters wide, not 2"},
        {head + "cell 0\n..\n.z\n", "line 5: 'z' is not a colour of the legend"},
        {head + "cell 0\n..\n..\ncell 0\n..\n..\n", "line 6: cell 0 drawn twice"},
        {head + "cell 0\n..\n", "line 3: cell 0 ends after 1 of 2 rows"},
        {head + "cell 0\n..\n\n..\n", "line 5: cell 0 row 1 is 0 characters wide"},
        {"sheet 2 2 2 1 4\ncolour . FF00FF\nrequire 0 1\ncell 0\n..\n..\n",
         "line 3: cell 1 is required but not drawn"},
        {head + "require 0 1\n", "line 3: require wants"},
        {head + "fill q\n", "line 3: fill wants a colour of the legend"},
        {head + "shadow . 1 1\n", "line 3: a shadow in the fill colour"},
        {head + "colour : 000000\nshadow : 0 0\n", "line 4: shadow wants"},
        {head + "colour : 000000\nshadow : 2 0\n", "line 4: shadow wants"},
        {head + "paint 1 2\n", "line 3: unknown statement 'paint'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Sheet sheet;
        std::string error;
        EXPECT_FALSE(pixelart::ParseSheet(c.source, &sheet, &error));
        EXPECT_EQ(0u, error.rfind(c.error, 0)) << "got: " << error;
    }
}

}  // namespace
