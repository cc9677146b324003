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
    for (const SkipCase& c : cases) {
        // A good level on each side: only the bad one goes.
        std::string text = "; good\n#####\n#@$.#\n#####\n\n; bad\n" + c.board + "\n; good\n" +
                           "######\n#.$ @#\n######\n";
        std::vector<SourceLevel> levels = Read(text);
        ASSERT_EQ(levels.size(), 3u) << c.name;
        EXPECT_EQ(levels[0].skip, "") << c.name;
        EXPECT_EQ(levels[2].skip, "") << c.name;
        EXPECT_NE(levels[1].skip.find(c.reason), std::string::npos)
            << c.name << ": " << levels[1].skip;
        EXPECT_EQ(levels[1].line, 7u) << c.name;
        EXPECT_EQ(levels[1].title, "bad") << c.name;
        EXPECT_EQ(GameBoards(Written(levels)), (std::vector<Board>{kSmall, kOther})) << c.name;
    }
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
