// The level catalogue: which levels of which files are offered, how their
// entries read, and how the list grows and stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "game/Quibrox.h"
#include "host/HostApi.h"
#include "shell/CameraServices.h"
#include "shell/EventHandler.h"
#include "temp_card.h"

namespace {

// A level file of `levels` one-row levels, each closed by a comment line;
// a negative count makes a folder of that name instead.
struct LevelFile {
    std::string name;
    int levels;
};

// An empty name stands for every file: the cases below expect such a record to unlock its level in
// each of them.
struct Solved {
    std::string name;
    // Counted from 0, so level 1 of a file is index 0. Solve() narrows it to eight bits, which
    // keeps 255 as the highest usable value.
    int index;
};

// A file's entries always run from its first level on: the number listed
// says them all.
struct Listed {
    std::string name;
    int levels;
};

// Short files (two levels at most) with nothing solved: all offered.
std::vector<Listed> AllOffered(const std::vector<LevelFile>& files) {
    std::vector<Listed> out;
    for (const LevelFile& f : files) out.push_back({f.name, f.levels});
    return out;
}

// Each level is one "#" row plus the comment line that ends it. A count of 0 gives an empty text,
// which is how EMPTY.QBL becomes a file without levels.
std::string LevelText(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "#\n; level\n";
    return text;
}

void Install(const TempCard& card, const std::vector<LevelFile>& files) {
    for (const LevelFile& f : files) {
        if (f.levels < 0)
            std::filesystem::create_directory(card.Path(f.name));
        else
            card.WriteText(f.name, LevelText(f.levels));
    }
}

// The pointer and both counters go together: a count left above zero with a null archive would
// make later code read entries that are gone. Calling it with no archive is fine, since free()
// accepts null.
void ForgetArchive() {
    std::free(Quibrox::levelArchive);
    Quibrox::levelArchive = nullptr;
    Quibrox::nLevelsCompleted = 0;
    Quibrox::maxLevelsCompleted = 0;
}

// Adds to whatever the archive already holds, so a test that needs exactly these records calls
// ForgetArchive() first.
void Solve(const std::vector<Solved>& solved) {
    for (const Solved& s : solved) {
        LevelSetDescription d;
        // Clears the bytes after the name's terminator too, so no stack garbage gets into the
        // record handed to the archive.
        std::memset(&d, 0, sizeof d);
        std::snprintf(d.fileName, sizeof d.fileName, "%s", s.name.c_str());
        d.levelIndex = static_cast<uint8_t>(s.index);
        Quibrox::AddToLevelArchive(&d);
    }
}

// Every level up to `last` of every file is solved.
std::vector<Solved> SolvedUpTo(int last) {
    // `last` is included and counts from 0: SolvedUpTo(98) makes 99 records, for levels 1 to 99.
    // The names stay empty so that one set serves all files of a card.
    std::vector<Solved> out;
    for (int i = 0; i <= last; ++i) out.push_back({"", i});
    return out;
}

// The entry text: the file name, dots, then the level's number, its last
// three digits, flush with the 19th character.
std::string DisplayName(const std::string& file, int index) {
    // For LEVELS.QBL and index 11 the number is "12", so 19 - 10 - 2 = 7 dots go between. Name and
    // number together must not exceed 19 characters, or the unsigned subtraction wraps; the
    // longest name listed here has 12, which leaves 4 dots before three digits.
    std::string number = std::to_string(index + 1);
    if (number.size() > 3) number = number.substr(number.size() - 3);
    return file + std::string(19 - file.size() - number.size(), '.') + number;
}

// Turns the global list into lines such as "A.QBL/0 A.QBL.............1", so that one comparison
// covers file name, index and display text. The strnlen bounds keep a field without a terminator
// from running on into the next one.
std::vector<std::string> Entries() {
    std::vector<std::string> out;
    for (int k = 0; k < levelListCount; ++k) {
        const LevelSetDescription& e = levelList[k];
        out.push_back(std::string(e.fileName, strnlen(e.fileName, 13)) + "/" +
                      std::to_string(e.levelIndex) + " " +
                      std::string(e.displayName, strnlen(e.displayName, 20)));
    }
    return out;
}

// The folder lists its files sorted by name, and the list keeps that order.
std::vector<std::string> ExpectedEntries(std::vector<Listed> listed) {
    // The comparison is by byte, so capitals come before small letters: MID.qblX, low.qbl,
    // x.QBL.txt. Cases may therefore name their files in any order.
    std::sort(listed.begin(), listed.end(),
              [](const Listed& a, const Listed& b) { return a.name < b.name; });
    std::vector<std::string> out;
    for (const Listed& l : listed)
        for (int i = 0; i < l.levels; ++i)
            out.push_back(l.name + "/" + std::to_string(i) + " " + DisplayName(l.name, i));
    return out;
}

void ExpectCapacityFits() {
    // Rounds the count up to a multiple of 16: 0 stays 0, 16 stays 16 and 17 becomes 32.
    EXPECT_EQ(maxLevelListCount, (levelListCount + 15) / 16 * 16) << "grows by 16 from 0";
    EXPECT_EQ(levelList == nullptr, levelListCount == 0);
}

// The list, the archive and the power key are globals shared by all tests, so each test starts
// with an empty archive and the key up, and leaves no list behind.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        ForgetArchive();
        button[kButtonPower] = 0;
    }
    void TearDown() override {
        button[kButtonPower] = 0;
        ForgetArchive();
        // The pointer and both counts are reset with the free, so the next CreateLevelList()
        // starts from nothing instead of from a dangling list.
        std::free(levelList);
        levelList = nullptr;
        levelListCount = 0;
        maxLevelListCount = 0;
    }
};

// The expected counts follow one rule. A file starts with two levels offered, and a solved level
// at index k inside the offered run stretches it to k + 3 levels, limited by the file's end and by
// 256. Solving indices 0 and 2 gives 3, then 5. Solving only index 3 changes nothing, because the
// run of two never reaches it.
TEST_F(CatalogueTest, OffersLevelsAsTheyAreEarned) {
    // Eight levels are more than any case using this file unlocks, so the file's end never hides a
    // wrong count.
    const std::vector<LevelFile> many = {{"A.QBL", 8}};
    std::vector<LevelFile> eightPairs;
    for (char c = '1'; c <= '8'; ++c) eightPairs.push_back({std::string("F") + c + ".QBL", 2});
    // One more single-level file brings the 16 entries to 17, just past the first block of
    // capacity.
    std::vector<LevelFile> seventeen = eightPairs;
    seventeen.push_back({"F9.QBL", 1});
    struct Case {
        const char* what;
        std::vector<LevelFile> files;
        std::vector<Solved> solved;
        std::vector<Listed> expected;
        bool power;
    } cases[] = {
        {"no level files", {{"README.TXT", 4}, {"QBL", 4}}, {}, {}, false},
        {"no archive: levels 1 and 2 of each file",
         {{"A.QBL", 5}, {"B.qbl", 3}, {"C.QBL", 2}},
         {},
         {{"A.QBL", 2}, {"B.qbl", 2}, {"C.QBL", 2}},
         false},
        {"one-level files",
         {{"ONE.QBL", 1}, {"TWO.QBL", 1}},
         {},
         {{"ONE.QBL", 1}, {"TWO.QBL", 1}},
         false},
        {"completed 1 lists 3", many, {{"A.QBL", 0}}, {{"A.QBL", 3}}, false},
        {"completed 1 and 2 list 3 and 4",
         many,
         {{"A.QBL", 0}, {"A.QBL", 1}},
         {{"A.QBL", 4}},
         false},
        {"completed 2 only lists 3 and 4", many, {{"A.QBL", 1}}, {{"A.QBL", 4}}, false},
        {"completed 1 and 3 list 5", many, {{"A.QBL", 0}, {"A.QBL", 2}}, {{"A.QBL", 5}}, false},
        {"completed 1, 2 and 4 list 6",
         many,
         {{"A.QBL", 0}, {"A.QBL", 1}, {"A.QBL", 3}},
         {{"A.QBL", 6}},
         false},
        {"a completed level beyond a gap does not help",
         many,
         {{"A.QBL", 3}},
         {{"A.QBL", 2}},
         false},
        {"all completed ends at the file's end",
         {{"A.QBL", 5}},
         SolvedUpTo(9),
         {{"A.QBL", 5}},
         false},
        {"another file's solved levels do not help",
         {{"A.QBL", 5}, {"B.QBL", 5}},
         {{"B.QBL", 0}, {"B.QBL", 1}},
         {{"A.QBL", 2}, {"B.QBL", 4}},
         false},
        {"archived in other letter case",
         many,
         {{"a.qbl", 0}, {"a.Qbl", 1}},
         {{"A.QBL", 4}},
         false},
        {"an unnamed record unlocks that level of every file",
         {{"A.QBL", 5}, {"B.QBL", 5}},
         {{"", 1}},
         {{"A.QBL", 4}, {"B.QBL", 4}},
         false},
        {"names with .qbl or .QBL anywhere qualify, other cases do not",
         {{"x.QBL.txt", 3},
          {"low.qbl", 3},
          {"MID.qblX", 3},
          {"mix.Qbl", 3},
          {"mix.qBL", 3},
          {"mix.QbL", 3},
          {"nodotqbl", 3},
          {"NODOTQBL", 3}},
         {},
         {{"x.QBL.txt", 2}, {"low.qbl", 2}, {"MID.qblX", 2}},
         false},
        {"long names, folders and files without levels are skipped",
         {{"ABCDEFGH.QBL", 3},
          {"ABCDEFGHI.QBL", 3},
          {"TWELVECHARS.QBL", 3},
          {"DIR.QBL", -1},
          {"EMPTY.QBL", 0}},
         {},
         {{"ABCDEFGH.QBL", 2}},
         false},
        {"16 entries fill capacity 16", eightPairs, {}, AllOffered(eightPairs), false},
        {"17 entries make capacity 32", seventeen, {}, AllOffered(seventeen), false},
        {"level 100's name ends in 100",
         {{"ABCDEFGH.QBL", 120}},
         SolvedUpTo(98),
         {{"ABCDEFGH.QBL", 101}},
         false},
        {"at most the first 256 levels of a file",
         {{"BIG.QBL", 300}, {"Z.QBL", 3}},
         SolvedUpTo(255),
         {{"BIG.QBL", 256}, {"Z.QBL", 3}},
         false},
        {"power held during the scan", {{"A.QBL", 3}, {"B.QBL", 3}}, {}, {}, true},
    };
    // The list of the previous case is still in place when the next one builds its own, so the
    // table also exercises replacing a list by a longer, shorter or empty one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempCard card;
        ASSERT_TRUE(card.Ok());
        Install(card, c.files);
        // Solve() only adds, so without this the solved levels of earlier cases would unlock
        // levels here.
        ForgetArchive();
        Solve(c.solved);
        button[kButtonPower] = c.power ? 1 : 0;
        // A stopped scan must not even open a level file: the armed open is
        // still pending afterwards.
        if (c.power) host::FailFileOp(host::FileOp::Open, 1);

        Quibrox::CreateLevelList();
        button[kButtonPower] = 0;

        if (c.power) {
            // The armed fault hits the next open. If the scan opened nothing, this probe takes the
            // fault and gets null; if the scan opened a file, the fault is used up and the probe
            // succeeds, since A.QBL is on the card.
            CamFile* probe = camFopen("/B/system/A.QBL", "rb");
            EXPECT_EQ(probe, nullptr) << "the scan read a file with the power key down";
            if (probe != nullptr) camFclose(probe);
            // Keeps a fault that is still armed from failing an open in a later case.
            host::ClearFileFaults();
        }
        EXPECT_EQ(Entries(), ExpectedEntries(c.expected));
        ExpectCapacityFits();
    }
}

// Power that goes down once the first file has been counted stops the scan
// there: that file's entries stay, nothing after them is listed.
TEST_F(CatalogueTest, PowerDuringTheScanKeepsTheEntriesMadeBeforeIt) {
    TempCard card;
    ASSERT_TRUE(card.Ok());
    Install(card, {{"A.QBL", 3}, {"B.QBL", 3}, {"C.QBL", 3}});
    ForgetArchive();
    button[kButtonPower] = 0;
    // A.QBL is first in name order, so its close is the one that presses the key.
    host::AfterFileClose(1, [] { button[kButtonPower] = 1; });
    Quibrox::CreateLevelList();
    // Read before the key is released, so that a hook that never ran is reported as such and not
    // as a wrong list.
    const bool powerSeen = button[kButtonPower] != 0;
    button[kButtonPower] = 0;
    host::ClearFileFaults();
    ASSERT_TRUE(powerSeen) << "no file was closed during the scan";
    EXPECT_EQ(Entries(), ExpectedEntries({{"A.QBL", 2}}));
    ExpectCapacityFits();
}

TEST_F(CatalogueTest, EntriesReadAsNameDotsAndNumber) {
    TempCard card;
    ASSERT_TRUE(card.Ok());
    Install(card, {{"LEVELS.QBL", 12}, {"ABCDEFGH.QBL", 256}});
    // Indices 0 to 254 are solved, so the last of the 256 levels is offered without being solved
    // itself. The same records open all 12 levels of the other file.
    Solve(SolvedUpTo(254));
    Quibrox::CreateLevelList();
    ASSERT_EQ(levelListCount, 12 + 256);
    const LevelSetDescription* big = &levelList[0];
    // ABCDEFGH.QBL sorts first and fills entries 0 to 255, whatever the order of installation.
    // Both pointers go into the current list and hold only until it is built again.
    const LevelSetDescription* small = &levelList[256];
    EXPECT_STREQ(big[0].displayName, "ABCDEFGH.QBL......1");
    EXPECT_STREQ(big[99].displayName, "ABCDEFGH.QBL....100");
    EXPECT_STREQ(big[255].displayName, "ABCDEFGH.QBL....256");
    EXPECT_STREQ(small[2].displayName, "LEVELS.QBL........3");
    EXPECT_STREQ(small[11].displayName, "LEVELS.QBL.......12");
    EXPECT_STREQ(small[11].fileName, "LEVELS.QBL");
    EXPECT_EQ(small[11].levelIndex, 11);
    // The name field holds nothing but the name.
    for (size_t k = std::strlen(small[0].fileName); k < sizeof small[0].fileName; ++k)
        EXPECT_EQ(small[0].fileName[k], '\0') << k;
}

TEST_F(CatalogueTest, RebuildReplacesTheListAndAnUnreadableFolderEmptiesIt) {
    TempCard card;
    ASSERT_TRUE(card.Ok());
    Install(card, {{"A.QBL", 3}});
    Quibrox::CreateLevelList();
    ASSERT_EQ(levelListCount, 2);

    Solve({{"A.QBL", 0}});
    Quibrox::CreateLevelList();
    EXPECT_EQ(Entries(), ExpectedEntries({{"A.QBL", 3}}));

    // The list holds three entries at this point, so the checks below show that a failed scan
    // drops them.
    host::FailFileOp(host::FileOp::OpenDir, 1);
    Quibrox::CreateLevelList();
    host::ClearFileFaults();
    EXPECT_EQ(levelListCount, 0);
    EXPECT_EQ(maxLevelListCount, 0);
    EXPECT_EQ(levelList, nullptr);

    // So does a missing folder.
    Quibrox::CreateLevelList();
    // The list must be filled again first, or the empty result after the folder is removed would
    // prove nothing.
    ASSERT_EQ(levelListCount, 3);
    std::filesystem::remove_all(card.System());
    Quibrox::CreateLevelList();
    EXPECT_EQ(levelListCount, 0);
    EXPECT_EQ(levelList, nullptr);
}

TEST_F(CatalogueTest, EntriesThatCannotBeLevelFilesAreNotEvenOpened) {
    // On the camera a folder may open like a file, so its name alone must
    // not send it to the level reader; nor a name no record could hold.
    TempCard card;
    ASSERT_TRUE(card.Ok());
    Install(card, {{"DIR.QBL", -1}, {"ABCDEFGHI.QBL", 3}, {"mix.Qbl", 3}, {"LEVELS.TXT", 3}});
    host::FailFileOp(host::FileOp::Open, 1);
    Quibrox::CreateLevelList();
    // mix.Qbl exists and can be read, so null here means that the fault armed above was still
    // waiting and the scan opened none of the four entries.
    CamFile* probe = camFopen("/B/system/mix.Qbl", "rb");
    EXPECT_EQ(probe, nullptr) << "the scan opened an entry it should have passed over";
    if (probe != nullptr) camFclose(probe);
    host::ClearFileFaults();
    EXPECT_EQ(levelListCount, 0);
}

// The files offer 257 * 256 = 65792 entries, while 16 bits end at 65535. Capacity grows by 16, so
// 65520 is the last size that fits; the next step, 65536, would wrap to 0.
TEST_F(CatalogueTest, TheCountStopsBeforeItWouldWrap) {
    // 257 files of 256 open levels each: more entries than a 16-bit count
    // holds.
    TempCard card;
    ASSERT_TRUE(card.Ok());
    const std::string text = LevelText(256);
    for (int f = 0; f < 257; ++f) {
        char name[16];
        // The zero padding makes name order equal number order, so entry k must be level k % 256
        // of file k / 256.
        std::snprintf(name, sizeof name, "F%03d.QBL", f);
        card.WriteText(name, text);
    }
    Solve(SolvedUpTo(255));
    Quibrox::CreateLevelList();

    ASSERT_EQ(levelListCount, 65520);
    EXPECT_EQ(maxLevelListCount, 65520);
    // Every entry in order; the last file is cut where the list is full.
    int mismatches = 0;
    // Stops after five mismatches, so a shifted list does not print tens of thousands of failures.
    for (int k = 0; k < levelListCount && mismatches < 5; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "F%03d.QBL", k / 256);
        if (std::strcmp(levelList[k].fileName, name) != 0 || levelList[k].levelIndex != k % 256) {
            ADD_FAILURE() << "entry " << k << ": " << levelList[k].fileName << "/"
                          << int(levelList[k].levelIndex);
            ++mismatches;
        }
    }
    // 65519 = 255 * 256 + 239: F255.QBL keeps its first 240 levels and F256.QBL gets none.
    EXPECT_STREQ(levelList[65519].fileName, "F255.QBL");
    EXPECT_EQ(levelList[65519].levelIndex, 239);
}

}  // namespace
