// Level files: cutting a file into lines, telling level rows from separators,
// counting levels, and building a level with its cells, sprites and floor.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/LevelText.h"
#include "game/Quibrox.h"
#include "graphics/Display.h"
#include "graphics/Requester.h"
#include "host/HostApi.h"
#include "level_fixtures.h"
#include "shell/EventHandler.h"
#include "shell/Main.h"

using levelfix::CodeRows;
using levelfix::Desc;
using levelfix::LevelCard;
using levelfix::SpriteAt;
using levelfix::Sprites;

namespace {

// ------------------------------------------------------------ line cutting

struct CutCase {
    const char* name;
    std::string data;
    // The text of each line as NextLine stores it, so without its break and cut at the first NUL:
    // "##\0x#" gives "##".
    std::vector<std::string> lines;
    // Line numbers as an editor counts them, from 1. CR LF counts as one break and blank lines
    // count too, though they are not delivered: "a\n\n\nb" gives 1 and 4.
    std::vector<uint32_t> lineNumbers;
};

// Runs NextLine until it returns 0 and gathers what it delivers. numbers may be null when only the
// texts matter.
std::vector<std::string> CutAll(const std::string& data, std::vector<uint32_t>* numbers) {
    LevelText text = {};
    text.UseData(data.data(), static_cast<uint32_t>(data.size()));
    std::vector<std::string> lines;
    LevelLine line;
    while (text.NextLine(&line)) {
        // index counts delivered lines from 0, unlike lineNumber, which also counts the blank
        // ones; before the push, the size of the list is the index expected.
        EXPECT_EQ(line.index, lines.size());
        lines.push_back(line.text);
        if (numbers != nullptr) numbers->push_back(line.lineNumber);
    }
    // The bytes given to UseData remain the caller's: Release only lets go of them, and the string
    // can be cut again afterwards.
    text.Release();
    return lines;
}

TEST(LevelTextTest, CutsLinesAtEveryRunOfBreaks) {
    const CutCase cases[] = {
        {"empty data is one empty line", "", {""}, {1}},
        {"final line without a break keeps its last character", "#####", {"#####"}, {1}},
        {"a final break adds no line", "ab\n", {"ab"}, {1}},
        {"LF", "a\nb\n", {"a", "b"}, {1, 2}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}, {1, 2}},
        {"CR alone", "a\rb\r", {"a", "b"}, {1, 2}},
        {"blank lines vanish", "a\n\n\nb", {"a", "b"}, {1, 4}},
        {"long mixed run is one break", "a\r\n\r\r\n\n\rb", {"a", "b"}, {1, 6}},
        {"LF CR is two editor lines", "a\n\rb", {"a", "b"}, {1, 3}},
        {"leading breaks give one empty line", "\r\n\r\nx", {"", "x"}, {1, 3}},
        {"only breaks", "\n\n\n", {""}, {1}},
        {"spaces are kept", "  # \t\nz", {"  # \t", "z"}, {1, 2}},
        {"a NUL ends the line's text", std::string("##\0x#\nz", 7), {"##", "z"}, {1, 2}},
        {"a NUL first leaves an empty line", std::string("\0##\n#", 5), {"", "#"}, {1, 2}},
    };
    for (const CutCase& c : cases) {
        std::vector<uint32_t> numbers;
        EXPECT_EQ(CutAll(c.data, &numbers), c.lines) << c.name;
        EXPECT_EQ(numbers, c.lineNumbers) << c.name;
    }
}

TEST(LevelTextTest, LongLineIsCutShortButMeasuredWhole) {
    std::string longLine(300, '#');
    // The character that spoils the row is the 300th, far past the 255 that the line's text can
    // hold, so only a check of the whole line can find it.
    longLine[299] = 'x';
    std::string data = longLine + "\nnext";
    LevelText text = {};
    text.UseData(data.data(), static_cast<uint32_t>(data.size()));
    LevelLine line;
    // Filled with a nonzero byte so that a terminator or field which NextLine fails to write shows
    // up, instead of passing as a zero that was there before.
    std::memset(&line, 0x55, sizeof line);
    ASSERT_EQ(text.NextLine(&line), 1);
    EXPECT_EQ(line.length, 300u);
    EXPECT_EQ(std::strlen(line.text), 255u);
    EXPECT_EQ(std::string(line.text), std::string(255, '#'));
    // start points into the data itself, not at a copy. That is how the whole line can still be
    // judged when text holds only its beginning.
    EXPECT_EQ(line.start, data.data());
    // The stored prefix alone looks like a row; the whole line is not one.
    EXPECT_EQ(IsLineOfQuibroxLevel(line.text), 1);
    EXPECT_EQ(IsLevelRowText(line.start, line.length), 0);
    ASSERT_EQ(text.NextLine(&line), 1);
    EXPECT_STREQ(line.text, "next");
    EXPECT_EQ(line.length, 4u);
    EXPECT_EQ(line.lineNumber, 2u);
    EXPECT_EQ(text.NextLine(&line), 0);
}

// A line is a NUL-terminated string: length stops at the first NUL, for the
// copy and the span alike, while bytes still reaches the line break.
TEST(LevelTextTest, NulByteEndsTheLine) {
    // The explicit 12 keeps the bytes after the first NUL: five walls, NUL, a, b, NUL, CR, LF and
    // the last wall.
    const std::string data("#####\0ab\0\r\n#", 12);
    LevelText text = {};
    text.UseData(data.data(), static_cast<uint32_t>(data.size()));
    LevelLine line;
    ASSERT_EQ(text.NextLine(&line), 1);
    EXPECT_STREQ(line.text, "#####");
    EXPECT_EQ(line.length, 5u);
    // Five walls, NUL, a, b and NUL make 9; the CR LF that ends the line is not counted.
    EXPECT_EQ(line.bytes, 9u);
    EXPECT_EQ(IsLevelRowText(line.start, line.length), 1);
    text.Release();

    // UseData starts again at the first byte. NextSpan must cut where NextLine does, though it
    // hands out only a pointer and a length and copies no text.
    text.UseData(data.data(), static_cast<uint32_t>(data.size()));
    const char* start = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(text.NextSpan(&start, &length), 1);
    EXPECT_EQ(length, 5u);
    ASSERT_EQ(text.NextSpan(&start, &length), 1);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(text.NextSpan(&start, &length), 0);
    text.Release();

    // Past the line buffer, the NUL still decides the length: a row longer
    // than the buffer before its NUL stays too long to load.
    std::string wide = std::string(260, '#') + std::string(1, '\0') + "x";
    text.UseData(wide.data(), static_cast<uint32_t>(wide.size()));
    ASSERT_EQ(text.NextLine(&line), 1);
    // 260 walls stand before the NUL, more than text can hold, so length cannot come from the
    // stored copy. With the NUL and the x, bytes is 262.
    EXPECT_EQ(line.length, 260u);
    EXPECT_EQ(line.bytes, 262u);
    text.Release();
}

// A row has at least one level character and nothing else but spaces. Spaces alone do not make a
// row, and one foreign character, even a tab or a last x, makes the whole line a separator.
TEST(LevelTextTest, ClassifiesRowsAndSeparators) {
    struct Case {
        const char* line;
        int row;
    } cases[] = {
        {"####", 1},   {"# $ . @ #", 1}, {"   #", 1}, {"....", 1},
        {"+*", 1},     {"$", 1},         {"", 0},     {" ", 0},
        {"      ", 0}, {"#\t#", 0},      {"; 1", 0},  {"Title: x", 0},
        {"#-#", 0},    {"##_#", 0},      {"#@#x", 0}, {"Comment-End:", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsLineOfQuibroxLevel(c.line), c.row) << '"' << c.line << '"';
    }
    // A NUL inside the line is no level character.
    EXPECT_EQ(IsLevelRowText("#\0#", 3), 0);
    // The same bytes with length 1 are a row: the length given decides, not where the string ends.
    EXPECT_EQ(IsLevelRowText("#\0#", 1), 1);
}

TEST(LevelTextTest, PathIsBoundedWhateverTheName) {
    char path[kPathBufferSize];
    // The third argument bounds how many bytes of the name may be read, counting a NUL if there is
    // one.
    EXPECT_EQ(BuildLevelPath(path, "a.qbl", 100), 1);
    EXPECT_STREQ(path, "/B/system/a.qbl");

    // The 10 is the length of "/B/system/" and the 1 is for the NUL, so this name fills the buffer
    // to its last byte: a path of 255 characters.
    std::string fits(kPathBufferSize - 1 - 10, 'n');
    EXPECT_EQ(BuildLevelPath(path, fits.c_str(), fits.size() + 1), 1);
    EXPECT_EQ(std::strlen(path), 255u);
    std::string tooLong = fits + "n";
    EXPECT_EQ(BuildLevelPath(path, tooLong.c_str(), tooLong.size() + 1), 0);
    std::string huge(100000, 'h');
    EXPECT_EQ(BuildLevelPath(path, huge.c_str(), huge.size() + 1), 0);
    // Even after a name is refused, path must hold a terminated string within its buffer.
    EXPECT_LT(std::strlen(path), static_cast<size_t>(kPathBufferSize));
    EXPECT_EQ(BuildLevelPath(path, nullptr, 10), 0);

    // A 13-byte name field without its NUL: only the field is read.
    struct {
        char name[13];
        char after[8];
    } field;
    // All 13 bytes are letters, so no NUL ends the name inside its field. A read that ran on would
    // bring "OUTSIDE" into the path, and the comparison below would fail.
    std::memset(field.name, 'z', sizeof field.name);
    std::memcpy(field.after, "OUTSIDE", 8);
    EXPECT_EQ(BuildLevelPath(path, field.name, sizeof field.name), 1);
    EXPECT_EQ(std::string(path), "/B/system/" + std::string(13, 'z'));
}

// ------------------------------------------------------------ reading files

TEST(LevelTextTest, ReadsWholeFileOrNothing) {
    LevelCard card;
    ASSERT_TRUE(card.Ok());
    const std::string body = "###\n#@#\n###\n";
    card.WriteText("a.qbl", body);
    LevelText text = {};

    ASSERT_EQ(text.ReadFile("/B/system/a.qbl"), 1);
    // size gives the end of the data, so the comparison does not rely on a terminator.
    EXPECT_EQ(std::string(text.data, text.size), body);
    text.Release();
    // Release resets the pointer, which lets the same LevelText read one file after another here.
    EXPECT_EQ(text.data, nullptr);

    card.WriteText("empty.qbl", "");
    ASSERT_EQ(text.ReadFile("/B/system/empty.qbl"), 1);
    // An empty file is a successful read of no bytes; only the return value tells it from a
    // failure.
    EXPECT_EQ(text.size, 0u);
    text.Release();

    struct Fault {
        const char* name;
        host::FileOp op;
    } faults[] = {{"open", host::FileOp::Open},
                  {"seek", host::FileOp::Seek},
                  {"tell", host::FileOp::Tell},
                  {"read", host::FileOp::Read}};
    // One step of the read is made to fail at a time. Whichever it is, ReadFile must return 0 and
    // leave data null, so that the caller has nothing to release. The fault is cleared before the
    // next round so that two never overlap.
    for (const Fault& f : faults) {
        host::FailFileOp(f.op, 1);
        EXPECT_EQ(text.ReadFile("/B/system/a.qbl"), 0) << f.name;
        EXPECT_EQ(text.data, nullptr) << f.name;
        host::ClearFileFaults();
    }
    // Five of the file's 12 bytes arrive, which include a complete first row. The read must still
    // fail, or a level would be built from part of its file.
    host::TruncateReadsAfter(5);
    EXPECT_EQ(text.ReadFile("/B/system/a.qbl"), 0) << "short read";
    host::ClearFileFaults();

    std::filesystem::create_directory(card.Path("dir.qbl"));
    EXPECT_EQ(text.ReadFile("/B/system/dir.qbl"), 0);
    EXPECT_EQ(text.ReadFile("/B/system/missing.qbl"), 0);
}

// The size cap: a file of exactly the cap is read, one byte more is not.
TEST(LevelTextTest, RefusesFilesOverTheCap) {
    LevelCard card;
    ASSERT_TRUE(card.Ok());
    for (long size : {static_cast<long>(kMaxLevelFileSize), kMaxLevelFileSize + 1L}) {
        {
            std::ofstream out(card.Path("big.qbl"), std::ios::binary | std::ios::trunc);
            out << "###\n#@#\n###\n";
            // Writing one byte at the far end stretches the file to the wanted size. The gap reads
            // as NUL bytes, and a line that begins with a NUL is empty, so the filler counts as a
            // separator and the level count stays 1.
            out.seekp(size - 1);
            out.put('\n');
        }
        ASSERT_EQ(static_cast<long>(std::filesystem::file_size(card.Path("big.qbl"))), size);
        // The count tells whether the file was read: 1 for its only board, 0 when the file is
        // refused.
        int expected = size <= kMaxLevelFileSize ? 1 : 0;
        EXPECT_EQ(Quibrox::CountNumberOfLevelsIn("big.qbl"), expected) << size;
    }
}

// ---------------------------------------------------------------- counting

struct CountCase {
    const char* name;
    std::string text;
    int count;
};

// A level is a run of rows with no separator between them. Blank lines vanish when the text is
// cut, so they cannot end a run, while a line of spaces or a tab does. Several separators together
// count as one gap, as no level lies between them.
TEST(LevelCountTest, CountsLevelsAsTheGameReadsThem) {
    const std::string a = "###\n#@#\n###\n";
    // 279 walls and an x. Its first 255 characters alone would pass for a row and join the two
    // boards into one level, giving 1 instead of 2.
    std::string longSeparator(279, '#');
    longSeparator += "x";
    const CountCase cases[] = {
        {"one level", a, 1},
        {"blank lines only merge levels", a + "\n\n\n" + a, 1},
        {"a title separates", a + "; 2\n" + a, 2},
        {"a line of spaces separates", a + "    \n" + a, 2},
        {"a tab separates", a + "\t\n" + a, 2},
        {"a letter separates", a + "x\n" + a, 2},
        {"comment lines before and after", "; set\nTitle\n" + a + "Author: me\n", 1},
        {"a row of goal dots is a row", a + "....\n" + a, 1},
        {"a dots title forms a level of its own", "; t\n....\n; u\n" + a, 2},
        {"CR LF", "###\r\n#@#\r\n###\r\n;\r\n###\r\n", 2},
        {"CR alone", "###\r#@#\r###\r;\r###\r", 2},
        {"long runs of breaks", "###\r\n\r\n\n\r#@#\n\n\n\n;\r\r\r###", 2},
        {"ends inside a level", a + ";\n###\n#@#\n###", 2},
        {"ends in a one-character row", ";\n#", 1},
        {"empty file", "", 0},
        {"only breaks", "\r\n\r\n", 0},
        {"only comments", "; a\n; b\n   \n", 0},
        {"a long line judged whole", a + longSeparator + "\n" + a, 2},
        {"a long row is a row", a + std::string(300, '#') + "\n" + a, 1},
        {"a row ending in a NUL and more is a row", a + std::string("###\0x\n", 6) + a, 1},
        {"a NUL first makes a separator", a + std::string("\0###\n", 5) + a, 2},
    };
    LevelCard card;
    ASSERT_TRUE(card.Ok());
    for (const CountCase& c : cases) {
        // The same name is written again for each case, so a count must come from the file as it
        // now stands.
        card.WriteText("count.qbl", c.text);
        EXPECT_EQ(Quibrox::CountNumberOfLevelsIn("count.qbl"), c.count) << c.name;
    }
}

TEST(LevelCountTest, UnreadableFilesHoldNoLevels) {
    LevelCard card;
    ASSERT_TRUE(card.Ok());
    card.WriteText("one.qbl", "###\n#@#\n###\n");
    // Shows that the file counts as 1 when it can be read, so the zeros for it below come from the
    // faults.
    ASSERT_EQ(Quibrox::CountNumberOfLevelsIn("one.qbl"), 1);
    EXPECT_EQ(Quibrox::CountNumberOfLevelsIn("missing.qbl"), 0);
    std::filesystem::create_directory(card.Path("dir.qbl"));
    EXPECT_EQ(Quibrox::CountNumberOfLevelsIn("dir.qbl"), 0);
    host::FailFileOp(host::FileOp::Read, 1);
    EXPECT_EQ(Quibrox::CountNumberOfLevelsIn("one.qbl"), 0);
    host::ClearFileFaults();
    // The four bytes that arrive are "###\n", a valid row. Counting them would give 1, so 0 shows
    // that a partial read is thrown away.
    host::TruncateReadsAfter(4);
    EXPECT_EQ(Quibrox::CountNumberOfLevelsIn("one.qbl"), 0);
    host::ClearFileFaults();
}

// A name whose path does not fit must not open the file that a cut-short
// path would name.
TEST(LevelCountTest, NameThatDoesNotFitIsMissing) {
    LevelCard card;
    ASSERT_TRUE(card.Ok());
    // With the 10 characters of "/B/system/" in front, path and NUL fill the buffer exactly. The
    // file does exist and counts 1, so if the name with the extra x were cut to fit, it would also
    // give 1.
    std::string name(kPathBufferSize - 1 - 10, 'n');
    card.WriteText(name, "###\n#@#\n###\n");
    EXPECT_EQ(Quibrox::CountNumberOfLevelsIn(name.c_str()), 1);
    EXPECT_EQ(Quibrox::CountNumberOfLevelsIn((name + "x").c_str()), 0);
}

// ----------------------------------------------------------------- loading

struct LoadCase {
    const char* name;
    std::string text;
    // Counted from 0 among the levels of the text, not among its titles.
    int index;
    // One string per map row: 0 is a wall, 3 a goal, 1 floor that the fill reached from the
    // player, and 8 a cell that it did not reach. Boxes and the player appear only as sprites.
    std::vector<std::string> codes;
    std::vector<SpriteAt> sprites;  // in reading order
    int playerColumn;
    int playerRow;
};

// Loads levels into one Level from a card of its own. A test may load many times without
// unloading, since a load replaces what the Level held, and TearDown frees the last one.
class LevelLoadTest : public ::testing::Test {
protected:
    void TearDown() override { levelfix::Unload(&level); }
    // Writes the text under a fixed name, replacing the earlier one, and loads the level at index
    // from it. With preview set, cells are half size and a failure shows no requester. index is
    // stored in one byte, so it must lie within 0 to 255.
    int Load(const std::string& text, int index, int preview) {
        card.WriteText("load.qbl", text);
        LevelSetDescription d = Desc("load.qbl", index);
        return level.LoadLevel(&d, preview);
    }
    // After a failed load the three pointers must be null even if the Level held a good level
    // before, so that nothing goes on using a map or player that is gone.
    void ExpectEmpty(const char* what) {
        EXPECT_EQ(level.cellMap, nullptr) << what;
        EXPECT_EQ(level.playfield, nullptr) << what;
        EXPECT_EQ(level.player, nullptr) << what;
    }
    LevelCard card;
    // The pointers must start as null, because a load frees whatever level it finds here.
    Level level = {};
};

// The fill starts from the player's four neighbours, not from his own cell. His cell turns to 1
// only when the fill comes back to it from an open neighbour, so a walled-in player keeps 8. Boxes
// do not stop the fill, and goals let it pass but keep their 3. In "#@$.#" it enters the box's
// cell, goes on to the goal and back to the player, giving 01130.
TEST_F(LevelLoadTest, BuildsCellsSpritesAndFloor) {
    // 280 characters that are no row as a whole. If only the buffered 255 walls were judged, both
    // boards would be one level and index 1 would not exist.
    const std::string longSeparator = std::string(279, '#') + "x";
    const LoadCase cases[] = {
        {"a long line is judged whole, past the line buffer",
         "###\n#@#\n###\n" + longSeparator + "\n####\n#@.#\n####\n",
         1,
         {"0000", "0130", "0000"},
         {{4, 1, 1}},
         1,
         1},
        {"last row without a break keeps five walls",
         "#####\n#@$.#\n#####",
         0,
         {"00000", "01130", "00000"},
         {{4, 1, 1}, {2, 2, 1}},
         1,
         1},
        {"short rows padded with 8; unreachable goal and box; second player plain",
         "#######\n#@ #.$#\n#  ####\n#@.#\n####\n",
         0,
         {"0000000", "0110380", "0110000", "0130888", "0000888"},
         {{4, 1, 1}, {2, 5, 1}},
         1,
         1},
        {"a start on a goal stays a goal",
         "#####\r\n#+$ #\r\n#####\r\n",
         0,
         {"00000", "03110", "00000"},
         {{4, 1, 1}, {2, 2, 1}},
         1,
         1},
        {"a NUL ends a row; what follows it is not read",
         std::string("#####\n#@$.#\0x\n#####\0@$\n", 24),
         0,
         {"00000", "01130", "00000"},
         {{4, 1, 1}, {2, 2, 1}},
         1,
         1},
        {"box on a goal",
         "####\n#@*#\n####\n",
         0,
         {"0000", "0130", "0000"},
         {{4, 1, 1}, {7, 2, 1}},
         1,
         1},
        {"a walled-in player leaves every cell as written",
         "###\n#@#\n###\n",
         0,
         {"000", "080", "000"},
         {{4, 1, 1}},
         1,
         1},
        {"an open level fills to the map's edge",
         " #@ \n ## \n",
         0,
         {"8011", "8001"},
         {{4, 2, 0}},
         2,
         0},
        {"level picked by index among titles",
         "; 1\n###\n#@#\n###\n; 2\n\n#####\n#. @#\n#####\n; 3\n#\n",
         1,
         {"00000", "03110", "00000"},
         {{4, 3, 1}},
         3,
         1},
        {"blank lines merge two boards into one tall level",
         "###\n#@#\n###\n\n\n####\n#$.#\n####\n",
         0,
         {"0008", "0808", "0008", "0000", "0830", "0000"},
         {{4, 1, 1}, {2, 1, 4}},
         1,
         1},
        {"the last level of a file without a final break",
         "; a\n###\n#@#\n###\n; b\n####\n#@.#\n####",
         1,
         {"0000", "0130", "0000"},
         {{4, 1, 1}},
         1,
         1},
    };
    for (const LoadCase& c : cases) {
        ASSERT_EQ(Load(c.text, c.index, 0), 1) << c.name;
        ASSERT_NE(level.cellMap, nullptr) << c.name;
        EXPECT_EQ(level.cellMap->cellSize, 16) << c.name;
        EXPECT_EQ(CodeRows(level.cellMap), std::vector<std::string>(c.codes.begin(), c.codes.end()))
            << c.name;
        // Padded rows: the map is as wide as the longest row.
        EXPECT_EQ(level.cellMap->cells.width, static_cast<int>(c.codes[0].size())) << c.name;
        // Sprites returns its list sorted by row, then column, so the expected list is sorted the
        // same way. The order of the sprites within the playfield is not checked.
        std::vector<SpriteAt> expected = c.sprites;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Sprites(level), expected) << c.name;
        ASSERT_NE(level.player, nullptr) << c.name;
        // Sprite positions are in pixels of the map, 16 to a cell in play.
        EXPECT_EQ(level.player->x, c.playerColumn * 16) << c.name;
        EXPECT_EQ(level.player->y, c.playerRow * 16) << c.name;
    }
}

TEST_F(LevelLoadTest, KeepsDescriptionAndSolvedAndReplacesTheOldLevel) {
    // Set before the load, to show that loading leaves the mark alone.
    level.solved = 1;
    ASSERT_EQ(Load("###\n#@#\n###\n", 0, 0), 1);
    EXPECT_EQ(level.solved, 1);
    EXPECT_STREQ(level.description.fileName, "load.qbl");
    EXPECT_STREQ(level.description.displayName, "test entry");
    // A second load into the same Level frees the first (the sanitizer build
    // reports the leak otherwise) and describes the new level.
    card.WriteText("other.qbl", ";\n;\n####\n#@ #\n####\n;x\n#####\n# @ #\n#####\n");
    // The two semicolon lines at the top hold no level between them, so index 1 is the board five
    // cells wide, not the one of width 4.
    LevelSetDescription d = Desc("other.qbl", 1);
    ASSERT_EQ(level.LoadLevel(&d, 0), 1);
    EXPECT_EQ(level.cellMap->cells.width, 5);
    EXPECT_EQ(level.description.levelIndex, 1);
    EXPECT_STREQ(level.description.fileName, "other.qbl");
    // Reloading from the level's own description works too.
    ASSERT_EQ(level.LoadLevel(&level.description, 1), 1);
    // The description passed in was the very field that a load writes, so the file name and index
    // had to survive that.
    EXPECT_EQ(level.cellMap->cells.width, 5);
}

TEST_F(LevelLoadTest, PreviewUsesHalfSizeCells) {
    ASSERT_EQ(Load("#####\n#@$.#\n#####", 0, 1), 1);
    CellMap* map = level.cellMap;
    EXPECT_EQ(map->cellSize, 8);
    // The sheet is scaled along with the cells: four images of 8 pixels are 32 wide, and three
    // rows are 24 high.
    EXPECT_EQ(map->cellImages.width, 8 * levelfix::kSheetPerRow);
    EXPECT_EQ(map->cellImages.height, 8 * levelfix::kSheetRows);
    EXPECT_EQ(CodeRows(map), (std::vector<std::string>{"00000", "01130", "00000"}));
    for (Sprite* s = level.playfield->firstSprite; s != nullptr; s = s->next) {
        EXPECT_EQ(s->x % 8, 0);
        EXPECT_EQ(s->y % 8, 0);
        EXPECT_EQ(s->image->width, 8);
        EXPECT_EQ(s->image->height, 8);
    }
    EXPECT_EQ(Sprites(level), (std::vector<SpriteAt>{{4, 1, 1}, {2, 2, 1}}));
    // The viewport is the map's own size, centred on the screen.
    EXPECT_EQ(map->viewportWidth, 5 * 8);
    EXPECT_EQ(map->viewportHeight, 3 * 8);
    // The board is 40 by 24 pixels on a screen of 288 by 216, so its corner lies at 124, 96.
    EXPECT_EQ(map->viewportX, (288 - 40) / 2);
    EXPECT_EQ(map->viewportY, (216 - 24) / 2);
}

// The level's frame as the gameplay screen draws it: the map through its
// viewport, then the sprites, on black.
std::vector<uint32_t> LevelFrame(Level& level) {
    Window screen;
    fixtures::MakeTarget(&screen, 288, 216, kLCDBlack);
    level.cellMap->RenderThroughViewportTo(&screen);
    level.playfield->RenderThroughCellMapViewportTo(level.cellMap, &screen);
    // The pixels are copied out, so a frame can still be compared after the level that drew it has
    // been replaced.
    return fixtures::Pixels(&screen);
}

// A paletted cell sheet of the same picture draws the same frame as the
// 24-bit one, boxes and player included, in play and in the half-size
// preview; the sheet itself stays paletted.
TEST_F(LevelLoadTest, PalettedCellSheetDrawsBoxesAndPlayer) {
    const std::string board = "#######\n#@$ * #\n#  .  #\n#######\n";
    for (int preview : {0, 1}) {
        SCOPED_TRACE(preview ? "preview" : "play");
        // Written anew in each round, because the round before left the 8-bit sheet on the card.
        card.Write("qbxcel16.bmp", levelfix::CellSheetBmp(16, 24));
        ASSERT_EQ(Load(board, 0, preview), 1);
        const std::vector<uint32_t> trueColour = LevelFrame(level);
        // The player's and a box's colours are there to be compared.
        const int s = preview ? 8 : 16;
        // Top left corner of the centred board, seven cells by four: 88, 76 in play and 116, 92 in
        // the preview.
        const int left = (288 - 7 * s) / 2;
        const int top = (216 - 4 * s) / 2;
        auto at = [&](const std::vector<uint32_t>& f, int column, int row) {
            // Looks at the second row of the cell, two pixels from its right edge. That lies well
            // away from the white diagonal at both sizes, so the pixel shows the image's own
            // colour.
            return f[static_cast<size_t>((top + row * s + 1) * 288 + left + column * s + s - 2)];
        };
        // These three must hold first: if the 24-bit frame lacked its sprites, two equally empty
        // frames would compare as equal.
        ASSERT_EQ(at(trueColour, 1, 1), RGB2YCC(levelfix::ImageColour(kImagePlayer)));
        ASSERT_EQ(at(trueColour, 2, 1), RGB2YCC(levelfix::ImageColour(kImageBox)));
        ASSERT_EQ(at(trueColour, 4, 1), RGB2YCC(levelfix::ImageColour(kImageBoxOnGoal)));

        card.Write("qbxcel16.bmp", levelfix::CellSheetBmp(16, 8));
        ASSERT_EQ(Load(board, 0, preview), 1);
        // Makes sure that the second load used the paletted sheet and kept it in that form;
        // otherwise the comparison would prove nothing about palettes.
        EXPECT_EQ(level.cellMap->cellImages.dataType, Indexed8);
        const std::vector<uint32_t> paletted = LevelFrame(level);
        EXPECT_EQ(at(paletted, 1, 1), at(trueColour, 1, 1));
        EXPECT_EQ(at(paletted, 2, 1), at(trueColour, 2, 1));
        EXPECT_TRUE(paletted == trueColour);
    }
}

// A walled room of the given size with the player in its top left corner. Width and height must be
// at least 3, so that row 1 lies inside and has a cell for him.
std::string Board(int width, int height) {
    std::string text;
    for (int r = 0; r < height; ++r) {
        std::string row(width, ' ');
        row[0] = '#';
        row[width - 1] = '#';
        // The first and last rows become solid wall. This replaces the row made above, so it has
        // to come before the player is placed.
        if (r == 0 || r == height - 1) row = std::string(width, '#');
        if (r == 1) row[1] = '@';
        text += row + "\n";
    }
    return text;
}

// A level may be up to 255 cells in each direction. What counts is a row's length before its first
// NUL: a wall and 254 spaces make 255, so the 44 walls after the NUL do no harm and the board just
// gains a fourth row. With 256 walls before the NUL the load fails.
TEST_F(LevelLoadTest, SizeLimits) {
    struct Case {
        const char* name;
        std::string text;
        int index;
        int width;  // 0: the load fails
        int height;
    } cases[] = {
        {"255 wide", Board(255, 3), 0, 255, 3},
        {"255 high", Board(3, 255), 0, 3, 255},
        {"second level 255 wide", Board(4, 4) + ";\n" + Board(255, 4), 1, 255, 4},
        {"256 wide", Board(256, 3), 0, 0, 0},
        {"256 high", Board(3, 256), 0, 0, 0},
        {"a 300-character row", Board(300, 3), 0, 0, 0},
        {"a NUL cuts a 300-character row to 255",
         Board(255, 3) + "#" + std::string(254, ' ') + std::string(1, '\0') + std::string(44, '#') +
             "\n",
         0, 255, 4},
        {"a NUL past 255 characters still fails",
         Board(3, 3) + std::string(256, '#') + std::string(1, '\0') + "\n", 0, 0, 0},
        {"level past the last", Board(5, 5) + ";\n" + Board(5, 5), 2, 0, 0},
        {"level 255 of a short file", Board(5, 5), 255, 0, 0},
        {"no level at all", "; nothing here\n", 0, 0, 0},
        {"empty file", "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Loaded as previews, so the failing cases put up no requester that would wait for a key.
        EXPECT_EQ(Load(c.text, c.index, 1), c.width ? 1 : 0) << c.name;
        if (c.width) {
            ASSERT_NE(level.cellMap, nullptr) << c.name;
            EXPECT_EQ(level.cellMap->cells.width, c.width) << c.name;
            EXPECT_EQ(level.cellMap->cells.height, c.height) << c.name;
        } else {
            ExpectEmpty(c.name);
        }
    }
}

TEST_F(LevelLoadTest, PreviewFailuresAreSilentAndEmpty) {
    ASSERT_EQ(Load("###\n#@#\n###\n", 0, 1), 1);
    EXPECT_EQ(Load("####\n#$.#\n####\n", 0, 1), 0);
    ExpectEmpty("no player");
    // The description names the level that was asked for, even though it could not be loaded.
    EXPECT_STREQ(level.description.fileName, "load.qbl");

    LevelSetDescription d = Desc("missing.qbl", 3);
    EXPECT_EQ(level.LoadLevel(&d, 1), 0);
    ExpectEmpty("missing file");
    EXPECT_STREQ(level.description.fileName, "missing.qbl");
    EXPECT_EQ(level.description.levelIndex, 3);

    // Puts a good board back, since the name last held the one without a player.
    card.WriteText("load.qbl", "###\n#@#\n###\n");
    d = Desc("load.qbl", 0);
    // The six bytes that arrive are "###\n#@", a wall row and a start. They could pass for a small
    // level, so the load must fail because the read came up short.
    host::TruncateReadsAfter(6);
    EXPECT_EQ(level.LoadLevel(&d, 1), 0);
    ExpectEmpty("short read");
    host::ClearFileFaults();
}

// The fill against the recursive definition it replaces, on a maze with
// goals, pockets and gaps to the edge.
void RecursiveReference(std::vector<std::string>& codes, int x, int y) {
    // y is tested before x because the width is taken from row y.
    if (y < 0 || y >= static_cast<int>(codes.size()) || x < 0 ||
        x >= static_cast<int>(codes[y].size()))
        return;
    char& c = codes[y][x];
    if (c != '8' && c != '3') return;
    // A goal is marked 1 while its neighbours are visited, so that the recursion cannot run back
    // into it without end, and gets its 3 back afterwards.
    bool goal = c == '3';
    c = '1';
    RecursiveReference(codes, x + 1, y);
    RecursiveReference(codes, x - 1, y);
    RecursiveReference(codes, x, y + 1);
    RecursiveReference(codes, x, y - 1);
    if (goal) c = '3';
}

TEST_F(LevelLoadTest, FillMatchesTheRecursiveDefinition) {
    const char* maze =
        "  ####### ##\n"
        "  #. $  # #.\n"
        "### ### ###\n"
        "#@  #.#  . #\n"
        "# # ### #$##\n"
        "#.#     #  \n"
        "#########  #\n"
        "  .  #  $\n";
    ASSERT_EQ(Load(maze, 0, 0), 1);
    std::vector<std::string> got = CodeRows(level.cellMap);
    // Rebuild the unfilled codes from the text and fill them the slow way.
    std::vector<std::string> expected;
    std::string text = maze;
    size_t start = 0;
    // The loaded map gives the width, which is that of the longest row.
    size_t width = got[0].size();
    while (start < text.size()) {
        // Every row of the maze ends in a break, so find does not miss and the loop ends with the
        // text.
        size_t end = text.find('\n', start);
        std::string row = text.substr(start, end - start);
        std::string codes;
        for (char ch : row) codes += static_cast<char>('0' + Level::AsciiToCellIndex(ch));
        // Short rows are padded with 8, as the loader does, so the fill can also run through the
        // padding.
        codes.resize(width, '8');
        expected.push_back(codes);
        start = end + 1;
    }
    int px = level.player->x / 16;
    int py = level.player->y / 16;
    // Starts from the four neighbours, as the loader does. Starting on the player's own cell would
    // give 1 there even if he were walled in.
    RecursiveReference(expected, px + 1, py);
    RecursiveReference(expected, px - 1, py);
    RecursiveReference(expected, px, py + 1);
    RecursiveReference(expected, px, py - 1);
    EXPECT_EQ(got, expected);
    // Not a trivial maze: some cells are filled, some are left outside.
    EXPECT_NE(got[3].find('1'), std::string::npos);
    EXPECT_NE(got[7].find('8'), std::string::npos);
}

// A fully open 255 x 255 level: 65,025 connected cells, filled on a task's
// stack of the camera's size.
TEST_F(LevelLoadTest, FillsTheLargestOpenLevelOnATask) {
    std::string text;
    for (int r = 0; r < 255; ++r) {
        // The goal in the first column makes each line a row. A line of spaces alone would be a
        // separator and would split the board into single rows.
        std::string row = "." + std::string(254, ' ');
        if (r == 127) row[200] = '@';
        text += row + "\n";
    }
    card.WriteText("open.qbl", text);
    // Neither result of a load, so it shows if the body did not get as far as storing one.
    int loaded = -1;
    int status = levelfix::RunOnTask([&] {
        LevelSetDescription d = Desc("open.qbl", 0);
        loaded = level.LoadLevel(&d, 0);
    });
    // The trampoline leaves through AMAppExit once the body has returned, so any other status
    // means that the task did not finish normally.
    EXPECT_EQ(status, host::kStatusAppExit);
    ASSERT_EQ(loaded, 1);
    // The goals of the first column keep their 3 and every other cell is floor, the player's own
    // included, as his neighbours are open.
    std::vector<std::string> expected(255, "3" + std::string(254, '1'));
    EXPECT_EQ(CodeRows(level.cellMap), expected);
}

// -------------------------------------------------------- error requesters

// An in-memory font whose every pixel names its glyph, so that two
// requester frames are equal only when their texts are.
Window* DistinctFont() {
    static Window* font = nullptr;
    if (font == nullptr) {
        // Made on first use and not freed, because the requester goes on using the font through
        // the pointer it was given.
        font = new Window();
        fixtures::MakeSheet32(font, 8, 16, 16, false);
    }
    return font;
}

struct ErrorCase {
    const char* name;
    const char* fileName;
    const char* text;  // null: no such file
    int index;
    const char* title;
    std::vector<const char*> lines;
    // Label of the left soft key, or null where the requester offers only the right one.
    const char* left;
};

// Background of the error requesters, by which their frames are recognised among those shown.
const uint32_t kRed = 0x640000;

TEST_F(LevelLoadTest, GameModeFailuresShowTheirRequesters) {
    const std::vector<ErrorCase> cases = {
        {"file cannot be opened",
         "nofile.qbl",
         nullptr,
         0,
         "Quibrox Load Error",
         {"Unable to open file", "/B/system/nofile.qbl", "for reading!"},
         "OK"},
        {"no level of that number",
         "short.qbl",
         "###\n#@#\n###\n",
         4,
         "Level Parse Error",
         {"Level Has Bad Dimentions!", "/B/system/short.qbl", "Also could mean...",
          "- Not a Quibrox .QBL file", "- Level is larger than 256x256"},
         nullptr},
        {"no start position",
         "nostart.qbl",
         "####\n#$.#\n####\n",
         0,
         "Level Parse Error",
         {"Level Has No Starting Point!", "/B/system/nostart.qbl",
          "- Use a @ to mark starting position"},
         nullptr},
    };
    for (const ErrorCase& c : cases) {
        if (c.text != nullptr) card.WriteText(c.fileName, c.text);
    }
    card.WriteText("good.qbl", "###\n#@#\n###\n");

    // Every requester is answered with the right soft key, 40 ticks apart;
    // the reference requesters show the expected texts the same way, and an
    // altered one proves that the font tells texts apart.
    const int nRequesters = 3 * static_cast<int>(cases.size());
    // Three requesters for each of the three cases make nine. Key i goes down at tick 40 + 40 * i
    // and up ten ticks later, so the last pair comes at 360 and 370. The release must come before
    // the next press, so that each requester gets a press of its own.
    for (int i = 0; i < nRequesters; ++i) {
        host::ScheduleKey(static_cast<uint32_t>(40 + 40 * i), kButtonSoftRight, true);
        host::ScheduleKey(static_cast<uint32_t>(50 + 40 * i), kButtonSoftRight, false);
    }
    // The task fills these lists and they are checked after the run has ended.
    std::vector<int> results;
    std::vector<int> previewResults;
    std::vector<int> answers;
    std::vector<bool> emptied;
    std::vector<std::vector<uint32_t>> redFrames;
    host::RunConfig config;
    config.maxTicks = 100000;
    config.onFrame = [&](uint32_t, const uint32_t* frame) {
        // Tests only the bottom right pixel, where a requester shows its background. The frames
        // kept are in the order shown: for each case the loader's own, the expected one, then the
        // altered one.
        if (frame[kLCDWidth * kLCDHeight - 1] == RGB2YCC(kRed))
            redFrames.emplace_back(frame, frame + kLCDWidth * kLCDHeight);
    };
    // The button states are global, so a key left down by an earlier test could otherwise answer a
    // requester.
    for (int i = 0; i < kButtonCount; ++i) button[i] = 0;
    int status = levelfix::RunOnTask(
        [&] {
            // All of this has to stand before the first failing load in game mode, since its
            // requester draws frames and waits for a key.
            AMGetSelfAppID(&altAppID);
            EMOpen(altAppID, 0);
            Display::SetupDisplay(DoubleBuffered, 0);
            EventHandler::Startup();
            static Palette noColours(0);  // the font holds LCD words
            SetRequesterFont(DistinctFont(), &noColours);
            for (const ErrorCase& c : cases) {
                // The preview fails the same way without a word.
                LevelSetDescription d = Desc(c.fileName, c.index);
                previewResults.push_back(level.LoadLevel(&d, 1));
                LevelSetDescription good = Desc("good.qbl", 0);
                // Gives the failing load something to clear away. If this assertion fails it ends
                // only the task's body, and the checks on the lists' sizes after the run then fail
                // too.
                ASSERT_EQ(level.LoadLevel(&good, 0), 1);
                // Shows the requester under test and returns only once the scheduled key has
                // answered it.
                results.push_back(level.LoadLevel(&d, 0));
                emptied.push_back(level.cellMap == nullptr && level.playfield == nullptr &&
                                  level.player == nullptr &&
                                  std::strcmp(level.description.fileName, c.fileName) == 0);
                std::vector<const char*> lines = c.lines;
                // ShowRequester takes no count; a null pointer ends the list of lines.
                lines.push_back(nullptr);
                answers.push_back(ShowRequester(kRed, c.title, lines.data(), c.left, "CANCEL"));
                // Kept in a variable because lines[0] will point into it, so the string must live
                // until the requester has been answered.
                std::string changed = std::string(lines[0]) + "!";
                lines[0] = changed.c_str();
                answers.push_back(ShowRequester(kRed, c.title, lines.data(), c.left, "CANCEL"));
            }
        },
        config);
    EXPECT_EQ(status, host::kStatusAppExit);
    EXPECT_EQ(previewResults, std::vector<int>(cases.size(), 0));
    EXPECT_EQ(results, std::vector<int>(cases.size(), 0));
    EXPECT_EQ(emptied, std::vector<bool>(cases.size(), true));
    EXPECT_EQ(answers, std::vector<int>(2 * cases.size(), kRequesterRight));
    ASSERT_EQ(redFrames.size(), static_cast<size_t>(nRequesters))
        << "one requester per game-mode failure and none in preview";
    for (size_t i = 0; i < cases.size(); ++i) {
        // For case i, frame 3 * i came from LoadLevel, the next shows the expected texts and the
        // third has an extra exclamation mark. The first two must match in every pixel and the
        // third must differ, or the match would prove nothing.
        EXPECT_TRUE(redFrames[3 * i] == redFrames[3 * i + 1]) << cases[i].name;
        EXPECT_FALSE(redFrames[3 * i] == redFrames[3 * i + 2]) << cases[i].name;
    }
}

TEST(LevelCellIndexTest, MapsEveryCharacter) {
    for (int c = 0; c < 256; ++c) {
        // The loop counts in int, as a char counter could not reach 256. The cast also covers the
        // upper half of the codes, which are negative where char is signed.
        char ch = static_cast<char>(c);
        // A box on a goal and a player on a goal give the goal's 3. A plain box or player gives 8
        // like a space, since they become sprites and their cell waits for the fill.
        int expected = ch == '#' ? 0 : (ch == '*' || ch == '+' || ch == '.') ? 3 : 8;
        EXPECT_EQ(Level::AsciiToCellIndex(ch), expected) << c;
    }
}

}  // namespace
