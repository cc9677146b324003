// Faults of the card and of memory: file calls that fail or reads that end
// early, through the host's file seam, and allocations that fail, through
// the allocation seam of this program. Whatever fails, the game reports
// what it reports for an unreadable file (or nothing, for memory), keeps
// running, and keeps every record of the completion archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../unit/level_fixtures.h"
#include "alloc_seam.h"
#include "fuzz/harness.h"
#include "game/Quibrox.h"
#include "game_card.h"
#include "graphics/Bmp.h"
#include "graphics/Display.h"
#include "host/HostApi.h"
#include "shell/EventHandler.h"
#include "shell/Main.h"

namespace {

using host::FileOp;
using rel::Record;

// The sweeps over a save and over a whole session go through this list. The preview, level
// counting and bitmap tests name their own shorter lists, so an operation added here reaches only
// those two sweeps.
const FileOp kFileOps[] = {FileOp::Open,   FileOp::Read,   FileOp::Write,
                           FileOp::Seek,   FileOp::Tell,   FileOp::Close,
                           FileOp::Rename, FileOp::Remove, FileOp::OpenDir};

std::string OpName(FileOp op) {
    // Indexed by the numeric value of the enumerator, so the order here has to match the
    // declaration order of host::FileOp. An operation with no name here would read past the end of
    // the array.
    static const char* const names[] = {"open",  "read",   "write",  "seek",   "tell",
                                        "close", "rename", "remove", "opendir"};
    return names[static_cast<int>(op)];
}

// A fault armed just before the operation under test.
struct Fault {
    const char* name;
    // Called immediately before the operation under test, because the seams count from the moment
    // of arming: after FailNth(1) the very next allocation fails, and any work in between would
    // use the fault up.
    std::function<void()> arm;
};

// Takes the records by value, so kHeld and the other shared lists stay unchanged. The additions go
// at the end, and since vectors compare in order, an expectation built with this also demands that
// new records follow the old ones.
std::vector<Record> Plus(std::vector<Record> records, const std::vector<Record>& more) {
    records.insert(records.end(), more.begin(), more.end());
    return records;
}

// Every test leaves the seams as it found them.
class Faults : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a card that
    // could not be prepared.
    void SetUp() override {
        ASSERT_TRUE(card.Ok());
        card.Use();
    }
    // The seams are global to the process and an ASSERT can leave a test halfway with a fault
    // still armed. TearDown runs even then, so the next test does not inherit that fault.
    void TearDown() override {
        host::ClearFileFaults();
        allocseam::Disarm();
    }
    std::vector<Record> OnCard() const {
        std::vector<Record> records;
        // An archive that does not parse gives a marker record instead of an empty list, so it can
        // never pass for a valid archive without records.
        if (!rel::ParseArchive(card.Read("qbxlevel.dat"), &records)) return {{"(invalid)", -1}};
        return records;
    }

    // gtest builds a new fixture object for each test, so the files one test rewrites are not
    // there for the next.
    rel::Card card{true};
};

// ------------------------------------------------------------- archive

using ArchiveFaults = Faults;

// As a file these three records take 50 bytes: a header of 8 and 14 for each record. The byte
// limits used below are chosen against that layout.
const std::vector<Record> kHeld = {{"lesson.qbl", 0}, {"lesson.qbl", 1}, {"master.qbl", 0}};

TEST_F(ArchiveFaults, ASaveFailingAtAnyStepKeepsTheOldFileAndTheNextSaveWritesEveryRecord) {
    const Record first = {"warehse.qbl", 2};
    const Record second = {"warehse.qbl", 3};
    LevelSetDescription firstLevel = rel::Describe(first.name, first.index);
    LevelSetDescription secondLevel = rel::Describe(second.name, second.index);
    int savesLost = 0;
    for (FileOp op : kFileOps) {
        for (int nth = 1; nth <= 6; ++nth) {
            SCOPED_TRACE(OpName(op) + " #" + std::to_string(nth) + " fails");
            card.Write("qbxlevel.dat", rel::ArchiveBytes(kHeld));
            Quibrox::LoadLevelArchive();
            ASSERT_EQ(rel::ArchiveInMemory(), kHeld);
            host::FailFileOp(op, nth);
            Quibrox::AddToLevelArchive(&firstLevel);
            host::ClearFileFaults();
            EXPECT_EQ(rel::ArchiveInMemory(), Plus(kHeld, {first}));
            const std::vector<Record> afterFault = OnCard();
            EXPECT_TRUE(afterFault == kHeld || afterFault == Plus(kHeld, {first}))
                << "the card holds neither the old nor the new archive";
            if (afterFault == kHeld) ++savesLost;
            // The level whose save failed is saved with the next one.
            Quibrox::AddToLevelArchive(&secondLevel);
            EXPECT_EQ(OnCard(), Plus(kHeld, {first, second}));
            EXPECT_FALSE(card.Exists("qbxlevel.tmp"));
            Quibrox::LoadLevelArchive();
            EXPECT_EQ(rel::ArchiveInMemory(), Plus(kHeld, {first, second}));
        }
    }
    // At least opening, writing, closing and renaming the new file failed
    // a save; otherwise the faults never reached it.
    EXPECT_GE(savesLost, 4);
    RecordProperty("saves_failed", savesLost);
}

TEST_F(ArchiveFaults, ASaveThatCanNeitherRenameNorCleanUpLeavesTheOldFileAndRecoversNextTime) {
    card.Write("qbxlevel.dat", rel::ArchiveBytes(kHeld));
    Quibrox::LoadLevelArchive();
    LevelSetDescription a = rel::Describe("warehse.qbl", 2);
    LevelSetDescription b = rel::Describe("warehse.qbl", 3);
    host::FailFileOp(FileOp::Rename, 1);
    // The save first removes stale temporary files under its 17 names; the
    // remove after the failed rename comes next.
    host::FailFileOp(FileOp::Remove, 18);
    Quibrox::AddToLevelArchive(&a);
    host::ClearFileFaults();
    EXPECT_EQ(OnCard(), kHeld);
    EXPECT_TRUE(card.Exists("qbxlevel.tmp")) << "the clean-up did not fail";
    Quibrox::AddToLevelArchive(&b);
    EXPECT_EQ(OnCard(), Plus(kHeld, {{"warehse.qbl", 2}, {"warehse.qbl", 3}}));
    EXPECT_FALSE(card.Exists("qbxlevel.tmp"));
}

TEST_F(ArchiveFaults, NoMemoryToGrowTheArchiveKeepsEveryRecordInMemoryAndOnTheCard) {
    std::vector<Record> sixteen;
    for (int i = 0; i < 16; ++i) sixteen.push_back({"lesson.qbl", i});
    const std::string bytes = rel::ArchiveBytes(sixteen);
    LevelSetDescription added = rel::Describe("master.qbl", 4);
    for (bool persistent : {false, true}) {
        SCOPED_TRACE(persistent ? "every allocation fails" : "one allocation fails");
        card.Write("qbxlevel.dat", bytes);
        Quibrox::LoadLevelArchive();
        // The test depends on this capacity. With 16 records in 16 places the seventeenth has to
        // grow the array; with room to spare, adding it would not need the allocation that is made
        // to fail.
        ASSERT_EQ(Quibrox::maxLevelsCompleted, 16);
        if (persistent)
            allocseam::FailFrom(1);
        else
            allocseam::FailNth(1);
        Quibrox::AddToLevelArchive(&added);
        allocseam::Disarm();
        // Disarm stops the counting but leaves the counters, so this can still tell whether the
        // failure was reached at all.
        EXPECT_GE(allocseam::Injected(), 1);
        EXPECT_EQ(rel::ArchiveInMemory(), sixteen);
        EXPECT_EQ(card.Read("qbxlevel.dat"), bytes);
        // A level that found no room is not held in memory either, so it counts as unsolved until
        // it is added again, this time with memory available.
        EXPECT_EQ(Quibrox::CheckIfLevelCompleted(&added), 0);
        Quibrox::AddToLevelArchive(&added);
        EXPECT_EQ(rel::ArchiveInMemory(), Plus(sixteen, {{"master.qbl", 4}}));
        EXPECT_EQ(OnCard(), Plus(sixteen, {{"master.qbl", 4}}));
    }
}

TEST_F(ArchiveFaults, ALoadCutShortHoldsTheWholeRecordsReadAndNothingElse) {
    const std::string bytes = rel::ArchiveBytes(kHeld);
    card.Write("qbxlevel.dat", bytes);
    for (size_t b = 0; b <= bytes.size(); ++b) {
        SCOPED_TRACE("reads end after " + std::to_string(b) + " bytes");
        host::TruncateReadsAfter(static_cast<long>(b));
        Quibrox::LoadLevelArchive();
        host::ClearFileFaults();
        // The number of whole records in the first b bytes. With b = 35, (35 - 8) / 14 = 1, so the
        // second record, cut after 13 bytes, must be dropped; b = 50 gives all 3. Below 8 the
        // subtraction would wrap round, since size_t is unsigned, and min would then expect all
        // three records, hence the separate case.
        const size_t whole = b < 8 ? 0 : std::min<size_t>(kHeld.size(), (b - 8) / 14);
        EXPECT_EQ(rel::ArchiveInMemory(),
                  std::vector<Record>(kHeld.begin(), kHeld.begin() + static_cast<long>(whole)));
    }
    // How many records survive depends on which read fails, so the check is only that memory holds
    // a leading part of kHeld. An empty archive passes too.
    for (int nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE("read #" + std::to_string(nth) + " fails");
        host::FailFileOp(FileOp::Read, nth);
        Quibrox::LoadLevelArchive();
        host::ClearFileFaults();
        const std::vector<Record> held = rel::ArchiveInMemory();
        EXPECT_TRUE(std::equal(held.begin(), held.end(), kHeld.begin())) << "not a prefix";
    }
    for (int nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE("allocation #" + std::to_string(nth) + " fails");
        allocseam::FailNth(nth);
        Quibrox::LoadLevelArchive();
        allocseam::Disarm();
        const std::vector<Record> held = rel::ArchiveInMemory();
        EXPECT_TRUE(std::equal(held.begin(), held.end(), kHeld.begin())) << "not a prefix";
        // After a failed allocation the count must not promise more records than the array has
        // room for, or later walks over it would leave its bounds.
        EXPECT_LE(Quibrox::nLevelsCompleted, Quibrox::maxLevelsCompleted);
    }
}

// A load that missed records (the card failed while it read) must not make
// the next save drop them from the card.
TEST_F(ArchiveFaults, ASaveAfterALoadThatMissedRecordsKeepsThemOnTheCard) {
    // Each entry hits another stage of the load. The limit of 30 bytes covers the header, the
    // first record (8 + 14 = 22) and 8 bytes of the second, so a single whole record can be read.
    const std::vector<Fault> faults = {
        {"open fails", [] { host::FailFileOp(FileOp::Open, 1); }},
        {"header read fails", [] { host::FailFileOp(FileOp::Read, 1); }},
        {"records read fails", [] { host::FailFileOp(FileOp::Read, 2); }},
        {"reads end inside a record", [] { host::TruncateReadsAfter(30); }},
        {"no memory for the records", [] { allocseam::FailNth(1); }},
    };
    LevelSetDescription added = rel::Describe("warehse.qbl", 2);
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        card.Write("qbxlevel.dat", rel::ArchiveBytes(kHeld));
        f.arm();
        Quibrox::LoadLevelArchive();
        // The table mixes file and memory faults, so both seams are cleared whichever of them was
        // armed. The save that follows has to run without a fault.
        host::ClearFileFaults();
        allocseam::Disarm();
        // Without this check a fault that never struck would let the test pass on an ordinary load
        // and save.
        ASSERT_LT(rel::ArchiveInMemory().size(), kHeld.size()) << "the fault missed the load";
        Quibrox::AddToLevelArchive(&added);
        // Both sides are sorted because records the load missed may come back in another order.
        // Only the set of records matters here, and a duplicate would still show, as the lengths
        // would differ.
        std::vector<Record> onCard = OnCard();
        std::sort(onCard.begin(), onCard.end());
        std::vector<Record> expected = Plus(kHeld, {{"warehse.qbl", 2}});
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(onCard, expected);
        // Memory holds them again too, so the list marks them.
        LevelSetDescription old = rel::Describe("master.qbl", 0);
        EXPECT_EQ(Quibrox::CheckIfLevelCompleted(&old), 1);
    }
}

// --------------------------------------------------------------- levels

// What a load built, in cells.
struct View {
    int loaded = 0;
    std::vector<uint16_t> codes;
    std::vector<std::pair<int, int>> sprites;  // newest first
    std::pair<int, int> player{-1, -1};
    // The sprites compare in list order, so the same sprites linked differently count as a
    // different level. The cell images are not part of a View: a level loaded without its pictures
    // still equals the reference, and the tests rely on that.
    bool operator==(const View& o) const {
        return loaded == o.loaded && codes == o.codes && sprites == o.sprites && player == o.player;
    }
};

// A load either failed and left the Level empty, or built all of it.
View Capture(const Level& level, int loaded) {
    View v;
    v.loaded = loaded;
    if (!loaded) {
        // The three pointers stand or fall together. A failed load that left one of them set would
        // give later code a level that is only partly there.
        EXPECT_TRUE(level.cellMap == nullptr && level.playfield == nullptr &&
                    level.player == nullptr)
            << "a failed load left part of a level";
        return v;
    }
    EXPECT_TRUE(level.cellMap != nullptr && level.playfield != nullptr && level.player != nullptr)
        << "a load that succeeded left part of a level out";
    // EXPECT reports a failure but does not return, so this guard keeps the code below from
    // following a null pointer.
    if (level.cellMap == nullptr || level.playfield == nullptr || level.player == nullptr) return v;
    CellMap* map = level.cellMap;
    const int size = map->cellSize;
    for (int y = 0; y < map->cells.height; ++y)
        for (int x = 0; x < map->cells.width; ++x) v.codes.push_back(map->ReadFromCell(x, y));
    // Positions are kept in pixels and divided down to cells: with a cellSize of 16, a sprite at x
    // = 48 is in column 3.
    for (Sprite* s = level.playfield->firstSprite; s != nullptr; s = s->next)
        v.sprites.emplace_back(s->x / size, s->y / size);
    v.player = {level.player->x / size, level.player->y / size};
    return v;
}

// A loaded level must draw, whatever is missing from it.
void Draw(Level& level, Window* screen) {
    // Callers may draw right after a load that failed, when there is no map or playfield to draw.
    if (level.cellMap == nullptr || level.playfield == nullptr) return;
    level.cellMap->RenderThroughViewportTo(screen);
    level.playfield->RenderThroughCellMapViewportTo(level.cellMap, screen);
}

// Levels held by the program, so that what they own is still reachable at
// exit (a level is only ever replaced by the next load).
Level previewLevel;

// Made on the first call and then shared by all later ones, so the sweeps do not build a frame for
// each load. They draw only after the seams are cleared, which keeps the frame's own allocations
// out of the failures they count.
Window* OffscreenFrame() {
    static Window* frame = nullptr;
    if (frame == nullptr) {
        frame = new Window();
        frame->ReplaceBody(0, 0, kLCDWidth, kLCDHeight, YCC32, 0, nullptr);
    }
    return frame;
}

// An open level as large as a level may be, and a file whose level 7 is
// read after many rows were collected and dropped.
std::string LargestOpenLevel() {
    std::string text;
    for (int r = 0; r < 255; ++r) {
        // The row is a wall and 254 spaces, 255 columns in all, and only its left edge is closed.
        std::string row = "#" + std::string(254, ' ');
        // Replaces five spaces with five characters, so the row keeps its length: the player in
        // column 50, boxes in 51 and 53, goals in 52 and 54.
        if (r == 100) row.replace(50, 5, "@$.$.");
        text += row + "\n";
    }
    return text;
}

std::string ManyLevels() {
    std::string text;
    // Row 5 is longer by one wall for each level, so the levels differ in shape: 8 characters in
    // the first and 8 + 7 = 15 in the one with index 7. The other eleven rows are the same
    // throughout.
    for (int i = 0; i < 9; ++i) {
        text += "; level " + std::to_string(i + 1) + "\n";
        for (int r = 0; r < 12; ++r)
            text += r == 5 ? "# @ $ . " + std::string(i, '#') + "\n" : "#########\n";
    }
    return text;
}

struct LevelCase {
    const char* file;
    // Counts from zero, so index 7 of many.qbl is the level under the title "; level 8".
    int index;
    // The cell images from a paletted sheet (the bundled font), whose
    // colours need memory of their own; the bundled sheet is 24-bit.
    bool palettedSheet = false;
};

using LevelFaults = Faults;

TEST_F(LevelFaults, APreviewWithAFailingFileCallFailsSilentlyOrBuildsTheWholeLevel) {
    LevelSetDescription d = rel::Describe("lesson.qbl", 2);
    // Loaded with no fault armed; each level built under a fault has to equal this one. The second
    // argument of 1 asks for a preview, which fails without a requester, whereas the game loads
    // further down pass 0.
    const View reference = Capture(previewLevel, previewLevel.LoadLevel(&d, 1));
    ASSERT_EQ(reference.loaded, 1);
    const size_t levelBytes = card.Read("lesson.qbl").size();
    const size_t sheetBytes = card.Read("qbxcel16.bmp").size();

    int failed = 0;
    int withoutImages = 0;
    auto attempt = [&](const std::string& what) {
        SCOPED_TRACE(what);
        const int loaded = previewLevel.LoadLevel(&d, 1);
        // Cleared before anything is examined, so that an unreached fault cannot strike a later
        // load or the drawing.
        host::ClearFileFaults();
        const View v = Capture(previewLevel, loaded);
        if (!loaded) {
            ++failed;
            return;
        }
        EXPECT_TRUE(v == reference) << "a level built from a file read in part";
        // A missing image sheet does not fail the load. It shows as cell images of zero width, and
        // such a level must still draw.
        if (previewLevel.cellMap->cellImages.width == 0) ++withoutImages;
        Draw(previewLevel, OffscreenFrame());
    };
    for (FileOp op : {FileOp::Open, FileOp::Read, FileOp::Seek, FileOp::Tell, FileOp::Close}) {
        for (int nth = 1; nth <= 6; ++nth) {
            host::FailFileOp(op, nth);
            attempt(OpName(op) + " #" + std::to_string(nth) + " fails");
        }
    }
    // The limit runs on from the level file into the image sheet. Each length is tried through the
    // level file and 8 bytes beyond, then one in 61 to keep the sweep short: for a level file of
    // 1000 bytes b goes 0, 1, ... 1008, 1069, 1130.
    for (size_t b = 0; b <= levelBytes + sheetBytes + 8; b += b < levelBytes + 8 ? 1 : 61) {
        host::TruncateReadsAfter(static_cast<long>(b));
        attempt("reads end after " + std::to_string(b) + " bytes");
    }
    // Both ways out were taken: no level, and a level without its pictures
    // (the sheet could not be read), which the screens draw as nothing.
    EXPECT_GT(failed, 0);
    EXPECT_GT(withoutImages, 0);
    RecordProperty("loads_failed", failed);
    RecordProperty("loads_without_images", withoutImages);
    // Loads once more without a fault, to show that none of the failures left something behind
    // that spoils later loads.
    EXPECT_TRUE(Capture(previewLevel, previewLevel.LoadLevel(&d, 1)) == reference);
}

TEST_F(LevelFaults, CountingAFileThatCannotBeReadGivesNoLevelsAndNothingElse) {
    const int count = Quibrox::CountNumberOfLevelsIn("lesson.qbl");
    ASSERT_GT(count, 2);
    const size_t levelBytes = card.Read("lesson.qbl").size();
    for (FileOp op : {FileOp::Open, FileOp::Read, FileOp::Seek, FileOp::Tell}) {
        host::FailFileOp(op, 1);
        EXPECT_EQ(Quibrox::CountNumberOfLevelsIn("lesson.qbl"), 0) << OpName(op);
        host::ClearFileFaults();
    }
    // Stops short of the full size, because a limit of levelBytes would let the whole file
    // through. Even a cut near the end has to give 0, not the number of levels read so far.
    for (size_t b = 0; b < levelBytes; b += 13) {
        host::TruncateReadsAfter(static_cast<long>(b));
        EXPECT_EQ(Quibrox::CountNumberOfLevelsIn("lesson.qbl"), 0) << b << " bytes";
        host::ClearFileFaults();
    }
    EXPECT_EQ(Quibrox::CountNumberOfLevelsIn("lesson.qbl"), count);
}

// ---- on the host kernel, where the game's requesters can show

struct KernelRun {
    // Stays -1 until the kernel run has returned.
    int status = -1;
    std::vector<std::vector<uint32_t>> errorFrames;
};

// Runs body on a task with the display and the bundled font, a soft key
// that answers every requester, and a record of every error requester shown.
KernelRun OnKernel(const std::function<void()>& body) {
    KernelRun run;
    const uint32_t red = RGB2YCC(0x640000);
    host::RunConfig config;
    config.maxTicks = 2000000;
    config.onTick = [](uint32_t tick) {
        // Flips every 10 ticks: up in ticks 0 to 9, down in 10 to 19, up again from 20. A
        // requester therefore sees both a press and a release however late it appears, and the
        // body never waits for a key for good.
        button[kButtonSoftRight] = static_cast<uint8_t>((tick / 10) % 2);
    };
    config.onFrame = [&](uint32_t, const uint32_t* frame) {
        // An error requester is recognised by red in the first and the last pixel of the frame,
        // the top left and bottom right corners. The pixels are copied, so that whole frames can
        // be compared after the run.
        if (frame[0] == red && frame[kLCDWidth * kLCDHeight - 1] == red)
            run.errorFrames.emplace_back(frame, frame + kLCDWidth * kLCDHeight);
    };
    run.status = levelfix::RunOnTask(
        [&] {
            Display::SetupDisplay(DoubleBuffered, 0);
            harness::UseCardFont();
            body();
        },
        config);
    // The button array is global, and the last tick may have left the key down for whatever runs
    // next.
    button[kButtonSoftRight] = 0;
    return run;
}

TEST_F(LevelFaults, AGameLoadThatCannotReadTheFileSaysItCannotOpenItOnce) {
    LevelSetDescription d = rel::Describe("lesson.qbl", 0);
    const std::string text = card.Read("lesson.qbl");
    // Cutting the read at 100 bytes is a fault only while lesson.qbl is longer than that; a
    // shorter file would load whole and upset the expected results.
    const std::vector<Fault> faults = {
        {"open fails", [] { host::FailFileOp(FileOp::Open, 1); }},
        {"seek fails", [] { host::FailFileOp(FileOp::Seek, 1); }},
        {"tell fails", [] { host::FailFileOp(FileOp::Tell, 1); }},
        {"read fails", [] { host::FailFileOp(FileOp::Read, 1); }},
        {"nothing read", [] { host::TruncateReadsAfter(0); }},
        {"read ends early", [] { host::TruncateReadsAfter(100); }},
    };
    std::vector<int> results;
    std::vector<bool> emptied;
    int loadedAfter = -1;
    const KernelRun run = OnKernel([&] {
        // The reference: the file is not there at all.
        rel::fs::remove(card.System() / "lesson.qbl");
        results.push_back(Quibrox::level.LoadLevel(&d, 0));
        card.Write("lesson.qbl", text);
        for (const Fault& f : faults) {
            f.arm();
            results.push_back(Quibrox::level.LoadLevel(&d, 0));
            host::ClearFileFaults();
            emptied.push_back(Quibrox::level.cellMap == nullptr &&
                              Quibrox::level.playfield == nullptr &&
                              Quibrox::level.player == nullptr);
        }
        loadedAfter = Quibrox::level.LoadLevel(&d, 0);
    });
    EXPECT_EQ(run.status, host::kStatusAppExit);
    // Seven failures in all: the load with the file missing and one for each of the six faults.
    EXPECT_EQ(results, std::vector<int>(faults.size() + 1, 0));
    EXPECT_EQ(emptied, std::vector<bool>(faults.size(), true));
    EXPECT_EQ(loadedAfter, 1) << "the game cannot load the level once the card reads again";
    ASSERT_EQ(run.errorFrames.size(), faults.size() + 1) << "one requester per failed load";
    // Frame 0 belongs to the missing file, so the frame of fault i is number i + 1. Equal pixels
    // mean the player sees the same message whatever the cause was.
    for (size_t i = 0; i < faults.size(); ++i)
        EXPECT_TRUE(run.errorFrames[i + 1] == run.errorFrames[0])
            << faults[i].name << ": not the requester of a file that cannot be opened";
}

// -------------------------------------------------------------- bitmaps

TEST(BitmapFaults, AReadThatFailsOrEndsEarlyRefusesTheFileAndChangesNothing) {
    rel::Card card;
    ASSERT_TRUE(card.Ok());
    card.Use();
    for (const char* name : {"qbxfont8.bmp", "qbxcel16.bmp"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(QBX_SYSTEM_FOLDER) + name;
        Window reference;
        Palette referenceColours(0);
        ASSERT_EQ(LoadBMP(path.c_str(), &reference, &referenceColours, 1), 1);
        // The caller's palette of two colours, 1 and 2, before each load.
        auto callersColours = [](const Palette& p) {
            return p.count == 2 && p.colours[0] == 1 && p.colours[1] == 2;
        };
        auto sameAsReference = [&](const Window& w, const Palette& p) {
            if (w.width != reference.width || w.height != reference.height ||
                w.dataType != reference.dataType)
                return false;
            for (int y = 0; y < w.height; ++y)
                for (int x = 0; x < w.width; ++x)
                    if (harness::PixelAt(w, x, y) != harness::PixelAt(reference, x, y))
                        return false;
            // A file of LCD words leaves the palette alone.
            if (reference.dataType == YCC32) return callersColours(p);
            // The counts are compared first, so memcmp stays within both arrays when it reads 4
            // bytes for each colour.
            return p.count == referenceColours.count &&
                   std::memcmp(p.colours, referenceColours.colours, 4u * p.count) == 0;
        };
        // 1 when loaded whole, 0 when refused with Window and palette as
        // they were, -1 for anything else.
        auto attempt = [&] {
            Window w;
            w.ReplaceBody(0, 0, 3, 2, Indexed8, 0, nullptr);
            // Fills the small window with a known byte, so that a refused load which had already
            // written into it can be noticed below.
            for (int y = 0; y < w.height; ++y) std::memset(w.rowPointers[y], 0x5A, 3);
            Palette p(2);
            p.colours[0] = 1;
            p.colours[1] = 2;
            const int loaded = LoadBMP(path.c_str(), &w, &p, 1);
            host::ClearFileFaults();
            // A load that claims success but differs from the reference is the worst outcome, a
            // picture built from partial data, so it gives -1 and not 0.
            if (loaded == 1) return sameAsReference(w, p) ? 1 : -1;
            const bool untouched = w.width == 3 && w.height == 2 && w.dataType == Indexed8 &&
                                   w.rowPointers[1][2] == 0x5A && callersColours(p);
            return loaded == 0 && untouched ? 0 : -1;
        };
        // Either a full load or a clean refusal is accepted, since a load may make fewer than nth
        // calls of the given kind and then never meets the fault.
        for (FileOp op : {FileOp::Open, FileOp::Read, FileOp::Seek, FileOp::Tell}) {
            for (int nth = 1; nth <= 6; ++nth) {
                host::FailFileOp(op, nth);
                EXPECT_NE(attempt(), -1) << OpName(op) << " #" << nth << " fails";
            }
        }
        const size_t size = card.Read(name).size();
        std::vector<int> byLength;
        for (size_t b = 0; b <= size; ++b) {
            host::TruncateReadsAfter(static_cast<long>(b));
            byLength.push_back(attempt());
        }
        // With -1 ruled out the results are only 0 and 1, so being sorted means one single
        // threshold: 0, 0, 1, 1 passes, while 0, 1, 0 would mean that a longer read was refused
        // after a shorter one had been accepted.
        EXPECT_EQ(std::count(byLength.begin(), byLength.end(), -1), 0);
        // Refused up to some length, loaded from there on.
        EXPECT_TRUE(std::is_sorted(byLength.begin(), byLength.end()));
        EXPECT_EQ(byLength.front(), 0);
        EXPECT_EQ(byLength.back(), 1);
    }
}

// ----------------------------------------------------------- allocations

// Each allocation of an operation made to fail in turn (or, persistently,
// every one from the nth on), until the operation no longer reaches the
// failure; returns how many runs failed an allocation.
int ForEachAllocationFailing(bool persistent, const std::function<void(long nth)>& run) {
    int runs = 0;
    // For an operation with 3 allocations the rounds with nth = 1, 2 and 3 each inject a failure,
    // the round with 4 injects none and ends the loop, and the result is 3. The callback thus runs
    // once more than the result says, the last time without a failure. It may disarm the seam
    // itself but must not arm it, since that would reset the count read below.
    for (long nth = 1;; ++nth) {
        if (persistent)
            allocseam::FailFrom(nth);
        else
            allocseam::FailNth(nth);
        run(nth);
        allocseam::Disarm();
        if (allocseam::Injected() == 0) break;
        ++runs;
    }
    return runs;
}

TEST_F(LevelFaults, APreviewWithAnyAllocationFailingFailsCleanlyOrBuildsTheWholeLevel) {
    int allocationFailures = 0;
    card.Write("large.qbl", LargestOpenLevel());
    card.Write("many.qbl", ManyLevels());
    const std::string sheet = card.Read("qbxcel16.bmp");
    for (const LevelCase& c : {LevelCase{"lesson.qbl", 2}, LevelCase{"large.qbl", 0},
                               LevelCase{"many.qbl", 7}, LevelCase{"lesson.qbl", 2, true}}) {
        // Written anew for each case: the paletted case puts the font's bytes under the sheet's
        // name, the others need the saved original back.
        card.Write("qbxcel16.bmp", c.palettedSheet ? card.Read("qbxfont8.bmp") : sheet);
        LevelSetDescription d = rel::Describe(c.file, c.index);
        const View reference = Capture(previewLevel, previewLevel.LoadLevel(&d, 1));
        ASSERT_EQ(reference.loaded, 1) << c.file;
        for (bool persistent : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + (persistent ? ", allocations fail from the nth on"
                                                           : ", the nth allocation fails"));
            const int runs = ForEachAllocationFailing(persistent, [&](long nth) {
                SCOPED_TRACE("n = " + std::to_string(nth));
                const int loaded = previewLevel.LoadLevel(&d, 1);
                // Disarmed as soon as the load returns, so that Capture and Draw work with memory
                // available and the injected count covers the load alone.
                allocseam::Disarm();
                const View v = Capture(previewLevel, loaded);
                if (loaded) {
                    EXPECT_TRUE(v == reference) << "a level built without all its parts";
                    Draw(previewLevel, OffscreenFrame());
                }
            });
            EXPECT_GT(runs, 0);
            allocationFailures += runs;
            EXPECT_TRUE(Capture(previewLevel, previewLevel.LoadLevel(&d, 1)) == reference);
        }
    }
    RecordProperty("allocation_failures", allocationFailures);
}

TEST_F(LevelFaults, AGameLoadWithAnyAllocationFailingKeepsTheGameRunning) {
    int allocationFailures = 0;
    card.Write("large.qbl", LargestOpenLevel());
    for (const LevelCase& c : {LevelCase{"lesson.qbl", 2}, LevelCase{"large.qbl", 0}}) {
        LevelSetDescription d = rel::Describe(c.file, c.index);
        for (bool persistent : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + (persistent ? ", allocations fail from the nth on"
                                                           : ", the nth allocation fails"));
            int runs = 0;
            int failedLoads = 0;
            int loadedAfter = -1;
            const KernelRun run = OnKernel([&] {
                runs = ForEachAllocationFailing(persistent, [&](long) {
                    const int loaded = Quibrox::level.LoadLevel(&d, 0);
                    allocseam::Disarm();
                    // Called for its checks only: the level has to be complete or empty. The View
                    // it returns is not needed.
                    Capture(Quibrox::level, loaded);
                    if (!loaded) ++failedLoads;
                    Draw(Quibrox::level, backBuffer);
                });
                loadedAfter = Quibrox::level.LoadLevel(&d, 0);
            });
            EXPECT_EQ(run.status, host::kStatusAppExit);
            EXPECT_GT(runs, 0);
            allocationFailures += runs;
            EXPECT_EQ(loadedAfter, 1);
            // Running out of memory is not a message of its own: at most the
            // level's parse error, once per failed load.
            EXPECT_LE(run.errorFrames.size(), static_cast<size_t>(failedLoads));
        }
    }
    RecordProperty("allocation_failures", allocationFailures);
}

std::vector<std::string> ListEntries() {
    std::vector<std::string> out;
    // Copies the raw bytes of each entry, so entries can be compared after the list has been
    // rebuilt, and two count as equal only when all their bytes agree.
    for (int i = 0; i < levelListCount; ++i)
        out.emplace_back(reinterpret_cast<const char*>(&levelList[i]), sizeof(LevelSetDescription));
    return out;
}

TEST_F(LevelFaults, ACatalogueWithAnyAllocationFailingListsOnlyRealEntriesInOrder) {
    int allocationFailures = 0;
    // Solved levels unlock more of each file, so the list grows past 16.
    std::vector<Record> solved;
    // Fourteen solved levels over two files; the assertion below makes sure that this really gives
    // a list of more than 16 entries.
    for (int i = 0; i < 8; ++i) solved.push_back({"lesson.qbl", i});
    for (int i = 0; i < 6; ++i) solved.push_back({"master.qbl", i});
    card.Write("qbxlevel.dat", rel::ArchiveBytes(solved));
    Quibrox::LoadLevelArchive();
    Quibrox::CreateLevelList();
    const std::vector<std::string> reference = ListEntries();
    ASSERT_GT(reference.size(), 16u);
    for (bool persistent : {false, true}) {
        SCOPED_TRACE(persistent ? "allocations fail from the nth on" : "the nth allocation fails");
        const int runs = ForEachAllocationFailing(persistent, [&](long nth) {
            Quibrox::CreateLevelList();
            allocseam::Disarm();
            const std::vector<std::string> got = ListEntries();
            EXPECT_LE(levelListCount, maxLevelListCount) << nth;
            EXPECT_TRUE(levelListCount == 0 || levelList != nullptr) << nth;
            // A subsequence of the full list: entries are only left out.
            auto next = reference.begin();
            // Each search starts behind the previous match. Against a full list A B C D, the list
            // A C passes, while C A fails because A is not found after C, and A A fails in the
            // same way.
            for (const std::string& entry : got) {
                next = std::find(next, reference.end(), entry);
                ASSERT_NE(next, reference.end()) << "n = " << nth << ": an entry out of place";
                ++next;
            }
        });
        EXPECT_GT(runs, 0);
        allocationFailures += runs;
        Quibrox::CreateLevelList();
        EXPECT_EQ(ListEntries(), reference);
    }
    RecordProperty("allocation_failures", allocationFailures);
}

// ---------------------------------------------------------- whole game

// A session on the bundled levels with two levels already solved: solve
// two more, leave, power. Whatever fails on the way, power must end the
// game normally and the records on the card must survive.
const std::vector<Record> kSolvedBefore = {{"master.qbl", 0}, {"warehse.qbl", 0}};

int PlaySession(const rel::fs::path& cardRoot) {
    host::SetCardDir(cardRoot.string());
    struct Tap {
        uint32_t tick;
        int key;
    };
    const Tap taps[] = {{100, kButtonSoftLeft}, {200, kButtonRight},    {400, kButtonMenu},
                        {500, kButtonDown},     {600, kButtonSoftLeft}, {700, kButtonRight},
                        {720, kButtonRight},    {740, kButtonDown},     {900, kButtonMenu},
                        {1100, kButtonPower}};
    for (const Tap& t : taps) {
        // Each key is held for 10 ticks. The closest presses are 20 ticks apart (700, 720, 740),
        // so a key is released before the next one goes down.
        host::ScheduleKey(t.tick, t.key, true);
        host::ScheduleKey(t.tick + 10, t.key, false);
    }
    host::RunConfig config;
    // Power is pressed at tick 1100, so the limit is reached only by a game that does not react to
    // it.
    config.maxTicks = 5000;
    return host::Run(entry, config);
}

// Sessions of the game, each in a child process on a fresh copy of one
// card, with a fault armed first.
class FaultySessions {
public:
    FaultySessions() { card_.Write("qbxlevel.dat", rel::ArchiveBytes(kSolvedBefore)); }
    bool Ok() const { return card_.Ok(); }

    // Plays the session with the fault; false when the fault was never
    // reached (only told for allocation faults: the seam counts them).
    bool Play(const std::string& fault, const std::function<void()>& arm) {
        rel::Card scratch;
        const rel::fs::path root = scratch.Root() / "card";
        card_.CopyTo(root);
        const int code = rel::InChild([&] {
            arm();
            const int status = PlaySession(root);
            const bool armedAllocation = allocseam::Seen() > 0;
            return status + (armedAllocation && allocseam::Injected() == 0 ? kNotReached : 0);
        });
        if (code >= kNotReached && code < 128) return false;
        std::vector<Record> records;
        bool kept = rel::ParseArchive(rel::ReadText(root / "system" / "qbxlevel.dat"), &records);
        for (const Record& r : kSolvedBefore)
            kept = kept && std::find(records.begin(), records.end(), r) != records.end();
        EXPECT_EQ(code, 0) << fault << ": the game did not end normally";
        EXPECT_TRUE(kept) << fault << ": archived records were lost";
        ++played_;
        return true;
    }
    int Played() const { return played_; }

private:
    // Added to the game's own status, so that status has to stay below 28 for the sum to remain
    // under 128.
    static const int kNotReached = 100;
    rel::Card card_{true};
    int played_ = 0;
};

TEST(GameUnderFaults, AnyFileFaultInASessionEndsNormallyAndKeepsTheArchivedRecords) {
    FaultySessions sessions;
    ASSERT_TRUE(sessions.Ok());
    // The same session without a fault comes first: if it fails, the script or the card is at
    // fault and the sweeps below say nothing. It is taken off the count again at the end.
    sessions.Play("no fault", [] {});
    for (FileOp op : kFileOps)
        for (int nth = 1; nth <= 12; ++nth)
            sessions.Play(OpName(op) + " #" + std::to_string(nth),
                          [=] { host::FailFileOp(op, nth); });
    for (long b : {0L, 10L, 54L, 500L, 2000L, 4200L, 6000L, 11000L, 12000L, 14000L, 20000L})
        sessions.Play("reads end after " + std::to_string(b), [=] { host::TruncateReadsAfter(b); });
    RecordProperty("sessions_with_a_fault", sessions.Played() - 1);
}

// Memory that runs out once, anywhere in a session: start-up, the list and
// its previews, a game, the archive.
TEST(GameUnderFaults, AnyAllocationFailingInASessionEndsNormallyAndKeepsTheArchivedRecords) {
    FaultySessions sessions;
    ASSERT_TRUE(sessions.Ok());
    long nth = 1;
    while (nth < 20000 &&
           sessions.Play("allocation #" + std::to_string(nth), [=] { allocseam::FailNth(nth); }))
        ++nth;
    EXPECT_GT(nth, 50) << "the session made too few allocations to be a session";
    EXPECT_LT(nth, 20000) << "the sweep never got past the session's last allocation";
    RecordProperty("allocation_failures", sessions.Played());
}

}  // namespace
