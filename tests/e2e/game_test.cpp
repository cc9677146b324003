// The whole game run headless by the quibrox program: the message screen,
// the level list and its preview, playing a level to the solved frame and
// back, the help requester, levels that fail to load, the ways out through
// the power key, and golden frames of three screens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game_fixtures.h"

namespace {

using namespace game;

const fs::path kGolden = fs::path(QBX_FIXTURES) / "golden";

std::string Solution(const std::string& file, int number) {
    std::istringstream in(e2e::ReadText(fs::path(QBX_FIXTURES) / "solutions" /
                                        (fs::path(file).stem().string() + ".txt")));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int n = 0;
        std::string moves;
        if (line[0] != '#' && (fields >> n >> moves) && n == number) return moves;
    }
    return "";
}

// The picture matches the golden file pixel for pixel, whatever the
// environment says. With QBX_GOLDEN_OUT naming a folder, a copy of the
// picture goes there as well, for scripts/refresh-golden to collect after
// an intended change; the golden folder itself is never written here.
void ExpectGolden(const GameRun& run, uint32_t tick, const std::string& name) {
    ASSERT_EQ(run.snapshots.count(tick), 1u) << "no snapshot at tick " << tick;
    const fs::path golden = kGolden / name;
    const char* out = std::getenv("QBX_GOLDEN_OUT");
    if (out != nullptr && *out != '\0') {
        const fs::path dir(out);
        std::error_code ec;
        ASSERT_FALSE(fs::equivalent(dir, kGolden, ec)) << "QBX_GOLDEN_OUT is the golden folder";
        fs::create_directories(dir);
        fs::copy_file(run.snapshotFiles.at(tick), dir / name, fs::copy_options::overwrite_existing);
    }
    Picture want;
    int w = 0;
    int h = 0;
    ASSERT_TRUE(host::ReadPng(golden.string(), &w, &h, &want.rgb))
        << golden << " is missing; run scripts/refresh-golden";
    ASSERT_TRUE(want.Ok()) << golden << " is not a 288 x 216 picture";
    EXPECT_EQ(Compare(run.snapshots.at(tick), want), "")
        << "golden frame " << name << " differs; after an intended change run "
        << "scripts/refresh-golden";
}

// Every frame handed to the LCD from tick `from` to tick `to` has the hash.
void ExpectFramesBetween(const GameRun& run, uint32_t from, uint32_t to, const std::string& hash,
                         const std::string& what) {
    int seen = 0;
    for (const auto& [tick, h] : run.frames) {
        if (tick < from || tick > to) continue;
        ++seen;
        EXPECT_EQ(h, hash) << what << ": frame at tick " << tick;
    }
    EXPECT_GT(seen, 0) << what << ": no frames between ticks " << from << " and " << to;
}

bool IsBlack(uint32_t rgb) { return rgb == host::LcdWordToRgb(kLCDBlack); }

// Pixels that are not black inside and outside the rectangle [x0, x1) x [y0, y1).
struct InkCount {
    int inside = 0;
    int outside = 0;
};
InkCount CountInk(const Picture& p, int x0, int y0, int x1, int y1) {
    InkCount count;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            if (IsBlack(p.At(x, y))) continue;
            const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
            ++(in ? count.inside : count.outside);
        }
    }
    return count;
}

// A small card for list tests: the lesson file with its first level solved
// (so three of its levels are listed) and two levels of the warehouse file.
struct ListCard {
    Card card;
    std::vector<Entry> entries;
    ListCard() {
        card.AddBundled("lesson.qbl");
        card.AddBundled("warehse.qbl");
        card.Add("qbxlevel.dat", ArchiveBytes({{"lesson.qbl", 0}}));
        entries = {{EntryName("lesson.qbl", 1), true},
                   {EntryName("lesson.qbl", 2), false},
                   {EntryName("lesson.qbl", 3), false},
                   {EntryName("warehse.qbl", 1), false},
                   {EntryName("warehse.qbl", 2), false}};
    }
};

TEST(GameScreensTest, NoLevelFilesShowsTheMessageAndOnlyPowerWorks) {
    QBX_NEED_PNG();
    Font font;
    ASSERT_TRUE(font.Ok());
    Card card;
    e2e::TempDir out;
    Keys keys;
    keys.Tap(100, "up").Tap(130, "down").Tap(160, "softleft").Press(220, "power");
    const GameRun run = RunGame(card, keys, {90, 215}, 2000, out);
    EXPECT_EQ(run.status, 0) << run.err;

    static const char* const kMessage[] = {
        " PROBLEM! ",
        "----------",
        "There are no levels installed!",
        "You must copy .qbl files to",
        "/quibrox on your camera.",
        "Connect to your computer and",
        "install some level files please.",
    };
    // 32 x 7 opaque cells, centred: 256 x 56 at (16, 80).
    Canvas want;
    for (int row = 0; row < 7; ++row) {
        std::string line = kMessage[row];
        line.resize(32, ' ');
        font.Draw(want, 16, 80 + 8 * row, line, false);
    }
    for (uint32_t tick : {90u, 215u}) {
        ASSERT_EQ(run.snapshots.count(tick), 1u);
        EXPECT_EQ(Compare(run.snapshots.at(tick), want.ToPicture()), "") << "tick " << tick;
    }
    ExpectFramesBetween(run, 5, 215, want.Hash(), "the message screen");
    EXPECT_LE(run.LastFrameTick(), 220u) << "a frame was drawn after the power key";
}

TEST(GameScreensTest, ListShowsEntriesAndTheFirstPreviewAfterSixtyTicksAndAFrame) {
    QBX_NEED_PNG();
    Font font;
    ASSERT_TRUE(font.Ok());
    ListCard list;
    e2e::TempDir out;
    Keys keys;
    keys.Press(400, "power");
    const GameRun run = RunGame(list.card, keys, {65, 70}, 2000, out);
    EXPECT_EQ(run.status, 0) << run.err;

    const Canvas plain = ListFrame(font, list.entries, 0);
    // The screen starts at tick 0; the frame at 65 loads the preview and
    // still shows none.
    ExpectFramesBetween(run, 5, 65, plain.Hash(), "before the preview");
    ASSERT_EQ(run.snapshots.count(65), 1u);
    EXPECT_EQ(Compare(run.snapshots.at(65), plain.ToPicture()), "");

    // From 70 on the preview of lesson level 1 (5 x 3 cells of 8 pixels)
    // sits at the top-left corner behind an unchanged list.
    ASSERT_EQ(run.snapshots.count(70), 1u);
    const Picture& shown = run.snapshots.at(70);
    const Picture listOnly = plain.ToPicture();
    int previewInk = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            if (x < 40 && y < 24) {
                previewInk += IsBlack(shown.At(x, y)) ? 0 : 1;
            } else {
                ASSERT_EQ(shown.At(x, y), listOnly.At(x, y)) << "pixel " << x << "," << y;
            }
        }
    }
    EXPECT_GT(previewInk, 40 * 24 / 2) << "the preview is missing";
    ExpectFramesBetween(run, 70, 395, run.HashAt(70), "with the preview");
    ExpectGolden(run, 70, "list_preview.png");
}

// A cursor key that cannot move the cursor still hides the preview and
// restarts its delay; the same preview comes back 70 ticks later.
TEST(GameScreensTest, CursorKeysAtTheListEndsRestartThePreviewDelay) {
    Font font;
    ASSERT_TRUE(font.Ok());
    struct Case {
        const char* what;
        std::vector<uint32_t> downs;  // taps of down before the blocked key
        const char* key;
        int row;
    };
    const Case cases[] = {
        {"up on the first row", {}, "up", 0},
        {"down on the last row", {100, 120, 140, 160}, "down", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListCard list;
        e2e::TempDir out;
        Keys keys;
        for (uint32_t t : c.downs) keys.Tap(t, "down");
        const uint32_t blocked = 400;
        keys.Tap(blocked, c.key).Press(600, "power");
        const GameRun run = RunGame(list.card, keys, {}, 2000, out);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string plain = ListFrame(font, list.entries, c.row).Hash();
        const std::string preview = run.HashAt(blocked - 5);
        EXPECT_NE(preview, plain) << "no preview before the key";
        ExpectFramesBetween(run, blocked, blocked + 65, plain, "after the blocked key");
        EXPECT_EQ(run.HashAt(blocked + 70), preview);
    }
}

// The preview follows the cursor: the next row's level replaces the one
// shown before, and going back shows the first one again, pixel for pixel.
TEST(GameScreensTest, PreviewFollowsTheCursorToEachLevel) {
    QBX_NEED_PNG();
    Card card;
    // Of one size, so that only their cells tell the previews apart.
    card.Add("two.qbl", "; one\n#####\n#@$.#\n#####\n; two\n#####\n#.$@#\n#####\n");
    e2e::TempDir out;
    Keys keys;
    keys.Tap(100, "down").Tap(300, "up").Press(500, "power");
    // Previews at 65 (row 0), 170 (row 1) and 370 (row 0 again).
    const GameRun run = RunGame(card, keys, {90, 290, 490}, 2000, out);
    EXPECT_EQ(run.status, 0) << run.err;
    for (uint32_t t : {90u, 290u, 490u}) ASSERT_EQ(run.snapshots.count(t), 1u) << t;
    // Left of and above the list, only the preview draws.
    auto previewArea = [&](uint32_t t) {
        std::vector<uint32_t> area;
        for (int y = 0; y < kH / 2; ++y)
            for (int x = 0; x < kW - 8 * 22; ++x) area.push_back(run.snapshots.at(t).At(x, y));
        return area;
    };
    int ink = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) ink += IsBlack(run.snapshots.at(290).At(x, y)) ? 0 : 1;
    EXPECT_GT(ink, 40 * 24 / 2) << "no preview of the second level";
    EXPECT_NE(previewArea(290), previewArea(90)) << "the first level's preview stayed";
    EXPECT_EQ(previewArea(490), previewArea(90));
}

TEST(GameScreensTest, LongListScrollsTheCursorRowToTheMiddle) {
    QBX_NEED_PNG();
    Font font;
    ASSERT_TRUE(font.Ok());
    Card card;
    std::vector<Entry> entries;
    for (char c = 'a'; c <= 'l'; ++c) {
        const std::string name = std::string(1, c) + ".qbl";
        card.Add(name, "; one\n#####\n#@$.#\n#####\n; two\n######\n#@$ .#\n######\n");
        entries.push_back({EntryName(name, 1), false});
        entries.push_back({EntryName(name, 2), false});
    }
    e2e::TempDir out;
    Keys keys;
    for (int i = 0; i < 10; ++i) keys.Tap(100 + 20 * i, "down");
    keys.Press(400, "power");
    // Last key at 280; the list has settled well before the preview at 350.
    const GameRun run = RunGame(card, keys, {330}, 2000, out);
    EXPECT_EQ(run.status, 0) << run.err;
    // Row 10 is the cursor's: the map is offset by 10 * 8 - 108 / 2 = 26, so
    // that row starts 54 pixels below the viewport's top.
    const Canvas want = ListFrame(font, entries, 10, 26);
    ASSERT_EQ(run.snapshots.count(330), 1u);
    EXPECT_EQ(Compare(run.snapshots.at(330), want.ToPicture()), "");
    ExpectFramesBetween(run, 315, 345, want.Hash(), "the settled list");
}

TEST(GameScreensTest, SolvingALevelDimsTheFrameArchivesItAndUnlocksTheNext) {
    QBX_NEED_PNG();
    Font font;
    ASSERT_TRUE(font.Ok());
    Card card;
    card.AddBundled("lesson.qbl");
    e2e::TempDir out;
    Keys keys;
    keys.Tap(100, "down").Tap(130, "softleft");
    const uint32_t solvedAt = keys.Play(200, Solution("lesson.qbl", 2));
    keys.Tap(500, "menu").Press(700, "power");
    const GameRun run = RunGame(card, keys, {150, solvedAt + 60, 560}, 3000, out);
    EXPECT_EQ(run.status, 0) << run.err;

    // Lesson level 2 is 6 x 5 cells of 16 pixels, centred on black.
    ASSERT_EQ(run.snapshots.count(150), 1u);
    const InkCount ink = CountInk(run.snapshots.at(150), 96, 68, 192, 148);
    EXPECT_EQ(ink.outside, 0);
    EXPECT_GT(ink.inside, 96 * 80 / 2);

    ASSERT_EQ(run.snapshots.count(solvedAt + 60), 1u);
    const Picture& solved = run.snapshots.at(solvedAt + 60);
    EXPECT_EQ(font.CheckText(solved, 92, 96, "Level Solved!"), "");
    EXPECT_EQ(font.CheckText(solved, 104, 112, "Press MENU"), "");
    // Dimmed: the luma above black level (16) of the map's rows above the
    // text falls to about 0.4 of what it was in play.
    double before = 0;
    double after = 0;
    const auto luma = [](uint32_t rgb) {
        return 0.299 * (rgb >> 16) + 0.587 * ((rgb >> 8) & 0xFF) + 0.114 * (rgb & 0xFF) - 16;
    };
    for (int y = 68; y < 96; ++y) {
        for (int x = 96; x < 192; ++x) {
            before += luma(run.snapshots.at(150).At(x, y));
            after += luma(solved.At(x, y));
        }
    }
    EXPECT_NEAR(after / before, 0.4, 0.05);
    ExpectGolden(run, solvedAt + 60, "level_solved.png");

    EXPECT_EQ(card.Read("qbxlevel.dat"), ArchiveBytes({{"lesson.qbl", 1}}));

    // Back in a rebuilt list: level 2 solved, levels 3 and 4 unlocked, the
    // cursor on the row it was on.
    const Canvas list = ListFrame(font,
                                  {{EntryName("lesson.qbl", 1), false},
                                   {EntryName("lesson.qbl", 2), true},
                                   {EntryName("lesson.qbl", 3), false},
                                   {EntryName("lesson.qbl", 4), false}},
                                  1);
    ASSERT_EQ(run.snapshots.count(560), 1u);
    EXPECT_EQ(Compare(run.snapshots.at(560), list.ToPicture()), "");
    // The new visit's preview comes 60 ticks and a frame after MENU.
    ExpectFramesBetween(run, 505, 565, list.Hash(), "the list before its preview");
    EXPECT_NE(run.HashAt(570), list.Hash());
}

// A long stored solution typed on the keys, one tap per move: the level is
// solved by the last move and not before.
TEST(GameScreensTest, StoredSolutionTypedOnTheKeysSolvesTheLevel) {
    QBX_NEED_PNG();
    Font font;
    ASSERT_TRUE(font.Ok());
    Card card;
    card.AddBundled("master.qbl");
    const std::string moves = Solution("master.qbl", 2);
    ASSERT_GT(moves.size(), 20u);
    e2e::TempDir out;
    Keys keys;
    keys.Tap(100, "down").Tap(130, "softleft");  // master level 2
    const uint32_t end = keys.Play(200, moves);
    const uint32_t lastMove = end - 20;
    keys.Press(end + 100, "power");
    const GameRun run = RunGame(card, keys, {lastMove - 5, lastMove + 40}, end + 1000, out);
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.snapshots.size(), 2u);
    EXPECT_NE(font.CheckText(run.snapshots.at(lastMove - 5), 92, 96, "Level Solved!"), "");
    EXPECT_EQ(font.CheckText(run.snapshots.at(lastMove + 40), 92, 96, "Level Solved!"), "");
    EXPECT_EQ(card.Read("qbxlevel.dat"), ArchiveBytes({{"master.qbl", 1}}));
}

TEST(GameScreensTest, HelpRequesterKeepsTheGameOrLeavesWithoutArchiving) {
    QBX_NEED_PNG();
    Font font;
    ASSERT_TRUE(font.Ok());
    Card card;
    card.AddBundled("lesson.qbl");
    e2e::TempDir out;
    Keys keys;
    keys.Tap(100, "down").Tap(130, "softleft");  // lesson level 2
    keys.Tap(200, "right");
    keys.Tap(240, "menu").Tap(300, "softright");  // Keep Playing
    keys.Tap(340, "softleft");                    // undo the step
    keys.Tap(400, "menu").Tap(440, "softleft");   // New Level
    keys.Press(600, "power");
    const GameRun run = RunGame(card, keys, {260, 470}, 3000, out);
    EXPECT_EQ(run.status, 0) << run.err;

    ASSERT_EQ(run.snapshots.count(260), 1u);
    const Picture& help = run.snapshots.at(260);
    EXPECT_EQ(help.At(0, 0), host::LcdWordToRgb(RGB2YCC(100)));
    EXPECT_EQ(font.CheckText(help, 68, 2, "HELP / Abandon game"), "");
    EXPECT_EQ(font.CheckText(help, 4, 20, "     QUIBROX V1.0 - HOW TO PLAY"), "");
    EXPECT_EQ(font.CheckText(help, 4, 68, "  one box at a time.  You may push"), "");
    EXPECT_EQ(font.CheckText(help, 4, 188, "What do you wish to do?"), "");
    EXPECT_EQ(font.CheckText(help, 28, 206, "New Level"), "");
    EXPECT_EQ(font.CheckText(help, 176, 206, "Keep Playing"), "");
    ExpectGolden(run, 260, "help_requester.png");

    // Keep Playing: the game as it was; the undo then finds the step.
    EXPECT_EQ(run.HashAt(305), run.HashAt(235));
    EXPECT_NE(run.HashAt(195), run.HashAt(235));
    EXPECT_EQ(run.HashAt(345), run.HashAt(195));

    // New Level: the list again, nothing archived.
    const Canvas list = ListFrame(
        font, {{EntryName("lesson.qbl", 1), false}, {EntryName("lesson.qbl", 2), false}}, 1);
    ASSERT_EQ(run.snapshots.count(470), 1u);
    EXPECT_EQ(Compare(run.snapshots.at(470), list.ToPicture()), "");
    EXPECT_FALSE(card.Has("qbxlevel.dat"));
}

std::string TallLevel() {
    std::string text = "; too tall\n#@$.#\n";
    for (int row = 1; row < 256; ++row) text += "#   #\n";
    return text;
}

// A listed level that cannot be built: no preview while browsing, the
// loader's requester when chosen, and browsing goes on after it.
TEST(GameScreensTest, BrokenLevelHasNoPreviewAndReportsWhenChosen) {
    QBX_NEED_PNG();
    Font font;
    ASSERT_TRUE(font.Ok());
    struct Case {
        const char* what;
        std::string text;
        const char* firstLine;
    };
    const Case cases[] = {
        {"no start position", "; no keeper\n#####\n# $.#\n#####\n", "Level Has No Starting Point!"},
        {"256 rows high", TallLevel(), "Level Has Bad Dimentions!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Card card;
        card.Add("broken.qbl", c.text);
        card.AddBundled("lesson.qbl");
        const std::vector<Entry> entries = {{EntryName("broken.qbl", 1), false},
                                            {EntryName("lesson.qbl", 1), false},
                                            {EntryName("lesson.qbl", 2), false}};
        e2e::TempDir out;
        Keys keys;
        keys.Tap(200, "softleft").Tap(260, "softright").Tap(300, "down").Press(450, "power");
        const GameRun run = RunGame(card, keys, {230}, 2000, out);
        EXPECT_EQ(run.status, 0) << run.err;

        const std::string row0 = ListFrame(font, entries, 0).Hash();
        ExpectFramesBetween(run, 5, 195, row0, "browsing the broken level");

        ASSERT_EQ(run.snapshots.count(230), 1u);
        const Picture& error = run.snapshots.at(230);
        EXPECT_EQ(error.At(0, 0), host::LcdWordToRgb(RGB2YCC(0x640000)));
        EXPECT_EQ(font.CheckText(error, 76, 2, "Level Parse Error"), "");
        EXPECT_EQ(font.CheckText(error, 4, 12, c.firstLine), "");
        EXPECT_EQ(font.CheckText(error, 4, 20, "/B/system/broken.qbl"), "");

        // CANCEL: the list with its cursor mark, then the next entry's preview.
        ExpectFramesBetween(run, 265, 295, row0, "after the requester");
        const std::string row1 = ListFrame(font, entries, 1).Hash();
        ExpectFramesBetween(run, 300, 365, row1, "the next entry before its preview");
        EXPECT_NE(run.HashAt(370), row1) << "no preview for a good level";
    }
}

TEST(GameScreensTest, PowerEndsTheGameFromEveryScreen) {
    struct Case {
        const char* what;
        bool brokenFirst;
        std::string keys;
        uint32_t power;
    };
    Keys solved;
    solved.Tap(100, "softleft");
    solved.Play(200, Solution("lesson.qbl", 1));
    solved.Press(300, "menu").Press(300, "power");
    const Case cases[] = {
        {"the list", false, Keys().Press(100, "power").Text(), 100},
        {"a game", false, Keys().Tap(100, "softleft").Press(200, "power").Text(), 200},
        {"the help requester", false,
         Keys().Tap(100, "softleft").Tap(200, "menu").Press(250, "power").Text(), 250},
        {"a load error requester", true, Keys().Tap(100, "softleft").Press(200, "power").Text(),
         200},
        {"the level being chosen", false, Keys().Press(100, "softleft").Press(100, "power").Text(),
         105},
        {"a solved level, with MENU", false, solved.Text(), 305},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Card card;
        if (c.brokenFirst) card.Add("broken.qbl", "; no keeper\n#####\n# $.#\n#####\n");
        card.AddBundled("lesson.qbl");
        e2e::TempDir out;
        const GameRun run = RunGame(card, c.keys, {}, c.power + 200, out);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_LE(run.LastFrameTick(), c.power) << "frames after the power key";
    }
}

// Golden frames are refreshed only by hand: under CI the refresh command
// refuses before it builds or writes anything, and the old environment
// switch no longer turns a comparison into a rewrite.
TEST(GoldenFramesTest, RefreshRefusesUnderCiAndTheTestsNeverRewrite) {
    const fs::path script = fs::path(QBX_SOURCE_DIR) / "scripts" / "refresh-golden";
    const fs::path picture = kGolden / "list_preview.png";
    const std::string before = e2e::ReadText(picture);
    ASSERT_FALSE(before.empty());
    const e2e::Result refused = e2e::Run({script.string()}, {{"CI", "true"}});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("not under CI"), std::string::npos) << refused.err;
    EXPECT_EQ(e2e::ReadText(picture), before);

    // A run with the old switch set and a scratch folder named only
    // compares: the golden picture stays as it was, the copy lands in the
    // scratch folder.
    QBX_NEED_PNG();
    e2e::TempDir copy;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const e2e::Result run = e2e::Run(
        {self,
         "--gtest_filter=GameScreensTest.ListShowsEntriesAndTheFirstPreviewAfterSixtyTicksAndAFrame"},
        {{"QBX_UPDATE_GOLDEN", "1"}, {"QBX_GOLDEN_OUT", copy.Path("out")}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(e2e::ReadText(picture), before);
    EXPECT_EQ(e2e::ReadText(fs::path(copy.Path("out")) / "list_preview.png"), before);
}

}  // namespace
