// The real quibrox program on card folders that other programs, other
// copies of the game and careless users touch: what is on the card must
// never be lost, and nothing on it may stop the program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../e2e/child_process.h"
#include "../support/archive_bytes.h"
#include "../support/temp_card.h"

namespace {

namespace fs = std::filesystem;
using e2e::ReadText;
using e2e::WriteText;

// A level solved by one push to the right.
const char kOnePush[] = "#####\n#@$.#\n#####\n";

using Rec = support::ArchiveRecord;
using support::ArchiveBytes;

// The records of an archive file; a file whose count disagrees with its
// records gives a marker record, so that comparisons fail.
std::vector<Rec> Records(const std::string& bytes) {
    std::vector<Rec> out;
    if (bytes.size() < 8 || (bytes.size() - 8) % 14 != 0) return {{"(bad size)", -1}};
    const uint32_t n = (static_cast<uint32_t>(static_cast<uint8_t>(bytes[4])) << 24) |
                       (static_cast<uint32_t>(static_cast<uint8_t>(bytes[5])) << 16) |
                       (static_cast<uint32_t>(static_cast<uint8_t>(bytes[6])) << 8) |
                       static_cast<uint32_t>(static_cast<uint8_t>(bytes[7]));
    if (n != (bytes.size() - 8) / 14) return {{"(bad count)", -1}};
    for (size_t at = 8; at < bytes.size(); at += 14)
        out.push_back({std::string(bytes.c_str() + at), static_cast<uint8_t>(bytes[at + 13])});
    return out;
}

// A card with the bundled bitmaps and `files` level files f00.qbl ...,
// each of two one-push levels: every file lists exactly two entries, so
// entry 2 * file + level stays put whatever is solved.
class TestCard : public support::TempCard {
public:
    explicit TestCard(int files = 2) : TempCard(kBitmaps) {
        for (int f = 0; f < files; ++f)
            Write(FileName(f), std::string("; 1\n") + kOnePush + "; 2\n" + kOnePush);
    }
    static std::string FileName(int f) {
        char name[16];
        std::snprintf(name, sizeof name, "f%02d.qbl", f);
        return name;
    }
    std::string Root() const { return TempCard::Root().string(); }
    fs::path Archive() const { return System() / "qbxlevel.dat"; }
    // Lets another user run the program on it (a root test drops to nobody).
    void OpenToAll() const {
        for (const fs::path& p : {TempCard::Root(), System()})
            fs::permissions(p, fs::perms::all, fs::perm_options::replace);
        for (const auto& e : fs::directory_iterator(System()))
            if (e.is_regular_file())
                fs::permissions(e.path(),
                                fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::others_read | fs::perms::others_write,
                                fs::perm_options::replace);
    }
};

// Keys that solve the given entries of the list, in order, one after
// another: down to the entry, choose it, push, back to the list; then
// power. The cursor stays on its row across a game.
std::string SolveEntries(const std::vector<int>& entries) {
    std::string keys;
    uint32_t t = 100;
    int row = 0;
    const auto tap = [&](const char* key) {
        keys += std::to_string(t) + " press " + key + "\n" + std::to_string(t + 10) + " release " +
                key + "\n";
        t += 20;
    };
    for (int entry : entries) {
        for (; row < entry; ++row) tap("down");
        t += 40;
        tap("softleft");
        t += 60;
        tap("right");
        t += 60;
        tap("menu");
        t += 60;
    }
    keys += std::to_string(t + 50) + " press power\n";
    return keys;
}

class CardTest : public ::testing::Test {
protected:
    // quibrox --headless on the card with keys; asUser runs it as an
    // unprivileged user when this test runs as root, so that permissions
    // hold.
    e2e::Result Run(const TestCard& card, const std::string& keys, bool asUser = false,
                    double timeout = 60) {
        const std::string keysPath = dir_.Path("keys" + std::to_string(++runs_) + ".txt");
        WriteText(keysPath, keys);
        std::vector<std::string> argv;
        if (asUser && geteuid() == 0) {
            fs::permissions(dir_.Root(), fs::perms::all, fs::perm_options::replace);
            fs::permissions(keysPath, fs::perms::all, fs::perm_options::replace);
            argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        }
        for (const std::string& a : {std::string(QBX_BINARY), std::string("--headless"),
                                     std::string("--card"), card.Root(), std::string("--keys"),
                                     keysPath, std::string("--max-ticks"), std::string("20000")})
            argv.push_back(a);
        return e2e::Run(argv, {}, "", timeout);
    }

    e2e::TempDir dir_;
    int runs_ = 0;
};

// An archive that exists but cannot be read is never replaced: the solve
// stays in memory, the program says why, and every earlier record is kept.
TEST_F(CardTest, AnUnreadableArchiveKeepsEveryRecord) {
    TestCard card;
    const std::string before = ArchiveBytes({{"old.qbl", 0}, {"f00.qbl", 1}, {"x.qbl", 9}});
    WriteText(card.Archive(), before);
    card.OpenToAll();
    fs::permissions(card.Archive(), fs::perms::none, fs::perm_options::replace);
    const e2e::Result r = Run(card, SolveEntries({0}), true);
    fs::permissions(card.Archive(), fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadText(card.Archive()), before);
    const std::string path = (card.System() / "qbxlevel.dat").string();
    EXPECT_NE(r.err.find("quibrox: " + path + " cannot be read (Permission denied)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("quibrox: solved levels not saved: " + path +
                         " cannot be read (Permission denied) and is kept as it is"),
              std::string::npos)
        << r.err;
}

// A card that cannot be written: the save fails, the program says so once
// with the file and the reason, and the run ends normally.
TEST_F(CardTest, AReadOnlyCardSaysTheSaveFailed) {
    TestCard card;
    WriteText(card.Archive(), ArchiveBytes({{"f01.qbl", 0}}));
    card.OpenToAll();
    fs::permissions(card.System(),
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    fs::perm_options::replace);
    const e2e::Result r = Run(card, SolveEntries({0, 2}), true);
    fs::permissions(card.System(), fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Records(ReadText(card.Archive())), (std::vector<Rec>{{"f01.qbl", 0}}));
    const std::string said =
        "quibrox: solved levels not saved: " + (card.System() / "qbxlevel.tmp").string() +
        ": Permission denied";
    const size_t at = r.err.find(said);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(said, at + 1), std::string::npos) << "said twice:\n" << r.err;
}

// Two programs on one card, solving different levels at the same time:
// the file ends with the union of their records.
TEST_F(CardTest, TwoProgramsOnOneCardKeepTheUnionOfTheirRecords) {
    const int kFiles = 12;
    TestCard card(kFiles);
    std::vector<int> evens;
    std::vector<int> odds;
    for (int f = 0; f < kFiles; ++f) {
        evens.push_back(2 * f);
        odds.push_back(2 * f + 1);
    }
    const std::string keysA = dir_.Path("a.txt");
    const std::string keysB = dir_.Path("b.txt");
    WriteText(keysA, SolveEntries(evens));
    WriteText(keysB, SolveEntries(odds));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove(card.Archive());
        e2e::Child a;
        e2e::Child b;
        const auto start = [&](e2e::Child& c, const std::string& keys, const std::string& tag) {
            return c.Start({QBX_BINARY, "--headless", "--card", card.Root(), "--keys", keys,
                            "--max-ticks", "50000"},
                           {}, "", dir_.Path(tag + ".out"), dir_.Path(tag + ".err"));
        };
        ASSERT_TRUE(start(a, keysA, "a"));
        ASSERT_TRUE(start(b, keysB, "b"));
        EXPECT_EQ(a.Wait(60), 0) << ReadText(dir_.Path("a.err"));
        EXPECT_EQ(b.Wait(60), 0) << ReadText(dir_.Path("b.err"));
        std::vector<Rec> got = Records(ReadText(card.Archive()));
        std::sort(got.begin(), got.end(), [](const Rec& x, const Rec& y) {
            return std::make_pair(x.name, x.index) < std::make_pair(y.name, y.index);
        });
        std::vector<Rec> want;
        for (int f = 0; f < kFiles; ++f)
            for (int level : {0, 1}) want.push_back({TestCard::FileName(f), level});
        EXPECT_EQ(got, want);
    }
}

// Whatever stands at the temporary file's path, nothing is written through
// it and saving still works.
TEST_F(CardTest, WhatIsAtTheTemporaryPathNeitherBlocksNorIsOverwritten) {
    struct Case {
        const char* what;
        void (*make)(const fs::path& system, const fs::path& outside);
    };
    const Case cases[] = {
        {"a link to a level file",
         [](const fs::path& s, const fs::path&) {
             fs::create_symlink("f01.qbl", s / "qbxlevel.tmp");
         }},
        {"a link out of the card",
         [](const fs::path& s, const fs::path& o) { fs::create_symlink(o, s / "qbxlevel.tmp"); }},
        {"a dangling link",
         [](const fs::path& s, const fs::path& o) {
             fs::create_symlink(o.string() + ".none", s / "qbxlevel.tmp");
         }},
        {"a folder",
         [](const fs::path& s, const fs::path&) { fs::create_directory(s / "qbxlevel.tmp"); }},
        {"a file of someone else's",
         [](const fs::path& s, const fs::path&) { WriteText(s / "qbxlevel.tmp", "mine"); }},
        {"a FIFO",
         [](const fs::path& s, const fs::path&) {
             ASSERT_EQ(mkfifo((s / "qbxlevel.tmp").c_str(), 0644), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestCard card;
        const fs::path outside = dir_.Path(std::string("outside-") + std::to_string(runs_));
        WriteText(outside, "not the archive");
        c.make(card.System(), outside);
        const std::string level = ReadText(card.System() / "f01.qbl");
        // Two saves: the second must not trip over what the first left.
        const e2e::Result r = Run(card, SolveEntries({0, 1}), false, 30);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Records(ReadText(card.Archive())),
                  (std::vector<Rec>{{"f00.qbl", 0}, {"f00.qbl", 1}}));
        EXPECT_EQ(ReadText(card.System() / "f01.qbl"), level);
        EXPECT_EQ(ReadText(outside), "not the archive");
        EXPECT_TRUE(fs::exists(fs::symlink_status(card.System() / "qbxlevel.tmp")))
            << "what was there was removed";
        EXPECT_EQ(r.err.find("not saved"), std::string::npos) << r.err;
    }
}

// A FIFO under any name the game opens would block an open for ever (and
// --max-ticks cannot help: virtual time stands still in it). Each fails
// like a missing file and the run ends with the power key.
TEST_F(CardTest, AFifoAtAnyNameTheGameOpensDoesNotStopTheRun) {
    for (const char* name :
         {"qbxlevel.dat", "qbxlevel.tmp", "qbxfont8.bmp", "qbxcel16.bmp", "f00.qbl", "z.qbl"}) {
        SCOPED_TRACE(name);
        TestCard card;
        fs::remove(card.System() / name);
        ASSERT_EQ(mkfifo((card.System() / name).c_str(), 0644), 0);
        const e2e::Result r = Run(card, SolveEntries({0}), false, 30);
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// A damaged count (negative) before 400,000 records: the first solve keeps
// every record and adds its own at the end, without checking each record
// against every other.
TEST_F(CardTest, AHugeDamagedArchiveIsMergedWholeAndQuickly) {
    TestCard card;
    const int kRecords = 400000;
    std::vector<Rec> records;
    records.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "L%07d.qbl", i / 256);
        records.push_back({name, i % 256});
    }
    WriteText(card.Archive(), ArchiveBytes(records, -1));
    const auto t0 = std::chrono::steady_clock::now();
    // The quadratic merge took 36 s here; the bound leaves room for slow
    // builds (sanitizers) without letting that through.
    const e2e::Result r = Run(card, SolveEntries({0}), false, 20);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.status, 0) << r.err;
    records.push_back({"f00.qbl", 0});
    EXPECT_TRUE(Records(ReadText(card.Archive())) == records);
    RecordProperty("run_seconds", std::to_string(seconds));
    std::printf("run with a 400,000-record archive: %.2f s\n", seconds);
}

}  // namespace
