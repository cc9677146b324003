// The quibrox program run headless as a child process: exit statuses, key
// scripts, frame logs, snapshots, records and the per-user card.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "host/KeyScript.h"
#include "host/Png.h"

namespace {

namespace fs = std::filesystem;
using e2e::Lines;
using e2e::ReadText;
using e2e::WriteText;

// The macro must expand to a string literal, as the compiler joins it with "/card". Tests run on
// copies of this folder; it is also the reference that a per-user card is compared with.
const char kBundledCard[] = QBX_SOURCE_DIR "/card";

// A walk through the menu into a level and out again; most of it may do
// nothing on a given card, but every run of it must do the same.
const char kTour[] =
    "# a tour of the keys\n"
    "10 press down\n20 release down\n30 press up\n40 release up\n"
    "50 press softleft\n60 release softleft\n"
    "100 press right\n110 release right\n120 press down\n130 release down\n"
    "140 press left\n150 release left\n155 press up\n158 release up\n"
    "160 press softleft\n170 release softleft\n"
    "200 press menu\n210 release menu\n250 press softright\n260 release softright\n"
    "300 press up\n320 release up\n"
    "400 event 7 1 18\n410 press 99\n420 release 99\n430 event 2 5 21\n440 event 2 0 21\n"
    "500 press power\n";

// One line of a frame log. The tick is not a unique key: several frames may be shown within one
// tick, and then follow each other in the log.
struct Frame {
    uint32_t tick;
    std::string hash;
};

// Empty text is refused, so a line such as "12 " with nothing after the space cannot pass as a
// tick and a hash.
bool AllOf(const std::string& text, const char* allowed) {
    return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
}

// Every line must be "TICK HASH" with 16 hex digits, ticks never going back.
std::vector<Frame> ParseFrameLog(const std::string& text) {
    std::vector<Frame> frames;
    for (const std::string& l : Lines(text)) {
        // Without a space, find gives npos and substr(0, npos) takes the whole line: "123" becomes
        // tick "123" with an empty hash, which the size check of 16 then turns down.
        const size_t space = l.find(' ');
        const std::string tick = l.substr(0, space);
        const std::string hash = space == std::string::npos ? "" : l.substr(space + 1);
        // The digit check has to come before std::stoul, which throws on text that does not start
        // with a number. Ten digits are what the largest uint32_t, 4294967295, needs.
        const bool ok = AllOf(tick, "0123456789") && tick.size() <= 10 && hash.size() == 16 &&
                        AllOf(hash, "0123456789abcdef");
        // An EXPECT, as gtest's ASSERT macros return without a value and cannot stand in a
        // function that returns a vector. A bad line fails the test and is left out, and the rest
        // of the log is still parsed.
        EXPECT_TRUE(ok) << "frame log line '" << l << "'";
        if (!ok) continue;
        frames.push_back({static_cast<uint32_t>(std::stoul(tick)), hash});
        if (frames.size() > 1) {
            EXPECT_LE(frames[frames.size() - 2].tick, frames.back().tick);
        }
    }
    return frames;
}

// Standard error without the lines a sanitizer build adds ("==PID==...").
std::string Messages(const std::string& err) {
    // Lines kept get their newline back, so a caller compares with text that ends in "\n", and
    // with "" when nothing was said. The rfind with position 0 is a prefix test: "==" further
    // along a line does not drop it.
    std::string out;
    for (const std::string& l : Lines(err))
        if (l.rfind("==", 0) != 0) out += l + "\n";
    return out;
}

// The tick that --verbose reports the run ended at, or -1.
long EndTick(const std::string& err) {
    const std::string mark = "run ended at tick ";
    const size_t at = err.find(mark);
    if (at == std::string::npos) return -1;
    // strtol stops at the first character that is not a digit, so whatever follows the tick in the
    // message does no harm.
    return std::strtol(err.c_str() + at + mark.size(), nullptr, 10);
}

// Gives the picture as three bytes a pixel. A file that cannot be read fails the test here, but
// the caller carries on, so it should check the width and height before it relies on the pixels.
std::vector<uint8_t> PngPixels(const std::string& path, int* w, int* h) {
    std::vector<uint8_t> rgb;
    std::string error;
    EXPECT_TRUE(host::ReadPng(path, w, h, &rgb, &error)) << error;
    return rgb;
}

// gtest builds a new fixture for each test, so folder, card and environment are not shared between
// tests. Within one test they are: a second run sees what the first one did to the card unless
// FreshCard comes between.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on
        // without its folder.
        ASSERT_FALSE(dir_.Root().empty());
        FreshCard("card");
        // Never let a test reach the real per-user card.
        env_["XDG_DATA_HOME"] = dir_.Path("xdg");
    }

    // quibrox ARGS with a plain argument list.
    e2e::Result Raw(const std::vector<std::string>& args, const std::string& input = "") {
        // The environment is passed as it stands at the call, so a test may change env_ between
        // two runs. No --card is added here: such a run falls back on the per-user card below
        // XDG_DATA_HOME.
        std::vector<std::string> argv = {QBX_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return e2e::Run(argv, env_, input);
    }
    // A new copy of the bundled card: a run may change its card (a solved
    // level goes into the archive), and runs that are compared must start
    // from the same one.
    void FreshCard(const std::string& name) {
        // Points card_ at the new copy, so later Headless calls use it. The name must be new
        // within the test: fs::copy, given no overwrite option, throws when a file is already
        // there.
        card_ = dir_.Path(name);
        fs::copy(kBundledCard, card_, fs::copy_options::recursive);
    }
    // quibrox --headless --card CARD ARGS
    e2e::Result Headless(const std::vector<std::string>& args, const std::string& input = "") {
        // The caller's arguments go last. The case in FilesThatCannotBeUsed that passes a second
        // --card needs this order, as it expects the message to name the later folder.
        std::vector<std::string> all = {"--headless", "--card", card_};
        all.insert(all.end(), args.begin(), args.end());
        return Raw(all, input);
    }
    // Returns the path it wrote to, so that a call can stand right where --keys wants its value.
    std::string Keys(const std::string& name, const std::string& text) {
        WriteText(dir_.Path(name), text);
        return dir_.Path(name);
    }

    e2e::TempDir dir_;
    std::string card_;
    // A string sets a variable for the child; std::nullopt takes it out of the child's
    // environment.
    e2e::Environment env_;
};

TEST_F(Cli, HelpListsEveryOptionAndTheKeyMap) {
    const e2e::Result r = Raw({"--help"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The short key names carry trailing spaces to match a column of the key table: a plain "F1"
    // would be found inside "F12" even if its own row were gone.
    for (const char* text : {"--card DIR",
                             "--headless",
                             "--keys FILE",
                             "--snapshot TICK:FILE",
                             "--frame-log FILE",
                             "--frames DIR",
                             "--record FILE",
                             "--max-ticks N",
                             "--camera NAME",
                             "--tick-rate N",
                             "--scale N",
                             "--no-buttons",
                             "--verbose",
                             "--help",
                             "--version",
                             "arrows",
                             "Z  ",
                             "Enter  ",
                             "X  ",
                             "Escape, M",
                             "Ctrl+Q",
                             "F1  ",
                             "F12",
                             "d-pad",
                             "Start",
                             "Back",
                             "Exit status"})
        EXPECT_NE(r.out.find(text), std::string::npos) << "--help lacks " << text;
    EXPECT_EQ(Messages(r.err), "");
}

TEST_F(Cli, PowerPressAtTick50EndsTheRunWellBeforeTick200) {
    const std::string keys = Keys("power.txt", "# power off\n50 press power\n");
    // Were it still running at 200, the status would be 3.
    const e2e::Result r = Headless({"--keys", keys, "--max-ticks", "200", "--verbose"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The end comes some ticks after the press. The input task takes one event per 5 ticks, and
    // entry looks at nTasks once per 100 ticks: with looks at ticks 0 and 100, tasks that ended
    // soon after tick 50 are noticed at 100. Hence a range and not an exact tick.
    const long end = EndTick(r.err);
    EXPECT_GT(end, 50) << r.err;
    EXPECT_LT(end, 200) << r.err;

    // The same script from standard input.
    const e2e::Result piped =
        Headless({"--keys", "-", "--max-ticks", "200", "--verbose"}, "50 press power\n");
    EXPECT_EQ(piped.status, 0) << piped.err;
    // Compared exactly, as ticks are counted by the run and do not depend on how fast the machine
    // is or where the script came from.
    EXPECT_EQ(EndTick(piped.err), end);
}

TEST_F(Cli, WithoutKeysTheRunStopsAtMaxTicksWithStatus3) {
    const e2e::Result r =
        Headless({"--max-ticks", "1000", "--frame-log", dir_.Path("log"), "--verbose"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("tick 1000"), std::string::npos) << r.err;
    const std::vector<Frame> frames = ParseFrameLog(ReadText(dir_.Path("log")));
    // Must be fatal, as back() on an empty vector is undefined.
    ASSERT_FALSE(frames.empty());
    // The limit itself is outside the run: with --max-ticks 1000 the last tick that may show a
    // frame is 999.
    EXPECT_LT(frames.back().tick, 1000u);
}

TEST_F(Cli, SameScriptGivesTheSameFramesAndTheRecordReplaysThem) {
    const std::string keys = Keys("tour.txt", kTour);
    // Run a makes the record, b repeats the script and c plays the record. The power press at 500
    // ends them long before 3000, so status 0 also shows that the press got through.
    const e2e::Result a = Headless({"--keys", keys, "--max-ticks", "3000", "--frame-log",
                                    dir_.Path("a.log"), "--record", dir_.Path("rec.txt")});
    ASSERT_EQ(a.status, 0) << a.err;
    FreshCard("card-b");
    const e2e::Result b =
        Headless({"--keys", keys, "--max-ticks", "3000", "--frame-log", dir_.Path("b.log")});
    ASSERT_EQ(b.status, 0) << b.err;
    FreshCard("card-c");
    const e2e::Result c = Headless(
        {"--keys", dir_.Path("rec.txt"), "--max-ticks", "3000", "--frame-log", dir_.Path("c.log")});
    ASSERT_EQ(c.status, 0) << c.err;

    const std::string log = ReadText(dir_.Path("a.log"));
    const std::vector<Frame> frames = ParseFrameLog(log);
    // 500 ticks at one frame per 5 give about 100 frames, so 90 leaves some room and still catches
    // a run that stopped drawing early.
    EXPECT_GT(frames.size(), 90u);  // a frame every 5 ticks up to the power press at 500
    // The logs are compared byte for byte, so checking the form of the first one covers all three.
    EXPECT_EQ(ReadText(dir_.Path("b.log")), log);
    EXPECT_EQ(ReadText(dir_.Path("c.log")), log) << "replaying the record changed the run";

    // The record holds the script's events, nothing more or less.
    std::vector<host::ScriptEvent> script;
    std::vector<host::ScriptEvent> record;
    std::string error;
    ASSERT_TRUE(host::ReadKeyScript(keys, &script, &error)) << error;
    ASSERT_TRUE(host::ReadKeyScript(dir_.Path("rec.txt"), &record, &error)) << error;
    // Fatal, as the loop below uses one index for both lists. Comparing parsed events lets the two
    // files differ in comments and layout: the script opens with a comment, and the record has a
    // heading of its own.
    ASSERT_EQ(record.size(), script.size());
    for (size_t i = 0; i < script.size(); ++i)
        EXPECT_EQ(host::FormatScriptEvent(record[i]), host::FormatScriptEvent(script[i]));
}

TEST_F(Cli, SnapshotIsTheLastFrameShownByThatTick) {
    if (!host::PngAvailable()) GTEST_SKIP() << "built without libpng: no snapshots";
    const std::string keys = Keys("tour.txt", kTour);
    // 0, 4, 5 and 6 lie around the first 5-tick step, 52 and 333 fall between multiples of 5, and
    // 105 is one. 99999 is past the limit of 3000, so its picture cannot be made.
    const std::vector<uint32_t> ticks = {0, 4, 5, 6, 52, 105, 333, 99999};
    std::vector<std::string> args = {"--keys",         keys,        "--max-ticks",
                                     "3000",           "--verbose", "--frame-log",
                                     dir_.Path("log"), "--frames",  dir_.Path("frames")};
    for (uint32_t t : ticks) {
        args.push_back("--snapshot");
        args.push_back(std::to_string(t) + ":" + dir_.Path("shot" + std::to_string(t) + ".png"));
    }
    const e2e::Result r = Headless(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const long end = EndTick(r.err);
    // Makes sure that the run passed all the ticks above but 99999, so the branch for a missing
    // snapshot below cannot hide one that should be there. It also rules out the -1 of EndTick
    // before the cast to unsigned.
    ASSERT_GT(end, 333) << r.err;

    // --frames holds one picture per logged frame, named by tick.
    const std::vector<Frame> frames = ParseFrameLog(ReadText(dir_.Path("log")));
    std::vector<std::string> names;
    for (size_t i = 0; i < frames.size(); ++i) {
        int repeat = 1;
        // Counts back over the frames with the same tick, which are neighbours because ticks do
        // not go back. For ticks 5, 10, 10 the last frame finds one equal before it, gets repeat 2
        // and is named 00000010-2.png; the one before it is 00000010.png.
        for (size_t j = i; j > 0 && frames[j - 1].tick == frames[i].tick; --j) ++repeat;
        // Room enough: ten digits of tick, a dash, ten digits of repeat, ".png" and the closing
        // zero make 26 bytes.
        char name[40];
        if (repeat == 1)
            std::snprintf(name, sizeof name, "%08u.png", frames[i].tick);
        else
            std::snprintf(name, sizeof name, "%08u-%d.png", frames[i].tick, repeat);
        names.push_back(name);
    }
    // Only the number of files is compared here. Whether the names are right shows below, where
    // the pictures are opened by them.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir_.Path("frames"))) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, frames.size());

    for (uint32_t t : ticks) {
        const std::string shot = dir_.Path("shot" + std::to_string(t) + ".png");
        if (t > static_cast<uint32_t>(end)) {
            EXPECT_FALSE(fs::exists(shot)) << t;
            // A snapshot that was asked for but not reached must be reported by path, not just be
            // absent.
            EXPECT_NE(r.err.find(shot + " not written"), std::string::npos) << r.err;
            continue;
        }
        int w = 0;
        int h = 0;
        const std::vector<uint8_t> got = PngPixels(shot, &w, &h);
        ASSERT_EQ(w, 288);
        ASSERT_EQ(h, 216);
        std::vector<uint8_t> want(3 * 288 * 216, 0);  // nothing shown yet: black
        // Opens the pictures in order and keeps the last one not after t. With frames at 45, 50
        // and 55, t = 52 gives the picture of 50; of several frames in one tick, the last shown
        // wins.
        for (size_t i = 0; i < frames.size() && frames[i].tick <= t; ++i) {
            int fw = 0;
            int fh = 0;
            want = PngPixels(dir_.Path("frames") + "/" + names[i], &fw, &fh);
        }
        // The vectors are compared inside EXPECT_TRUE so that a mismatch prints the tick and not a
        // run of pixel bytes.
        EXPECT_TRUE(got == want) << "snapshot at tick " << t;
    }
}

TEST_F(Cli, BadArgumentsSayWhatIsWrongThenPointToHelp) {
    struct Case {
        std::vector<std::string> args;
        // Just the start of the message; wording that follows it is free to change.
        const char* message;
    };
    // Numbers are tried just outside their range: 4294967296 is one more than a uint32_t holds,
    // and 17 is one more than the largest scale. The './a/../same.txt' case needs paths compared
    // by the place they lead to, as the two spellings differ as text.
    const Case cases[] = {
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"stray"}, "unexpected argument 'stray'"},
        {{"--headless=yes"}, "--headless takes no value"},
        {{"--version=2"}, "--version takes no value"},
        {{"--keys"}, "--keys needs a value"},
        {{"--max-ticks", "ten"}, "--max-ticks wants a number"},
        {{"--max-ticks", "0"}, "--max-ticks wants a number"},
        {{"--max-ticks", "4294967296"}, "--max-ticks wants a number"},
        {{"--scale", "0"}, "--scale wants a whole number from 1 to 16"},
        {{"--scale=17"}, "--scale wants a whole number from 1 to 16"},
        {{"--tick-rate", "0"}, "--tick-rate wants a number"},
        {{"--tick-rate", "fast"}, "--tick-rate wants a number"},
        {{"--camera", "dc999"}, "--camera 'dc999' is not one of"},
        {{"--snapshot", "12"}, "--snapshot wants TICK:FILE"},
        {{"--snapshot", "x:a.png"}, "--snapshot wants TICK:FILE"},
        {{"--snapshot", "5:"}, "--snapshot wants TICK:FILE"},
        // Rates the pacing cannot turn into exact sleeps.
        {{"--tick-rate", "1e-20"}, "--tick-rate wants a number of ticks per second from 10"},
        {{"--tick-rate", "9.99"}, "--tick-rate wants a number of ticks per second from 10"},
        {{"--tick-rate", "10001"}, "--tick-rate wants a number of ticks per second from 10"},
        {{"--tick-rate", "inf"}, "--tick-rate wants a number of ticks per second from 10"},
        {{"--tick-rate", "nan"}, "--tick-rate wants a number of ticks per second from 10"},
        // Two outputs into one file would clobber or interleave.
        {{"--record", "same.txt", "--frame-log", "same.txt"},
         "--frame-log and --record both name 'same.txt'"},
        {{"--record", "-", "--frame-log", "-"}, "--frame-log and --record both name '-'"},
        {{"--record", "./a/../same.txt", "--frame-log", "same.txt"},
         "--frame-log and --record both name './a/../same.txt'"},
        {{"--snapshot", "5:s.png", "--snapshot", "9:s.png"},
         "--snapshot and --snapshot both name 's.png'"},
        {{"--keys", "k.txt", "--record", "k.txt"}, "--keys and --record both name 'k.txt'"},
        {{"--frames", "out", "--frame-log", "out"}, "--frame-log and --frames both name 'out'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const e2e::Result r = Raw(args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        // One line of its own and a pointer to --help, not the whole usage.
        const std::vector<std::string> lines = Lines(Messages(r.err));
        // Exactly two lines, so an extra message, about the card for instance, fails the case too.
        // Fatal because both lines are indexed next.
        ASSERT_EQ(lines.size(), 2u) << r.err;
        EXPECT_EQ(lines[0].rfind(std::string("quibrox: ") + c.message, 0), 0u) << lines[0];
        EXPECT_EQ(lines[1], "Try 'quibrox --help' for the options.") << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Cli, BadKeyScriptNamesItsLine) {
    const std::string keys =
        Keys("bad.txt", "# fine so far\n10 press up\n20 press jump\n30 press down\n");
    const e2e::Result r = Headless({"--keys", keys, "--max-ticks", "100"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(Messages(r.err), "quibrox: " + keys +
                                   ": line 3: unknown key 'jump' (menu, softright, up, "
                                   "left, right, down, softleft, power or a number)\n");

    const e2e::Result piped =
        Headless({"--keys", "-", "--max-ticks", "100"}, "20 press up\n10 release up\n");
    EXPECT_EQ(piped.status, 2);
    EXPECT_NE(piped.err.find("standard input: line 2: tick 10 is before tick 20 of line 1"),
              std::string::npos)
        << piped.err;
}

// Files, folders and devices that fail give status 1 and one line naming
// the file and the reason, whether they fail at the start or during the run.
// A full disk is a child whose file size limit is 0: every write to a file
// fails ("File too large"), as on a full card it would.
TEST_F(Cli, FilesThatCannotBeUsed) {
    const bool png = host::PngAvailable();
    struct Case {
        bool fullDisk;
        std::vector<std::string> args;
        std::string line;  // how the one message starts
    };
    const std::string missing = dir_.Path("missing.txt");
    // Shared by the full-disk cases and removed after each one, so that no case meets a file or
    // folder left by another.
    const std::string out = dir_.Path("out");
    std::vector<Case> cases = {
        {false, {"--keys", missing}, missing + ": No such file or directory"},
        {false,
         {"--frame-log", "/nonexistent/dir/log"},
         "--frame-log /nonexistent/dir/log: No such file or directory"},
        {false,
         {"--record", "/nonexistent/dir/rec"},
         "--record /nonexistent/dir/rec: No such file or directory"},
        {false,
         {"--record", dir_.Root().string()},
         "--record " + dir_.Root().string() + ": Is a directory"},
        {false, {"--card", "/nonexistent/card"}, "--card /nonexistent/card: not a folder"},
        // Full at the first write (the record's heading) or only at the end
        // (the frame log is buffered).
        {true, {"--record", out}, "--record " + out + ": File too large"},
        {true, {"--frame-log", out}, "--frame-log " + out + ": File too large"},
        {true, {"--frame-log", "-"}, "--frame-log -: File too large"},
    };
    // These need a build that can write PNG files; without libpng the options would fail for a
    // different reason.
    if (png) {
        cases.push_back({false,
                         {"--snapshot", "10:/nonexistent/dir/a.png"},
                         "--snapshot: /nonexistent/dir/a.png"});
        cases.push_back({true, {"--snapshot", "10:" + out}, "--snapshot: " + out});
        cases.push_back({true, {"--frames", out}, "--frames: " + out + "/00000000.png"});
    }
    for (const Case& c : cases) {
        // Reads args[0] and args[1], so an entry in the table must have at least an option and its
        // value.
        SCOPED_TRACE((c.fullDisk ? "full disk: " : "") + c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = c.args;
        // Keeps a case that wrongly succeeds from running on without end: it would stop at tick
        // 1000 with status 3 and fail the status check.
        for (const char* a : {"--max-ticks", "1000"}) args.push_back(a);
        e2e::Result r;
        // In the shell text, descriptor 3 keeps the harness's standard output. Inside the
        // parentheses the size limit is set and XFSZ ignored, which exec preserves, so that a
        // write returns an error and does not kill the program. Then standard error goes into the
        // pipe and standard output back to the file. cat passes the message on, and pipefail keeps
        // the program's exit status from being replaced by cat's 0.
        if (c.fullDisk) {
            // Standard output goes to a file of the harness: full as well.
            // Standard error goes through a pipe, which has no size limit,
            // so the message is seen.
            std::vector<std::string> argv = {
                "/bin/bash",
                "-c",
                "exec 3>&1; set -o pipefail; (ulimit -f 0; trap '' XFSZ; "
                "exec \"$0\" \"$@\" 2>&1 1>&3) | cat >&2",
                QBX_BINARY,
                "--headless",
                "--card",
                card_};
            // Bash takes the first word after the -c text as $0, here the program, and the rest as
            // "$@", so the case's arguments can simply be added at the end.
            argv.insert(argv.end(), args.begin(), args.end());
            r = e2e::Run(argv, env_);
        } else {
            r = Headless(args);
        }
        EXPECT_EQ(r.status, 1) << r.err;
        const std::vector<std::string> lines = Lines(Messages(r.err));
        // One line even where the output fails during the run: a failure must not be repeated for
        // later frames.
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_EQ(lines[0].rfind("quibrox: " + c.line, 0), 0u) << lines[0];
        std::filesystem::remove_all(out);
    }
}

// A key script is read whole: one that would fill memory is refused with a
// message, quickly, whatever it is.
TEST_F(Cli, AKeyScriptLargerThan16MiBIsRefused) {
    // /dev/zero has no end and no size to ask for beforehand, so the limit has to hold while
    // reading.
    const e2e::Result zero = Headless({"--keys", "/dev/zero", "--max-ticks", "10"});
    EXPECT_EQ(zero.status, 2) << zero.err;
    EXPECT_EQ(Messages(zero.err),
              "quibrox: /dev/zero: larger than 16 MiB, more than a key script may hold\n");

    // 16 MiB exactly is still a script: comments, then a power press.
    std::string big = "5 press power\n";
    // 2 + 1021 + 1 makes lines of 1024 bytes. After the 14 bytes of the power press, 16383 of them
    // fit below 16777216, which leaves 1010 bytes.
    const std::string comment = "# " + std::string(1021, 'x') + "\n";
    while (big.size() + comment.size() <= (size_t{16} << 20)) big += comment;
    // Fills the rest exactly: 1009 times '#', still a comment, and the newline.
    big += std::string((size_t{16} << 20) - big.size() - 1, '#') + "\n";
    ASSERT_EQ(big.size(), size_t{16} << 20);
    const std::string keys = Keys("big.txt", big);
    e2e::Result r = Headless({"--keys", keys, "--max-ticks", "1000"});
    EXPECT_EQ(r.status, 0) << Messages(r.err);
    // One byte past the limit, and a bare newline at that, so the size is what changes the result.
    WriteText(keys, big + "\n");
    r = Headless({"--keys", keys, "--max-ticks", "1000"});
    EXPECT_EQ(r.status, 2) << Messages(r.err);
}

// A headless run without --max-ticks and without a power press would run
// until killed: it says so at the start; a run that ends does not.
TEST_F(Cli, AHeadlessRunThatCannotEndSaysSo) {
    const std::string never = "quibrox: this headless run has no --max-ticks and no power press";
    // Started as a Child and not through e2e::Run, which hands back a finished run: this one does
    // not finish by itself.
    e2e::Child child;
    const std::string err = dir_.Path("never.err");
    ASSERT_TRUE(child.Start({QBX_BINARY, "--headless", "--card", card_, "--keys",
                             Keys("up.txt", "10 press up\n20 release up\n")},
                            env_, "", dir_.Path("never.out"), err));
    std::string said;
    // Waits up to about 4 seconds, 400 times 10 ms, and stops as soon as a whole line is there, so
    // a message still being written is not judged.
    for (int i = 0; i < 400 && said.find('\n') == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        said = ReadText(err);
    }
    // Ends the child before the check, so that a failed check does not leave it running.
    child.Kill();
    EXPECT_EQ(said.rfind(never, 0), 0u) << said;

    // Three ways a run can end: the tick limit, a press by key name, and a power press written as
    // a raw event, which the warning has to recognise as well.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--max-ticks", "50"},
          std::vector<std::string>{"--keys", Keys("power.txt", "50 press power\n")},
          std::vector<std::string>{"--keys", Keys("ev.txt", "50 event 2 1 24\n")}}) {
        const e2e::Result r = Headless(args);
        EXPECT_TRUE(r.status == 0 || r.status == 3) << r.err;
        EXPECT_EQ(r.err.find(never), std::string::npos) << r.err;
    }
}

TEST_F(Cli, EveryCameraNameRuns) {
    for (const char* camera : {"dc220", "dc260", "dc265", "dc290", "c500", "ex", "none"}) {
        const e2e::Result r = Headless({"--camera", camera, "--max-ticks", "40"});
        // Status 3 shows both that the name was accepted and that the run went on to its limit.
        EXPECT_EQ(r.status, 3) << camera << ": " << r.err;
    }
}

// The files below a folder, as relative paths with their contents.
std::vector<std::pair<std::string, std::string>> Tree(const fs::path& root) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        files.emplace_back(fs::relative(e.path(), root).string(),
                           e.is_regular_file() ? ReadText(e.path()) : std::string("<dir>"));
    // Directory iteration has no fixed order, so two equal folders could list differently without
    // the sort. Folders are entries too, marked "<dir>", so a missing empty folder is noticed.
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(Cli, WithoutCardTheBundledCardIsCopiedOnceForTheUser) {
    const fs::path card = fs::path(dir_.Path("xdg")) / "quibrox" / "card";
    e2e::Result r = Raw({"--headless", "--max-ticks", "20"});
    ASSERT_EQ(r.status, 3) << r.err;
    ASSERT_TRUE(fs::is_directory(card / "system"));
    EXPECT_EQ(Tree(card), Tree(kBundledCard));

    // Later runs use what the player's card holds now.
    WriteText(card / "system" / "mine.txt", "kept");
    fs::remove_all(card / "system" / "gone");
    r = Raw({"--headless", "--max-ticks", "20"});
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(ReadText(card / "system" / "mine.txt"), "kept");

    // Without XDG_DATA_HOME (or with a relative one) the card goes under HOME.
    for (const char* xdg : {"", "relative/path"}) {
        env_["XDG_DATA_HOME"] = std::nullopt;  // unset, not inherited from this process
        if (*xdg != '\0') env_["XDG_DATA_HOME"] = xdg;
        // A home of its own for each round; otherwise the second could pass on the card that the
        // first one made.
        env_["HOME"] = dir_.Path(std::string("home-") + (*xdg ? "rel" : "unset"));
        r = Raw({"--headless", "--max-ticks", "20"});
        ASSERT_EQ(r.status, 3) << r.err;
        EXPECT_TRUE(fs::is_directory(fs::path(*env_["HOME"]) / ".local/share/quibrox/card/system"))
            << xdg;
    }

    // A file where the card should be is reported, not overwritten.
    env_["XDG_DATA_HOME"] = dir_.Path("blocked");
    fs::create_directories(dir_.Path("blocked") + "/quibrox");
    WriteText(dir_.Path("blocked") + "/quibrox/card", "not a folder");
    r = Raw({"--headless", "--max-ticks", "20"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is not a folder"), std::string::npos) << r.err;
    EXPECT_EQ(ReadText(dir_.Path("blocked") + "/quibrox/card"), "not a folder");
}

}  // namespace

namespace {

// Inherits the fresh folder, card and environment of Cli. Its tests check how often a message
// appears, not just that it does.
class CardMessages : public Cli {
protected:
    // The lines of standard error that start with text.
    static int Count(const std::string& err, const std::string& text) {
        int n = 0;
        for (const std::string& l : Lines(err)) n += l.rfind(text, 0) == 0;
        return n;
    }
    // Into the first level and back: the list is built twice.
    std::string IntoALevelAndBack() {
        // A press and its release are 10 ticks apart, while the input task takes one event per 5
        // ticks, so each has been taken before the next comes.
        return Keys("back.txt",
                    "100 press softleft\n110 release softleft\n300 press menu\n310 release menu\n"
                    "320 press softright\n330 release softright\n500 press power\n");
    }
};

TEST_F(CardMessages, ACardWithoutBitmapsNamesEachOnce) {
    const std::string system = card_ + "/system";
    fs::remove(system + "/qbxfont8.bmp");
    fs::remove(system + "/qbxcel16.bmp");
    const e2e::Result r = Headless({"--keys", IntoALevelAndBack(), "--max-ticks", "2000"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Count(r.err, "quibrox: " + system +
                               "/qbxfont8.bmp is missing: the level list and "
                               "the messages will show no text; copy qbxfont8.bmp from "),
              1)
        << r.err;
    EXPECT_EQ(Count(r.err, "quibrox: " + system +
                               "/qbxcel16.bmp is missing: levels will show "
                               "no walls, boxes or keeper"),
              1)
        << r.err;
    // The total rules out messages beyond the two counted above.
    EXPECT_EQ(Lines(Messages(r.err)).size(), 2u) << r.err;
}

// The per-user card gets back a bitmap deleted from it; one the loader
// refuses is the player's file: named, never replaced.
TEST_F(CardMessages, ThePerUserCardIsMendedAndARefusedBitmapIsNamed) {
    const fs::path card = fs::path(dir_.Path("xdg")) / "quibrox" / "card";
    // The first run makes the per-user card that the test then damages; its silence is the
    // baseline for the second run.
    e2e::Result r = Raw({"--headless", "--max-ticks", "20"});
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(Messages(r.err), "");  // stopping at --max-ticks is said with --verbose only
    fs::remove(card / "system" / "qbxfont8.bmp");
    // Starts with the letters of a bitmap file but holds no bitmap, so the loader has to look past
    // the first two bytes to refuse it.
    WriteText(card / "system" / "qbxcel16.bmp", "BM not really");
    r = Raw({"--headless", "--max-ticks", "20"});
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(ReadText(card / "system" / "qbxfont8.bmp"),
              ReadText(fs::path(kBundledCard) / "system" / "qbxfont8.bmp"));
    EXPECT_EQ(ReadText(card / "system" / "qbxcel16.bmp"), "BM not really");
    EXPECT_EQ(Count(r.err, "quibrox: restored " + (card / "system" / "qbxfont8.bmp").string() +
                               " on the card from "),
              1)
        << r.err;
    EXPECT_EQ(Count(r.err, "quibrox: " + (card / "system" / "qbxcel16.bmp").string() +
                               " is refused: not a bitmap the game can read; levels will show "
                               "no walls"),
              1)
        << r.err;
    EXPECT_EQ(Lines(Messages(r.err)).size(), 2u) << r.err;
}

TEST_F(CardMessages, LevelFilesTheListSkipsAreNamedOnceWithTheReason) {
    const std::string system = card_ + "/system";
    const std::string level = ReadText(system + "/lesson.qbl");
    // "thirteen1.qbl" has 13 characters, one more than the list takes.
    WriteText(system + "/thirteen1.qbl", level);
    WriteText(system + "/Mine.Qbl", level);
    WriteText(dir_.Path("elsewhere.qbl"), level);
    fs::create_symlink(dir_.Path("elsewhere.qbl"), system + "/out.qbl");
    fs::create_symlink("lesson.qbl", system + "/in.qbl");  // a link inside the card is fine
    fs::create_directory(system + "/dir.qbl");
    const e2e::Result r = Headless({"--keys", IntoALevelAndBack(), "--max-ticks", "2000"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The order is by byte value, capitals first: M, d, o, t. in.qbl must not appear, as its link
    // stays inside the card.
    const std::vector<std::string> expected = {
        "quibrox: the level list skips Mine.Qbl: only names with \".qbl\" or \".QBL\" are level "
        "files",
        "quibrox: the level list skips dir.qbl: it is not a file",
        "quibrox: the level list skips out.qbl: it is a link that leads out of the card",
        "quibrox: the level list skips thirteen1.qbl: its name is longer than 12 characters",
    };
    // Comparing the whole list checks order, wording and that nothing is said twice, although the
    // level list is built twice in this run.
    EXPECT_EQ(Lines(Messages(r.err)), expected);
}

TEST_F(CardMessages, APerUserCardThatCannotBeMadeSaysTheRealCause) {
    // A plain file stands where the data folder should be, so making a folder below it fails with
    // "Not a directory".
    WriteText(dir_.Path("file"), "in the way");
    env_["XDG_DATA_HOME"] = dir_.Path("file");
    e2e::Result r = Raw({"--headless", "--max-ticks", "20"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Messages(r.err), "quibrox: cannot make the folder " + dir_.Path("file") +
                                   "/quibrox for the card: Not a directory; give a card with "
                                   "--card DIR\n");
    // Permission bits do not hold root back, so the refusal has to be tested as another user, and
    // changing to one needs root. Run by anyone else, the test ends here.
    if (geteuid() != 0) GTEST_SKIP() << "the permission case runs as root, dropping to nobody";
    // A folder the player may not write to.
    fs::create_directories(dir_.Path("locked"));
    // The other user must be able to pass through the test's folder to reach "locked"; otherwise
    // the refusal would come from the wrong folder.
    fs::permissions(dir_.Root(), fs::perms::all, fs::perm_options::replace);
    env_["XDG_DATA_HOME"] = dir_.Path("locked");
    // Calls e2e::Run directly because setpriv has to be the program started, with quibrox as its
    // argument; Raw puts quibrox first.
    r = e2e::Run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                  QBX_BINARY, "--headless", "--max-ticks", "20"},
                 env_);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Messages(r.err), "quibrox: cannot make the folder " + dir_.Path("locked") +
                                   "/quibrox for the card: Permission denied; give a card with "
                                   "--card DIR\n");
}

}  // namespace
