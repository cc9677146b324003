// The level files on the bundled card: every level is solved by its stored
// moves when they are played through the game's own loader and rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "game/Quibrox.h"
#include "level_fixtures.h"

namespace {

namespace fs = std::filesystem;

// The tests only read these two folders; each level file is copied onto a LevelCard before the
// game code opens it.
const fs::path kBundledSystem = fs::path(QBX_SOURCE_DIR) / "card" / "system";
const fs::path kSolutions = fs::path(QBX_FIXTURES) / "solutions";

// Binary mode keeps the bytes as stored, so the copy on the card matches the bundled file. A file
// that cannot be opened gives an empty string, hence no solutions.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Level number (from 1) to moves; "#" lines are comments.
std::map<int, std::string> ReadSolutions(const fs::path& path) {
    std::map<int, std::string> out;
    std::istringstream in(ReadText(path));
    std::string line;
    while (std::getline(in, line)) {
        // A line "3 RRdl" becomes out[3] = "RRdl"; the moves end at the first blank, and a
        // repeated number replaces the earlier entry. A line without a leading number lands under
        // key 0 with no moves.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int number = 0;
        std::string moves;
        fields >> number >> moves;
        out[number] = moves;
    }
    return out;
}

// The solutions share the level file's stem: "tiny.qbl" is looked up as "tiny.txt".
std::map<int, std::string> SolutionsFor(const std::string& levelFile) {
    return ReadSolutions(kSolutions / (fs::path(levelFile).stem().string() + ".txt"));
}

std::vector<std::string> BundledLevelFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kBundledSystem)) {
        std::string name = entry.path().filename().string();
        // Upper-case names are collected too, so that the lower-case check in the listing test
        // fails on them rather than never seeing them.
        if (name.find(".qbl") != std::string::npos || name.find(".QBL") != std::string::npos) {
            names.push_back(name);
        }
    }
    // Directory order is unspecified; sorting makes the runs repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// Plays moves on the game's level and says what went wrong, or "" when the
// last move solved the level and none before it did. Runs on a task.
std::string Replay(const std::string& moves) {
    Level& level = Quibrox::level;
    if (level.cellMap == nullptr) return "the level did not load";
    // The level and the archive are shared by all replays, so both are reset here: archive indexes
    // then start at 0 and an earlier solve does not count.
    Quibrox::moveArchive.nMoves = 0;
    level.solved = 0;
    for (size_t i = 0; i < moves.size(); ++i) {
        const char c = moves[i];
        Direction d;
        switch (std::tolower(static_cast<unsigned char>(c))) {
        case 'u': d = DirUp; break;
        case 'd': d = DirDown; break;
        case 'l': d = DirLeft; break;
        case 'r': d = DirRight; break;
        default: return "move " + std::to_string(i + 1) + " is not a move: " + c;
        }
        // Checked before each move, so surplus moves are rejected: in "RRl" the second R solves
        // the level and the l is reported as move 3.
        if (level.solved) return "solved before move " + std::to_string(i + 1);
        const int32_t before = Quibrox::moveArchive.nMoves;
        Quibrox::MovePlayer(d);
        // A move that went through adds exactly one archive entry; an unchanged count means that
        // the player was stopped.
        if (Quibrox::moveArchive.nMoves != before + 1) {
            return "move " + std::to_string(i + 1) + " (" + c + ") is blocked";
        }
        // The entry just added sits at index before, and its top bit marks a push. It must agree
        // with the letter's case: R has to push a box, r must not.
        const bool pushed = (Quibrox::moveArchive.moves[before] & 0x80) != 0;
        const bool wantPush = std::isupper(static_cast<unsigned char>(c)) != 0;
        if (pushed != wantPush) {
            return "move " + std::to_string(i + 1) + " (" + c + ") " +
                   (pushed ? "pushed a box" : "pushed nothing");
        }
    }
    return level.solved ? "" : "not solved after the last move";
}

// Loads level (from 1) of the file on the current card and replays moves.
std::string LoadAndReplay(const std::string& fileName, int number, const std::string& moves) {
    // Level numbers start at 1 in the solution files, but the description takes an index from 0.
    LevelSetDescription description = levelfix::Desc(fileName.c_str(), number - 1);
    if (Quibrox::level.LoadLevel(&description, 0) == 0) return "the level did not load";
    return Replay(moves);
}

// The replay itself must notice each kind of wrong solution, or a stored
// solution that no longer fits its level could pass.
TEST(SampleLevelsTest, ReplayTellsGoodMovesFromBad) {
    levelfix::LevelCard card;
    ASSERT_TRUE(card.Ok());
    card.WriteText("tiny.qbl", "; a box to push right twice\n######\n#@$ .#\n######\n");
    struct Case {
        const char* moves;
        const char* verdict;
    };
    // The box starts two cells left of the goal with the keeper behind it, so RR solves the level.
    // Walls above and to the left block U and l at the start.
    const Case cases[] = {
        {"RR", ""},
        {"R", "not solved after the last move"},
        {"Rr", "move 2 (r) pushed a box"},
        {"lRR", "move 1 (l) is blocked"},
        {"RRl", "solved before move 3"},
        {"Ux", "move 1 (U) is blocked"},
        {"Rx", "move 2 is not a move: x"},
    };
    std::vector<std::string> verdicts;
    ASSERT_EQ(levelfix::RunOnTask([&] {
                  for (const Case& c : cases) {
                      // Each case reloads the level, so the box is back at its start whatever the
                      // previous moves did.
                      verdicts.push_back(LoadAndReplay("tiny.qbl", 1, c.moves));
                  }
              }),
              host::kStatusAppExit);
    // Must hold before the loop below indexes both arrays in step.
    ASSERT_EQ(verdicts.size(), std::size(cases));
    for (size_t i = 0; i < verdicts.size(); ++i) {
        EXPECT_EQ(verdicts[i], cases[i].verdict) << "moves " << cases[i].moves;
    }
}

// Names the catalogue accepts, a solution for every level, and nothing else.
TEST(SampleLevelsTest, BundledFilesAreListableAndFullySolved) {
    const std::vector<std::string> files = BundledLevelFiles();
    // With an empty folder the loop below would check nothing and pass.
    ASSERT_GE(files.size(), 3u) << "the bundled card needs at least three level files";
    int total = 0;
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        EXPECT_LE(name.size(), 12u) << "longer names do not fit a list entry";
        EXPECT_NE(name.find(".qbl"), std::string::npos);
        const std::map<int, std::string> solutions = SolutionsFor(name);

        levelfix::LevelCard card;
        ASSERT_TRUE(card.Ok());
        card.WriteText(name, ReadText(kBundledSystem / name));
        int count = 0;
        const auto countLevels = [&] { count = Quibrox::CountNumberOfLevelsIn(name.c_str()); };
        ASSERT_EQ(levelfix::RunOnTask(countLevels), host::kStatusAppExit);
        EXPECT_GT(count, 0);
        // Equal sizes alone would accept levels 1, 2 and 4 for a count of 3; looking up each
        // number from 1 to count as well leaves no gap and no extra.
        EXPECT_EQ(static_cast<int>(solutions.size()), count);
        for (int n = 1; n <= count; ++n) EXPECT_EQ(solutions.count(n), 1u) << "level " << n;
        total += count;
    }
    EXPECT_GE(total, 30);
}

// Replays just the numbers found in the solutions file; that none is absent is established by the
// test above.
TEST(SampleLevelsTest, StoredSolutionsSolveEveryBundledLevel) {
    for (const std::string& name : BundledLevelFiles()) {
        const std::map<int, std::string> solutions = SolutionsFor(name);
        levelfix::LevelCard card;
        ASSERT_TRUE(card.Ok());
        card.WriteText(name, ReadText(kBundledSystem / name));
        std::map<int, std::string> verdicts;
        // Verdicts are gathered on the task, where the game code runs, and compared once it has
        // ended.
        ASSERT_EQ(levelfix::RunOnTask([&] {
                      for (const auto& [number, moves] : solutions) {
                          verdicts[number] = LoadAndReplay(name, number, moves);
                      }
                  }),
                  host::kStatusAppExit);
        for (const auto& [number, verdict] : verdicts) {
            EXPECT_EQ(verdict, "") << name << " level " << number;
        }
        // Shows that the task got through all the stored solutions, since a level without a
        // verdict would not fail in the loop above.
        EXPECT_EQ(verdicts.size(), solutions.size()) << name;
    }
}

}  // namespace
