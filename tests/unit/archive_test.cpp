// The completion archive: file format, lookups, additions, damaged files and
// saves that fail part-way.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "game/Quibrox.h"
#include "host/HostApi.h"
#include "host/Notice.h"
#include "shell/CameraServices.h"
#include "../support/archive_bytes.h"
#include "temp_card.h"

namespace {

// Checks how the game's record of solved levels is loaded, searched, extended and saved, using a
// temporary card and the host kernel's file faults. The tests build the expected file byte by byte
// with ArchiveBytes and compare it with what is on the card, while MemoryRecords and Names turn
// the array in memory and the expected list into the same text form. The archive lives in static
// members of Quibrox that outlast a test, so the fixture empties them before and after, and
// ForgetArchive followed by a load plays the part of a restart. Faults are armed just before the
// call under test and cleared right after it.
const char kArchiveName[] = "qbxlevel.dat";
const char kTempName[] = "qbxlevel.tmp";

// A name of 13 bytes makes a damaged record without NUL.
using Rec = support::ArchiveRecord;

// Shifts of 24, 16, 8 and 0 put the most significant byte first whatever the host's byte order,
// and the cast keeps the low eight bits. The value 304 comes out as 00 00 01 30.
void PutWord(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The file as the game must write it, as bytes: header word, count, records.
// A count word that disagrees with the records makes a damaged file.
std::vector<uint8_t> FileBytes(const std::vector<Rec>& records, uint32_t header = 0,
                               std::optional<uint32_t> count = std::nullopt) {
    const std::string bytes = support::ArchiveBytes(records, count, header);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A file that cannot be opened gives an empty vector rather than an error, so a missing fixture
// shows up as a failed comparison in the golden test.
std::vector<uint8_t> ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

// The memset gives a short name its NUL and clean padding. A name of 13 characters fills the field
// without a terminator, which the lookup test uses on purpose, and the index is cut to one byte.
LevelSetDescription Desc(const std::string& name, int index) {
    LevelSetDescription d;
    std::memset(&d, 0, sizeof d);
    std::memcpy(d.fileName, name.data(), name.size() < 13 ? name.size() : 13);
    d.levelIndex = static_cast<uint8_t>(index);
    return d;
}

int Completed(const std::string& name, int index) {
    LevelSetDescription d = Desc(name, index);
    return Quibrox::CheckIfLevelCompleted(&d);
}

// There is no separate save here: tests that read the card straight after Add rely on
// AddToLevelArchive writing the file itself.
void Add(const std::string& name, int index) {
    LevelSetDescription d = Desc(name, index);
    Quibrox::AddToLevelArchive(&d);
}

// The pointer is set to null so that a second call frees nothing, and both counts go with it
// because MemoryRecords walks the array by nLevelsCompleted. The array must come from the malloc
// family for this free to be valid.
void ForgetArchive() {
    std::free(Quibrox::levelArchive);
    Quibrox::levelArchive = nullptr;
    Quibrox::nLevelsCompleted = 0;
    Quibrox::maxLevelsCompleted = 0;
}

// The records in memory, compared by the name's bytes up to its NUL (at
// most 13) and the index.
std::vector<std::string> MemoryRecords() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < Quibrox::nLevelsCompleted; ++i) {
        const LevelArchiveRecord& r = Quibrox::levelArchive[i];
        out.push_back(std::string(r.fileName, strnlen(r.fileName, 13)) + "/" +
                      std::to_string(r.levelIndex));
    }
    return out;
}

// Gives the same "name/index" text as MemoryRecords, such as "LEVELS.QBL/0", but does not cut the
// name. Names passed in must therefore have at most 13 bytes and no NUL inside.
std::vector<std::string> Names(const std::vector<Rec>& records) {
    std::vector<std::string> out;
    for (const Rec& r : records) out.push_back(r.name + "/" + std::to_string(r.index));
    return out;
}

// Must agree with the fixture golden.dat, 8 + 4 * 14 = 64 bytes. It covers the highest index, 255,
// and an empty name, which matches any file at index 7.
const std::vector<Rec> kGoldenRecords = {
    {"LEVELS.QBL", 0}, {"micro.qbl", 255}, {"ABCDEFGH.QBL", 1}, {"", 7}};

// GoogleTest builds a new fixture object for each test, so each has its own TempCard, while the
// archive in memory is shared and has to be reset by hand.
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a card
        // that could not be set up.
        ASSERT_TRUE(card.Ok());
        ForgetArchive();
    }
    void TearDown() override { ForgetArchive(); }

    std::vector<uint8_t> Golden() const {
        return ReadHostFile(std::string(QBX_FIXTURES) + "/archive/golden.dat");
    }
    // Changes the card only. The game's memory keeps its old records until LoadLevelArchive or a
    // merging save reads the file, and the merge test depends on that gap.
    void InstallArchive(const std::vector<uint8_t>& bytes) const {
        card.Write(kArchiveName, bytes);
    }
    std::vector<uint8_t> ArchiveOnCard() const { return card.Read(kArchiveName); }

    TempCard card;
};

TEST_F(ArchiveTest, GoldenFileLoadsAndIsWrittenBackByteForByte) {
    std::vector<uint8_t> golden = Golden();
    ASSERT_EQ(golden, FileBytes(kGoldenRecords)) << "fixture differs from its description";
    InstallArchive(golden);

    Quibrox::LoadLevelArchive();
    EXPECT_EQ(Quibrox::nLevelsCompleted, 4);
    EXPECT_EQ(Quibrox::maxLevelsCompleted, 4);
    EXPECT_EQ(MemoryRecords(), Names(kGoldenRecords));
    EXPECT_EQ(Completed("LEVELS.QBL", 0), 1);
    EXPECT_EQ(Completed("micro.qbl", 255), 1);
    EXPECT_EQ(Completed("ABCDEFGH.QBL", 1), 1);
    EXPECT_EQ(Completed("ANY.QBL", 7), 1);
    EXPECT_EQ(Completed("LEVELS.QBL", 1), 0);

    std::remove(card.Path(kArchiveName).c_str());
    Quibrox::SaveLevelArchive();
    EXPECT_EQ(ArchiveOnCard(), golden);
}

TEST_F(ArchiveTest, MissingFileStartsEmptyAndFirstSolveCreatesIt) {
    Quibrox::LoadLevelArchive();
    EXPECT_EQ(Quibrox::levelArchive, nullptr);
    EXPECT_EQ(Quibrox::nLevelsCompleted, 0);
    EXPECT_EQ(Quibrox::maxLevelsCompleted, 0);
    EXPECT_EQ(Completed("LEVELS.QBL", 0), 0);
    EXPECT_EQ(Completed("", 0), 0);

    Add("First.qbl", 3);
    EXPECT_EQ(Quibrox::maxLevelsCompleted, 16);
    EXPECT_EQ(ArchiveOnCard(), FileBytes({{"First.qbl", 3}}));
    EXPECT_FALSE(card.Exists(kTempName));
}

TEST_F(ArchiveTest, SaveThenLoadRoundTripsInOrder) {
    // More than 255 records, so that the count needs two bytes and a
    // reversed byte order shows.
    std::vector<Rec> added = {{"ABCDEFGH.QBL", 255}, {"lower.qbl", 0}, {"lower.qbl", 1}, {"", 9}};
    for (int i = 0; i < 300; ++i) {
        char name[13];
        std::snprintf(name, sizeof name, "F%03d.QBL", i);
        added.push_back({name, static_cast<uint8_t>(i % 7)});
    }
    for (const Rec& r : added) Add(r.name, r.index);
    ASSERT_EQ(Quibrox::nLevelsCompleted, static_cast<int32_t>(added.size()));

    std::vector<uint8_t> file = ArchiveOnCard();
    EXPECT_EQ(file, FileBytes(added));
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 4, file.begin() + 8),
              (std::vector<uint8_t>{0x00, 0x00, 0x01, 0x30}));

    ForgetArchive();
    Quibrox::LoadLevelArchive();
    EXPECT_EQ(MemoryRecords(), Names(added));
    EXPECT_EQ(Quibrox::maxLevelsCompleted, static_cast<int32_t>(added.size()));
}

TEST_F(ArchiveTest, BytesAfterTheNameAreWrittenAsZeros) {
    // Stale bytes after the NUL, both from a file and from a description.
    std::vector<uint8_t> stale;
    PutWord(stale, 0);
    PutWord(stale, 1);
    const uint8_t record[14] = {'A', 'B', 0, 'x', 'y', 'z', 1, 2, 3, 4, 5, 6, 7, 4};
    stale.insert(stale.end(), record, record + 14);
    InstallArchive(stale);
    Quibrox::LoadLevelArchive();
    EXPECT_EQ(Completed("ab", 4), 1);

    LevelSetDescription d = Desc("C.QBL", 2);
    std::memcpy(d.fileName + 6, "JUNKJUN", 7);
    Quibrox::AddToLevelArchive(&d);
    EXPECT_EQ(ArchiveOnCard(), FileBytes({{"AB", 4}, {"C.QBL", 2}}));
}

TEST_F(ArchiveTest, LookupMatchesWholeNamesIgnoringLetterCase) {
    // The unterminated record is last and the count exact, so that reading
    // past its 13 bytes leaves the array (the sanitizer build sees it).
    const std::vector<Rec> stored = {{"LEVELS.QBL", 0}, {"A.QBL", 3},        {"[.QBL", 1},
                                     {"", 7},           {"LEVELS.QBL", 250}, {"ABCDEFGHIJKLM", 2}};
    InstallArchive(FileBytes(stored));
    Quibrox::LoadLevelArchive();
    ASSERT_EQ(Quibrox::nLevelsCompleted, 6);

    struct Case {
        const char* what;
        const char* name;
        int index;
        int expected;
    } cases[] = {
        {"exact", "LEVELS.QBL", 0, 1},
        {"other letter case", "levels.Qbl", 0, 1},
        {"same name, other index", "LEVELS.QBL", 1, 0},
        {"high index", "levels.qbl", 250, 1},
        {"stored name is only a prefix", "A.QBL.OLD", 3, 0},
        {"looked-up name is only a prefix", "A.QB", 3, 0},
        {"stored name longer", "LEVELS", 0, 0},
        {"only letters fold", "{.QBL", 1, 0},
        {"bracket itself", "[.qbl", 1, 1},
        {"empty record matches any file at its index", "WHATEVER.QBL", 7, 1},
        {"empty record only at its index", "WHATEVER.QBL", 8, 0},
        {"unterminated record against 12 characters", "ABCDEFGHIJKL", 2, 0},
        {"unterminated record against its own 13", "abcdefghijklm", 2, 1},
        {"empty name looked up, no empty record", "", 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Completed(c.name, c.index), c.expected) << c.what;
}

TEST_F(ArchiveTest, KnownLevelInOtherCaseIsNeitherAddedNorWritten) {
    InstallArchive(Golden());
    Quibrox::LoadLevelArchive();

    // An armed open that is still pending afterwards proves no file was
    // touched, not just that the bytes happen to be the same.
    host::FailFileOp(host::FileOp::Open, 1);
    Add("levels.qbl", 0);
    Add("MICRO.QBL", 255);
    Add("ELSE.QBL", 7);  // the empty record already covers it
    CamFile* probe = camFopen(QBX_ARCHIVE_PATH, "rb");
    EXPECT_EQ(probe, nullptr) << "an addition opened a file";
    if (probe != nullptr) camFclose(probe);
    host::ClearFileFaults();

    EXPECT_EQ(Quibrox::nLevelsCompleted, 4);
    EXPECT_EQ(ArchiveOnCard(), Golden());
    EXPECT_FALSE(card.Exists(kTempName));

    // The same file with another index is another level.
    Add("LEVELS.QBL", 1);
    EXPECT_EQ(Quibrox::nLevelsCompleted, 5);
    std::vector<Rec> expected = kGoldenRecords;
    expected.push_back({"LEVELS.QBL", 1});
    EXPECT_EQ(ArchiveOnCard(), FileBytes(expected));
}

TEST_F(ArchiveTest, CapacityGrowsBySixteenFromWhatWasLoaded) {
    struct Case {
        int loaded;
        int32_t afterLoad;
        int32_t afterFirstAdd;
    } cases[] = {{0, 0, 16}, {4, 4, 20}, {20, 20, 36}};
    for (const Case& c : cases) {
        std::vector<Rec> records;
        for (int i = 0; i < c.loaded; ++i) records.push_back({"L.QBL", static_cast<uint8_t>(i)});
        InstallArchive(FileBytes(records));
        ForgetArchive();
        Quibrox::LoadLevelArchive();
        EXPECT_EQ(Quibrox::nLevelsCompleted, c.loaded);
        EXPECT_EQ(Quibrox::maxLevelsCompleted, c.afterLoad) << c.loaded << " loaded";
        Add("NEW.QBL", 0);
        EXPECT_EQ(Quibrox::maxLevelsCompleted, c.afterFirstAdd) << c.loaded << " loaded";
        EXPECT_EQ(Quibrox::nLevelsCompleted, c.loaded + 1);
    }
}

TEST_F(ArchiveTest, SeventeenAdditionsToAnEmptyArchiveHoldThirtyTwo) {
    Quibrox::LoadLevelArchive();
    std::vector<Rec> added;
    for (int i = 0; i < 17; ++i) {
        added.push_back({"SEVENTEEN.QB", static_cast<uint8_t>(i)});
        Add(added.back().name, i);
        EXPECT_EQ(Quibrox::maxLevelsCompleted, i < 16 ? 16 : 32) << "after " << i + 1;
    }
    EXPECT_EQ(Quibrox::nLevelsCompleted, 17);
    EXPECT_EQ(ArchiveOnCard(), FileBytes(added));
}

TEST_F(ArchiveTest, DamagedFilesLoadOnlyTheWholeRecordsPresent) {
    const std::vector<Rec> three = {{"ONE.QBL", 0}, {"TWO.QBL", 1}, {"THREE.QBL", 2}};
    auto withCount = [&](uint32_t count, size_t records, size_t extraBytes = 0) {
        std::vector<uint8_t> bytes =
            FileBytes(std::vector<Rec>(three.begin(), three.begin() + records), 0, count);
        for (size_t k = 0; k < extraBytes; ++k) bytes.push_back(static_cast<uint8_t>('Q'));
        return bytes;
    };
    std::vector<uint8_t> fourBytes = {0, 0, 0, 0};
    std::vector<uint8_t> sixBytes = {0, 0, 0, 0, 0, 0};

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t expected;  // leading records of `three`
    } cases[] = {
        {"empty file", {}, 0},
        {"header word only", fourBytes, 0},
        {"count cut short", sixBytes, 0},
        {"count 0, a record follows", withCount(0, 1), 1},
        {"count -1", withCount(0xFFFFFFFF, 2), 2},
        {"most negative count", withCount(0x80000000, 1), 1},
        {"count larger than the records", withCount(10, 3), 3},
        {"count too large to hold", withCount(0x7FFFFFFF, 2), 2},
        {"count beyond a 32-bit address space", withCount(0x20000000, 3), 3},
        {"short last record", withCount(3, 2, 13), 2},
        {"count smaller than the records", withCount(1, 2), 2},
        {"header word not zero", FileBytes(three, 0xDEADBEEF), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallArchive(c.bytes);
        ForgetArchive();
        Quibrox::LoadLevelArchive();
        std::vector<Rec> expected(three.begin(), three.begin() + c.expected);
        EXPECT_EQ(MemoryRecords(), Names(expected));
        EXPECT_EQ(Quibrox::nLevelsCompleted, static_cast<int32_t>(c.expected));
        EXPECT_EQ(Quibrox::levelArchive == nullptr, c.expected == 0);
        // The allocation follows the records read, never the count.
        EXPECT_LE(Quibrox::maxLevelsCompleted, static_cast<int32_t>((c.expected / 16 + 1) * 16));
        EXPECT_GE(Quibrox::maxLevelsCompleted, Quibrox::nLevelsCompleted);

        // The next save writes a sound file holding exactly those records.
        Add("NEXT.QBL", 5);
        expected.push_back({"NEXT.QBL", 5});
        EXPECT_EQ(ArchiveOnCard(), FileBytes(expected));
    }
}

// An nth of 0 arms no failing operation and leaves only the byte budget. A budget of 8 + 14 + 9 =
// 31 covers the header, one whole record and nine bytes of the next, so one record is kept; 6
// stops two bytes into the count.
TEST_F(ArchiveTest, ReadErrorsKeepOnlyWholeRecords) {
    struct Case {
        const char* what;
        host::FileOp op;  // Open or Read
        int nth;
        long budget;  // bytes before reads end early; -1 none
        size_t expected;
    } cases[] = {
        {"open fails", host::FileOp::Open, 1, -1, 0},
        {"header read fails", host::FileOp::Read, 1, -1, 0},
        {"records read fails", host::FileOp::Read, 2, -1, 0},
        {"reads end inside the second record", host::FileOp::Read, 0, 8 + 14 + 9, 1},
        {"reads end inside the count", host::FileOp::Read, 0, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallArchive(Golden());
        ForgetArchive();
        host::ClearFileFaults();
        if (c.nth > 0) host::FailFileOp(c.op, c.nth);
        if (c.budget >= 0) host::TruncateReadsAfter(c.budget);
        Quibrox::LoadLevelArchive();
        // Cleared inside the loop so that an unused failure or a read limit does not carry over
        // into the next case.
        host::ClearFileFaults();
        std::vector<Rec> expected(kGoldenRecords.begin(), kGoldenRecords.begin() + c.expected);
        EXPECT_EQ(MemoryRecords(), Names(expected));
    }
}

// A save that fails at any step leaves the old file exactly as it was, no
// temporary file behind, and the new level solved in memory.
TEST_F(ArchiveTest, FailedSaveKeepsOldFileAndRecordInMemory) {
    const std::vector<uint8_t> golden = Golden();
    auto attempt = [&](host::FileOp op, int nth) {
        InstallArchive(golden);
        std::remove(card.Path(kTempName).c_str());
        ForgetArchive();
        Quibrox::LoadLevelArchive();
        host::ClearFileFaults();
        host::FailFileOp(op, nth);
        Add("NEW.QBL", 4);
        host::ClearFileFaults();
        EXPECT_EQ(Quibrox::nLevelsCompleted, 5);
        EXPECT_EQ(Completed("new.qbl", 4), 1);
        return ArchiveOnCard() == golden;
    };
    auto expectKept = [&](host::FileOp op, int nth, const char* what) {
        SCOPED_TRACE(std::string(what) + " #" + std::to_string(nth));
        EXPECT_TRUE(attempt(op, nth)) << "old file changed";
        EXPECT_FALSE(card.Exists(kTempName)) << "temporary file left behind";
    };

    expectKept(host::FileOp::Open, 1, "open");
    expectKept(host::FileOp::Close, 1, "close");
    expectKept(host::FileOp::Rename, 1, "rename");

    // Every write of the save, whatever their number: the first write
    // whose failure no longer stops the save is past the last one.
    int failingWrites = 0;
    for (int nth = 1; nth < 100; ++nth) {
        if (!attempt(host::FileOp::Write, nth)) break;
        EXPECT_FALSE(card.Exists(kTempName)) << "write #" << nth;
        ++failingWrites;
    }
    EXPECT_GE(failingWrites, 2) << "header and records";
    EXPECT_LT(failingWrites, 99) << "the save never succeeded";
    std::vector<Rec> expected = kGoldenRecords;
    expected.push_back({"NEW.QBL", 4});
    EXPECT_EQ(ArchiveOnCard(), FileBytes(expected));

    // Once the card works again, the next save brings the file up to date.
    expectKept(host::FileOp::Rename, 1, "rename before recovery");
    Quibrox::SaveLevelArchive();
    EXPECT_EQ(ArchiveOnCard(), FileBytes(expected));
    EXPECT_FALSE(card.Exists(kTempName));
}

// Without the system folder there is nothing to load and nowhere to save, yet the level must count
// as solved for as long as the game runs.
TEST_F(ArchiveTest, NoFolderKeepsTheSolveInMemory) {
    std::filesystem::remove_all(card.System());
    Quibrox::LoadLevelArchive();
    Add("GONE.QBL", 0);
    EXPECT_EQ(Quibrox::nLevelsCompleted, 1);
    EXPECT_EQ(Completed("GONE.QBL", 0), 1);
}

}  // namespace

namespace {

// Another program changed the file since the load: the save keeps the
// file's records in its order, then adds what memory has that the file
// lacks (a level in another letter case is the same level), and memory
// takes in the file's new records.
TEST_F(ArchiveTest, EverySaveMergesWithTheFileAsItIsNow) {
    struct Case {
        const char* what;
        std::vector<uint8_t> cardNow;  // what the other program left
        std::vector<Rec> fileAfter;
        std::vector<Rec> memoryAfter;
    };
    const std::vector<Rec> other = {{"C.QBL", 0}, {"a.qbl", 0}, {"D.QBL", 3}};
    std::vector<uint8_t> damaged = FileBytes(other, 0, 0xFFFFFFFFu);  // count -1
    damaged.push_back('x');                                           // and part of a record
    const Case cases[] = {
        {"records added and reordered",
         FileBytes(other),
         {{"C.QBL", 0}, {"a.qbl", 0}, {"D.QBL", 3}, {"B.QBL", 1}, {"E.QBL", 2}},
         {{"A.QBL", 0}, {"B.QBL", 1}, {"E.QBL", 2}, {"C.QBL", 0}, {"D.QBL", 3}}},
        {"a damaged count and a partial record",
         damaged,
         {{"C.QBL", 0}, {"a.qbl", 0}, {"D.QBL", 3}, {"B.QBL", 1}, {"E.QBL", 2}},
         {{"A.QBL", 0}, {"B.QBL", 1}, {"E.QBL", 2}, {"C.QBL", 0}, {"D.QBL", 3}}},
        {"the file removed",
         {},
         {{"A.QBL", 0}, {"B.QBL", 1}, {"E.QBL", 2}},
         {{"A.QBL", 0}, {"B.QBL", 1}, {"E.QBL", 2}}},
        {"a record twice in the file",
         FileBytes({{"B.QBL", 1}, {"B.QBL", 1}}),
         {{"B.QBL", 1}, {"B.QBL", 1}, {"A.QBL", 0}, {"E.QBL", 2}},
         {{"A.QBL", 0}, {"B.QBL", 1}, {"E.QBL", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetArchive();
        InstallArchive(FileBytes({{"A.QBL", 0}, {"B.QBL", 1}}));
        Quibrox::LoadLevelArchive();
        if (c.cardNow.empty())
            std::remove(card.Path(kArchiveName).c_str());
        else
            InstallArchive(c.cardNow);
        Add("E.QBL", 2);
        EXPECT_EQ(ArchiveOnCard(), FileBytes(c.fileAfter));
        EXPECT_EQ(MemoryRecords(), Names(c.memoryAfter));
        EXPECT_FALSE(card.Exists(kTempName));
    }
}

// A count word that disagrees with the file's size is trusted in neither
// direction, by the load and by the save's merge: every whole record of the
// file is kept, the player hears of the damage once, and the next save
// writes the count right.
TEST_F(ArchiveTest, ACountThatDisagreesWithTheSizeDecidesNothing) {
    const std::vector<Rec> onCard = {{"ONE.QBL", 0}, {"TWO.QBL", 1}, {"THREE.QBL", 2}};
    const uint32_t n = static_cast<uint32_t>(onCard.size());
    std::vector<std::string> said;
    host::ClearNotices();
    host::SetNoticeSink([&](const std::string& line) { said.push_back(line); });
    const auto damageSaid = [&] {
        for (const std::string& line : said)
            if (line.find("is damaged: its record count disagrees with its size") !=
                std::string::npos)
                return true;
        return false;
    };
    struct Case {
        const char* what;
        uint32_t count;
    };
    const Case cases[] = {
        {"0", 0},        {"1", 1}, {"N - 1", n - 1}, {"N + 1", n + 1}, {"-1", 0xFFFFFFFFu},
        {"N (sound)", n}};
    for (const Case& c : cases) {
        for (const bool atMerge : {false, true}) {
            SCOPED_TRACE(std::string("count ") + c.what +
                         (atMerge ? ", at the merge" : ", at load"));
            said.clear();
            host::ClearNotices();
            ForgetArchive();
            std::vector<Rec> memory;
            if (atMerge) {
                // Loaded sound; another program then left the damaged file.
                InstallArchive(FileBytes({{"ONE.QBL", 0}}));
                Quibrox::LoadLevelArchive();
                memory = {{"ONE.QBL", 0}};
            }
            InstallArchive(FileBytes(onCard, 0, c.count));
            if (!atMerge) {
                Quibrox::LoadLevelArchive();
                memory = onCard;
                EXPECT_EQ(MemoryRecords(), Names(onCard));
            }
            Add("NEXT.QBL", 5);
            std::vector<Rec> file = onCard;
            file.push_back({"NEXT.QBL", 5});
            EXPECT_EQ(ArchiveOnCard(), FileBytes(file));
            if (atMerge)
                memory = {{"ONE.QBL", 0}, {"NEXT.QBL", 5}, {"TWO.QBL", 1}, {"THREE.QBL", 2}};
            else
                memory.push_back({"NEXT.QBL", 5});
            EXPECT_EQ(MemoryRecords(), Names(memory));
            EXPECT_EQ(damageSaid(), c.count != n) << ::testing::PrintToString(said);
            // The save mended the file: the notice no longer holds.
            EXPECT_TRUE(host::ActiveNotices().empty())
                << ::testing::PrintToString(host::ActiveNotices());
        }
    }
    host::SetNoticeSink(nullptr);
    host::ClearNotices();
}

}  // namespace
