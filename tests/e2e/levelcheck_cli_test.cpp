// The quibrox-levels program itself: what it prints and its exit status are
// those of the checker it wraps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    EXPECT_NE(misused.err.find("usage: quibrox-levels"), std::string::npos);
}

}  // namespace
