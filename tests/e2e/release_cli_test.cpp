// What both programs say of themselves and of a wrong command line: the
// version, one line and a pointer to --help for a wrong argument, a --card
// folder that is no card, and quiet runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;

const char kVersion[] = QBX_VERSION;

struct ProgramRun {
    const char* program;
    std::string name;  // what it calls itself (the file may be an emulator's link)
    std::vector<std::string> args;
};

e2e::Result RunIsolated(const e2e::TempDir& dir, const std::string& program,
                        const std::vector<std::string>& args) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    // Never the real per-user card.
    return e2e::Run(argv, {{"XDG_DATA_HOME", dir.Path("xdg")}});
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Standard error without the sanitizers' own lines ("==PID==...").
std::string OwnLines(const std::string& err) {
    std::string out;
    for (const std::string& l : e2e::Lines(err))
        if (l.rfind("==", 0) != 0) out += l + "\n";
    return out;
}

TEST(ReleaseCli, BothProgramsPrintTheirVersionFirst) {
    e2e::TempDir dir;
    const std::vector<ProgramRun> runs = {
        {QBX_BINARY, "quibrox", {"--version"}},
        {QBX_BINARY, "quibrox", {"--headless", "--version"}},
        {QBX_LEVELCHECK_BINARY, "quibrox-levels", {"--version"}},
        {QBX_LEVELCHECK_BINARY, "quibrox-levels", {"--json", "--version", "no-such-file.qbl"}},
    };
    for (const ProgramRun& run : runs) {
        SCOPED_TRACE(run.name + " " + run.args[0]);
        const e2e::Result r = RunIsolated(dir, run.program, run.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(FirstLine(r.out), run.name + " " + kVersion);
        EXPECT_EQ(OwnLines(r.err), "");
    }
    // And --help names the option.
    for (const char* program : {QBX_BINARY, QBX_LEVELCHECK_BINARY})
        EXPECT_NE(RunIsolated(dir, program, {"--help"}).out.find("--version"), std::string::npos);
}

TEST(ReleaseCli, AWrongArgumentIsOneLineAndAPointerToHelp) {
    e2e::TempDir dir;
    struct Case {
        ProgramRun run;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{QBX_BINARY, "quibrox", {"--frobnicate"}}, "quibrox: unknown option '--frobnicate'"},
        {{QBX_BINARY, "quibrox", {"--scale", "99"}},
         "quibrox: --scale wants a whole number from 1 to 16"},
        {{QBX_LEVELCHECK_BINARY, "quibrox-levels", {"--frobnicate", "x.qbl"}},
         "quibrox-levels: unknown option --frobnicate"},
        {{QBX_LEVELCHECK_BINARY, "quibrox-levels", {"--time-limit", "soon", "--solve", "x.qbl"}},
         "quibrox-levels: --time-limit needs a number of seconds"},
    };
    for (const Case& c : cases) {
        const std::string& name = c.run.name;
        SCOPED_TRACE(name + " " + c.run.args[0]);
        const e2e::Result r = RunIsolated(dir, c.run.program, c.run.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        const std::vector<std::string> lines = e2e::Lines(OwnLines(r.err));
        ASSERT_EQ(lines.size(), 2u) << r.err;
        EXPECT_EQ(lines[0].rfind(c.message, 0), 0u) << lines[0];
        EXPECT_EQ(lines[1], "Try '" + name + " --help' for the options.");
    }
}

// The game reads everything from the card's system folder. A folder
// without one is said, naming it and, when it holds the card's files
// itself, the folder above; the run goes on (the window shows the notice)
// and ends with status 1.
TEST(ReleaseCli, ACardWithoutSystemFolderIsSaidAndFailsTheRun) {
    e2e::TempDir dir;
    const std::string card = dir.Path("card");
    fs::copy(QBX_SOURCE_DIR "/card", card, fs::copy_options::recursive);
    fs::create_directory(dir.Path("empty"));
    fs::create_directory(dir.Path("levels"));
    fs::copy_file(card + "/system/yard.qbl", dir.Path("levels/YARD.QBL"));
    e2e::WriteText(dir.Path("power.keys"), "50 press power\n");
    struct Case {
        std::string cardArg;
        std::string message;  // empty: a good card, nothing said
        int status;
    };
    const std::vector<Case> cases = {
        {card, "", 0},
        {dir.Path("empty"),
         "quibrox: --card " + dir.Path("empty") +
             ": no system folder there, so no levels and no pictures",
         1},
        {card + "/system",
         "quibrox: --card " + card +
             "/system: no system folder there; these are the card's own "
             "files: give the folder above, --card " +
             card,
         1},
        {card + "/system/",
         "quibrox: --card " + card +
             "/system/: no system folder there; these are the card's own "
             "files: give the folder above, --card " +
             card,
         1},
        {dir.Path("levels"),
         "quibrox: --card " + dir.Path("levels") +
             ": no system folder there; these are the card's "
             "own files: give the folder above, --card " +
             dir.Root().string(),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cardArg);
        const e2e::Result r = RunIsolated(dir, QBX_BINARY,
                                          {"--headless", "--card", c.cardArg, "--keys",
                                           dir.Path("power.keys"), "--max-ticks", "1000"});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(OwnLines(r.err), c.message.empty() ? "" : c.message + "\n");
    }
}

TEST(ReleaseCli, StoppingAtMaxTicksIsSaidOnlyWithVerbose) {
    e2e::TempDir dir;
    const std::string card = dir.Path("card");
    fs::copy(QBX_SOURCE_DIR "/card", card, fs::copy_options::recursive);
    const std::vector<std::string> run = {"--headless", "--card", card, "--max-ticks", "30"};
    e2e::Result r = RunIsolated(dir, QBX_BINARY, run);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(OwnLines(r.err), "");
    std::vector<std::string> verbose = run;
    verbose.push_back("--verbose");
    r = RunIsolated(dir, QBX_BINARY, verbose);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(OwnLines(r.err), "quibrox: still running at tick 30 (--max-ticks); stopped\n");
}

}  // namespace
