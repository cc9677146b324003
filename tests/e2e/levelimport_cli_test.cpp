// quibrox-levels --import as a program: what it prints goes to standard
// output and its messages to standard error, with the statuses of the
// library's run, and --import anywhere before "--" asks for it.
#include <gtest/gtest.h>

#include <string>

#include "child_process.h"

namespace {

TEST(LevelImportProgram, ImportsThroughTheCheckersProgram) {
    e2e::TempDir dir;
    e2e::WriteText(dir.Path("set.txt"), "; A\n\n#####\n#@$.#\n#####\n\n; B\n\n5#|#.$@#|5#\n");
    e2e::Result run =
        e2e::Run({QBX_LEVELCHECK_BINARY, "--out", dir.Path(""), "--import", dir.Path("set.txt")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("wrote " + dir.Path("set.qbl") + ": 2 levels"), std::string::npos)
        << run.out;
    EXPECT_EQ(e2e::ReadText(dir.Path("set.qbl")),
              "; from set.txt\n; A\n#####\n#@$.#\n#####\n; B\n#####\n#.$@#\n#####\n");
    // One level is one level, in the file's line and in what was written.
    e2e::WriteText(dir.Path("one.txt"), "#####\n#@$.#\n#####\n");
    run = e2e::Run({QBX_LEVELCHECK_BINARY, "--out", dir.Path(""), "--import", dir.Path("one.txt")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(dir.Path("one.txt") + ": 1 level\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("wrote " + dir.Path("one.qbl") + ": 1 level\n"), std::string::npos)
        << run.out;
    // Again: the name is taken, nothing is written, the reason on standard error.
    run = e2e::Run({QBX_LEVELCHECK_BINARY, "--import", "--out", dir.Path(""), dir.Path("set.txt")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("set.qbl is already there: nothing was written"), std::string::npos)
        << run.err;
    // Bad arguments.
    EXPECT_EQ(e2e::Run({QBX_LEVELCHECK_BINARY, "--import"}).status, 2);
    EXPECT_EQ(e2e::Run({QBX_LEVELCHECK_BINARY, "--import", "--bogus", dir.Path("set.txt")}).status,
              2);
    // After "--" it is a file name, and the checker runs.
    run = e2e::Run({QBX_LEVELCHECK_BINARY, "--", "--import"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("--import: 0 levels"), std::string::npos) << run.out;
}

}  // namespace
