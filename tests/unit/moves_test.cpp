// The rules of play on small boards: steps, pushes, the move record, undo
// and the end-of-level test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/CellImage.h"
#include "game/Quibrox.h"
#include "level_fixtures.h"

using levelfix::SpriteAt;
using levelfix::Sprites;

namespace {

// Drives the game through the statics of Quibrox (level, moveArchive, idle), which outlive a
// single test. SetUp and TearDown therefore reset the record and the level around each test, and
// Play does the same between the boards of one test.
class MovesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test starts from a fresh record, as the first game does.
        std::free(Quibrox::moveArchive.moves);
        // Replacing the whole struct after the free leaves no stale pointer behind and puts the
        // capacity back to 0, which the growth test relies on when it expects 16 after the first
        // move.
        Quibrox::moveArchive = MoveArchive{nullptr, 0, 0};
    }
    // Empties the record but keeps its buffer; the next SetUp frees it.
    void TearDown() override {
        levelfix::Unload(&Quibrox::level);
        Quibrox::level.solved = 0;
        Quibrox::moveArchive.nMoves = 0;
    }
    // Loads a board into the game's level as a new game starts it.
    void Play(const std::string& board) {
        // The board goes through a file on the card, so LoadLevel parses it as it would a level
        // set on disk. Only the move count is reset below: buffer and capacity carry over from one
        // board to the next within a test.
        card.WriteText("rules.qbl", board);
        LevelSetDescription d = levelfix::Desc("rules.qbl", 0);
        ASSERT_EQ(Quibrox::level.LoadLevel(&d, 0), 1) << board;
        Quibrox::level.solved = 0;
        Quibrox::moveArchive.nMoves = 0;
    }
    static std::vector<SpriteAt> Board() { return Sprites(Quibrox::level); }
    static SpriteAt Player() {
        Sprite* p = Quibrox::level.player;
        // Sprite positions are in pixels and a cell is 16 wide, so x = 32 reads as column 2.
        return {levelfix::ShownImage(p, Quibrox::level.cellMap), p->x / 16, p->y / 16};
    }
    static std::vector<uint8_t> Record() {
        const MoveArchive& a = Quibrox::moveArchive;
        // Copies just the nMoves bytes in use, not the whole capacity. With no moves the range is
        // empty, even while the buffer is still null.
        return std::vector<uint8_t>(a.moves, a.moves + a.nMoves);
    }
    levelfix::LevelCard card;
};

// The player stands at (3, 3) with a box on each side and a goal behind each box. One push in any
// direction covers one goal and leaves three empty, so the level stays unsolved.
const char kCross[] =
    "#######\n"
    "#  .  #\n"
    "#  $  #\n"
    "#.$@$.#\n"
    "#  $  #\n"
    "#  .  #\n"
    "#######\n";

TEST_F(MovesTest, StepsAndPushesRecordDirectionAndPushBit) {
    struct Case {
        Direction d;
        int dx;
        int dy;
    } cases[] = {{DirUp, 0, -1}, {DirDown, 0, 1}, {DirLeft, -1, 0}, {DirRight, 1, 0}};
    for (const Case& c : cases) {
        // A step on open floor.
        Play("#####\n#   #\n# @ #\n#   #\n#####\n");
        Quibrox::MovePlayer(c.d);
        EXPECT_EQ(Player(), (SpriteAt{4, 2 + c.dx, 2 + c.dy})) << c.d;
        EXPECT_EQ(Record(), (std::vector<uint8_t>{static_cast<uint8_t>(c.d)})) << c.d;
        // A push onto a goal: the box moves one cell on and shows image 7.
        Play(kCross);
        Quibrox::MovePlayer(c.d);
        EXPECT_EQ(Player(), (SpriteAt{4, 3 + c.dx, 3 + c.dy})) << c.d;
        // A record byte holds the direction in its low bits and 0x80 when a box was moved: a push
        // down is 0x80 | 1 = 0x81, a plain step down 0x01.
        EXPECT_EQ(Record(), (std::vector<uint8_t>{static_cast<uint8_t>(0x80 | c.d)})) << c.d;
        // After the push the box lies two cells from the centre and the player one. For DirRight
        // that is cell (5, 3), looked up at pixel (80, 48).
        Sprite* box =
            Quibrox::level.playfield->FindSpriteAt((3 + 2 * c.dx) * 16, (3 + 2 * c.dy) * 16);
        ASSERT_NE(box, nullptr) << c.d;
        EXPECT_EQ(levelfix::ShownImage(box, Quibrox::level.cellMap), kImageBoxOnGoal) << c.d;
        EXPECT_EQ(Quibrox::level.solved, 0) << c.d;
    }
    // The two bytes everyone quotes.
    Play("#####\n# @ #\n# $ #\n# . #\n#####\n");
    // Left and right are plain steps that bring the player back above the box, so only the third
    // byte carries the push bit.
    Quibrox::MovePlayer(DirLeft);
    Quibrox::MovePlayer(DirRight);
    Quibrox::MovePlayer(DirDown);
    EXPECT_EQ(Record(), (std::vector<uint8_t>{0x02, 0x03, 0x81}));
}

TEST_F(MovesTest, BlockedMovesChangeNothing) {
    struct Case {
        const char* name;
        const char* board;
        Direction d;
    } cases[] = {
        {"wall", "####\n#@ #\n####\n", DirUp},
        {"left map edge", "@ \n##\n", DirLeft},
        {"top map edge", "@ \n##\n", DirUp},
        {"right map edge", "## \n# @\n", DirRight},
        {"bottom map edge", " #\n @\n", DirDown},
        {"box against a wall", "#####\n#@$##\n#####\n", DirRight},
        {"box against a second box", "######\n#@$$ #\n######\n", DirRight},
        {"box off the map's edge", "#@$\n###\n", DirRight},
        {"box on a goal against a box", "#######\n#@*$. #\n#######\n", DirRight},
    };
    for (const Case& c : cases) {
        Play(c.board);
        // Taken before the idle picture is shown, so the comparison after the move also needs the
        // normal pictures to be back.
        std::vector<SpriteAt> before = Board();
        // Show an idle picture and a running burst: the attempt must restart it.
        ShowCellImage(Quibrox::level.player, Quibrox::level.cellMap, kImageIdle2);
        // Frame 2 and countdown 3 differ from the restarted values 0 and 8, so an attempt that
        // left the idle state alone would fail below.
        Quibrox::idle.frame = 2;
        Quibrox::idle.countdown = 3;
        Quibrox::MovePlayer(c.d);
        EXPECT_EQ(Board(), before) << c.name;
        EXPECT_EQ(Quibrox::moveArchive.nMoves, 0) << c.name;
        EXPECT_EQ(Player().image, kImagePlayer) << c.name;
        EXPECT_EQ(Quibrox::idle.frame, 0) << c.name;
        EXPECT_EQ(Quibrox::idle.countdown, 8) << c.name;
    }
}

TEST_F(MovesTest, PlayerWalksOnGoalsAndOutsideCells) {
    // Cells of code 8 (an unfilled pocket reached through a gap) and goals
    // are free; only walls block.
    Play("#####\n#@. #\n### #\n  #  \n");
    ASSERT_EQ(Quibrox::level.cellMap->ReadFromCell(4, 3), kCellFloor);
    ASSERT_EQ(Quibrox::level.cellMap->ReadFromCell(0, 3), kCellOutside);
    // From (1, 1) the path crosses the goal at (2, 1), turns at (3, 1), goes down through the gap
    // at (3, 2) to (3, 3) and ends at (4, 3).
    for (Direction d : {DirRight, DirRight, DirDown, DirDown, DirRight}) Quibrox::MovePlayer(d);
    EXPECT_EQ(Player(), (SpriteAt{4, 4, 3}));
    EXPECT_EQ(Quibrox::moveArchive.nMoves, 5);
    Play(" @ \n## \n");
    ASSERT_EQ(Quibrox::level.cellMap->ReadFromCell(0, 0), kCellFloor);
    // Loading made this cell floor, so the outside code is written in by hand to get a step onto
    // such a cell.
    Quibrox::level.cellMap->WriteToCell(0, 0, static_cast<uint16_t>(kCellOutside));
    Quibrox::MovePlayer(DirLeft);
    EXPECT_EQ(Player(), (SpriteAt{4, 0, 0}));
}

TEST_F(MovesTest, BoxImageFollowsGoalsThroughPushesAndUndo) {
    Play("########\n#@$. . #\n########\n");
    // Returns the image of the first sprite that isn't the player. That is enough here because the
    // board has a single box; -1 means no box was found.
    auto boxImage = [] {
        for (Sprite* s = Quibrox::level.playfield->firstSprite; s; s = s->next)
            if (s != Quibrox::level.player) return levelfix::ShownImage(s, Quibrox::level.cellMap);
        return -1;
    };
    // The box starts at column 2 and the goals are at 3 and 5, so four pushes take it to 3 (goal),
    // 4, 5 (goal) and 6. One box can't cover two goals, so the level never becomes solved and undo
    // keeps working.
    const int pushes[] = {kImageBoxOnGoal, kImageBox, kImageBoxOnGoal, kImageBox};
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        Quibrox::MovePlayer(DirRight);
        seen.push_back(boxImage());
        EXPECT_EQ(Quibrox::level.solved, 0) << "a goal is still empty";
    }
    EXPECT_EQ(seen, std::vector<int>(std::begin(pushes), std::end(pushes)));
    // Undo walks the same images backwards, ending on the start's plain box.
    std::vector<int> undone;
    for (int i = 0; i < 4; ++i) {
        Quibrox::UndoCallback(nullptr, 0);
        undone.push_back(boxImage());
    }
    EXPECT_EQ(undone, (std::vector<int>{kImageBoxOnGoal, kImageBox, kImageBoxOnGoal, kImageBox}));
    EXPECT_EQ(Player(), (SpriteAt{4, 1, 1}));
}

TEST_F(MovesTest, RecordGrowsBySixteenAndUndoRestoresTheStart) {
    Play(
        "#########\n"
        "#  .    #\n"
        "# $ #$  #\n"
        "#  @ *. #\n"
        "#  $  $.#\n"
        "#.      #\n"
        "#########\n");
    const std::vector<SpriteAt> start = Board();
    // A walk with pushes, blocked attempts and steps on and off goals.
    const char walk[] = "ulurrrdrulldlldrrdrrruullluullddd";
    std::vector<std::vector<SpriteAt>> history = {start};
    std::vector<int32_t> capacities;
    for (const char* w = walk; *w != '\0'; ++w) {
        int32_t before = Quibrox::moveArchive.nMoves;
        Quibrox::MovePlayer(*w == 'u'   ? DirUp
                            : *w == 'd' ? DirDown
                            : *w == 'l' ? DirLeft
                                        : DirRight);
        // A blocked attempt leaves nMoves alone and is skipped. So history[i] is the board after i
        // recorded moves, and capacities[i - 1] the capacity at that point.
        if (Quibrox::moveArchive.nMoves != before) {
            history.push_back(Board());
            capacities.push_back(Quibrox::moveArchive.maxMoves);
        }
        if (Quibrox::level.solved) break;
    }
    // Guards the index 16 used below, which is the seventeenth recorded move.
    ASSERT_GE(capacities.size(), 17u) << "the walk must record at least 17 moves";
    std::vector<uint8_t> recorded = Record();
    EXPECT_GE(std::count_if(recorded.begin(), recorded.end(), [](uint8_t m) { return m & 0x80; }),
              3)
        << "the walk must push boxes";
    EXPECT_EQ(capacities[0], 16);
    // Sixteen moves exactly fill the first block; the seventeenth makes it grow to 32.
    EXPECT_EQ(capacities[15], 16);
    EXPECT_EQ(capacities[16], 32);
    // Undo does nothing on a solved level, so the loop below needs an unsolved one.
    ASSERT_EQ(Quibrox::level.solved, 0);
    // Each undo gives back exactly the board before that move.
    for (size_t i = history.size() - 1; i > 0; --i) {
        Quibrox::UndoCallback(nullptr, 0);
        EXPECT_EQ(Board(), history[i - 1]) << "after undoing move " << i;
    }
    EXPECT_EQ(Board(), start);
    EXPECT_EQ(Quibrox::moveArchive.nMoves, 0);
    EXPECT_EQ(Quibrox::moveArchive.maxMoves, 32) << "undo never shrinks the record";
    // Undo with nothing recorded moves nothing but restarts the idle wait.
    Quibrox::idle.frame = 1;
    Quibrox::UndoCallback(nullptr, 0);
    EXPECT_EQ(Board(), start);
    EXPECT_EQ(Quibrox::idle.frame, 0);
    EXPECT_EQ(Quibrox::moveArchive.nMoves, 0);
}

// The solved flag is judged after a push, not after a step, and asks whether the goals are
// covered, not whether the boxes are all placed. With no goals the condition holds at the first
// push; with two boxes and one goal, a single push onto that goal is enough.
TEST_F(MovesTest, SolvedOnlyWhenAPushLeavesEveryGoalCovered) {
    struct Case {
        const char* name;
        const char* board;
        std::vector<Direction> moves;
        std::vector<int> solvedAfter;
    } cases[] = {
        {"no goals: the first push solves",
         "######\n# @$ #\n######\n",
         {DirLeft, DirRight, DirRight},
         {0, 0, 1}},
        {"covered from the start: a step is not enough",
         "########\n# @$ * #\n########\n",
         {DirLeft, DirRight, DirRight},
         {0, 0, 1}},
        {"the player on a goal does not cover it", "#####\n#@*.#\n#####\n", {DirRight}, {0}},
        {"pushing the last box off its goal",
         "######\n#@*. #\n######\n",
         {DirRight, DirRight},
         {0, 0}},
        {"more boxes than goals", "#######\n#@$.$ #\n#######\n", {DirRight}, {1}},
    };
    for (const Case& c : cases) {
        // Play also clears the solved flag left by the previous case, which would otherwise make
        // the moves below be ignored.
        Play(c.board);
        std::vector<int> got;
        for (Direction d : c.moves) {
            Quibrox::MovePlayer(d);
            // Noted after each move, so a flag set too early, such as on a plain step, shows up as
            // well as a wrong final value.
            got.push_back(Quibrox::level.solved);
        }
        EXPECT_EQ(got, c.solvedAfter) << c.name;
    }
}

TEST_F(MovesTest, AfterSolvingKeysAndUndoDoNothing) {
    Play("######\n#@$. #\n######\n");
    // The single push puts the box on the only goal, which solves the level with one move
    // recorded.
    Quibrox::CursorRightCallback(nullptr, 0);
    ASSERT_EQ(Quibrox::level.solved, 1);
    const std::vector<SpriteAt> solved = Board();
    Quibrox::idle.frame = 2;
    Quibrox::idle.countdown = 4;
    void (*keys[])(void*, int) = {Quibrox::CursorUpCallback, Quibrox::CursorDownCallback,
                                  Quibrox::CursorLeftCallback, Quibrox::CursorRightCallback,
                                  Quibrox::UndoCallback};
    for (auto key : keys) key(nullptr, 7);
    EXPECT_EQ(Board(), solved);
    // Still the one winning push: the cursor keys added nothing and undo took nothing away.
    EXPECT_EQ(Quibrox::moveArchive.nMoves, 1);
    EXPECT_EQ(Quibrox::level.solved, 1);
    // Not even the idle animation restarts.
    EXPECT_EQ(Quibrox::idle.frame, 2);
    EXPECT_EQ(Quibrox::idle.countdown, 4);
}

// The callbacks must pass on the same directions as MovePlayer takes. The player starts at (2, 2)
// on open floor, so the recorded byte is the bare direction, 0x00 for up to 0x03 for right.
TEST_F(MovesTest, CursorCallbacksMoveTheirWay) {
    struct Case {
        void (*key)(void*, int);
        int column;
        int row;
        uint8_t byte;
    } cases[] = {{Quibrox::CursorUpCallback, 2, 1, 0x00},
                 {Quibrox::CursorDownCallback, 2, 3, 0x01},
                 {Quibrox::CursorLeftCallback, 1, 2, 0x02},
                 {Quibrox::CursorRightCallback, 3, 2, 0x03}};
    for (const Case& c : cases) {
        Play("#####\n#   #\n# @ #\n#   #\n#####\n");
        c.key(nullptr, 0);
        EXPECT_EQ(Player(), (SpriteAt{4, c.column, c.row}));
        // The braces make a vector holding this one byte; parentheses would make one of that
        // length filled with zeros.
        EXPECT_EQ(Record(), std::vector<uint8_t>{c.byte});
    }
}

}  // namespace
