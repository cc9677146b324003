// The quibrox-levels program itself: what it prints and its exit status are
// those of the checker it wraps.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/LevelText.h"

#include "child_process.h"
#include "tools/levelcheck/levelcheck.h"

namespace {

const std::string kTraps = QBX_FIXTURES "/levelcheck/traps.qbl";
const std::string kLesson = QBX_SOURCE_DIR "/card/system/lesson.qbl";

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

}  // namespace
