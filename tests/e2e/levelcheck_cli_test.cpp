// The quibrox-levels program itself: what it prints and its exit status are
// those of the checker it wraps.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "game/LevelText.h"

#include "child_process.h"
#include "tools/levelcheck/levelcheck.h"

namespace {

const std::string kTraps = QBX_FIXTURES "/levelcheck/traps.qbl";
const std::string kLesson = QBX_SOURCE_DIR "/card/system/lesson.qbl";
const std::string kMicroban = QBX_FIXTURES "/levels/microban/microban.txt";
const std::string kGrigr = QBX_FIXTURES "/levels/grigr2001/grigr2001.txt";

// The lines of a text from the first that starts with from up to the
// first line, after it, that starts with to (not included).
std::string LinesBetween(const std::string& text, const std::string& from, const std::string& to) {
    std::string out;
    bool in = false;
    for (const std::string& line : e2e::Lines(text)) {
        if (!in && line.rfind(from, 0) == 0)
            in = true;
        else if (in && !to.empty() && line.rfind(to, 0) == 0)
            break;
        if (in) out += line + "\n";
    }
    return out;
}

// The lesson's ten quick levels, then one (Grigr2001 #01) whose search runs
// for seconds without a time limit: a run can be stopped in it.
std::string QuickThenSlow() {
    return e2e::ReadText(kLesson) + "\n" + LinesBetween(e2e::ReadText(kGrigr), ";01", "Author:");
}

TEST(LevelCheckProgramTest, PrintsTheCheckersReportWithItsStatus) {
    const std::vector<std::vector<std::string>> runs = {
        {kLesson}, {kTraps}, {"--json", kLesson, kTraps}, {}, {"--help"}, {"--nope", kTraps}};
    for (const std::vector<std::string>& args : runs) {
        std::vector<std::string> argv = {QBX_LEVELCHECK_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<const char*> cargv;
        for (const std::string& a : argv) cargv.push_back(a.c_str());
        std::string out;
        std::string err;
        int status = levelcheck::RunCli(static_cast<int>(cargv.size()), cargv.data(), &out, &err);

        std::string label;
        for (const std::string& a : args) label += " " + a;
        SCOPED_TRACE(label);
        e2e::Result run = e2e::Run(argv);
        EXPECT_EQ(run.status, status);
        EXPECT_EQ(run.out, out);
        EXPECT_EQ(run.err, err);
    }
}

TEST(LevelCheckProgramTest, StatusTellsCleanFromFaultyFromMisused) {
    EXPECT_EQ(e2e::Run({QBX_LEVELCHECK_BINARY, kLesson}).status, 0);
    EXPECT_EQ(e2e::Run({QBX_LEVELCHECK_BINARY, kLesson, kTraps}).status, 1);
    e2e::Result misused = e2e::Run({QBX_LEVELCHECK_BINARY});
    EXPECT_EQ(misused.status, 2);
    EXPECT_EQ(misused.out, "");
    EXPECT_EQ(
        misused.err,
        "quibrox-levels: no level file given\nTry 'quibrox-levels --help' for the options.\n");
}

// The largest file the game accepts, all one-cell levels: millions of
// levels, each with its errors and warnings. The checker holds one level at
// a time and writes as it goes, so its peak stays near the file's size (the
// game's reader holds the file, and the loader a second copy while it
// looks for a level); it once took 3.2 GB.
TEST(LevelCheckProgramTest, MemoryStaysNearTheFilesSize) {
    e2e::TempDir dir;
    const std::string path = dir.Path("tiny.qbl");
    {
        std::string level = "@\nx\n";
        std::string text;
        text.reserve(kMaxLevelFileSize);
        while (text.size() + level.size() <= kMaxLevelFileSize) text += level;
        e2e::WriteText(path, text);
    }
    struct rusage usage = {};
    const int status = support::InChild(
        [&] {
            std::FILE* sink = std::freopen("/dev/null", "w", stdout);
            if (sink == nullptr) return 120;
#if defined(QBX_SANITIZE)
            // Freed blocks wait in the sanitizer's quarantine; a small one keeps
            // the peak about the program's own use.
            const char* options = std::getenv("ASAN_OPTIONS");
            std::string mine =
                std::string(options != nullptr ? options : "") + ":quarantine_size_mb=16";
            setenv("ASAN_OPTIONS", mine.c_str(), 1);
#endif
            execl(QBX_LEVELCHECK_BINARY, QBX_LEVELCHECK_BINARY, path.c_str(),
                  static_cast<char*>(nullptr));
            return 121;
        },
        &usage);
    ASSERT_GE(status, 0) << "no child process";
    ASSERT_LT(status, 128) << "the checker was killed by signal " << status - 128;
    EXPECT_EQ(status, 1);  // every level lacks boxes and goals
    const long fileKiB = kMaxLevelFileSize / 1024;
#if defined(QBX_SANITIZE)
    const long slackKiB = 192 * 1024;  // the sanitizer's shadow memory and its own tables
#elif defined(__powerpc__)
    const long slackKiB = 160 * 1024;  // the emulator's own memory
#else
    const long slackKiB = 32 * 1024;
#endif
    EXPECT_LE(usage.ru_maxrss, 3 * fileKiB + slackKiB) << "peak in KiB";
}

// An output that is one of the run's inputs is refused before anything is
// written, whatever name it goes by; so is a name that leads through a link.
// A mistyped level file with --solutions stops the run too, so that the
// solutions of an earlier run are not replaced by nothing.
TEST(LevelCheckProgramTest, OutputsNeverOverwriteInputs) {
    e2e::TempDir dir;
    const std::string mine = dir.Path("mine.qbl");
    const std::string archive = dir.Path("qbxlevel.dat");
    const std::string solutions = dir.Path("sol.txt");
    const std::string lesson = e2e::ReadText(kLesson);
    const std::string archiveBytes(14 * 3 + 4, '\x01');
    const std::string oldSolutions = "an earlier run's solutions\n";
    struct Case {
        const char* label;
        std::vector<std::string> args;
        const char* said;
    };
    const std::vector<Case> cases = {
        {"solutions into the level file", {"--solve", "--solutions", mine, mine}, "mine.qbl"},
        {"solutions into the archive",
         {"--archive", archive, "--solve", "--solutions", archive, mine},
         "the archive"},
        {"solutions into a hard link of the level file",
         {"--solve", "--solutions", dir.Path("hard.txt"), mine},
         "a level file of this run"},
        {"solutions through a link to the level file",
         {"--solve", "--solutions", dir.Path("soft.txt"), mine},
         "link"},
        {"solutions through a link to another file",
         {"--solve", "--solutions", dir.Path("toold.txt"), mine},
         "link"},
        {"a mistyped level file",
         {"--solve", "--solutions", solutions, dir.Path("mnie.qbl")},
         "mnie.qbl"},
        {"solutions into a folder",
         {"--solve", "--solutions", dir.Path("sub"), mine},
         "not a regular file"},
        {"solutions into a pipe (no reader: it must not block)",
         {"--solve", "--solutions", dir.Path("pipe"), mine},
         "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        e2e::WriteText(mine, lesson);
        e2e::WriteText(archive, archiveBytes);
        e2e::WriteText(solutions, oldSolutions);
        std::filesystem::remove(dir.Path("hard.txt"));
        std::filesystem::remove(dir.Path("soft.txt"));
        std::filesystem::remove(dir.Path("toold.txt"));
        std::filesystem::create_hard_link(mine, dir.Path("hard.txt"));
        std::filesystem::create_symlink(mine, dir.Path("soft.txt"));
        std::filesystem::create_symlink(solutions, dir.Path("toold.txt"));
        std::filesystem::create_directories(dir.Path("sub"));
        if (!std::filesystem::exists(dir.Path("pipe"))) mkfifo(dir.Path("pipe").c_str(), 0644);
        std::vector<std::string> argv = {QBX_LEVELCHECK_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        e2e::Result run = e2e::Run(argv);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(e2e::ReadText(mine), lesson);
        EXPECT_EQ(e2e::ReadText(archive), archiveBytes);
        EXPECT_EQ(e2e::ReadText(solutions), oldSolutions);
    }

    // The report itself going into a level file (a shell's ">>").
    e2e::WriteText(mine, lesson);
    e2e::Child child;
    ASSERT_TRUE(child.Start({QBX_LEVELCHECK_BINARY, mine}, {}, "", mine, dir.Path("err")));
    EXPECT_EQ(child.Wait(60), 2);
    EXPECT_NE(e2e::ReadText(dir.Path("err")).find("standard output goes into"), std::string::npos);
    EXPECT_EQ(e2e::ReadText(mine), "");  // emptied by the opener, and nothing written into it

    // A solutions file that is no input is replaced by this run's.
    e2e::WriteText(mine, lesson);
    e2e::WriteText(solutions, oldSolutions);
    e2e::Result run = e2e::Run({QBX_LEVELCHECK_BINARY, "--solve", "--solutions", solutions, mine});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = e2e::Lines(e2e::ReadText(solutions));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], mine + "\t1\tR");
}

// A full disk under the report is an error, said once; nothing is lost
// quietly.
TEST(LevelCheckProgramTest, FailedWritesAreErrors) {
    e2e::TempDir dir;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{kLesson}, {"--json", "--solve", kLesson}, {"--help"}}) {
        std::vector<std::string> argv = {QBX_LEVELCHECK_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        e2e::Child child;
        ASSERT_TRUE(child.Start(argv, {}, "", "/dev/full", dir.Path("err")));
        EXPECT_EQ(child.Wait(60), 1) << args.back();
        EXPECT_NE(e2e::ReadText(dir.Path("err")).find("No space left on device"), std::string::npos)
            << e2e::ReadText(dir.Path("err"));
    }
}

// SIGINT or SIGTERM in the middle of a search: every level finished is in
// the report and the solutions, the search in hand is abandoned at once, the
// JSON stays whole and says so, and the program ends by the signal.
TEST(LevelCheckProgramTest, StopSignalKeepsEveryFinishedLevel) {
    e2e::TempDir dir;
    const std::string levels = dir.Path("slow.qbl");
    e2e::WriteText(levels, QuickThenSlow());
    struct Case {
        int signal;
        std::vector<std::string> options;
    };
    const std::vector<Case> cases = {
        {SIGINT, {}}, {SIGTERM, {"--json"}}, {SIGINT, {"--jobs", "3"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        SCOPED_TRACE(c.options.empty() ? "" : c.options.front());
        const std::string solutions = dir.Path("sol.txt");
        std::filesystem::remove(solutions);
        std::vector<std::string> argv = {QBX_LEVELCHECK_BINARY, "--solve", "--time-limit", "0",
                                         "--solutions",         solutions};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(levels);
        e2e::Child child;
        ASSERT_TRUE(child.Start(argv, {}, "", dir.Path("out"), dir.Path("err")));
        // The ten quick levels, then the signal while the last one is searched.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (e2e::Lines(e2e::ReadText(solutions)).size() < 10 &&
               std::chrono::steady_clock::now() < deadline && !child.Wait(0.005))
            ;
        ASSERT_EQ(e2e::Lines(e2e::ReadText(solutions)).size(), 10u);
        kill(child.Pid(), c.signal);
        const auto sent = std::chrono::steady_clock::now();
        EXPECT_EQ(child.Wait(60), 128 + c.signal);
        // Abandoned, not searched to its end (seconds more).
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(3));

        std::vector<std::string> kept = e2e::Lines(e2e::ReadText(solutions));
        ASSERT_EQ(kept.size(), 10u);
        EXPECT_EQ(kept[9].substr(0, levels.size() + 4), levels + "\t10\t");
        const std::string out = e2e::ReadText(dir.Path("out"));
        const std::string err = e2e::ReadText(dir.Path("err"));
        EXPECT_NE(err.find("stopped by " + std::string(c.signal == SIGINT ? "SIGINT" : "SIGTERM")),
                  std::string::npos)
            << err;
        if (c.options.empty() || c.options.front() != "--json") {
            EXPECT_NE(out.find("  level 10 "), std::string::npos) << out;
            EXPECT_EQ(out.find("  level 11 "), std::string::npos) << out;
            EXPECT_EQ(out.find(" with warnings"), std::string::npos) << out;  // no summary
        } else {
            EXPECT_NE(out.find("\"number\": 10,"), std::string::npos) << out;
            EXPECT_EQ(out.find("\"number\": 11,"), std::string::npos) << out;
            const std::string end = "\n], \"interrupted\": true}\n";
            ASSERT_GT(out.size(), end.size());
            EXPECT_EQ(out.substr(out.size() - end.size()), end) << out;
        }
    }

    // With three searches at once, quick levels finish behind a slow one:
    // they are kept, the slow one is left out.
    e2e::WriteText(levels,
                   LinesBetween(QuickThenSlow(), ";01", "") + "\n" + e2e::ReadText(kLesson));
    const std::string solutions = dir.Path("behind.txt");
    e2e::Child child;
    ASSERT_TRUE(child.Start({QBX_LEVELCHECK_BINARY, "--solve", "--time-limit", "0", "--jobs", "3",
                             "--solutions", solutions, levels},
                            {}, "", dir.Path("out"), dir.Path("err")));
    EXPECT_FALSE(child.Wait(1.5));  // the quick ones take milliseconds
    kill(child.Pid(), SIGINT);
    EXPECT_EQ(child.Wait(60), 128 + SIGINT);
    std::vector<std::string> kept = e2e::Lines(e2e::ReadText(solutions));
    ASSERT_FALSE(kept.empty());
    EXPECT_LE(kept.size(), 10u);
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(kept[i].rfind(levels + "\t" + std::to_string(i + 2) + "\t", 0), 0u) << kept[i];
    const std::string out = e2e::ReadText(dir.Path("out"));
    EXPECT_EQ(out.find("  level 1 ("), std::string::npos) << out;
    EXPECT_NE(out.find("  level 2 ("), std::string::npos) << out;
    EXPECT_NE(e2e::ReadText(dir.Path("err")).find("the search of 1 level was abandoned"),
              std::string::npos);

    // Without a search: millions of levels, stopped part way, the report
    // ending with a whole level.
    std::string tiny;
    while (tiny.size() < 8u * 1024 * 1024) tiny += "@\nx\n";
    e2e::WriteText(levels, tiny);
    const size_t total = tiny.size() / 4;
    e2e::Child many;
    ASSERT_TRUE(many.Start({QBX_LEVELCHECK_BINARY, levels}, {}, "", dir.Path("many.out"),
                           dir.Path("many.err")));
    // Once the first levels are out (the file is counted first).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (e2e::ReadText(dir.Path("many.out")).find("  level ") == std::string::npos &&
           std::chrono::steady_clock::now() < until && !many.Wait(0.005))
        ;
    kill(many.Pid(), SIGINT);
    EXPECT_EQ(many.Wait(60), 128 + SIGINT);
    const std::string report = e2e::ReadText(dir.Path("many.out"));
    const std::vector<std::string> lines = e2e::Lines(report);
    ASSERT_FALSE(lines.empty());
    const size_t shown =
        static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("  level ", 0) == 0;
        }));
    EXPECT_GT(shown, 0u);
    EXPECT_LT(shown, total);
    EXPECT_EQ(report.back(), '\n');
    EXPECT_EQ(lines.back().rfind("    ", 0), 0u) << lines.back();  // a level's last line
    EXPECT_EQ(report.find(" with warnings"), std::string::npos);
}

// The largest board the game loads, open, with 250 boxes and goals strewn
// over it (the search takes up to 258 on a board this large): a search of
// it runs to any time limit, and each of its steps walks the whole board
// and matches hundreds of boxes, so that a clock read only every few
// hundred steps shows as a second over.
std::string LargeOpenBoard() {
    const int size = 255;
    std::vector<std::string> rows(size, std::string(size, ' '));
    for (int i = 0; i < size; ++i)
        rows[0][i] = rows[size - 1][i] = rows[i][0] = rows[i][size - 1] = '#';
    std::minstd_rand random(2);
    auto place = [&](char mark, int count) {
        while (count > 0) {
            int y = 2 + static_cast<int>(random() % (size - 4));
            int x = 2 + static_cast<int>(random() % (size - 4));
            if (rows[y][x] != ' ') continue;
            rows[y][x] = mark;
            --count;
        }
    };
    place('$', 250);
    place('.', 250);
    place('@', 1);
    std::string text = "; large\n";
    for (const std::string& row : rows) text += row + "\n";
    return text;
}

// The time limit holds on the largest boards: 2% and 0.1 s are promised,
// and the wall clock gets a second more here for a loaded machine. The
// search from the goals once read the clock every 256 of its steps, and ran
// 20 s of 5.
TEST(LevelCheckProgramTest, TimeLimitHoldsOnTheLargestBoards) {
    e2e::TempDir dir;
    const std::string path = dir.Path("large.qbl");
    e2e::WriteText(path, LargeOpenBoard());
    const double limit = 5;
    const auto seconds = [](std::chrono::steady_clock::time_point since) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    };
    // The checks before a search are outside its limit (with 250 goals they
    // take a while, under an emulator most of a second): the same checks
    // without the search measure them.
    auto start = std::chrono::steady_clock::now();
    e2e::Result checked = e2e::Run({QBX_LEVELCHECK_BINARY, "--json", path});
    const double checks = seconds(start);
    ASSERT_EQ(checked.status, 0) << checked.err;
    start = std::chrono::steady_clock::now();
    e2e::Result run =
        e2e::Run({QBX_LEVELCHECK_BINARY, "--solve", "--time-limit", "5", "--json", path});
    const double wall = seconds(start);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("the time limit ran out"), std::string::npos) << run.out;
    // The search's own seconds, which a loaded machine does not stretch
    // past the expansion in hand, keep the promise itself.
    const std::string key = "\"seconds\": ";
    const size_t at = run.out.find(key);
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_LE(std::strtod(run.out.c_str() + at + key.size(), nullptr), limit * 1.02 + 0.1)
        << run.out;
    EXPECT_LT(wall, limit * 1.02 + 0.1 + checks + 1.0) << checks;
}

// The measured seconds as "S": each number N.N after "\"seconds\": " or
// ", " (the text report's "..., 1.25 s, ..."). Written out rather than with
// std::regex, which g++ 12 warns about (falsely) under the sanitizers.
std::string MaskSeconds(const std::string& text) {
    std::string out;
    size_t i = 0;
    const auto digits = [&](size_t at) {
        size_t end = at;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        return end;
    };
    while (i < text.size()) {
        size_t prefix = 0;
        for (const char* p : {"\"seconds\": ", ", "})
            if (text.compare(i, std::strlen(p), p) == 0) prefix = std::strlen(p);
        if (prefix != 0) {
            const size_t whole = digits(i + prefix);
            if (whole > i + prefix && whole < text.size() && text[whole] == '.') {
                const size_t fraction = digits(whole + 1);
                if (fraction > whole + 1) {
                    out.append(text, i, prefix);
                    out += 'S';
                    i = fraction;
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

// --jobs N gives byte for byte what one job gives, the measured seconds
// aside: the report in text and JSON and the solutions, over files of
// searches of many lengths, a file that cannot be read and levels that do
// not load.
TEST(LevelCheckProgramTest, JobsGiveTheSameOutputAsOne) {
    e2e::TempDir dir;
    const std::string microban = dir.Path("mb120.qbl");
    e2e::WriteText(microban, LinesBetween(e2e::ReadText(kMicroban), "", "; 121"));
    std::filesystem::create_directories(dir.Path("folder.qbl"));
    const std::vector<std::string> files = {kTraps, microban, dir.Path("folder.qbl"), kLesson};
    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        std::string first;
        std::string firstSolutions;
        for (const char* jobs : {"1", "4"}) {
            SCOPED_TRACE(jobs);
            const std::string solutions = dir.Path(std::string("sol") + jobs);
            std::vector<std::string> argv = {
                QBX_LEVELCHECK_BINARY, "--solve", "--time-limit", "0", "--jobs", jobs,
                "--solutions",         solutions};
            if (json) argv.push_back("--json");
            argv.insert(argv.end(), files.begin(), files.end());
            e2e::Result run = e2e::Run(argv);
            EXPECT_EQ(run.status, 1);  // traps has errors
            const std::string out = MaskSeconds(run.out);
            EXPECT_GT(out.size(), 20000u);
            if (first.empty()) {
                first = out;
                firstSolutions = e2e::ReadText(solutions);
                EXPECT_EQ(e2e::Lines(firstSolutions).size(), 6u + 120u + 10u);
                continue;
            }
            EXPECT_EQ(out, first);
            EXPECT_EQ(e2e::ReadText(solutions), firstSolutions);
        }
    }
}

}  // namespace
