// The real quibrox program on card folders that other programs, other
// copies of the game and careless users touch: what is on the card must
// never be lost, and nothing on it may stop the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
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

// Standard error without the sanitizers' own lines ("==PID==..."), which a
// sanitizer build adds to every run.
std::string Said(const std::string& err) {
    std::string out;
    for (const std::string& line : e2e::Lines(err))
        if (line.rfind("==", 0) != 0) out += line + "\n";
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
// it and saving still works. A regular file under the game's own temporary
// name is a leftover of a save cut off, and goes; anything else stays.
TEST_F(CardTest, WhatIsAtTheTemporaryPathNeitherBlocksNorIsOverwritten) {
    struct Case {
        const char* what;
        void (*make)(const fs::path& system, const fs::path& outside);
        bool removed = false;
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
        {"a regular file (a save's leftover)",
         [](const fs::path& s, const fs::path&) { WriteText(s / "qbxlevel.tmp", "partial"); },
         true},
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
        EXPECT_EQ(fs::exists(fs::symlink_status(card.System() / "qbxlevel.tmp")), !c.removed)
            << (c.removed ? "the leftover stayed" : "what was there was removed");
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

// ------------------------------------------------ saves cut off by signals

// Ticks enough that a run outlasts any test: it is always stopped.
const char kForever[] = "100000000";

// A card for saves that take long enough to be cut off: `files` level
// files and an archive of `bulk` records of other files before them.
struct SlowSaveCard {
    SlowSaveCard(int files, int bulk) : card(files) {
        for (int i = 0; i < bulk; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "B%07d.qbl", i / 256);
            held.push_back({name, i % 256});
        }
        order.reserve(static_cast<size_t>(files) * 2);
        for (int f = 0; f < files; ++f)
            for (int level : {0, 1}) order.push_back({TestCard::FileName(f), level});
    }
    void Reset() const { WriteText(card.Archive(), ArchiveBytes(held)); }
    // Keys that solve every level in order and then leave the game running
    // (no power press), so that a run always lasts until it is stopped.
    std::string SolveAll() const {
        std::vector<int> entries;
        for (size_t e = 0; e < order.size(); ++e) entries.push_back(static_cast<int>(e));
        std::string keys = SolveEntries(entries);
        keys.erase(keys.rfind(" press power\n"));
        return keys.substr(0, keys.rfind('\n') + 1);
    }
    // Empty when the archive on the card is the held records followed by
    // the first levels of the solving order (each finished save adds the
    // next); otherwise what is wrong. *saved: how many were added.
    std::string Check(size_t* saved) const {
        const std::vector<Rec> got = Records(ReadText(card.Archive()));
        if (got.size() < held.size()) return "fewer records than were held";
        if (!std::equal(held.begin(), held.end(), got.begin())) return "held records changed";
        *saved = got.size() - held.size();
        if (*saved > order.size()) return "more records than levels";
        if (!std::equal(order.begin(), order.begin() + static_cast<long>(*saved),
                        got.begin() + static_cast<long>(held.size())))
            return "the added records are not the levels solved, in order";
        return "";
    }
    // The game's temporary files on the card.
    int Temporaries() const {
        int n = 0;
        for (const auto& e : fs::directory_iterator(card.System())) {
            const std::string name = e.path().filename().string();
            if (name.rfind("qbxlev", 0) == 0 && e.path().extension() == ".tmp") ++n;
        }
        return n;
    }
    TestCard card;
    std::vector<Rec> held;
    std::vector<Rec> order;
};

// Kill rounds: the program is killed (SIGKILL) at a random moment while it
// solves one level after another over a large archive, on the same card
// round after round. A kill between creating the temporary file and the
// rename leaves it behind; the next save removes it, so at most one is
// ever on the card, and every save that finished is in the archive.
// QBX_KILL_ROUNDS sets the number of rounds and QBX_KILL_SEED the moments
// (tests/kill-rounds runs many).
TEST_F(CardTest, KillRoundsLeaveAtMostOneStaleTemporaryFileAndEveryFinishedSave) {
    const int rounds =
        std::getenv("QBX_KILL_ROUNDS") ? std::atoi(std::getenv("QBX_KILL_ROUNDS")) : 12;
    SlowSaveCard slow(12, 150000);
    const std::string keys = dir_.Path("keys.txt");
    WriteText(keys, slow.SolveAll());
    std::mt19937 random(std::getenv("QBX_KILL_SEED") ? std::atoi(std::getenv("QBX_KILL_SEED"))
                                                     : 25);
    std::uniform_int_distribution<int> delayMs(150, 1500);
    int leftBehind = 0;
    int most = 0;
    size_t savedTotal = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        slow.Reset();
        e2e::Child child;
        ASSERT_TRUE(child.Start({QBX_BINARY, "--headless", "--card", slow.card.Root(), "--keys",
                                 keys, "--max-ticks", kForever},
                                {}, "", dir_.Path("out"), dir_.Path("err")));
        const int ms = delayMs(random);
        ASSERT_FALSE(child.Wait(ms / 1000.0)) << "ended by itself: " << ReadText(dir_.Path("err"));
        kill(child.Pid(), SIGKILL);
        ASSERT_EQ(child.Wait(30), 128 + SIGKILL);
        size_t saved = 0;
        EXPECT_EQ(slow.Check(&saved), "") << ReadText(dir_.Path("err"));
        savedTotal += saved;
        const int temps = slow.Temporaries();
        EXPECT_LE(temps, 1);
        most = std::max(most, temps);
        if (temps > 0) ++leftBehind;
    }
    RecordProperty("rounds", rounds);
    RecordProperty("kills_that_left_a_temporary_file", leftBehind);
    RecordProperty("saves_finished", static_cast<int>(savedTotal));
    std::printf(
        "kill rounds: %d, finished saves kept %zu, rounds that left a temporary file %d, "
        "most on the card %d\n",
        rounds, savedTotal, leftBehind, most);
}

// SIGTERM and SIGINT (Ctrl+C) while the program saves: the save under way
// finishes, no temporary file stays, and the program ends as the signal
// ends a program.
TEST_F(CardTest, SigtermAndSigintDuringSavesEndCleanlyKeepingEverySave) {
    SlowSaveCard slow(12, 150000);
    const std::string keys = dir_.Path("keys.txt");
    WriteText(keys, slow.SolveAll());
    std::mt19937 random(7);
    std::uniform_int_distribution<int> delayMs(300, 1500);
    for (const int signal : {SIGTERM, SIGINT}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("signal " + std::to_string(signal) + ", round " + std::to_string(round));
            slow.Reset();
            e2e::Child child;
            ASSERT_TRUE(child.Start({QBX_BINARY, "--headless", "--verbose", "--card",
                                     slow.card.Root(), "--keys", keys, "--max-ticks", kForever},
                                    {}, "", dir_.Path("out"), dir_.Path("err")));
            const std::optional<int> early = child.Wait(delayMs(random) / 1000.0);
            ASSERT_FALSE(early) << "ended before the signal: " << ReadText(dir_.Path("err"));
            kill(child.Pid(), signal);
            EXPECT_EQ(child.Wait(30), 128 + signal) << ReadText(dir_.Path("err"));
            // The run stopped between ticks and finished as a run does.
            EXPECT_NE(ReadText(dir_.Path("err"))
                          .find(": stopped (exit status " + std::to_string(128 + signal) + ")"),
                      std::string::npos)
                << ReadText(dir_.Path("err"));
            size_t saved = 0;
            EXPECT_EQ(slow.Check(&saved), "");
            EXPECT_EQ(slow.Temporaries(), 0);
            EXPECT_EQ(ReadText(dir_.Path("err")).find("not saved"), std::string::npos)
                << ReadText(dir_.Path("err"));
        }
    }
}

// Seventeen stale temporary files (the game's names, regular files) no
// longer end saving for good: the first save removes them all. Where every
// name is taken by something that is not a file, the message says what to
// remove.
TEST_F(CardTest, StaleTemporaryFilesAreRemovedAndTakenNamesAreSaid) {
    const auto names = [] {
        std::vector<std::string> out = {"qbxlevel.tmp"};
        for (int k = 0; k < 16; ++k) {
            char name[16];
            std::snprintf(name, sizeof name, "qbxlev%02d.tmp", k);
            out.push_back(name);
        }
        return out;
    }();
    {
        TestCard card;
        for (const std::string& n : names) WriteText(card.System() / n, std::string(4096, 'p'));
        const e2e::Result r = Run(card, SolveEntries({0}));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Records(ReadText(card.Archive())), (std::vector<Rec>{{"f00.qbl", 0}}));
        for (const std::string& n : names) EXPECT_FALSE(fs::exists(card.System() / n)) << n;
        EXPECT_EQ(Said(r.err), "");
    }
    {
        TestCard card;
        for (const std::string& n : names) fs::create_directory(card.System() / n);
        const e2e::Result r = Run(card, SolveEntries({0}));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(fs::exists(card.Archive()));
        for (const std::string& n : names) EXPECT_TRUE(fs::is_directory(card.System() / n)) << n;
        EXPECT_NE(r.err.find("quibrox: solved levels not saved: every temporary name the game "
                             "uses in " +
                             card.System().string() +
                             " (qbxlevel.tmp, qbxlev00.tmp to qbxlev15.tmp) is taken by "
                             "something that is not a file; remove those and solve a level again"),
                  std::string::npos)
            << r.err;
    }
}

// The real program on archives whose count disagrees with their size: the
// save keeps every whole record, writes the right count and says so.
TEST_F(CardTest, ADamagedCountKeepsEveryRecordAndIsSaid) {
    const std::vector<Rec> held = {{"a.qbl", 0}, {"b.qbl", 1}, {"c.qbl", 2}, {"d.qbl", 3}};
    const int n = static_cast<int>(held.size());
    for (const int count : {0, 1, n - 1, n + 1, -1}) {
        SCOPED_TRACE("count " + std::to_string(count));
        TestCard card;
        WriteText(card.Archive(), ArchiveBytes(held, count));
        const e2e::Result r = Run(card, SolveEntries({0}));
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<Rec> want = held;
        want.push_back({"f00.qbl", 0});
        EXPECT_EQ(Records(ReadText(card.Archive())), want);
        EXPECT_NE(r.err.find("quibrox: " + card.Archive().string() +
                             " is damaged: its record count disagrees with its size; every "
                             "whole record in it is kept"),
                  std::string::npos)
            << r.err;
    }
}

// Where the archive is a link out of the card, the save is refused with the
// card's own name and the reason.
TEST_F(CardTest, ALinkOutOfTheCardIsNamedWithItsReason) {
    const std::string reason = "it leads out of the card folder, through a link or to another disk";
    TestCard card;
    const fs::path outside = dir_.Path("outside.dat");
    WriteText(outside, ArchiveBytes({{"x.qbl", 0}}));
    fs::create_symlink(outside, card.Archive());
    const e2e::Result r = Run(card, SolveEntries({0}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadText(outside), ArchiveBytes({{"x.qbl", 0}}));
    EXPECT_NE(
        r.err.find("quibrox: solved levels not saved: " + card.Archive().string() + ": " + reason),
        std::string::npos)
        << r.err;
}

// Another program holding the card's lock: the game says that it waits,
// and saves once the lock is free.
TEST_F(CardTest, AWaitForTheCardsLockIsSaid) {
    TestCard card;
    const int fd = open(card.System().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    std::thread holder([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        flock(fd, LOCK_UN);
    });
    const e2e::Result r = Run(card, SolveEntries({0}));
    holder.join();
    close(fd);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Records(ReadText(card.Archive())), (std::vector<Rec>{{"f00.qbl", 0}}));
    EXPECT_EQ(Said(r.err),
              "quibrox: waiting for another program's save on the card (" + card.System().string() +
                  " is locked); the game stands still for at most 10 s, then gives this "
                  "save up\n");
}

}  // namespace
