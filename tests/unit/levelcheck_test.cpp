// The level checker: each trap of the level format is reported on the level
// it concerns, the list's view of a file (name rules, the 256-level limit,
// the archive) is the catalogue's, and on every level file of the fixtures
// the checker sees the levels the game's counter and loader see.
#include "tools/levelcheck/levelcheck.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../support/archive_bytes.h"
#include "game/Quibrox.h"
#include "host/HostApi.h"
#include "level_fixtures.h"
#include "solver_boards.h"

using solverboards::BoardOf;
using solverboards::FewestPushesByBruteForce;
using solverboards::PlaysOut;
using solverboards::RandomNumbers;
using solverboards::ShuffleCells;
using solverboards::WalledBoard;

namespace {

namespace fs = std::filesystem;
using levelcheck::FileReport;
using levelcheck::LevelReport;

// A folder of level files for one test, removed afterwards. The checker
// brings its own card, so the test card serves only as a folder.
class LevelFolder : public TempCard {
public:
    std::string Write(const std::string& name, const std::string& text) const {
        WriteText(name, text);
        return File(name);
    }
    std::string File(const std::string& name) const { return Path(name).string(); }
};

FileReport Check(const std::string& name, const std::string& text,
                 const levelcheck::Archive* archive = nullptr) {
    LevelFolder folder;
    return levelcheck::CheckFile(folder.Write(name, text), archive);
}

// A pattern is fragments joined by "~", all of which one message must hold,
// in that order. Every pattern must match exactly one message and every
// message one pattern, so that a stray or missing problem fails too.
bool Matches(const std::string& message, const std::string& pattern) {
    size_t at = 0;
    size_t start = 0;
    for (;;) {
        size_t end = pattern.find('~', start);
        std::string fragment = pattern.substr(start, end == std::string::npos ? end : end - start);
        size_t found = message.find(fragment, at);
        if (found == std::string::npos) return false;
        at = found + fragment.size();
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

void ExpectMessages(const std::vector<std::string>& messages,
                    const std::vector<std::string>& patterns, const std::string& what) {
    std::string all;
    for (const std::string& m : messages) all += "\n  " + m;
    EXPECT_EQ(messages.size(), patterns.size()) << what << ":" << all;
    for (const std::string& p : patterns) {
        size_t n = static_cast<size_t>(std::count_if(
            messages.begin(), messages.end(), [&](const std::string& m) { return Matches(m, p); }));
        EXPECT_EQ(n, 1u) << what << ": pattern \"" << p << "\" among:" << all;
    }
}

std::string Lines(const std::vector<std::string>& rows, const char* lineBreak = "\n") {
    std::string text;
    for (const std::string& row : rows) text += row + lineBreak;
    return text;
}

// ---- one level, one trap

struct LevelCase {
    const char* label;
    std::string text;
    int width, height, boxes, goals, onGoals;
    bool loads;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

std::vector<LevelCase> LevelCases() {
    std::string wide255 = "#@$." + std::string(250, ' ') + "#";
    std::string wide256 = "#@$." + std::string(251, ' ') + "#";
    std::vector<std::string> tall(1, "#@$.#");
    for (int i = 0; i < 253; ++i) tall.push_back("#   #");
    tall.push_back("#####");  // 255 rows
    std::vector<std::string> taller = tall;
    taller.insert(taller.begin() + 1, "#   #");
    return {
        {"clean", Lines({"#####", "#@$.#", "#####"}), 5, 3, 1, 1, 0, true, {}, {}},
        {"ragged rows, box on goal, player on goal",
         Lines({"####", "#+$ ##", "# *.$#", "######"}),
         6,
         4,
         3,
         3,
         1,
         true,
         {},
         {"a box off the goals where no push can ever bring it to a goal~line 4 column 5"}},
        {"no player", Lines({"#####", "# $.#", "#####"}), 5, 3, 1, 1, 0, false, {"no player"}, {}},
        {"second player mark is plain floor",
         Lines({"######", "#@$. #", "# @  #", "######"}),
         6,
         4,
         1,
         1,
         0,
         true,
         {},
         {"2 player marks~(line 3 column 2)~(line 4 column 3)"}},
        {"second mark on a goal is still a goal",
         Lines({"#######", "#@$.+$#", "#######"}),
         7,
         3,
         2,
         2,
         0,
         true,
         {},
         {"2 player marks", "a box off the goals~line 3 column 6"}},
        {"fewer boxes than goals",
         Lines({"######", "#@$..#", "######"}),
         6,
         3,
         1,
         2,
         0,
         true,
         {"fewer boxes (1) than goals (2)"},
         {}},
        {"room the player cannot enter",
         Lines({"#########", "#@$.#$.##", "#########"}),
         9,
         3,
         2,
         2,
         0,
         true,
         {"a goal the player can never reach: line 3 column 7",
          "a box the player can never reach: line 3 column 6"},
         {"a box off the goals~line 3 column 6"}},
        {"sealed box on a goal only warns",
         Lines({"#######", "#@$.#*#", "#######"}),
         7,
         3,
         2,
         2,
         1,
         true,
         {},
         {"a box on a goal the player can never reach~line 3 column 6"}},
        {"player walled in on all sides",
         Lines({"#########", "#@# #$. #", "#########"}),
         9,
         3,
         1,
         1,
         0,
         true,
         {"goal~line 3 column 7", "box~line 3 column 6"},
         {"a box off the goals~(so the level can never be solved): line 3 column 6"}},
        {"a box does not wall off what lies behind it",
         Lines({"######", "#@$ .#", "######"}),
         6,
         3,
         1,
         1,
         0,
         true,
         {},
         {}},
        {"gap to the map's edge", Lines({"#####", "#@$. ", "#####"}), 5, 3, 1, 1, 0, true, {}, {}},
        {"255 wide loads", Lines({"#####", wide255, "#####"}), 255, 3, 1, 1, 0, true, {}, {}},
        {"256 wide does not",
         Lines({"#####", wide256, "#####"}),
         256,
         3,
         1,
         1,
         0,
         false,
         {"rows longer than 255~line 3 (256)"},
         {}},
        {"255 rows load", Lines(tall), 5, 255, 1, 1, 0, true, {}, {}},
        {"256 rows do not", Lines(taller), 5, 256, 1, 1, 0, false, {"256 rows"}, {}},
        {"last row without a line break", "#####\n#@$.#\n#####", 5, 3, 1, 1, 0, true, {}, {}},
    };
}

// Each case is one level under a title line, so its rows start at line 2.
TEST(LevelCheckTest, ReportsEachTrapOnItsLevel) {
    for (const LevelCase& c : LevelCases()) {
        SCOPED_TRACE(c.label);
        FileReport report = Check("case.qbl", "; title\n" + c.text);
        EXPECT_TRUE(report.errors.empty());
        ASSERT_EQ(report.levels.size(), 1u);
        const LevelReport& level = report.levels[0];
        EXPECT_EQ(level.number, 1);
        EXPECT_EQ(level.firstLine, 2u);
        EXPECT_EQ(level.width, c.width);
        EXPECT_EQ(level.height, c.height);
        EXPECT_EQ(level.boxes, c.boxes);
        EXPECT_EQ(level.goals, c.goals);
        EXPECT_EQ(level.boxesOnGoals, c.onGoals);
        EXPECT_EQ(level.loads, c.loads);
        ExpectMessages(level.errors, c.errors, "errors");
        ExpectMessages(level.warnings, c.warnings, "warnings");
        EXPECT_EQ(levelcheck::HasErrors(report), !c.errors.empty());
    }
}

// Blank lines vanish, so rows on both sides of them are one level; the line
// numbers are an editor's whatever the line breaks.
TEST(LevelCheckTest, BlankLinesMergeLevelsWhateverTheLineBreaks) {
    for (const char* lineBreak : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(lineBreak)));
        std::string lb = lineBreak;
        std::string level = "#####" + lb + "#@$.#" + lb + "#####" + lb;
        FileReport merged = Check("merge.qbl", "; two levels?" + lb + level + lb + lb + level);
        ASSERT_EQ(merged.levels.size(), 1u);
        EXPECT_EQ(merged.levels[0].height, 6);
        EXPECT_EQ(merged.levels[0].lastLine, 9u);
        ExpectMessages(merged.levels[0].warnings,
                       {"lines 2 to 4 and lines 7 to 9 read as one level~(lines 5 to 6)",
                        "2 player marks~(line 3 column 2)~(line 8 column 2)"},
                       "warnings");

        FileReport apart = Check("apart.qbl", level + "; next" + lb + level);
        ASSERT_EQ(apart.levels.size(), 2u);
        EXPECT_EQ(apart.levels[1].firstLine, 5u);
        EXPECT_TRUE(apart.levels[0].warnings.empty());
        EXPECT_TRUE(apart.levels[1].warnings.empty());
    }
}

// A line that would be a row but for one character ends the level; titles
// and comments do not draw the warning.
TEST(LevelCheckTest, NamesTheCharacterThatMakesARowASeparator) {
    struct Case {
        const char* label;
        std::string line;
        const char* warning;  // empty: none
    };
    const std::vector<Case> cases = {
        {"tabs for floor", "#\t\t\t#", "line 3 is read as a separator~a tab (column 2)"},
        {"letter", "#  x#", "line 3~\"x\" (column 4)"},
        {"title with a hash", "; Level #2", ""},
        {"spaces only", "     ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FileReport report = Check("tab.qbl", Lines({"#####", "#@$.#", c.line, "#####"}));
        ASSERT_EQ(report.levels.size(), 2u);
        EXPECT_EQ(report.levels[0].height, 2);
        ExpectMessages(
            report.levels[0].warnings,
            *c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{},
            "warnings");
        // The rest of the meant level is a level of its own, without a player.
        EXPECT_EQ(report.levels[1].firstLine, 4u);
        ExpectMessages(report.levels[1].errors, {"no player", "no boxes and no goals"}, "errors");
    }
}

// A NUL byte ends the line as the game reads it: "# " NUL " #" is the row
// "# ", so the level goes on, and the checker says what was lost.
TEST(LevelCheckTest, NulByteEndsTheLineAndIsNamed) {
    FileReport report =
        Check("nul.qbl", Lines({"#####", "#@$.#", std::string("# \0 #", 5), "#####"}));
    ASSERT_EQ(report.levels.size(), 1u);
    EXPECT_EQ(report.levels[0].height, 4);
    ExpectMessages(report.levels[0].warnings,
                   {"line 3 ends at a NUL byte (column 3): the rest of it is not read"},
                   "warnings");

    FileReport separator =
        Check("nul2.qbl", Lines({"#####", "#@$.#", std::string("\0###", 4), "#####"}));
    ASSERT_EQ(separator.levels.size(), 2u);
    EXPECT_EQ(separator.levels[0].height, 2);
    ExpectMessages(separator.levels[0].warnings, {"line 3 ends at a NUL byte (column 1)"},
                   "warnings");
}

// A byte-order mark in front of the first row is a separator before any
// level: the warning goes to the level that follows.
TEST(LevelCheckTest, SeparatorBeforeTheFirstLevelWarnsThatLevel) {
    FileReport report = Check("bom.qbl", "\xEF\xBB\xBF#####\n#@$.#\n#####\n");
    ASSERT_EQ(report.levels.size(), 1u);
    EXPECT_EQ(report.levels[0].firstLine, 2u);
    ExpectMessages(report.levels[0].warnings, {"line 1~byte 0xEF (column 1)"}, "warnings");
    EXPECT_TRUE(report.warnings.empty());

    FileReport alone = Check("alone.qbl", "#\t#\n; nothing else\n");
    EXPECT_TRUE(alone.levels.empty());
    ExpectMessages(alone.warnings, {"line 1~a tab (column 2)"}, "file warnings");
    ExpectMessages(alone.errors, {"holds no level"}, "file errors");
}

// The list names a level by one byte: the 257th is never offered, and the
// checker still finds its faults without the game's loader.
TEST(LevelCheckTest, LevelsPastTheListsLimit) {
    std::string text;
    for (int i = 0; i < 256; ++i) text += "; " + std::to_string(i + 1) + "\n#####\n#@$.#\n#####\n";
    text += "; 257\n#########\n#@$.#$.##\n#########\n";
    FileReport report = Check("many.qbl", text);
    ASSERT_EQ(report.levels.size(), 257u);
    EXPECT_TRUE(report.listed);
    for (int i = 0; i < 256; ++i) {
        EXPECT_TRUE(report.levels[i].loads) << i;
        EXPECT_TRUE(report.levels[i].warnings.empty()) << i;
    }
    EXPECT_EQ(report.levels[0].displayName, "many.qbl..........1");
    EXPECT_EQ(report.levels[255].displayName, "many.qbl........256");
    const LevelReport& last = report.levels[256];
    EXPECT_EQ(last.number, 257);
    EXPECT_FALSE(last.loads);
    EXPECT_EQ(last.displayName, "");
    ExpectMessages(last.warnings, {"only the first 256 levels~never offered"}, "warnings");
    ExpectMessages(last.errors, {"goal~line 1027 column 7", "box~line 1027 column 6"}, "errors");
}

TEST(LevelCheckTest, FileNamesTheListSkips) {
    struct Case {
        const char* name;
        bool listed;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        {"abcdefgh.qbl", true, {}},
        {"LEVELS.QBL", true, {}},
        {"my.qbl.txt", true, {"does not end in \".qbl\"~an editor's backup copy"}},
        {"levels.qbl~", true, {"does not end in \".qbl\""}},
        {"abcdefghi.qbl", false, {"longer than 12 characters"}},
        {"levels.Qbl", false, {"neither \".qbl\" nor \".QBL\""}},
        {"long-name.txt", false, {"longer than 12", "neither"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileReport report = Check(c.name, Lines({"#####", "#@$.#", "#####"}));
        EXPECT_EQ(report.name, c.name);
        EXPECT_EQ(report.listed, c.listed);
        ExpectMessages(report.warnings, c.warnings, "warnings");
        ASSERT_EQ(report.levels.size(), 1u);
        // The level reads the same under any name; only the list differs.
        EXPECT_TRUE(report.levels[0].loads);
        EXPECT_TRUE(report.levels[0].errors.empty());
        std::string shown =
            c.listed ? std::string(c.name) + std::string(18 - std::strlen(c.name), '.') + "1"
                     : std::string();
        EXPECT_EQ(report.levels[0].displayName, shown);
        EXPECT_FALSE(levelcheck::HasErrors(report));
    }
}

TEST(LevelCheckTest, FilesThatCannotBeChecked) {
    LevelFolder folder;
    fs::create_directory(folder.File("folder.qbl"));
    ASSERT_EQ(mkfifo(folder.File("pipe.qbl").c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* error;
    };
    const std::vector<Case> cases = {
        {folder.File("missing.qbl"), "no such file"},
        {folder.File("folder.qbl"), "folder"},
        {folder.File("pipe.qbl"), "not a regular file"},
        {folder.Write("empty.qbl", ""), "holds no level"},
        {folder.Write("notes.qbl", "; only\n; comments\n"), "holds no level"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FileReport report = levelcheck::CheckFile(c.path, nullptr);
        ExpectMessages(report.errors, {c.error}, "file errors");
        EXPECT_TRUE(report.levels.empty());
        EXPECT_FALSE(report.listed);
        EXPECT_TRUE(levelcheck::HasErrors(report));
    }
}

// ---- the archive

using Record = support::ArchiveRecord;
using support::ArchiveBytes;

std::vector<int> Numbers(const FileReport& report, bool LevelReport::*flag) {
    std::vector<int> out;
    for (const LevelReport& level : report.levels)
        if (level.*flag) out.push_back(level.number);
    return out;
}

TEST(LevelCheckTest, ArchiveDecidesWhatTheListOffers) {
    struct Case {
        const char* label;
        std::vector<Record> records;
        int32_t count;  // as stored; -1: the number of records
        std::vector<int> offered;
        std::vector<int> solved;
    };
    const std::vector<Case> cases = {
        {"nothing solved", {}, -1, {1, 2}, {}},
        {"first solved, other case", {{"LEVELS.QBL", 0}}, -1, {1, 2, 3}, {1}},
        {"first and third", {{"levels.qbl", 0}, {"levels.qbl", 2}}, -1, {1, 2, 3, 4, 5}, {1, 3}},
        {"second only", {{"levels.qbl", 1}}, -1, {1, 2, 3, 4}, {2}},
        {"beyond a gap", {{"levels.qbl", 3}}, -1, {1, 2}, {4}},
        {"unnamed record", {{"", 0}, {"", 1}}, -1, {1, 2, 3, 4}, {1, 2}},
        {"a prefix of the name", {{"LEV", 0}}, -1, {1, 2}, {}},
        {"another file", {{"other.qbl", 0}}, -1, {1, 2}, {}},
        {"count past the records", {{"levels.qbl", 0}}, 40, {1, 2, 3}, {1}},
    };
    std::string text;
    for (int i = 0; i < 6; ++i) text += "; level\n#####\n#@$.#\n#####\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LevelFolder folder;
        int32_t count = c.count < 0 ? static_cast<int32_t>(c.records.size()) : c.count;
        std::string path = folder.Write("qbxlevel.dat", ArchiveBytes(c.records, count));
        levelcheck::Archive archive;
        std::string message;
        ASSERT_TRUE(levelcheck::LoadArchive(path, &archive, &message)) << message;
        FileReport report = Check("levels.qbl", text, &archive);
        ASSERT_EQ(report.levels.size(), 6u);
        EXPECT_EQ(Numbers(report, &LevelReport::offered), c.offered);
        EXPECT_EQ(Numbers(report, &LevelReport::solved), c.solved);

        // A file the list skips offers nothing, solved or not.
        FileReport skipped = Check("levels.txt", text, &archive);
        EXPECT_TRUE(Numbers(skipped, &LevelReport::offered).empty());
    }

    // The game reads a missing archive as empty; a folder in its place is
    // no archive at all.
    levelcheck::Archive archive;
    std::string message;
    LevelFolder folder;
    std::string missing = folder.File("qbxlevel.dat");
    archive.records.resize(3);
    EXPECT_TRUE(levelcheck::LoadArchive(missing, &archive, &message));
    EXPECT_TRUE(archive.given);
    EXPECT_TRUE(archive.records.empty());
    EXPECT_NE(message.find("read as empty"), std::string::npos) << message;
    FileReport report = Check("levels.qbl", text, &archive);
    EXPECT_EQ(Numbers(report, &LevelReport::offered), (std::vector<int>{1, 2}));
    EXPECT_FALSE(levelcheck::LoadArchive(folder.Path("").string(), &archive, &message));
    EXPECT_NE(message.find("cannot read the archive"), std::string::npos);
}

// The checker borrows the game's card folder, level list and archive; a
// game running in the same process must find them as it left them.
TEST(LevelCheckTest, LeavesTheGamesStateAsItFoundIt) {
    LevelFolder folder;
    std::string archivePath = folder.Write("qbxlevel.dat", ArchiveBytes({{"levels.qbl", 0}}, 1));
    std::string levelPath = folder.Write("levels.qbl", "#####\n#@$.#\n#####\n");

    TempCard card;
    const std::string cardDir = host::CardDir();
    auto* list = static_cast<LevelSetDescription*>(std::calloc(16, sizeof(LevelSetDescription)));
    auto* records = static_cast<LevelArchiveRecord*>(std::calloc(16, sizeof(LevelArchiveRecord)));
    levelList = list;
    levelListCount = 3;
    maxLevelListCount = 16;
    Quibrox::levelArchive = records;
    Quibrox::nLevelsCompleted = 2;
    Quibrox::maxLevelsCompleted = 16;

    levelcheck::Archive archive;
    std::string message;
    EXPECT_TRUE(levelcheck::LoadArchive(archivePath, &archive, &message));
    FileReport report = levelcheck::CheckFile(levelPath, &archive);
    EXPECT_EQ(report.levels.size(), 1u);

    EXPECT_EQ(host::CardDir(), cardDir);
    EXPECT_EQ(levelList, list);
    EXPECT_EQ(levelListCount, 3);
    EXPECT_EQ(maxLevelListCount, 16);
    EXPECT_EQ(Quibrox::levelArchive, records);
    EXPECT_EQ(Quibrox::nLevelsCompleted, 2);
    EXPECT_EQ(Quibrox::maxLevelsCompleted, 16);
    std::free(list);
    std::free(records);
    levelList = nullptr;
    levelListCount = 0;
    maxLevelListCount = 0;
    Quibrox::levelArchive = nullptr;
    Quibrox::nLevelsCompleted = 0;
    Quibrox::maxLevelsCompleted = 0;
}

// ---- agreement with the game

std::vector<std::string> LevelFixtureFiles() {
    std::vector<std::string> files;
    for (const char* dir : {QBX_FIXTURES "/levels", QBX_FIXTURES "/levelcheck"})
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (entry.is_regular_file()) files.push_back(entry.path().string());
    for (const auto& entry : fs::directory_iterator(QBX_SOURCE_DIR "/card/system"))
        if (entry.path().extension() == ".qbl") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts come from the checker's own walk over the lines; here they meet the
// game's counter and the loader in both modes, level by level.
TEST(LevelCheckTest, AgreesWithTheGamesCounterAndLoader) {
    std::vector<std::string> files = LevelFixtureFiles();
    ASSERT_GE(files.size(), 5u);
    size_t nLoaded = 0;
    size_t nRefused = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        FileReport report = levelcheck::CheckFile(path, nullptr);
        levelfix::LevelCard card;
        card.WriteText("agree.qbl", ReadAll(path));
        ASSERT_EQ(static_cast<int>(report.levels.size()),
                  Quibrox::CountNumberOfLevelsIn("agree.qbl"));
        for (size_t i = 0; i < report.levels.size() && i < 256; ++i) {
            SCOPED_TRACE("level " + std::to_string(i + 1));
            const LevelReport& checked = report.levels[i];
            LevelSetDescription description = levelfix::Desc("agree.qbl", static_cast<int>(i));
            Level level = {};
            int previewed = level.LoadLevel(&description, 1);
            EXPECT_EQ(previewed != 0, checked.loads);
            levelfix::Unload(&level);
            if (!previewed) {
                ++nRefused;
                continue;
            }
            ++nLoaded;
            ASSERT_EQ(level.LoadLevel(&description, 0), 1);
            EXPECT_EQ(level.cellMap->cells.width, checked.width);
            EXPECT_EQ(level.cellMap->cells.height, checked.height);
            int sprites = 0;
            for (Sprite* s = level.playfield->firstSprite; s != nullptr; s = s->next) ++sprites;
            EXPECT_EQ(sprites, checked.boxes + 1);
            int goals = 0;
            for (const std::string& row : levelfix::CodeRows(level.cellMap))
                goals += static_cast<int>(std::count(row.begin(), row.end(), '0' + kCellGoal));
            EXPECT_EQ(goals, checked.goals);
            levelfix::Unload(&level);
        }
    }
    // The fixtures hold both kinds, so both sides of the verdict are compared.
    EXPECT_GT(nLoaded, 200u);
    EXPECT_GT(nRefused, 0u);
}

// ---- the command line

struct CliResult {
    int status;
    std::string out;
    std::string err;
};

CliResult RunCli(const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"quibrox-levels"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    CliResult r;
    r.status = levelcheck::RunCli(static_cast<int>(argv.size()), argv.data(), &r.out, &r.err);
    return r;
}

const std::string kTraps = QBX_FIXTURES "/levelcheck/traps.qbl";
const std::string kLesson = QBX_SOURCE_DIR "/card/system/lesson.qbl";

TEST(LevelCheckCliTest, ExitStatusAndStreams) {
    LevelFolder folder;
    const std::string missing = folder.File("missing.qbl");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;  // must appear; empty: out must be empty
        const char* err;  // likewise
    };
    const std::vector<Case> cases = {
        {{kLesson}, 0, "lesson.qbl: 10 levels, listed", ""},
        {{"--json", kLesson}, 0, "{\"files\": [", ""},
        {{kLesson, kTraps}, 1, "2 files, 16 levels: 4 with errors, 3 with warnings", ""},
        {{missing}, 1, "1 file with errors of its own", ""},
        {{"--help"}, 0, "usage: quibrox-levels", ""},
        {{}, 2, "", "no level file given"},
        {{"--frobnicate", kLesson}, 2, "", "unknown option --frobnicate"},
        {{kLesson, "--archive"}, 2, "", "--archive needs a file"},
        {{"--archive", missing, kLesson}, 0, "lesson.qbl: 10 levels", "read as empty"},
        {{"--archive=" + missing, kLesson}, 0, ", offered", "read as empty"},
        {{"--archive", folder.File(""), kLesson}, 2, "", "cannot read the archive"},
        {{"--time-limit", "soon", "--solve", kLesson}, 2, "", "--time-limit needs a number"},
        {{"--memory", "lots", "--solve", kLesson}, 2, "", "--memory needs a number of megabytes"},
        {{"--memory", "0", "--solve", kLesson}, 2, "", "--memory needs a number of megabytes"},
        {{"--memory", "-3", "--solve", kLesson}, 2, "", "--memory needs a number of megabytes"},
        {{"--memory", "1e30", "--solve", kLesson}, 2, "", "--memory needs a number of megabytes"},
        {{"--optimal", kLesson}, 2, "", "go with --solve"},
        {{"--solve", "--solutions", folder.File("no/such/folder"), kLesson}, 2, "", "cannot write"},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& a : c.args) label += " " + a;
        SCOPED_TRACE(label);
        CliResult r = RunCli(c.args);
        EXPECT_EQ(r.status, c.status);
        for (auto [stream, wanted] : {std::pair{&r.out, c.out}, std::pair{&r.err, c.err}}) {
            if (*wanted == '\0') {
                EXPECT_EQ(*stream, "");
            } else {
                EXPECT_NE(stream->find(wanted), std::string::npos) << *stream;
            }
        }
        // The message and a pointer to --help, not the usage.
        if (c.status == 2) {
            EXPECT_EQ(r.err.find("usage: quibrox-levels"), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
            EXPECT_TRUE(r.err.ends_with("\nTry 'quibrox-levels --help' for the options.\n"))
                << r.err;
        }
    }
}

TEST(LevelCheckCliTest, TextShowsEachLevelAndItsProblems) {
    LevelFolder folder;
    std::string archive = folder.Write("qbxlevel.dat", ArchiveBytes({{"traps.qbl", 0}}, 1));
    CliResult r = RunCli({"--archive", archive, kTraps});
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> lines;
    for (size_t at = 0; at < r.out.size();) {
        size_t end = r.out.find('\n', at);
        lines.push_back(r.out.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], kTraps + ": 6 levels, listed");
    EXPECT_EQ(lines[1],
              "  level 1 (lines 3-5) traps.qbl.........1: 5x3, boxes 1, goals 1, "
              "on goals 0, offered, solved");
    EXPECT_EQ(lines[2],
              "  level 2 (lines 7-9) traps.qbl.........2: 5x3, boxes 1, goals 1, "
              "on goals 0, offered");
    EXPECT_EQ(lines[3], "    error: no player: mark the start with \"@\" (or \"+\" on a goal)");
    EXPECT_EQ(lines[4],
              "  level 3 (lines 11-17) traps.qbl.........3: 5x6, boxes 2, goals 2, "
              "on goals 0, offered");
    EXPECT_NE(r.out.find("  level 4 (lines 19-20) traps.qbl.........4: 6x2, boxes 1, goals 1, "
                         "on goals 0, not offered\n    warning: line 21 "),
              std::string::npos);
}

// Just enough of a JSON reader to prove the output is JSON and to look at
// it: objects, arrays, strings with escapes, numbers, true, false, null.
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    const Json& operator[](const std::string& key) const {
        static const Json missing;
        for (const auto& m : members)
            if (m.first == key) return m.second;
        return missing;
    }
    bool Has(const std::string& key) const {
        return std::any_of(members.begin(), members.end(),
                           [&](const auto& m) { return m.first == key; });
    }
};

class JsonReader {
public:
    explicit JsonReader(const std::string& s) : s_(s) {}
    bool ReadDocument(Json* out) {
        bool ok = Value(out);
        Space();
        return ok && i_ == s_.size();
    }

private:
    void Space() {
        while (i_ < s_.size() && std::strchr(" \t\r\n", s_[i_]) != nullptr) ++i_;
    }
    bool Literal(const char* word) {
        size_t n = std::strlen(word);
        if (s_.compare(i_, n, word) != 0) return false;
        i_ += n;
        return true;
    }
    bool Str(std::string* out) {
        if (i_ >= s_.size() || s_[i_] != '"') return false;
        for (++i_; i_ < s_.size(); ++i_) {
            unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c < 0x20) return false;
            if (c != '\\') {
                *out += static_cast<char>(c);
                continue;
            }
            if (++i_ >= s_.size()) return false;
            switch (s_[i_]) {
            case '"': *out += '"'; break;
            case '\\': *out += '\\'; break;
            case '/': *out += '/'; break;
            case 'n': *out += '\n'; break;
            case 't': *out += '\t'; break;
            case 'r': *out += '\r'; break;
            case 'b': *out += '\b'; break;
            case 'f': *out += '\f'; break;
            case 'u': {
                if (i_ + 4 >= s_.size()) return false;
                unsigned long code = std::strtoul(s_.substr(i_ + 1, 4).c_str(), nullptr, 16);
                *out += code < 0x80 ? static_cast<char>(code) : '?';
                i_ += 4;
                break;
            }
            default: return false;
            }
        }
        return false;
    }
    bool Value(Json* out) {
        Space();
        if (i_ >= s_.size()) return false;
        char c = s_[i_];
        if (c == '{') {
            out->kind = Json::Object;
            ++i_;
            Space();
            if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
            for (;;) {
                Space();
                std::string key;
                if (!Str(&key)) return false;
                Space();
                if (i_ >= s_.size() || s_[i_++] != ':') return false;
                Json value;
                if (!Value(&value)) return false;
                out->members.emplace_back(key, value);
                Space();
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                return i_ < s_.size() && s_[i_++] == '}';
            }
        }
        if (c == '[') {
            out->kind = Json::Array;
            ++i_;
            Space();
            if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
            for (;;) {
                Json value;
                if (!Value(&value)) return false;
                out->items.push_back(value);
                Space();
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                return i_ < s_.size() && s_[i_++] == ']';
            }
        }
        if (c == '"') {
            out->kind = Json::String;
            return Str(&out->text);
        }
        if (Literal("true")) return out->kind = Json::Bool, out->boolean = true, true;
        if (Literal("false")) return out->kind = Json::Bool, true;
        if (Literal("null")) return true;
        char* end = nullptr;
        out->number = std::strtod(s_.c_str() + i_, &end);
        if (end == s_.c_str() + i_) return false;
        out->kind = Json::Number;
        i_ = static_cast<size_t>(end - s_.c_str());
        return true;
    }

    const std::string& s_;
    size_t i_ = 0;
};

Json ParseJson(const std::string& text) {
    Json doc;
    EXPECT_TRUE(JsonReader(text).ReadDocument(&doc)) << text;
    return doc;
}

TEST(LevelCheckCliTest, JsonCarriesTheSameReport) {
    LevelFolder folder;
    // Quotes, backslashes and a tab must come through the escaping intact.
    const std::string oddName = "q\"u\\o\tte.qbl";
    const std::string odd = folder.Write(oddName, "#####\n#@$.#\n#####\n");
    CliResult r = RunCli({"--json", kTraps, odd});
    EXPECT_EQ(r.status, 1);
    Json doc = ParseJson(r.out);
    const Json& files = doc["files"];
    ASSERT_EQ(files.kind, Json::Array);
    ASSERT_EQ(files.items.size(), 2u);

    const Json& traps = files.items[0];
    EXPECT_EQ(traps["file"].text, kTraps);
    EXPECT_EQ(traps["listed"].kind, Json::Bool);
    EXPECT_TRUE(traps["listed"].boolean);
    const Json& levels = traps["levels"];
    ASSERT_EQ(levels.items.size(), 6u);
    FileReport direct = levelcheck::CheckFile(kTraps, nullptr);
    for (size_t i = 0; i < levels.items.size(); ++i) {
        SCOPED_TRACE(i);
        const Json& level = levels.items[i];
        const LevelReport& want = direct.levels[i];
        EXPECT_EQ(level["number"].number, want.number);
        EXPECT_EQ(level["displayName"].text, want.displayName);
        EXPECT_EQ(level["width"].number, want.width);
        EXPECT_EQ(level["height"].number, want.height);
        EXPECT_EQ(level["boxes"].number, want.boxes);
        EXPECT_EQ(level["goals"].number, want.goals);
        EXPECT_EQ(level["boxesOnGoals"].number, want.boxesOnGoals);
        ASSERT_EQ(level["errors"].kind, Json::Array);
        ASSERT_EQ(level["warnings"].kind, Json::Array);
        std::vector<std::string> errors, warnings;
        for (const Json& e : level["errors"].items) errors.push_back(e.text);
        for (const Json& w : level["warnings"].items) warnings.push_back(w.text);
        EXPECT_EQ(errors, want.errors);
        EXPECT_EQ(warnings, want.warnings);
        // Without an archive nothing is said about the list's offer.
        EXPECT_FALSE(level.Has("offered"));
        EXPECT_FALSE(level.Has("solved"));
    }
    // The name's tab is escaped: no raw tab reaches the output.
    EXPECT_EQ(files.items[1]["file"].text, odd);
    EXPECT_EQ(files.items[1]["name"].text, oddName);
    EXPECT_EQ(r.out.find('\t'), std::string::npos);

    std::string archive = folder.Write("qbxlevel.dat", ArchiveBytes({{"traps.qbl", 1}}, 1));
    Json withArchive = ParseJson(RunCli({"--json", "--archive", archive, kTraps}).out);
    const Json& offered = withArchive["files"].items.at(0)["levels"];
    ASSERT_EQ(offered.items.size(), 6u);
    for (size_t i = 0; i < offered.items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(offered.items[i]["offered"].kind, Json::Bool);
        EXPECT_EQ(offered.items[i]["offered"].boolean, i < 4);
        EXPECT_EQ(offered.items[i]["solved"].boolean, i == 1);
    }
}

}  // namespace

// ---- the search

namespace {

const std::string kMicroban = QBX_FIXTURES "/levels/microban/microban.txt";

levelcheck::CheckOptions SolveOptions(bool optimal, double seconds = 10) {
    levelcheck::CheckOptions options;
    options.solve = true;
    options.search.optimal = optimal;
    options.search.timeLimit = seconds;
    return options;
}

FileReport Solve(const std::string& text, bool optimal, double seconds = 10) {
    LevelFolder folder;
    return levelcheck::CheckFile(folder.Write("solve.qbl", text), nullptr,
                                 SolveOptions(optimal, seconds), nullptr);
}

// The index-th level of a file, as its rows and a title, for a file of its own.
std::string LevelOf(const std::string& path, int index) {
    LevelFolder folder;
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FileReport report = levelcheck::CheckFile(path, nullptr);
    const LevelReport& level = report.levels.at(static_cast<size_t>(index));
    std::string out = "; level\n";
    size_t line = 1;
    size_t at = 0;
    while (at < text.size() && line <= level.lastLine) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (line >= level.firstLine) out += text.substr(at, end - at) + "\n";
        at = end + 1;
        ++line;
    }
    return out;
}

}  // namespace

// Each verdict for a level small enough to know it by hand; every solution
// has already passed the game's own replay, and is replayed here once more.
TEST(LevelSolveTest, KnownVerdicts) {
    using levelcheck::Verdict;
    struct Case {
        const char* label;
        std::vector<std::string> rows;
        Verdict verdict;
        int pushes;  // the fewest, for a solvable level
        std::vector<std::string> errors;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        {"one push", {"#####", "#@$.#", "#####"}, Verdict::kSolved, 1, {}, {}},
        {"two ways round, one shorter",
         {"#######", "#.    #", "#  $  #", "#  @  #", "#######"},
         Verdict::kSolved,
         3,
         {},
         {}},
        {"a box must make way for another",
         {"########", "#.  $ .#", "# $@   #", "#      #", "########"},
         Verdict::kSolved,
         4,
         {},
         {}},
        {"no goals: solved at the first push",
         {"#####", "#@$ #", "#####"},
         Verdict::kSolved,
         1,
         {},
         {"no goals"}},
        {"every goal covered from the start still needs a push",
         {"######", "#*@$ #", "######"},
         Verdict::kSolved,
         1,
         {},
         {}},
        {"covered from the start, and any push uncovers it",
         {"######", "#@*  #", "######"},
         Verdict::kUnsolvable,
         0,
         {"can never be solved"},
         {}},
        {"a dead square",
         {"######", "#@ .$#", "######"},
         Verdict::kUnsolvable,
         0,
         {"can never be solved: the boxes can never cover every goal"},
         {"a box off the goals where no push~line 3 column 5"}},
        {"a freeze against the wall",
         {"########", "#. $$ .#", "#      #", "#  @   #", "########"},
         Verdict::kUnsolvable,
         0,
         {"can never be solved: a complete search"},
         {"deadlocked from the start: a box is frozen"}},
        {"the player shut out behind the boxes (a corral)",
         {"########", "#@ $ $.#", "########"},
         Verdict::kUnsolvable,
         0,
         {"can never be solved: a complete search"},
         {}},
        {"no boxes and no goals",
         {"#####", "#@  #", "#####"},
         Verdict::kUnsolvable,
         0,
         {"no boxes and no goals"},
         {}},
        {"goals without boxes",
         {"#####", "#@ .#", "#####"},
         Verdict::kUnsolvable,
         0,
         {"fewer boxes (0) than goals (1)", "can never be solved: without boxes"},
         {}},
        {"open to the map's edge: outside cells are walkable",
         {"  ####", "  #. ", "###$ ", "#@   ", "#####"},
         Verdict::kSolved,
         1,
         {},
         {}},
    };
    for (bool optimal : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (optimal ? " (fewest pushes)" : ""));
            LevelFolder folder;
            std::string path = folder.Write("solve.qbl", "; title\n" + Lines(c.rows));
            FileReport report =
                levelcheck::CheckFile(path, nullptr, SolveOptions(optimal), nullptr);
            ASSERT_EQ(report.levels.size(), 1u);
            const LevelReport& level = report.levels[0];
            ASSERT_TRUE(level.solve.attempted);
            EXPECT_EQ(level.solve.verdict, c.verdict);
            ExpectMessages(level.errors, c.errors, "errors");
            ExpectMessages(level.warnings, c.warnings, "warnings");
            if (c.verdict != Verdict::kSolved) {
                EXPECT_EQ(level.solve.solution, "");
                continue;
            }
            if (optimal) {
                EXPECT_EQ(level.solve.pushes, c.pushes) << level.solve.solution;
            } else {
                EXPECT_GE(level.solve.pushes, c.pushes) << level.solve.solution;
            }
            EXPECT_EQ(level.solve.optimal, optimal);
            EXPECT_EQ(level.solve.moves, static_cast<int>(level.solve.solution.size()));
            EXPECT_EQ(
                level.solve.pushes,
                std::count_if(level.solve.solution.begin(), level.solve.solution.end(),
                              [](char m) { return std::isupper(static_cast<unsigned char>(m)); }));
            std::string why;
            EXPECT_TRUE(levelcheck::ReplaySolution(path, 0, level.solve.solution, &why)) << why;
        }
    }
}

// The replay takes nothing on trust: each kind of wrong solution is caught,
// and says where.
TEST(LevelSolveTest, ReplayRejectsCorruptedSolutions) {
    LevelFolder folder;
    // Two pushes right onto the goal, then one more box to cover nothing.
    std::string path = folder.Write("replay.qbl", Lines({"#######", "#@$ . #", "#######"}));
    std::string why;
    ASSERT_TRUE(levelcheck::ReplaySolution(path, 0, "RR", &why)) << why;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"R", "not solved after the last move"},
        {"RRr", "solved before move 3"},
        {"rR", "move 1 (\"r\") pushes a box"},
        {"RRL", "solved before move 3"},
        {"UR", "move 1 (\"U\") is blocked"},
        {"Rr", "move 2 (\"r\") pushes a box"},
        {"RlR", "move 3 (\"R\") pushes no box"},
        {"R?", "move 2 (\"?\") is not a letter"},
        {"", "empty"},
    };
    for (const auto& [solution, wanted] : cases) {
        SCOPED_TRACE(solution);
        why.clear();
        EXPECT_FALSE(levelcheck::ReplaySolution(path, 0, solution, &why));
        EXPECT_NE(why.find(wanted), std::string::npos) << why;
    }
    // A level the game cannot load has no solution at all.
    EXPECT_FALSE(levelcheck::ReplaySolution(path, 1, "RR", &why));
}

// Same level, same answer, however often and in whichever mode.
TEST(LevelSolveTest, DeterministicAcrossRuns) {
    // Microban's 108th: thousands of positions, many solutions of equal length.
    std::string level = LevelOf(kMicroban, 107);
    for (bool optimal : {false, true}) {
        SCOPED_TRACE(optimal);
        FileReport first = Solve(level, optimal);
        FileReport again = Solve(level, optimal);
        ASSERT_EQ(first.levels.size(), 1u);
        ASSERT_EQ(again.levels.size(), 1u);
        const levelcheck::SolveReport& a = first.levels[0].solve;
        const levelcheck::SolveReport& b = again.levels[0].solve;
        EXPECT_EQ(a.verdict, levelcheck::Verdict::kSolved);
        EXPECT_EQ(a.solution, b.solution);
        EXPECT_EQ(a.states, b.states);
        EXPECT_GT(a.states, 1000u);
    }
}

// A limit that runs out gives "unknown", a warning, never a verdict.
TEST(LevelSolveTest, LimitsGiveUnknown) {
    // Microban's 153rd is beyond a fraction of a second.
    std::string level = LevelOf(kMicroban, 152);
    FileReport timed = Solve(level, false, 0.2);
    ASSERT_EQ(timed.levels.size(), 1u);
    EXPECT_EQ(timed.levels[0].solve.verdict, levelcheck::Verdict::kUnknown);
    EXPECT_LT(timed.levels[0].solve.seconds, 2.0);
    ExpectMessages(timed.levels[0].warnings,
                   {"not solved within the limits: the time limit ran out"}, "warnings");
    EXPECT_TRUE(timed.levels[0].errors.empty());

    LevelFolder folder;
    levelcheck::CheckOptions tight = SolveOptions(true, 0);
    tight.search.memoryLimit = 2 * 1024 * 1024;
    FileReport cramped =
        levelcheck::CheckFile(folder.Write("tight.qbl", level), nullptr, tight, nullptr);
    ASSERT_EQ(cramped.levels.size(), 1u);
    EXPECT_EQ(cramped.levels[0].solve.verdict, levelcheck::Verdict::kUnknown);
    ExpectMessages(cramped.levels[0].warnings,
                   {"the memory limit ran out after~no solution has fewer than"}, "warnings");
    EXPECT_LT(cramped.levels[0].solve.states, 2u * 1024 * 1024 / 20);

    // The program's --memory is that limit in megabytes: 2 stores as many
    // positions as the 2 MiB above, 4 more, and the run says it ran out.
    const std::string path = folder.Write("program.qbl", level);
    auto statesWith = [&](const char* megabytes) {
        CliResult r = RunCli(
            {"--json", "--solve", "--optimal", "--time-limit", "0", "--memory", megabytes, path});
        EXPECT_NE(r.out.find("the memory limit ran out"), std::string::npos) << r.out;
        Json doc = ParseJson(r.out);
        if (doc["files"].items.empty() || doc["files"].items[0]["levels"].items.empty()) return 0.0;
        return doc["files"].items[0]["levels"].items[0]["solve"]["states"].number;
    };
    EXPECT_EQ(statesWith("2"), double(cramped.levels[0].solve.states));
    EXPECT_GT(statesWith("4"), 1.9 * double(cramped.levels[0].solve.states));
}

// The fewest pushes are never more than a published solution's, and the
// mode without the proof may take more.
TEST(LevelSolveTest, FewestPushesAgainstPublishedSolutions) {
    // Microban's first 16, with the published solutions' push counts; in the
    // 11th and 15th a bound that overestimates finds more pushes.
    std::vector<int> published =
        levelcheck::ReadPublishedPushes(QBX_FIXTURES "/levels/microban/solutions.tsv");
    ASSERT_EQ(published.size(), 155u);
    EXPECT_EQ(published[0], 8);     // "dlUrrrdLullddrUluRuulDrddrruLdlUU"
    EXPECT_EQ(published[152], -1);  // the one level without a solution
    for (int index = 0; index < 16; ++index) {
        SCOPED_TRACE(index);
        int publishedPushes = published[static_cast<size_t>(index)];
        ASSERT_GT(publishedPushes, 0);
        FileReport best = Solve(LevelOf(kMicroban, index), true);
        ASSERT_EQ(best.levels.size(), 1u);
        EXPECT_EQ(best.levels[0].solve.verdict, levelcheck::Verdict::kSolved);
        EXPECT_LE(best.levels[0].solve.pushes, publishedPushes);
    }
}

// Following only the pushes into a closed-off area must change neither a
// verdict nor the fewest pushes, and must spare positions: on Microban's
// first 60, each with the pruning and without (the small levels where such
// an area is a trap or the only way on are in the table of prunings below).
TEST(LevelSolveTest, CorralPruningKeepsVerdictsAndFewestPushes) {
    using levelcheck::Verdict;
    auto solveWith = [](const std::string& text, bool corrals) {
        LevelFolder folder;
        levelcheck::CheckOptions options = SolveOptions(true);
        options.search.corrals = corrals;
        FileReport report =
            levelcheck::CheckFile(folder.Write("corral.qbl", text), nullptr, options, nullptr);
        EXPECT_EQ(report.levels.size(), 1u);
        return report.levels.empty() ? levelcheck::SolveReport{} : report.levels[0].solve;
    };
    uint64_t statesWith = 0;
    uint64_t statesWithout = 0;
    for (int index = 0; index < 60; ++index) {
        SCOPED_TRACE(index);
        std::string level = LevelOf(kMicroban, index);
        levelcheck::SolveReport with = solveWith(level, true);
        levelcheck::SolveReport without = solveWith(level, false);
        ASSERT_EQ(with.verdict, Verdict::kSolved);
        ASSERT_EQ(without.verdict, Verdict::kSolved);
        EXPECT_EQ(with.pushes, without.pushes);
        statesWith += with.states;
        statesWithout += without.states;
    }
    EXPECT_LT(statesWith * 10, statesWithout * 9);  // at least a tenth fewer
}

// Two prunings of the search, each tried with it and without on boards
// where it acts: neither may change a verdict or the fewest pushes, and
// each must spare positions.
// - corrals: following only the pushes into a closed-off area;
// - frozenGoals: a box frozen on a goal is a wall for good, and where that
//   leaves a goal no other box can reach, the search stops there. Each of
//   its boards has such freezes on the way (the left-hand goals' corners
//   and walls).
TEST(LevelSolveTest, PruningsKeepVerdictsAndFewestPushesAndSparePositions) {
    using levelcheck::Verdict;
    struct Case {
        const char* label;
        bool levelcheck::SolveOptions::*pruning;
        std::vector<std::string> rows;
        Verdict verdict;
        int pushes;  // -1: any, as long as both agree
        // with.states * den < without.states * num
        uint64_t num, den;
    };
    const auto corrals = &levelcheck::SolveOptions::corrals;
    const auto frozenGoals = &levelcheck::SolveOptions::frozenGoals;
    const std::vector<Case> cases = {
        // The goal's corner is shut by a box that must go in first, though
        // the other boxes offer many pushes.
        {"corrals: the way in is the fence's push",
         corrals,
         {"########", "#.$    #", "##  $  #", "#   .@ #", "#  $  .#", "########"},
         Verdict::kSolved,
         -1,
         1,
         1},
        // The goal's pocket opens only to a push that shuts the player out
        // of the cell from which the box would turn to the goal; the other
        // boxes offer many pushes, none of which helps.
        {"corrals: the only way in is a trap",
         corrals,
         {"########", "#.  ####", "##$#   #", "#  @ $.#", "#   $ .#", "########"},
         Verdict::kUnsolvable,
         0,
         1,
         1},
        // The goal's pocket is fenced by two boxes that block each other's
        // every push: it can never open, though the boxes elsewhere move.
        {"corrals: a corral that never opens",
         corrals,
         {"#########", "#.$$   .#", "#   #   #", "#####   #", "#  $ $ .#", "#  @   .#",
          "#########"},
         Verdict::kUnsolvable,
         0,
         1,
         1},
        // A third fewer positions at least.
        {"frozen goals: unsolvable",
         frozenGoals,
         {"########", "# ##.# #", "# @$ $ #", "# $    #", "# . #. #", "########"},
         Verdict::kUnsolvable,
         0,
         2,
         3},
        {"frozen goals: 9 pushes",
         frozenGoals,
         {"########", "#     .#", "#.#@ $ #", "#   $  #", "#.$   ##", "########"},
         Verdict::kSolved,
         9,
         2,
         3},
        {"frozen goals: 14 pushes",
         frozenGoals,
         {"########", "##  @###", "#.# $$ #", "#      #", "#.  $.##", "########"},
         Verdict::kSolved,
         14,
         2,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + "\n" + Lines(c.rows));
        const levelcheck::Board board = BoardOf(c.rows);
        levelcheck::SolveOptions options;
        options.optimal = true;
        options.timeLimit = 0;
        options.sideBound = false;  // which proves some of these at the start
        // The table of small deadlocks drops most of what the freezes do,
        // and sooner: each pruning is measured without it.
        options.deadlockTable = false;
        const levelcheck::SolveResult with = levelcheck::Solve(board, options);
        options.*c.pruning = false;
        const levelcheck::SolveResult without = levelcheck::Solve(board, options);
        EXPECT_EQ(with.verdict, c.verdict);
        EXPECT_EQ(without.verdict, c.verdict);
        EXPECT_EQ(with.pushes, without.pushes);
        if (c.pushes >= 0) {
            EXPECT_EQ(with.pushes, c.pushes);
        }
        EXPECT_LT(with.states * c.den, without.states * c.num);
    }
}

// The bound that orders the whole search: the cheapest matching of boxes to
// goals, against every assignment tried on small random boards, with as many
// boxes as goals and with boxes to spare, unreachable goals included.
TEST(LevelSolveTest, StartBoundIsTheCheapestMatching) {
    const int w = 7;
    const int h = 6;
    RandomNumbers random{12345};
    int matched = 0;
    int unmatched = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        std::vector<int> open;
        levelcheck::Board board = WalledBoard(w, h, 15, random, &open);
        size_t goals = 1 + random(5);
        size_t boxes = goals + random(2);
        if (open.size() < goals + boxes + 1) continue;
        ShuffleCells(&open, random);
        std::vector<int> goalCells(open.begin(), open.begin() + long(goals));
        for (int c : goalCells) board.goal[size_t(c)] = 1;
        // Now and then a box starts on the last goal.
        long first = long(goals) - long(random(2));
        board.boxes.assign(open.begin() + first, open.begin() + first + long(boxes));
        board.player = open.back();

        // Pushes from each cell to each goal, each box alone: pulled back from the goal.
        auto isOpen = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < w && y < h && !board.wall[size_t(y * w + x)];
        };
        const int dx[] = {0, 0, -1, 1};
        const int dy[] = {-1, 1, 0, 0};
        std::vector<std::vector<int>> pushes;
        for (int goal : goalCells) {
            std::vector<int> d(size_t(w * h), -1);
            std::vector<int> queue = {goal};
            d[size_t(goal)] = 0;
            for (size_t head = 0; head < queue.size(); ++head) {
                int c = queue[head];
                for (int k = 0; k < 4; ++k) {
                    // A box at c - delta pushed by a player at c - 2 delta lands on c.
                    int bx = c % w - dx[k], by = c / w - dy[k];
                    if (!isOpen(bx, by) || !isOpen(bx - dx[k], by - dy[k])) continue;
                    int b = by * w + bx;
                    if (d[size_t(b)] >= 0) continue;
                    d[size_t(b)] = d[size_t(c)] + 1;
                    queue.push_back(b);
                }
            }
            pushes.push_back(d);
        }
        int64_t best = -1;
        std::vector<bool> used(boxes, false);
        std::function<void(size_t, int64_t)> assign = [&](size_t goal, int64_t sum) {
            if (goal == goals) {
                if (best < 0 || sum < best) best = sum;
                return;
            }
            for (size_t b = 0; b < boxes; ++b) {
                int d = pushes[goal][size_t(board.boxes[b])];
                if (used[b] || d < 0) continue;
                used[b] = true;
                assign(goal + 1, sum + d);
                used[b] = false;
            }
        };
        assign(0, 0);
        EXPECT_EQ(levelcheck::StartBound(board), best);
        ++(best < 0 ? unmatched : matched);
    }
    // Both kinds of board came up, and plenty of each.
    EXPECT_GT(matched, 100);
    EXPECT_GT(unmatched, 20);
}

// On small random boards, against a search that prunes nothing: the same
// verdict, the same fewest pushes with the proof, a solution that plays out
// without it. Any unsound pruning or a player area taken for another shows
// here as a wrong count, a wrong verdict or a move through a box. With
// phases of a few positions the search from the goals takes its turns from
// the second push on, so that many of these solutions are two halves joined
// where a pull position was found among the forward ones by its hash.
TEST(LevelSolveTest, AgreesWithAPlainSearchOnRandomBoards) {
    struct Mode {
        const char* name;
        bool optimal;
        double phaseScale;
    };
    const Mode modes[] = {{"fewest pushes", true, 1.0},
                          {"any solution", false, 1.0},
                          {"any solution, phases of a few positions", false, 0.00001}};
    RandomNumbers random{2024};
    int solvable = 0;
    int unsolvable = 0;
    int exhausted = 0;  // complete searches that met every position
    for (int round = 0; round < 600; ++round) {
        SCOPED_TRACE(round);
        std::vector<int> open;
        levelcheck::Board board = WalledBoard(8, 7, 20, random, &open);
        size_t goals = 1 + random(3);
        size_t boxes = goals + (random(4) == 0 ? 1 : 0);
        if (open.size() < goals + boxes + 1) continue;
        ShuffleCells(&open, random);
        for (size_t i = 0; i < goals; ++i) board.goal[size_t(open[i])] = 1;
        // Now and then a box starts on a goal.
        size_t first = goals - (random(3) == 0 ? 1 : 0);
        board.boxes.assign(open.begin() + long(first), open.begin() + long(first + boxes));
        board.player = open.back();

        size_t positions = 0;
        int fewest = FewestPushesByBruteForce(board, 200000, &positions);
        if (fewest == -2) continue;
        ++(fewest < 0 ? unsolvable : solvable);
        if (fewest < 0 && boxes > goals) {
            // With a box to spare nothing is pruned but by the matching, and
            // without corrals a complete search stores each position once.
            levelcheck::SolveOptions plain;
            plain.optimal = true;
            plain.corrals = false;
            plain.sideBound = false;  // which sees boxes the player never reaches
            plain.timeLimit = 0;
            levelcheck::SolveResult all = levelcheck::Solve(board, plain);
            EXPECT_EQ(all.verdict, levelcheck::Verdict::kUnsolvable);
            EXPECT_LE(all.states, positions + 1);
            exhausted += all.states == positions + 1;
        }
        for (const Mode& mode : modes) {
            SCOPED_TRACE(mode.name);
            levelcheck::SolveOptions options;
            options.optimal = mode.optimal;
            options.phaseScale = mode.phaseScale;
            options.timeLimit = 0;
            levelcheck::SolveResult result = levelcheck::Solve(board, options);
            if (fewest < 0) {
                EXPECT_EQ(result.verdict, levelcheck::Verdict::kUnsolvable);
                continue;
            }
            ASSERT_EQ(result.verdict, levelcheck::Verdict::kSolved) << result.why;
            EXPECT_TRUE(PlaysOut(board, result.solution)) << result.solution;
            if (mode.optimal) {
                EXPECT_EQ(result.pushes, fewest) << result.solution;
            } else {
                EXPECT_GE(result.pushes, fewest) << result.solution;
            }
        }
    }
    // Both verdicts came up, and plenty of each.
    EXPECT_GT(solvable, 80) << unsolvable;
    EXPECT_GT(unsolvable, 40) << solvable;
    EXPECT_GT(exhausted, 5) << unsolvable;
}

// Each position is stored once, under one key. The player's area after a
// push is worked out from the parent's area; a smallest cell other than a
// full walk's files the position under a second key, and it is stored again
// when another way to it gets the key right. That costs memory and time but
// changes no verdict or push count, so only the number of positions stored
// shows it. The one goal lies in a sealed pocket beside a box the player
// never reaches: every board is unsolvable and the matching never cuts a
// position (that box is one push from the goal), with boxes to spare nothing
// else is pruned, and without corrals a complete search stores exactly the
// positions a plain search meets, and the start.
TEST(LevelSolveTest, StoresEachPositionOnce) {
    int compared = 0;
    auto expectStoredOnce = [&](const levelcheck::Board& board) {
        size_t positions = 0;
        if (FewestPushesByBruteForce(board, 20000, &positions) != -1) return;
        for (bool optimal : {true, false}) {
            SCOPED_TRACE(optimal ? "fewest pushes" : "any solution");
            levelcheck::SolveOptions options;
            options.optimal = optimal;
            options.corrals = false;
            options.sideBound = false;  // which sees the box the player never reaches
            options.timeLimit = 0;
            levelcheck::SolveResult all = levelcheck::Solve(board, options);
            EXPECT_EQ(all.verdict, levelcheck::Verdict::kUnsolvable) << all.why;
            EXPECT_EQ(all.states, positions + 1);
        }
        ++compared;
    };
    const std::vector<std::vector<std::string>> boards = {
        // Pushed up, the lower middle box lands on the area's smallest cell
        // once the right-hand box, pushed up first, has opened that cell; in
        // the other order the same position comes from a plain push.
        {"######", "#$ $ #", "### $#", "# #$ #", "# @  #", "######", "#.$ ##", "######"},
        // Pushed left, the lower left box frees the cell that kept the top
        // left room apart; the same position comes back when the top box
        // is pushed left and back from that room.
        {"#######", "#   $@#", "## #  #", "# $  $#", "#######", "#.$ ###", "#######"},
        // A few cells where both come up.
        {"######", "#  # #", "#$  ##", "#@$  #", "######", "#.$ ##", "######"},
    };
    for (const auto& rows : boards) {
        SCOPED_TRACE(Lines(rows));
        expectStoredOnce(BoardOf(rows));
    }
    EXPECT_EQ(compared, int(boards.size()));

    // Small rooms crowded with boxes, where both cases come up often.
    RandomNumbers random{1717};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const int w = 6 + int(random(3));
        const int h = 6 + int(random(2));  // the room's rows, its walls included
        std::vector<int> open;
        levelcheck::Board board = WalledBoard(w, h + 2, 15 + random(15), random, &open);
        // Below the room: the pocket "#.$ #".
        for (int c = (h - 1) * w; c < (h + 1) * w; ++c) board.wall[size_t(c)] = 1;
        for (int x = 1; x <= 3; ++x) board.wall[size_t(h * w + x)] = 0;
        board.goal[size_t(h * w + 1)] = 1;
        open.erase(
            std::remove_if(open.begin(), open.end(), [&](int c) { return c >= (h - 1) * w; }),
            open.end());
        size_t boxes = 3 + random(4);
        if (open.size() < boxes + 2) continue;
        ShuffleCells(&open, random);
        board.boxes.assign(open.begin(), open.begin() + long(boxes));
        board.boxes.push_back(h * w + 2);
        board.player = open.back();
        expectStoredOnce(board);
    }
    EXPECT_GT(compared, 250);
}

// Without the proof the search moves through its phases and takes its first
// one up again at the end. With phases of a few dozen positions, Microban
// levels that need a few thousand go through all of them and are still
// solved (the game's replay agreeing): a phase cut off in the middle of a
// position's pushes loses none of them.
// The same holds, the solutions joined or not, with the search from the
// goals taking turns in the later phases.
TEST(LevelSolveTest, PhasesHandOverWithoutLosingPositions) {
    for (int index : {68, 73, 76, 79, 82, 83, 84, 86, 87, 88, 95, 99, 101, 105}) {
        for (bool backward : {false, true}) {
            SCOPED_TRACE(std::to_string(index) + (backward ? " from both ends" : ""));
            LevelFolder folder;
            levelcheck::CheckOptions options = SolveOptions(false);
            options.search.phaseScale = 0.0002;  // 60, 60, 400 positions, then the rest
            options.search.backward = backward;
            // Without the phase that packs goal rooms, which solves 77 on its own.
            options.search.goalRooms = false;
            // The levels need so many positions without learnt deadlocks;
            // with them 105 is solved before the last phase; with corrals
            // merged, 76 and 79; with the table of small deadlocks, 99.
            options.search.learntDeadlocks = false;
            options.search.corralUnions = false;
            options.search.deadlockTable = false;
            FileReport report = levelcheck::CheckFile(
                folder.Write("phases.qbl", LevelOf(kMicroban, index)), nullptr, options, nullptr);
            ASSERT_EQ(report.levels.size(), 1u);
            EXPECT_EQ(report.levels[0].solve.verdict, levelcheck::Verdict::kSolved);
            EXPECT_TRUE(report.levels[0].errors.empty());
            // Alone, the forward search gets to the last phase; the two may
            // meet sooner.
            if (!backward) {
                EXPECT_GT(report.levels[0].solve.states, 520u);
            }
        }
    }
}

// Searched from both ends, under a position budget (640 KiB of tables, the
// first phase 1500 positions) that the forward search alone runs out of on
// these Microban levels: the search from the goals meets it, and the joined
// solution passes the game's replay. The same options give the same answer
// every time.
TEST(LevelSolveTest, BothEndsSolveWhatForwardAloneCannotWithinABudget) {
    auto solve = [](const std::string& text, bool backward) {
        LevelFolder folder;
        levelcheck::CheckOptions options = SolveOptions(false, 0);
        options.search.phaseScale = 0.005;
        options.search.memoryLimit = 640 * 1024;
        options.search.backward = backward;
        options.search.novelty = false;        // within this budget it solves some of them alone
        options.search.deadlockTable = false;  // so does the table of small deadlocks
        options.search.relevanceCost = false;  // and the dives' cost of far pushes (111)
        options.search.sideBound = false;      // and the side bound in a 32-bit build's memory
        std::string path = folder.Write("both.qbl", text);
        FileReport report = levelcheck::CheckFile(path, nullptr, options, nullptr);
        std::string why;
        bool replayed = !report.levels.empty() &&
                        levelcheck::ReplaySolution(path, 0, report.levels[0].solve.solution, &why);
        return std::make_pair(report, replayed);
    };
    for (int index : {92, 97, 98, 108, 110, 111, 137, 145}) {
        SCOPED_TRACE(index);
        std::string level = LevelOf(kMicroban, index);
        auto [alone, aloneReplayed] = solve(level, false);
        ASSERT_EQ(alone.levels.size(), 1u);
        EXPECT_EQ(alone.levels[0].solve.verdict, levelcheck::Verdict::kUnknown);
        ExpectMessages(alone.levels[0].warnings, {"the memory limit ran out"}, "warnings");

        auto [both, replayed] = solve(level, true);
        ASSERT_EQ(both.levels.size(), 1u);
        const levelcheck::SolveReport& s = both.levels[0].solve;
        EXPECT_EQ(s.verdict, levelcheck::Verdict::kSolved);
        EXPECT_TRUE(both.levels[0].errors.empty());
        EXPECT_TRUE(replayed) << s.solution;
        EXPECT_EQ(s.pushes, std::count_if(s.solution.begin(), s.solution.end(), [](char m) {
                      return std::isupper(static_cast<unsigned char>(m));
                  }));

        auto [again, againReplayed] = solve(level, true);
        ASSERT_EQ(again.levels.size(), 1u);
        EXPECT_EQ(again.levels[0].solve.solution, s.solution);
        EXPECT_EQ(again.levels[0].solve.states, s.states);
    }
}

// A limit that runs out after several phases: the warning counts the
// positions of all of them, as the report's states do (it once gave the
// last phase's alone), forward alone and from both ends.
TEST(LevelSolveTest, LimitWarningCountsEveryPhase) {
    int ranOut = 0;
    for (int index : {92, 97, 137}) {
        for (size_t kib : {size_t(160), size_t(640)}) {
            SCOPED_TRACE(std::to_string(index) + ", " + std::to_string(kib) + " KiB");
            LevelFolder folder;
            levelcheck::CheckOptions options = SolveOptions(false, 0);
            options.search.phaseScale = 0.005;
            options.search.memoryLimit = kib * 1024;
            options.search.backward = kib < 640;
            FileReport report = levelcheck::CheckFile(
                folder.Write("limit.qbl", LevelOf(kMicroban, index)), nullptr, options, nullptr);
            ASSERT_EQ(report.levels.size(), 1u);
            const levelcheck::LevelReport& level = report.levels[0];
            // A stronger search may solve one of them within these limits.
            if (level.solve.verdict == levelcheck::Verdict::kSolved) continue;
            ++ranOut;
            ExpectMessages(level.warnings,
                           {"the memory limit ran out after " + std::to_string(level.solve.states) +
                            " positions"},
                           "warnings");
        }
    }
    EXPECT_GE(ranOut, 3);
}

// Within the same limits (a memory bound that binds, no clock) the search
// without the proof solves every level the proof solves: its first phase is
// the same A* search, stopped at the first solution it makes, and the last
// phase takes that search up again with the memory the proof would have had.
// With phases of a few positions every level goes through all of them.
TEST(LevelSolveTest, PlainNeverWeakerThanTheProofWithinTheSameLimits) {
    auto verdicts = [](bool optimal, size_t memory, double phaseScale) {
        levelcheck::CheckOptions options = SolveOptions(optimal, 0);
        options.search.memoryLimit = memory;
        options.search.phaseScale = phaseScale;
        std::vector<levelcheck::Verdict> out;
        levelcheck::ReportSink sink;
        sink.file = [](const FileReport&) {};
        sink.level = [&](const LevelReport& level) { out.push_back(level.solve.verdict); };
        levelcheck::CheckFile(kMicroban, nullptr, options, &sink);
        return out;
    };
    // The smallest bound shows a plain search weaker than the proof where
    // the search from the goals kept its share to the end, or where a phase
    // that ran out of the memory it was given ended the whole search.
    const size_t memories[] = {size_t(128) * 1024, size_t(192) * 1024, size_t(512) * 1024};
    std::vector<std::vector<levelcheck::Verdict>> provedWith;
    for (size_t memory : memories) {
        std::vector<levelcheck::Verdict> proved = verdicts(true, memory, 1.0);
        ASSERT_EQ(proved.size(), 155u);
        for (double phaseScale : {1.0, 0.001}) {
            SCOPED_TRACE(std::to_string(memory) + " bytes, phases scaled " +
                         std::to_string(phaseScale));
            std::vector<levelcheck::Verdict> plain = verdicts(false, memory, phaseScale);
            ASSERT_EQ(plain.size(), proved.size());
            for (size_t i = 0; i < proved.size(); ++i) {
                if (proved[i] != levelcheck::Verdict::kSolved) continue;
                EXPECT_EQ(plain[i], levelcheck::Verdict::kSolved) << "level " << i + 1;
            }
        }
        provedWith.push_back(proved);
    }
    int provedOnlyWithin = 0;  // levels proved with the most memory, not with the least
    for (size_t i = 0; i < 155; ++i)
        provedOnlyWithin += provedWith.back()[i] == levelcheck::Verdict::kSolved &&
                            provedWith.front()[i] != levelcheck::Verdict::kSolved;
    // The bounds bind: some levels need the largest.
    EXPECT_GT(provedOnlyWithin, 3);
}

// A room of goals that must be filled far end first: a one-wide dead-end
// corridor of goals with four more at its mouth. Led by its bound alone,
// the search fills the goals nearest the way in first, which shuts the
// corridor, and runs out of room; the phase that packs the room in the
// order worked out from the full room solves it within the same limits,
// the same way every time, and the game's replay agrees. The board is a
// position met on the way through Microban 153: every goal empty, the boxes
// lined up in the column beside the room. The search from the end is off,
// so that the phase alone is seen.
TEST(LevelSolveTest, GoalRoomsArePackedInTheirOrder) {
    const std::string level =
        "; Microban 153, part way\n"
        "#############\n"
        "#.#  #  #   #\n"
        "#.#$@   # $ #\n"
        "#.#  #  #   #\n"
        "#.#$ #  # $##\n"
        "#.#  #$ #  #\n"
        "#.#$ #  # $#\n"
        "#..$ #$    #\n"
        "#..$ #  #  #\n"
        "############\n";
    auto solve = [&](bool rooms) {
        LevelFolder folder;
        levelcheck::CheckOptions options = SolveOptions(false, 0);
        options.search.phaseScale = 0.01;
        options.search.memoryLimit = 4 * 1024 * 1024;
        options.search.backward = false;
        options.search.goalRooms = rooms;
        options.search.novelty = false;  // within this budget it solves the level alone
        std::string path = folder.Write("room.qbl", level);
        FileReport report = levelcheck::CheckFile(path, nullptr, options, nullptr);
        std::string why;
        bool replayed = report.levels.size() == 1 &&
                        levelcheck::ReplaySolution(path, 0, report.levels[0].solve.solution, &why);
        return std::make_pair(report, replayed);
    };
    auto [plain, plainReplayed] = solve(false);
    ASSERT_EQ(plain.levels.size(), 1u);
    EXPECT_EQ(plain.levels[0].solve.verdict, levelcheck::Verdict::kUnknown);
    ExpectMessages(plain.levels[0].warnings, {"the memory limit ran out"}, "warnings");

    auto [packed, replayed] = solve(true);
    ASSERT_EQ(packed.levels.size(), 1u);
    const levelcheck::SolveReport& s = packed.levels[0].solve;
    ASSERT_EQ(s.verdict, levelcheck::Verdict::kSolved);
    EXPECT_TRUE(packed.levels[0].errors.empty());
    EXPECT_TRUE(replayed) << s.solution;
    EXPECT_LT(s.states, plain.levels[0].solve.states);

    auto [again, againReplayed] = solve(true);
    ASSERT_EQ(again.levels.size(), 1u);
    EXPECT_EQ(again.levels[0].solve.solution, s.solution);
    EXPECT_EQ(again.levels[0].solve.states, s.states);
}

// A joined solution is cut at the first push that covers every goal: the
// game ends the level there and would refuse the rest.
TEST(LevelSolveTest, PushesStopWhereTheGameEndsTheLevel) {
    // Cells of the one-row level "#@$ . $.#": the boxes at 2 and 6, the
    // goals at 4 and 7. Directions: 2 left, 3 right.
    levelcheck::Board board;
    const std::string row = "#@$ . $.#";
    board.width = static_cast<int>(row.size());
    board.height = 1;
    for (size_t c = 0; c < row.size(); ++c) {
        board.wall.push_back(row[c] == '#');
        board.goal.push_back(row[c] == '.');
        if (row[c] == '$') board.boxes.push_back(static_cast<int>(c));
        if (row[c] == '@') board.player = static_cast<int>(c);
    }
    using P = levelcheck::BoardPush;
    const std::vector<std::pair<std::vector<P>, size_t>> cases = {
        {{}, 0},
        // Both goals covered at the third push: the fourth is never made.
        {{{6, 3}, {2, 3}, {3, 3}, {4, 3}}, 3},
        // A goal covered, then uncovered; both covered only by the last
        // (only the boxes are counted, not where the player could be).
        {{{2, 3}, {3, 3}, {4, 3}, {6, 3}, {5, 2}}, 5},
        // Only one goal covered at any time.
        {{{2, 3}, {3, 3}, {4, 3}}, 3},
        // A push out of a wall ends the count.
        {{{6, 3}, {0, 3}, {2, 3}, {3, 3}}, 1},
    };
    for (const auto& [pushes, played] : cases) {
        SCOPED_TRACE(played);
        EXPECT_EQ(levelcheck::PushesPlayed(board, pushes), played);
    }
}

// The search from the goals only helps: a complete forward search still
// proves a level unsolvable, whether the search from the goals runs to its
// end alongside (adding its positions to the count) or fills its share of
// the memory first. Here the player can never reach the sealed room's box,
// and the open room has far more positions than the first phase.
TEST(LevelSolveTest, BothEndsStillProveUnsolvable) {
    const std::string level = Lines({"############", "#@     #   #", "#  $   # $ #", "#    $ #  .#",
                                     "#   $  #####", "#  . ..#####", "############"});
    for (size_t memory : {size_t(300) << 20, size_t(300) << 10}) {
        uint64_t states[2] = {0, 0};
        for (bool backward : {false, true}) {
            SCOPED_TRACE(std::to_string(memory) + (backward ? " from both ends" : ""));
            LevelFolder folder;
            levelcheck::CheckOptions options = SolveOptions(false);
            options.search.phaseScale = 0.0002;
            options.search.corrals = false;    // which would see the sealed room at once
            options.search.sideBound = false;  // and so would this
            options.search.backward = backward;
            options.search.memoryLimit = memory;
            FileReport report = levelcheck::CheckFile(
                folder.Write("sealed.qbl", "; sealed\n" + level), nullptr, options, nullptr);
            ASSERT_EQ(report.levels.size(), 1u);
            EXPECT_EQ(report.levels[0].solve.verdict, levelcheck::Verdict::kUnsolvable);
            ExpectMessages(report.levels[0].errors,
                           {"a goal the player can never reach", "a box the player can never reach",
                            "can never be solved: a complete search"},
                           "errors");
            states[backward] = report.levels[0].solve.states;
        }
        EXPECT_GT(states[0], 1000u);
        EXPECT_GT(states[1], states[0]);
    }
}

// ---- files as a careless user hands them over

namespace {

bool IsUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size() || (n == 2 && c < 0xC2)) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

// The game opens a card file through a link only when the link stays on
// the card; the checker says "not listed" for one that leaves it.
TEST(LevelCheckTest, LinksThatLeaveTheCardAreNotListed) {
    LevelFolder outside;
    std::string target = outside.Write("real.qbl", Lines({"#####", "#@$.#", "#####"}));
    LevelFolder card;  // its files lie in its "system" folder
    std::string inside = card.Write("inner.qbl", Lines({"#####", "#@$.#", "#####"}));
    fs::create_symlink(target, card.Path("away.qbl"));
    fs::create_symlink(inside, card.Path("near.qbl"));

    FileReport away = levelcheck::CheckFile(card.File("away.qbl"), nullptr);
    EXPECT_FALSE(away.listed);
    ExpectMessages(away.errors, {"a link that leads off the card~the game does not open it"},
                   "errors");
    EXPECT_TRUE(away.levels.empty());
    EXPECT_NE(levelcheck::FormatText({away}, false).find("away.qbl: 0 levels, not listed"),
              std::string::npos);

    FileReport near = levelcheck::CheckFile(card.File("near.qbl"), nullptr);
    EXPECT_TRUE(near.listed);
    EXPECT_TRUE(near.errors.empty());
    EXPECT_EQ(near.levels.size(), 1u);
}

// Any bytes in a name: the JSON stays valid UTF-8 that parses, the text
// shows control characters escaped, and well-formed UTF-8 passes through.
TEST(LevelCheckCliTest, NamesOfAnyBytes) {
    LevelFolder folder;
    const std::vector<std::string> names = {
        std::string("bad\xFF\xC3.qbl"), std::string("esc\x1B[2J.qbl"),
        std::string("caf\xC3\xA9.qbl"), std::string("cr\r\x7F.qbl")};
    for (const std::string& name : names) {
        SCOPED_TRACE(testing::PrintToString(name));
        std::string path = folder.Write(name, Lines({"#####", "#@$.#", "#####"}));
        CliResult json = RunCli({"--json", path});
        EXPECT_EQ(json.status, 0);
        EXPECT_TRUE(IsUtf8(json.out));
        Json doc = ParseJson(json.out);
        ASSERT_EQ(doc["files"].items.size(), 1u);
        EXPECT_EQ(doc["files"].items[0]["levels"].items.size(), 1u);

        CliResult text = RunCli({path});
        for (char c : text.out) {
            unsigned char u = static_cast<unsigned char>(c);
            EXPECT_TRUE(u >= 0x20 ? u != 0x7F : c == '\n') << static_cast<int>(u);
        }
    }
    CliResult esc = RunCli({folder.File(names[1])});
    EXPECT_NE(esc.out.find("esc\\x1B[2J.qbl: 1 level, listed"), std::string::npos) << esc.out;
    CliResult accent = RunCli({"--json", folder.File(names[2])});
    EXPECT_NE(accent.out.find("caf\xC3\xA9.qbl"), std::string::npos);
    CliResult bad = RunCli({"--json", folder.File(names[0])});
    EXPECT_NE(bad.out.find("bad\\uFFFD\\uFFFD.qbl"), std::string::npos) << bad.out;
}

// With --solve the report shows each verdict, the JSON carries it, and
// --solutions writes a line per level.
TEST(LevelCheckCliTest, SolveReportsAndSolutionsFile) {
    LevelFolder folder;
    std::string path =
        folder.Write("mixed.qbl", "; 1\n" + Lines({"#####", "#@$.#", "#####"}) + "; 2\n" +
                                      Lines({"######", "#@ .$#", "######"}) + "; 3\n" +
                                      Lines({"#######", "#@$ . #", "#######"}));
    std::string solutions = folder.File("solutions.tsv");
    CliResult r = RunCli({"--solve", "--optimal", "--solutions", solutions, path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("    solvable: 1 move, 1 push (fewest pushes), "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("    error: the level can never be solved"), std::string::npos);
    EXPECT_NE(r.out.find("positions: RR\n"), std::string::npos);
    std::ifstream written(solutions, std::ios::binary);
    std::string lines((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(lines, path + "\t1\tR\n" + path + "\t2\t\n" + path + "\t3\tRR\n");

    Json doc = ParseJson(RunCli({"--json", "--solve", path}).out);
    const Json& levels = doc["files"].items.at(0)["levels"];
    ASSERT_EQ(levels.items.size(), 3u);
    const char* verdicts[] = {"solvable", "unsolvable", "solvable"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Json& solve = levels.items[i]["solve"];
        EXPECT_EQ(solve["verdict"].text, verdicts[i]);
        for (const char* key : {"solution", "moves", "pushes", "optimal", "seconds", "states"})
            EXPECT_TRUE(solve.Has(key)) << key;
    }
    EXPECT_EQ(levels.items[2]["solve"]["solution"].text, "RR");
    EXPECT_EQ(levels.items[2]["solve"]["pushes"].number, 2);
    EXPECT_EQ(levels.items[2]["solve"]["optimal"].boolean, false);
    // Without --solve nothing is said about solving.
    Json plain = ParseJson(RunCli({"--json", path}).out);
    EXPECT_FALSE(plain["files"].items.at(0)["levels"].items.at(0).Has("solve"));
}
