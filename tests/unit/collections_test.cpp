// Published level collections, read and played by the game's own rules:
// the counter agrees with the collection's index, each board loads with the
// published size, boxes and goals, and each published solution solves its
// level on its last push, never earlier, and undoes back to the start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/Quibrox.h"
#include "level_fixtures.h"

namespace {

// One row of solutions.tsv, its fields in column order. The index counts from 0, and an empty
// solution means the level has no replay.
struct Published {
    int index;
    std::string title;
    int width;
    int height;
    int boxes;
    int goals;
    std::string solution;  // LURD: lower case a step, upper case a push
};

// A file that cannot be opened gives an empty string, not an error, so callers have to check for
// it.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Rows keep the file's order. A missing file gives an empty list, which the tests notice through
// their level and replay counts.
std::vector<Published> ReadSolutions(const std::string& path) {
    std::vector<Published> out;
    std::istringstream in(ReadText(path));
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t')) f.push_back(cell);
        // Splitting drops an empty last cell: a row that ends in a tab after its goals yields six
        // cells, not seven. Padding turns that into an empty solution and keeps f[6] in range.
        if (f.size() < 7) f.resize(7);
        out.push_back({std::atoi(f[0].c_str()), f[1], std::atoi(f[2].c_str()),
                       std::atoi(f[3].c_str()), std::atoi(f[4].c_str()), std::atoi(f[5].c_str()),
                       f[6]});
    }
    return out;
}

struct Collection {
    const char* folder;
    const char* file;
    const char* cardName;  // at most 12 characters, as the game's names are
    int published;         // levels, as the collection's notice states
    int withSolutions;     // levels with a verified solution, likewise
};

// The level and the move archive are static members of Quibrox and outlive each test, so the
// fixture resets them on both sides of a run.
class CollectionTest : public ::testing::TestWithParam<Collection> {
protected:
    void SetUp() override {
        // Freed before the pointer is overwritten, or the previous test's buffer would leak. On a
        // null pointer free does nothing.
        std::free(Quibrox::moveArchive.moves);
        Quibrox::moveArchive = MoveArchive{nullptr, 0, 0};
        const Collection& c = GetParam();
        std::string dir = std::string(QBX_FIXTURES) + "/levels/" + c.folder + "/";
        std::string text = ReadText(dir + c.file);
        // A fatal failure here makes the framework skip the test body, though TearDown still runs.
        ASSERT_FALSE(text.empty()) << dir + c.file;
        card.WriteText(c.cardName, text);
        published = ReadSolutions(dir + "solutions.tsv");
    }
    void TearDown() override {
        // Done here because the card member is destroyed only after TearDown. The archive's buffer
        // stays allocated until the next SetUp frees it.
        levelfix::Unload(&Quibrox::level);
        Quibrox::level.solved = 0;
        Quibrox::moveArchive.nMoves = 0;
    }
    levelfix::LevelCard card;
    std::vector<Published> published;
};

TEST_P(CollectionTest, CounterAndLoaderAgreeWithThePublishedIndex) {
    const Collection& c = GetParam();
    // Fatal, because the loop below walks this table and a short one would pass with levels
    // unchecked.
    ASSERT_EQ(static_cast<int>(published.size()), c.published);
    EXPECT_EQ(Quibrox::CountNumberOfLevelsIn(c.cardName), c.published);
    Level& level = Quibrox::level;
    for (const Published& p : published) {
        LevelSetDescription d = levelfix::Desc(c.cardName, p.index);
        ASSERT_EQ(level.LoadLevel(&d, 0), 1) << p.title;
        EXPECT_EQ(level.cellMap->cells.width, p.width) << p.title;
        EXPECT_EQ(level.cellMap->cells.height, p.height) << p.title;
        int goals = 0;
        for (int r = 0; r < p.height; ++r)
            for (int col = 0; col < p.width; ++col)
                goals += level.cellMap->ReadFromCell(col, r) == kCellGoal;
        int sprites = 0;
        for (Sprite* s = level.playfield->firstSprite; s != nullptr; s = s->next) ++sprites;
        EXPECT_EQ(goals, p.goals) << p.title;
        // The player is a sprite too, so a level with 3 boxes has 4 sprites.
        EXPECT_EQ(sprites, p.boxes + 1) << p.title;
    }
    // One past the last published level is no level.
    LevelSetDescription past = levelfix::Desc(c.cardName, c.published);
    // With 155 levels the last index is 154, so 155 must be refused.
    EXPECT_EQ(level.LoadLevel(&past, 1), 0);
}

TEST_P(CollectionTest, PublishedSolutionsSolveOnTheirLastPushAndUndoToTheStart) {
    const Collection& c = GetParam();
    Level& level = Quibrox::level;
    int replayed = 0;
    for (const Published& p : published) {
        if (p.solution.empty()) continue;
        LevelSetDescription d = levelfix::Desc(c.cardName, p.index);
        ASSERT_EQ(level.LoadLevel(&d, 0), 1) << p.title;
        level.solved = 0;
        Quibrox::moveArchive.nMoves = 0;
        // Taken after loading and before the first move, for comparison once everything is undone.
        const std::vector<levelfix::SpriteAt> start = levelfix::Sprites(level);
        // Counts moves from 1, so 0 can mean not solved yet.
        size_t solvedAt = 0;
        for (size_t i = 0; i < p.solution.size(); ++i) {
            char m = p.solution[i];
            bool push = m >= 'A' && m <= 'Z';
            char lower = static_cast<char>(push ? m - 'A' + 'a' : m);
            // 'U' and 'u' both give DirUp, as case only tells a push from a step. Any letter other
            // than u, d or l counts as right.
            Direction dir = lower == 'u'   ? DirUp
                            : lower == 'd' ? DirDown
                            : lower == 'l' ? DirLeft
                                           : DirRight;
            int32_t before = Quibrox::moveArchive.nMoves;
            Quibrox::MovePlayer(dir);
            // An accepted move adds exactly one record. After a blocked one the rest of the
            // solution would start from the wrong position, so the test stops.
            ASSERT_EQ(Quibrox::moveArchive.nMoves, before + 1)
                << p.title << ": move " << i << " '" << m << "' was blocked";
            uint8_t recorded = Quibrox::moveArchive.moves[before];
            // Bit 7 of a record marks a push and the low two bits hold the direction.
            ASSERT_EQ((recorded & 0x80) != 0, push)
                << p.title << ": move " << i << " '" << m << "'";
            ASSERT_EQ(recorded & 3, dir) << p.title << ": move " << i;
            // Keeps only the first solved move: a 40-move solution that solves at move 38 leaves
            // 38 here and fails below.
            if (level.solved && solvedAt == 0) solvedAt = i + 1;
        }
        EXPECT_EQ(solvedAt, p.solution.size()) << p.title << ": solved after move " << solvedAt;
        EXPECT_EQ(level.solved, 1) << p.title;
        // Undo works only on an unsolved level; take every move back.
        level.solved = 0;
        for (size_t i = 0; i < p.solution.size(); ++i) Quibrox::UndoCallback(nullptr, 0);
        EXPECT_EQ(Quibrox::moveArchive.nMoves, 0) << p.title;
        EXPECT_EQ(levelfix::Sprites(level), start) << p.title;
        ++replayed;
    }
    // Catches solutions lost in reading, since levels without one are skipped silently: microban
    // must replay 154 of its 155.
    EXPECT_EQ(replayed, c.withSolutions);
}

INSTANTIATE_TEST_SUITE_P(
    Published, CollectionTest,
    ::testing::Values(Collection{"microban", "microban.txt", "microban.qbl", 155, 154},
                      Collection{"grigr2001", "grigr2001.txt", "grigr01.qbl", 97, 76},
                      Collection{"sasquatch", "sasquatch.txt", "sasquatc.qbl", 200, 200}),
    [](const ::testing::TestParamInfo<Collection>& param) {
        // Test names may hold only letters, digits and underscores, and must be unique, which a
        // new folder name has to respect.
        return std::string(param.param.folder);
    });

}  // namespace
