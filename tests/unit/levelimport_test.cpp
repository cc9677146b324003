// The import of the common level-file form: each form gives the boards it
// means, and the text written for them is read by the game's own line
// reader as exactly those boards; what the game cannot play is left out
// with its place and reason; the command line splits at 256, never writes
// over a file, and keeps only solutions the game's rules replay.
#include "frontend/level_import/level_import.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/level_import/row_text.h"
#include "game/LevelText.h"
#include "temp_card.h"
#include "tools/levelcheck/levelcheck.h"
#include "tools/levelimport/cli.h"

namespace {

namespace fs = std::filesystem;
using levelimport::SourceLevel;
using Board = std::vector<std::string>;

std::vector<SourceLevel> Read(const std::string& text, const std::string& name = "src.txt") {
    levelimport::SourceReader reader(text.data(), text.size(), name);
    std::vector<SourceLevel> levels;
    SourceLevel level;
    while (reader.Next(&level)) levels.push_back(level);
    return levels;
}

// The boards as the game's line reader and row test cut the text.
std::vector<Board> GameBoards(const std::string& text) {
    LevelText reader = {};
    reader.UseData(text.data(), static_cast<uint32_t>(text.size()));
    std::vector<Board> boards;
    bool in = false;
    LevelLine line;
    while (reader.NextLine(&line)) {
        if (!IsLevelRowText(line.start, line.length)) {
            in = false;
            continue;
        }
        if (!in) boards.emplace_back();
        in = true;
        boards.back().emplace_back(line.start, line.length);
    }
    reader.Release();
    return boards;
}

// What the import writes for the playable levels, as one file.
std::string Written(const std::vector<SourceLevel>& levels) {
    std::string out = levelimport::HeaderText("src.txt", {"a credit line", "#####"});
    for (const SourceLevel& l : levels)
        if (l.skip.empty()) out += levelimport::LevelFileText(l);
    return out;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

struct FormCase {
    const char* name;
    std::string source;
    std::vector<Board> boards;
    std::vector<std::string> titles;
};

const Board kSmall = {"#####", "#@$.#", "#####"};
const Board kOther = {"######", "#.$ @#", "######"};

TEST(LevelImportForms, EachFormGivesItsBoardsAndTheGameReadsThemSo) {
    const std::vector<FormCase> cases = {
        {"blank lines only between levels",
         "#####\n#@$.#\n#####\n\n######\n#.$ @#\n######\n",
         {kSmall, kOther},
         {"", ""}},
        {"titles before, apart from the boards",
         "; My set\n; by someone\n\n; One\n\n#####\n#@$.#\n#####\n\n; Two\n\n"
         "######\n#.$ @#\n######\n",
         {kSmall, kOther},
         {"One", "Two"}},
        {"titles after the boards",
         "#####\n#@$.#\n#####\nOne\n\n######\n#.$ @#\n######\nTwo\n",
         {kSmall, kOther},
         {"One", "Two"}},
        {"the game's own form: title lines between boards",
         "; 1 First\n#####\n#@$.#\n#####\n; 2 Second\n######\n#.$ @#\n######\n",
         {kSmall, kOther},
         {"1 First", "2 Second"}},
        {"dash and underscore floors",
         "######\n#@-$.#\n#_--_#\n######\n",
         {{"######", "#@ $.#", "#    #", "######"}},
         {""}},
        {"run-length rows",
         "6#\n#@-$.#\n#4-#\n6#\n",
         {{"######", "#@ $.#", "#    #", "######"}},
         {""}},
        {"rows joined by bars", "Bars\n5#|#@$.#|5#|\n", {kSmall}, {"Bars"}},
        {"fields after the board, a comment block holding a row",
         "; 01\n#####\n#@$.#\n#####\nAuthor: Someone\nTitle: Named\nComment:\n#####\n"
         "#.@$#\nComment-End:\n\n; 02\n######\n#.$ @#\n######\nTitle: Also named\n",
         {kSmall, kOther},
         {"Named", "Also named"}},
        {"fields before the board",
         "Title: First\n#####\n#@$.#\n#####\n\nTitle: Second\n"
         "######\n#.$ @#\n######\n",
         {kSmall, kOther},
         {"First", "Second"}},
        {"CR LF line ends and a byte-order mark",
         "\xEF\xBB\xBF; A\r\n\r\n#####\r\n#@$.#\r\n#####\r\n\r\n; B\r\n######\r\n#.$ @#\r\n"
         "######\r\n",
         {kSmall, kOther},
         {"A", "B"}},
        {"CR line ends",
         "; A\r\r#####\r#@$.#\r#####\r\r; B\r######\r#.$ @#\r######",
         {kSmall, kOther},
         {"A", "B"}},
        {"one level, no title, no line break at the end", "#####\n#@$.#\n#####", {kSmall}, {""}},
        {"a solution under a heading and a bare one",
         "; A\n#####\n#@$.#\n#####\nSolution\nR\n\n; B\n######\n#.$ @#\n######\nL\n",
         {kSmall, kOther},
         {"A", "B"}},
        {"a row of four goals and outside floors",
         "; A\n--####\n--#..#\n###$$#\n#@   #\n######\n",
         {{"  ####", "  #..#", "###$$#", "#@   #", "######"}},
         {"A"}},
    };
    for (const FormCase& c : cases) {
        std::vector<SourceLevel> levels = Read(c.source);
        ASSERT_EQ(levels.size(), c.boards.size()) << c.name;
        for (size_t i = 0; i < levels.size(); ++i) {
            EXPECT_EQ(levels[i].rows, c.boards[i]) << c.name << ", level " << i + 1;
            EXPECT_EQ(levels[i].title, c.titles[i]) << c.name << ", level " << i + 1;
            EXPECT_EQ(levels[i].skip, "") << c.name << ", level " << i + 1;
        }
        EXPECT_EQ(GameBoards(Written(levels)), c.boards) << c.name;
    }
}

TEST(LevelImportForms, SolutionsAndLinesAreFound) {
    std::vector<SourceLevel> levels =
        Read("; A\n\n#####\n#@$.#\n#####\nSolution: 1R\n\n; B\n######\n#.$ @#\n######\nl\n2L\n");
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].line, 3u);
    EXPECT_EQ(levels[0].lastLine, 5u);
    EXPECT_EQ(levels[0].solutions, std::vector<std::string>{"R"});
    EXPECT_EQ(levels[0].solutionLine, 6u);
    EXPECT_EQ(levels[1].solutions, std::vector<std::string>{"lLL"});
    EXPECT_EQ(levels[1].number, 2);
    // Without a title a level's line names its number and source.
    EXPECT_EQ(levelimport::LevelFileText(Read("#####\n#@$.#\n#####\n", "dir/x.sok")[0]),
              "; level 1 of x.sok\n#####\n#@$.#\n#####\n");
}

struct SkipCase {
    const char* name;
    std::string board;
    std::string reason;  // a part of the reason
};

// A good level on each side: only the bad one goes, with its line, title
// and reason. The left-out level as read, for more checks.
SourceLevel ExpectLeftOut(const SkipCase& c) {
    std::string text = "; good\n#####\n#@$.#\n#####\n\n; bad\n" + c.board + "\n; good\n" +
                       "######\n#.$ @#\n######\n";
    std::vector<SourceLevel> levels = Read(text);
    EXPECT_EQ(levels.size(), 3u) << c.name;
    if (levels.size() != 3u) return SourceLevel();
    EXPECT_EQ(levels[0].skip, "") << c.name;
    EXPECT_EQ(levels[2].skip, "") << c.name;
    EXPECT_NE(levels[1].skip.find(c.reason), std::string::npos) << c.name << ": " << levels[1].skip;
    EXPECT_EQ(levels[1].line, 7u) << c.name;
    EXPECT_EQ(levels[1].title, "bad") << c.name;
    EXPECT_EQ(GameBoards(Written(levels)), (std::vector<Board>{kSmall, kOther})) << c.name;
    return levels[1];
}

TEST(LevelImportSkips, LevelsTheGameCannotPlayAreLeftOutWithLineAndReason) {
    const std::vector<SkipCase> cases = {
        {"no player", "#####\n#.$ #\n#####\n", "no player"},
        {"too wide", "300#\n#@$.#\n300#\n", "300 x 3: the game plays levels of at most 255 x 255"},
        {"too tall",
         std::string("#@$.#\n") +
             [] {
                 std::string s;
                 for (int i = 0; i < 260; ++i) s += "#   #\n";
                 return s;
             }(),
         "5 x 261"},
        {"fewer boxes than goals", "######\n#@$..#\n######\n", "fewer boxes (1) than goals (2)"},
        {"a tab in a row", "#####\n#@$.#\n#\t  #\n#####\n",
         "line 9 column 2: a tab is not a level character"},
        {"a letter in a row", "#####\n#@$x.#\n#####\n",
         "line 8 column 4: \"x\" is not a level character"},
        {"no boxes and no goals", "####\n#@ #\n####\n", "no boxes and no goals"},
        {"an empty row the player walks along", "#####\n#@$.#\n-----\n#####\n",
         "line 9: an empty row the player can walk along"},
    };
    for (const SkipCase& c : cases) ExpectLeftOut(c);
}

// An empty row the player never reaches (between two parts of a board)
// keeps its meaning with a wall in a cell nobody can reach; the game then
// reads the board whole, as one level that plays as the source's.
TEST(LevelImportSkips, AnEmptyRowOutOfReachIsWrittenWithAWallNoOneReaches) {
    std::vector<SourceLevel> levels = Read("#####\n#@$.#\n#####\n-----\n#####\n#   #\n#####\n");
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].skip, "");
    EXPECT_EQ(levels[0].rows, (Board{"#####", "#@$.#", "#####", "#", "#####", "#   #", "#####"}));
    ASSERT_EQ(levels[0].notes.size(), 1u);
    EXPECT_NE(levels[0].notes[0].find("line 4: the empty row is written with a wall in column 1"),
              std::string::npos);
    // A floor-only row has no wall to stop a walk along it: the player who
    // reaches one cell of it reaches all.
    levels = Read("#####\n#@$.#\n# ###\n-----\n#####\n");
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_NE(levels[0].skip.find("line 4: an empty row the player can walk along"),
              std::string::npos)
        << levels[0].skip;

    // The written board loads in the game with no error.
    TempCard card;
    levels = Read("; two rooms\n#####\n#@$.#\n#####\n-----\n#####\n#   #\n#####\n");
    card.WriteText("rooms.qbl", Written(levels));
    levelcheck::FileReport report = levelcheck::CheckFile(card.Path("rooms.qbl").string(), nullptr);
    ASSERT_EQ(report.levels.size(), 1u);
    EXPECT_TRUE(report.levels[0].loads);
    EXPECT_EQ(report.levels[0].height, 7);
    EXPECT_TRUE(report.levels[0].errors.empty()) << report.levels[0].errors.front();
}

TEST(LevelImportNames, NamesFitTwelveCharactersWithTheirNumber) {
    EXPECT_EQ(levelimport::OutputName("set", 0, 1), "set.qbl");
    EXPECT_EQ(levelimport::OutputName("set", 1, 3), "set2.qbl");
    EXPECT_EQ(levelimport::NameProblem("abcdefgh", 1), "");
    EXPECT_NE(levelimport::NameProblem("abcdefgh", 2), "");
    EXPECT_EQ(levelimport::NameProblem("abcdefg", 9), "");
    EXPECT_NE(levelimport::NameProblem("abcdefg", 10), "");
    EXPECT_NE(levelimport::NameProblem("a/b", 1), "");
    EXPECT_EQ(levelimport::DefaultName("/x/Micro ban.sok", 1), "Microban");
    EXPECT_EQ(levelimport::DefaultName("/x/collection.txt", 12), "collec");
    EXPECT_EQ(levelimport::DefaultName("/x/.txt", 1), "levels");
}

// ---- the command line

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

CliRun Import(std::vector<std::string> args) {
    args.insert(args.begin(), {"quibrox-levels", "--import"});
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    CliRun run;
    run.status = levelimport::RunImportCli(
        static_cast<int>(argv.size()), argv.data(), [&](const std::string& t) { run.out += t; },
        &run.err);
    return run;
}

std::string Levels(int n, int first = 1) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "; " + std::to_string(first + i) + "\n\n#####\n#@$.#\n#" +
                std::string(static_cast<size_t>(i % 7), '#') + "\n#####\n\n";
    return text;
}

class ImportFolder : public ::testing::Test {
protected:
    TempCard card;
    std::string Dir() const { return card.System().string(); }
    std::string P(const std::string& name) const { return card.Path(name).string(); }
};

TEST_F(ImportFolder, SplitsAt256InOrderAndTheGameCountsEachFile) {
    WriteFile(P("big.txt"), Levels(600));
    CliRun run = Import({"--out", Dir(), "--name", "big", P("big.txt")});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const size_t counts[] = {256, 256, 88};
    for (int i = 0; i < 3; ++i) {
        std::string name = "big" + std::to_string(i + 1) + ".qbl";
        levelcheck::FileReport report = levelcheck::CheckFile(P(name), nullptr);
        EXPECT_EQ(report.levels.size(), counts[i]) << name;
        EXPECT_FALSE(levelcheck::HasErrors(report)) << name;
        // In order: the first level of each file is the next of the source.
        std::string text = ReadFile(card.Path(name));
        EXPECT_NE(text.find("; " + std::to_string(i * 256 + 1) + "\n#####"), std::string::npos);
    }
    EXPECT_FALSE(card.Exists("big.qbl"));
    EXPECT_FALSE(card.Exists("big4.qbl"));
    // The report is the checker's own for the written files.
    std::string check;
    std::string err;
    std::vector<std::string> files = {P("big1.qbl"), P("big2.qbl"), P("big3.qbl")};
    const char* argv[] = {"quibrox-levels", "--", files[0].c_str(), files[1].c_str(),
                          files[2].c_str()};
    levelcheck::RunCli(5, argv, &check, &err);
    EXPECT_NE(run.out.find("\n" + check), std::string::npos) << run.out;

    // 256 exactly is one file; a name that cannot fit its number is refused.
    WriteFile(P("just.txt"), Levels(256));
    EXPECT_EQ(Import({"--out", Dir(), P("just.txt")}).status, 0);
    EXPECT_TRUE(card.Exists("just.qbl"));
    CliRun refused = Import({"--out", Dir(), "--name", "abcdefgh", P("big.txt")});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("abcdefgh3.qbl is longer than 12 characters"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(card.Exists("abcdefgh1.qbl"));
}

// Collections that come as one file per level, under any extension: one
// output file, the levels in the order of the files, each named by its
// source when it has no title.
TEST_F(ImportFolder, OneLevelPerFileUnderAnyExtensionInTheOrderGiven) {
    WriteFile(P("b-02.xsb"), "######\r\n#.$ @#\r\n######\r\n");
    WriteFile(P("a-01.txt"), "Title: First\n#####\n#@$.#\n#####\n");
    WriteFile(P("c03"), "7#|#@$-$.#|#.----#|7#");
    CliRun run = Import({"--out", Dir(), P("b-02.xsb"), P("a-01.txt"), P("c03")});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(ReadFile(card.Path("b-02.qbl")),
              "; from b-02.xsb\n; level 1 of b-02.xsb\n######\n#.$ @#\n######\n"
              "; from a-01.txt\n; First\n#####\n#@$.#\n#####\n"
              "; from c03\n; level 1 of c03\n#######\n#@$ $.#\n#.    #\n#######\n");

    // A folder's "*" puts its NOTICE first: a file without a level names nothing.
    WriteFile(P("NOTICE.txt"), "Levels by someone; free to share.\n");
    run = Import({"--out", Dir(), P("NOTICE.txt"), P("a-01.txt")});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(card.Exists("a-01.qbl"));
    EXPECT_FALSE(card.Exists("NOTICE.qbl"));
}

TEST_F(ImportFolder, NeverWritesOverAFileUnlessForcedAndNeverOverAnInput) {
    WriteFile(P("big.txt"), Levels(300));
    WriteFile(P("big2.qbl"), "mine\n");
    CliRun run = Import({"--out", Dir(), P("big.txt")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("big2.qbl is already there: nothing was written"), std::string::npos)
        << run.err;
    EXPECT_FALSE(card.Exists("big1.qbl"));
    EXPECT_EQ(ReadFile(card.Path("big2.qbl")), "mine\n");
    // A link at the name counts as taken, even one that leads nowhere.
    fs::remove(card.Path("big2.qbl"));
    fs::create_symlink(card.Path("nowhere"), card.Path("big2.qbl"));
    EXPECT_EQ(Import({"--out", Dir(), P("big.txt")}).status, 1);
    EXPECT_FALSE(card.Exists("big1.qbl"));
    EXPECT_FALSE(fs::exists(card.Path("nowhere")));

    CliRun forced = Import({"--out", Dir(), "--force", P("big.txt")});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_FALSE(fs::is_symlink(card.Path("big2.qbl")));
    EXPECT_EQ(levelcheck::CheckFile(P("big2.qbl"), nullptr).levels.size(), 44u);
    // Nothing is left under a temporary name.
    for (const auto& entry : fs::directory_iterator(card.System()))
        EXPECT_EQ(entry.path().filename().string().find(".quibrox-import"), std::string::npos);

    // An input named as the output is never written over, forced or not.
    WriteFile(P("same.qbl"), "; 1\n#####\n#@$.#\n#####\n");
    std::string before = ReadFile(card.Path("same.qbl"));
    EXPECT_EQ(Import({"--out", Dir(), "--force", "--name", "same", P("same.qbl")}).status, 2);
    EXPECT_EQ(ReadFile(card.Path("same.qbl")), before);
}

TEST_F(ImportFolder, SkippedLevelsAreNamedAndGiveStatusOne) {
    WriteFile(P("mixed.txt"),
              "; ok\n#####\n#@$.#\n#####\n\n; lost\n#####\n#.$ #\n#####\n\n; ok too\n"
              "######\n#.$ @#\n######\n");
    CliRun run = Import({"--out", Dir(), "--json", P("mixed.txt")});
    EXPECT_EQ(run.status, 1);
    // One JSON document and nothing else.
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.front(), '{');
    EXPECT_EQ(run.out.substr(run.out.size() - 2), "}\n");
    EXPECT_NE(run.out.find("\"skipped\": [\n  {\"source\": \"" + P("mixed.txt") +
                           "\", \"line\": 7, \"number\": 2, \"title\": \"lost\", \"reason\": "
                           "\"no player: no \\\"@\\\" or \\\"+\\\"\"}]"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("{\"file\": \"" + P("mixed.qbl") + "\", \"number\": 2, \"source\": \"" +
                           P("mixed.txt") + "\", \"line\": 12, \"title\": \"ok too\""),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\"check\": {\"files\": ["), std::string::npos);
    EXPECT_EQ(levelcheck::CheckFile(P("mixed.qbl"), nullptr).levels.size(), 2u);
    CliRun text = Import({"--out", Dir(), "--name", "again", P("mixed.txt")});
    EXPECT_NE(text.out.find(P("mixed.txt") + ":7: level 2 \"lost\": left out: no player"),
              std::string::npos)
        << text.out;
}

// Microban's published solutions, set after their boards (some under a
// heading, some bare, one spoilt), come out only where the game's rules
// replay them on the written level.
TEST_F(ImportFolder, SolutionsAreKeptOnlyWhenTheGameReplaysThem) {
    std::ifstream tsv(std::string(QBX_FIXTURES) + "/levels/microban/solutions.tsv");
    std::string line;
    std::getline(tsv, line);
    std::vector<std::string> solutions;
    while (std::getline(tsv, line) && solutions.size() < 12) {
        std::istringstream cells(line);
        std::string cell;
        for (int i = 0; i < 7; ++i) std::getline(cells, cell, '\t');
        solutions.push_back(cell);
    }
    std::vector<SourceLevel> levels =
        Read(ReadFile(std::string(QBX_FIXTURES) + "/levels/microban/microban.txt"));
    std::string source;
    for (size_t i = 0; i < solutions.size(); ++i) {
        source += "; " + levels[i].title + "\n";
        for (const std::string& r : levels[i].rows) source += r + "\n";
        std::string s = solutions[i];
        if (i == 5) s.pop_back();  // spoilt: one push short
        source += i % 2 == 0 ? "Solution\n" + s + "\n\n" : s + "\n\n";
    }
    WriteFile(P("mb.txt"), source);
    CliRun run = Import({"--out", Dir(), "--solutions", P("sol.tsv"), P("mb.txt")});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    std::istringstream written(ReadFile(card.Path("sol.tsv")));
    for (size_t i = 0; i < solutions.size(); ++i) {
        ASSERT_TRUE(std::getline(written, line));
        EXPECT_EQ(line, P("mb.qbl") + "\t" + std::to_string(i + 1) + "\t" +
                            (i == 5 ? std::string() : solutions[i]));
    }
    EXPECT_FALSE(std::getline(written, line));
    EXPECT_NE(run.out.find("solutions: 11 replayed"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("level 6 \"6\": solution at line"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("refused: the level is not solved after the last move"),
              std::string::npos)
        << run.out;
}

// ---- round trip: each collection written in the common form (blank lines
// between levels, "-" floors, run-length rows, some levels on one line with
// bars) imports back to the very boards.

std::string RunLength(const std::string& row) {
    std::string out;
    for (size_t i = 0; i < row.size();) {
        size_t j = i;
        while (j < row.size() && row[j] == row[i]) ++j;
        char c = row[i] == ' ' ? '-' : row[i];
        out += j - i > 1 ? std::to_string(j - i) + c : std::string(1, c);
        i = j;
    }
    return out;
}

std::string CommonForm(const std::vector<Board>& boards) {
    std::string out = "; a collection\n; in the common form\n\n";
    for (size_t i = 0; i < boards.size(); ++i) {
        out += "Level " + std::to_string(i + 1) + "\n\n";
        std::string bar;
        for (const std::string& row : boards[i]) {
            std::string r = i % 3 == 0 ? RunLength(row) : row;
            if (i % 3 == 1)
                for (char& c : r) c = c == ' ' ? (i % 2 ? '-' : '_') : c;
            if (i % 3 == 2)
                bar += (bar.empty() ? "" : "|") + RunLength(row);
            else
                out += r + "\n";
        }
        if (!bar.empty()) out += bar + "\n";
        out += "\n";
    }
    return out;
}

TEST(LevelImportRoundTrip, BundledFilesAndCollectionsComeBackBoardForBoard) {
    std::vector<std::pair<std::string, std::vector<Board>>> sets;
    for (const auto& entry : fs::directory_iterator(std::string(QBX_SOURCE_DIR) + "/card/system"))
        if (entry.path().extension() == ".qbl")
            sets.push_back({entry.path().filename().string(), GameBoards(ReadFile(entry.path()))});
    for (const char* set : {"microban", "grigr2001", "sasquatch"}) {
        std::string dir = std::string(QBX_FIXTURES) + "/levels/" + set;
        std::vector<Board> boards;
        for (const SourceLevel& l : Read(ReadFile(dir + "/" + set + ".txt"))) {
            EXPECT_EQ(l.skip, "") << set << " level " << l.number;
            boards.push_back(l.rows);
        }
        // Sizes and counts from the collection's own table, found apart.
        std::ifstream tsv(dir + "/solutions.tsv");
        std::string line;
        std::getline(tsv, line);
        size_t n = 0;
        while (std::getline(tsv, line)) {
            std::istringstream cells(line);
            std::string index, title, width, height;
            std::getline(cells, index, '\t');
            std::getline(cells, title, '\t');
            std::getline(cells, width, '\t');
            std::getline(cells, height, '\t');
            ASSERT_LT(n, boards.size()) << set;
            size_t w = 0;
            for (const std::string& r : boards[n]) w = std::max(w, r.size());
            EXPECT_EQ(std::to_string(w) + "x" + std::to_string(boards[n].size()),
                      width + "x" + height)
                << set << " level " << n + 1;
            ++n;
        }
        EXPECT_EQ(n, boards.size()) << set;
        sets.push_back({set, boards});
    }
    ASSERT_EQ(sets.size(), 7u);
    for (const auto& [name, boards] : sets) {
        ASSERT_FALSE(boards.empty()) << name;
        std::vector<SourceLevel> back = Read(CommonForm(boards));
        std::vector<Board> got;
        for (const SourceLevel& l : back) {
            EXPECT_EQ(l.skip, "") << name << " level " << l.number;
            EXPECT_EQ(l.title, "Level " + std::to_string(l.number)) << name;
            got.push_back(l.rows);
        }
        EXPECT_EQ(got, boards) << name;
        EXPECT_EQ(GameBoards(Written(back)), boards) << name;
    }
}

}  // namespace

namespace {

// The window's and the page's import: a file the game already reads as
// meant goes in byte for byte under its own name; one that it would merge
// is converted; neither is ever written over a file there.
TEST(LevelImportIntoFolder, KeepsWhatTheGameReadsAsMeantAndConvertsTheRest) {
    TempCard card;
    const std::string own = "; mine\n#####\n#@$.#\n#####\n; two\n######\n#.$ @#\n######\n";
    const std::string merged = "#####\n#@$.#\n#####\n\n######\n#.$ @#\n######\n";
    const std::string dir = card.System().string();
    levelimport::FolderImport a = levelimport::ImportIntoFolder(dir, "/x/own.qbl", own);
    levelimport::FolderImport b = levelimport::ImportIntoFolder(dir, "/x/own.qbl", own);
    levelimport::FolderImport c = levelimport::ImportIntoFolder(dir, "/x/merged.qbl", merged);
    ASSERT_EQ(a.added.size(), 1u);
    ASSERT_EQ(b.added.size(), 1u);
    ASSERT_EQ(c.added.size(), 1u);
    EXPECT_EQ(a.added[0].file, "own.qbl");
    EXPECT_EQ(b.added[0].file, "own_2.qbl");
    EXPECT_EQ(c.added[0].file, "merged.qbl");
    EXPECT_EQ(ReadFile(card.Path("own.qbl")), own);
    EXPECT_EQ(ReadFile(card.Path("own_2.qbl")), own);
    EXPECT_EQ(GameBoards(ReadFile(card.Path("merged.qbl"))), (std::vector<Board>{kSmall, kOther}));
    // Over 256 levels a file of the game's form is split too.
    WriteFile(card.Path("src.txt"), Levels(300));
    std::string many = "; many\n";
    for (int i = 0; i < 300; ++i) many += "#####\n#@$.#\n#####\n;\n";
    levelimport::FolderImport d = levelimport::ImportIntoFolder(dir, "many.qbl", many);
    ASSERT_EQ(d.added.size(), 2u);
    EXPECT_EQ(d.added[0].file, "many1.qbl");
    EXPECT_EQ(d.added[1].levels, 44u);
}

}  // namespace

namespace {

// The file is put in place only under a free name: a file that appeared
// there meanwhile (another program) is kept, and so is no temporary file.
TEST(LevelImportSafeFile, ACommitNeverReplacesWhatAppearedMeanwhile) {
    TempCard card;
    const std::string dir = card.System().string();
    levelimport::SafeFile file;
    std::string why;
    ASSERT_TRUE(file.Create(dir, &why)) << why;
    ASSERT_TRUE(file.Write("; new\n#####\n#@$.#\n#####\n"));
    WriteFile(card.Path("x.qbl"), "theirs\n");
    bool taken = false;
    EXPECT_FALSE(file.Commit(card.Path("x.qbl").string(), false, &taken, &why));
    EXPECT_TRUE(taken);
    EXPECT_EQ(ReadFile(card.Path("x.qbl")), "theirs\n");
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(card.System())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    // Asked to replace, it does, in one step.
    levelimport::SafeFile again;
    ASSERT_TRUE(again.Create(dir, &why));
    ASSERT_TRUE(again.Write("mine\n"));
    EXPECT_TRUE(again.Commit(card.Path("x.qbl").string(), true, &taken, &why)) << why;
    EXPECT_EQ(ReadFile(card.Path("x.qbl")), "mine\n");
}

}  // namespace

// ---- groups in run-length rows: a count before brackets repeats what they
// hold ("3(#-)" is "#-#-#-"), groups inside groups too, as deep as 8.

namespace {

struct GroupCase {
    const char* name;
    std::string grouped;  // one level with groups in its rows
    std::string plain;    // the same level written out
};

TEST(LevelImportGroups, GroupsExpandToTheBoardsWrittenOutPlainly) {
    const std::vector<GroupCase> cases = {
        {"a count before a group", "9#\n#@2(-$)2.#\n9#\n", "#########\n#@-$-$..#\n#########\n"},
        {"groups of walls and floors", "7#\n#@$-$.#\n#.2(#-)#\n3(#-)#\n",
         "#######\n#@$-$.#\n#.#-#-#\n#-#-#-#\n"},
        {"a group inside a group", "11#\n#@2($2(-).)#\n11#\n",
         "###########\n#@$--.$--.#\n###########\n"},
        {"eight deep", "5#\n1(1(1(1(1(1(1(1(#))))))))@$.#\n5#\n", "#####\n#@$.#\n#####\n"},
        {"rows joined by bars", "1(5#)|#@$.#|2(2#)#", "#####\n#@$.#\n#####\n"},
        {"counts of two digits, underscores", "14#\n#@$.10(_)#\n2(7#)\n",
         "##############\n#@$.__________#\n##############\n"},
        {"a group of one cell and a group at the end", "6#\n#@$.2(-)\n#4(#)#\n",
         "######\n#@$.--\n######\n"},
    };
    for (const GroupCase& c : cases) {
        std::vector<SourceLevel> grouped = Read("; G\n" + c.grouped);
        std::vector<SourceLevel> plain = Read("; G\n" + c.plain);
        ASSERT_EQ(grouped.size(), 1u) << c.name;
        ASSERT_EQ(plain.size(), 1u) << c.name;
        EXPECT_EQ(grouped[0].skip, "") << c.name;
        EXPECT_EQ(grouped[0].title, "G") << c.name;
        EXPECT_EQ(grouped[0].rows, plain[0].rows) << c.name;
        EXPECT_EQ(GameBoards(Written(grouped)), GameBoards(Written(plain))) << c.name;
    }
    // Brackets that repeat nothing, and counts that repeat nothing, stay
    // text, as before brackets were read: these are titles.
    std::vector<SourceLevel> levels = Read(
        "(.)\n\n#####\n#@$.#\n#####\n\n#12\n\n######\n#.$ @#\n######\n\n3(#)2\n\n"
        "#####\n#@$.#\n#####\n");
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[0].title, "(.)");
    EXPECT_EQ(levels[1].title, "#12");
    EXPECT_EQ(levels[2].title, "3(#)2");
    EXPECT_EQ(GameBoards(Written(levels)), (std::vector<Board>{kSmall, kOther, kSmall}));
}

std::string Nested(int depth) {
    std::string open;
    std::string close;
    for (int i = 0; i < depth; ++i) {
        open += "1(";
        close += ")";
    }
    return open + "#" + close;
}

TEST(LevelImportGroups, AFaultyGroupLeavesItsLevelOutWithThePlace) {
    const std::string deep = "#@$." + Nested(9);
    const std::vector<SkipCase> cases = {
        {"a group never closed", "5#\n#@2(-$.#\n5#\n",
         "line 8 column 4: a \"(\" that no \")\" closes in its row"},
        {"a group closed only after a bar", "7#|#@2($.|#)|7#\n",
         "line 7 column 7: a \"(\" that no \")\" closes in its row"},
        {"a bracket that closes nothing", "5#\n#@$.)#\n5#\n",
         "line 8 column 5: a \")\" that closes no group"},
        {"a count of 0 before a group", "5#\n#@$.0(-)#\n5#\n",
         "line 8 column 5: a count of 0, which repeats nothing"},
        {"a count of 0 before a cell", "5#\n#@$.00-#\n5#\n",
         "line 8 column 5: a count of 0, which repeats nothing"},
        {"an empty group", "5#\n#@$.2()#\n5#\n", "line 8 column 6: an empty group"},
        {"groups nested 9 deep", "5#\n" + deep + "\n5#\n",
         "line 8 column " + std::to_string(deep.rfind('(') + 1) +
             ": groups inside groups deeper than 8"},
        {"longer than a row is expanded", "5#\n#@$.99(99(#))\n5#\n",
         "4096+ x 3: the game plays levels of at most 255 x 255"},
        {"wider than the game plays", "5#\n#@$.2(150#)\n5#\n", "304 x 3: the game plays"},
    };
    for (const SkipCase& c : cases)
        for (const std::string& row : ExpectLeftOut(c).rows)
            EXPECT_LE(row.size(), levelimport::kMaxRowCells + 1) << c.name;
}

// A few bytes a row can grow 4096-fold; a board of such rows is counted
// to its end but held only as far as the game could play it.
TEST(LevelImportGroups, ABoardOfHugeRowsIsNotHeldWhole) {
    std::string text = "; huge\n#@$.#\n";
    for (int i = 0; i < 5000; ++i) text += "9(9(9(9(9(#)))))\n";
    text += "\n; good\n#####\n#@$.#\n#####\n";
    std::vector<SourceLevel> levels = Read(text);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_NE(levels[0].skip.find("4096+ x 5001: the game plays levels of at most 255 x 255"),
              std::string::npos)
        << levels[0].skip;
    EXPECT_LE(levels[0].rows.size(), levelimport::kMaxLevelSize + 1u);
    EXPECT_EQ(levels[1].skip, "");
}

}  // namespace

// ---- UTF-16 with a byte-order mark, as Windows tools write text: read as
// the same text in UTF-8.

namespace {

std::string Utf16Bytes(const std::u16string& text, bool big) {
    std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        const char high = static_cast<char>(u >> 8);
        const char low = static_cast<char>(u & 0xFF);
        out += big ? high : low;
        out += big ? low : high;
    }
    return out;
}

std::u16string Widen(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

struct Utf16Case {
    const char* name;
    std::string bytes;
    std::string utf8;
};

TEST(LevelImportUtf16, UnitsBecomeUtf8AndWhatIsNoCharacterBecomesTheReplacement) {
    using namespace std::string_literals;
    const std::vector<Utf16Case> cases = {
        {"only the mark", "\xFF\xFE", ""},
        {"ASCII, little-endian", "\xFF\xFE#\0@\0"s, "#@"},
        {"ASCII, big-endian", "\xFE\xFF\0#\0@"s, "#@"},
        {"two bytes in UTF-8", "\xFE\xFF\x00\xE9"s, "\xC3\xA9"},
        {"three bytes in UTF-8", "\xFF\xFE\xAC\x20", "\xE2\x82\xAC"},
        {"a surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
        {"a pair, big-endian", "\xFE\xFF\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80"},
        {"a high surrogate alone", "\xFE\xFF\xD8\x3D\x00\x41"s,
         "\xEF\xBF\xBD"
         "A"},
        {"a low surrogate alone", "\xFF\xFE\x00\xDC#\0"s, "\xEF\xBF\xBD#"},
        {"a high surrogate at the end", "\xFF\xFE#\0\x3D\xD8"s, "#\xEF\xBF\xBD"},
        {"an odd last byte", "\xFF\xFE#\0@"s, "#\xEF\xBF\xBD"},
        {"a NUL", "\xFF\xFE\0\0#\0"s, "\0#"s},
    };
    for (const Utf16Case& c : cases) {
        std::string out = "untouched";
        EXPECT_TRUE(levelimport::Utf16ToUtf8(c.bytes.data(), c.bytes.size(), &out)) << c.name;
        EXPECT_EQ(out, c.utf8) << c.name;
    }
    // Without a UTF-16 mark nothing is guessed: the bytes are read as they are.
    for (const std::string& bytes : {""s, "#"s, "#\0@\0"s, "\xEF\xBB\xBF#"s, "\xFF"s, "\xFE#"s}) {
        std::string out = "untouched";
        EXPECT_FALSE(levelimport::Utf16ToUtf8(bytes.data(), bytes.size(), &out)) << bytes;
        EXPECT_EQ(out, "untouched");
    }
}

// Microban with titles outside ASCII added, in both byte orders and with
// both line ends, and in UTF-8 with a mark: the same levels, titles and
// credits as the UTF-8 file without one.
TEST(LevelImportUtf16, MicrobanInUtf16ReadsAsThe8BitFile) {
    const std::string microban =
        ReadFile(std::string(QBX_FIXTURES) + "/levels/microban/microban.txt");
    const std::u16string extra16 =
        u"\n; \u00C9t\u00E9 \u2603 \U0001F600\n\n#####\n#@$.#\n#####\nSolution: R\n\n"
        u"Title: caf\u00E9\n######\n#.$ @#\n######\n";
    const std::string extra8 =
        "\n; \xC3\x89t\xC3\xA9 \xE2\x98\x83 \xF0\x9F\x98\x80\n\n#####\n#@$.#\n#####\nSolution: R\n\n"
        "Title: caf\xC3\xA9\n######\n#.$ @#\n######\n";
    const std::string utf8 =
        "; cr\xC3\xA9"
        "dits\n" +
        microban + extra8;
    const std::u16string utf16 = u"; cr\u00E9dits\n" + Widen(microban) + extra16;
    std::u16string crlf;
    for (char16_t u : utf16) crlf += u == u'\n' ? std::u16string(u"\r\n") : std::u16string(1, u);

    levelimport::SourceReader reference(utf8.data(), utf8.size(), "src.txt");
    std::vector<SourceLevel> expected;
    SourceLevel level;
    while (reference.Next(&level)) expected.push_back(level);
    ASSERT_EQ(expected.size(), 157u);
    EXPECT_EQ(expected[155].title, "\xC3\x89t\xC3\xA9 \xE2\x98\x83 \xF0\x9F\x98\x80");
    EXPECT_EQ(expected[156].title, "caf\xC3\xA9");

    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"little-endian", Utf16Bytes(utf16, false)},
             {"big-endian", Utf16Bytes(utf16, true)},
             {"little-endian, CR LF", Utf16Bytes(crlf, false)},
             {"big-endian, CR LF", Utf16Bytes(crlf, true)},
             {"UTF-8 with its mark", "\xEF\xBB\xBF" + utf8}}) {
        levelimport::SourceReader reader(bytes.data(), bytes.size(), "src.txt");
        std::vector<SourceLevel> levels;
        while (reader.Next(&level)) levels.push_back(level);
        ASSERT_EQ(levels.size(), expected.size()) << name;
        for (size_t i = 0; i < levels.size(); ++i) {
            EXPECT_EQ(levels[i].rows, expected[i].rows) << name << " level " << i + 1;
            EXPECT_EQ(levels[i].title, expected[i].title) << name << " level " << i + 1;
            EXPECT_EQ(levels[i].line, expected[i].line) << name << " level " << i + 1;
            EXPECT_EQ(levels[i].solutions, expected[i].solutions) << name << " level " << i + 1;
            EXPECT_EQ(levels[i].skip, "") << name << " level " << i + 1;
        }
        EXPECT_EQ(reader.Header(), reference.Header()) << name;
        EXPECT_EQ(Written(levels), Written(expected)) << name;
    }
}

// A long title outside ASCII is cut as a UTF-8 one is: never inside a character.
TEST(LevelImportUtf16, ALongTitleIsCutBetweenCharacters) {
    std::u16string title(150, u'\u00E9');
    std::string bytes = Utf16Bytes(u"; " + title + u"\n#####\n#@$.#\n#####\n", false);
    levelimport::SourceReader reader(bytes.data(), bytes.size(), "src.txt");
    SourceLevel level;
    ASSERT_TRUE(reader.Next(&level));
    EXPECT_EQ(level.title.size(), 200u);
    EXPECT_EQ(level.title.substr(0, 4), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(level.title.substr(196), "\xC3\xA9\xC3\xA9");
}

// Through the command and the window's and page's import: a UTF-16 file
// and a file of groups are written as their 8-bit, plain twins are.
TEST_F(ImportFolder, Utf16AndGroupsEndToEnd) {
    const std::string microban =
        ReadFile(std::string(QBX_FIXTURES) + "/levels/microban/microban.txt");
    fs::create_directories(card.Path("a"));
    fs::create_directories(card.Path("b"));
    fs::create_directories(card.Path("c"));
    WriteFile(card.Path("a/mb.txt"), microban);
    WriteFile(card.Path("b/mb.txt"), Utf16Bytes(Widen(microban), true));
    CliRun plain = Import({"--out", P("a"), P("a/mb.txt")});
    CliRun wide = Import({"--out", P("b"), P("b/mb.txt")});
    EXPECT_EQ(plain.status, 0) << plain.out << plain.err;
    EXPECT_EQ(wide.status, 0) << wide.out << wide.err;
    const std::string written = ReadFile(card.Path("a/mb.qbl"));
    EXPECT_EQ(levelcheck::CheckFile(P("a/mb.qbl"), nullptr).levels.size(), 155u);
    EXPECT_EQ(ReadFile(card.Path("b/mb.qbl")), written);
    levelimport::FolderImport page =
        levelimport::ImportIntoFolder(P("c"), "/x/mb.qbl", Utf16Bytes(Widen(microban), false));
    // Named as a level file, it is still converted, never copied as it is.
    ASSERT_EQ(page.added.size(), 1u) << page.error;
    EXPECT_EQ(page.added[0].levels, 155u);
    const std::string fromPage = ReadFile(card.Path("c/mb.qbl"));
    EXPECT_EQ(fromPage.substr(0, fromPage.find('\n')), "; from mb.qbl");
    EXPECT_EQ(fromPage.substr(fromPage.find('\n')), written.substr(written.find('\n')));

    // Groups: the written file is the plain one's; a faulty group gives the
    // file an error, and its other levels are still written.
    WriteFile(P("plain.txt"),
              "; one\n#########\n#@-$-$..#\n#########\n\n; two\n"
              "######\n#.$ @#\n######\n");
    WriteFile(P("grouped.txt"),
              "; one\n9#|#@2(-$)2.#|9#\n\n; bad\n5#|#@$.2(#|5#\n\n; two\n"
              "6#|#.$-@#|1(6#)\n");
    EXPECT_EQ(Import({"--out", Dir(), P("plain.txt")}).status, 0);
    CliRun grouped = Import({"--out", Dir(), P("grouped.txt")});
    EXPECT_EQ(grouped.status, 1);
    EXPECT_NE(grouped.out.find(P("grouped.txt") + ":5: level 2 \"bad\": left out: line 5 column "
                                                  "9: a \"(\" that no \")\" closes in its row"),
              std::string::npos)
        << grouped.out;
    std::string fromGroups = ReadFile(card.Path("grouped.qbl"));
    std::string fromPlain = ReadFile(card.Path("plain.qbl"));
    EXPECT_EQ(fromGroups.substr(fromGroups.find('\n')), fromPlain.substr(fromPlain.find('\n')));
    EXPECT_FALSE(levelcheck::HasErrors(levelcheck::CheckFile(P("grouped.qbl"), nullptr)));
}

}  // namespace
