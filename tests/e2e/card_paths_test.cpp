// The quibrox program and the names and paths of its card: control bytes in
// a name are escaped in every message, level files the list leaves out for
// their size are named, outputs never land in the card's system folder,
// and a card folder whose full path leaves no room for its files is said.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;
using e2e::ReadText;
using e2e::WriteText;

class CardPaths : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.Root().empty());
        card_ = dir_.Path("card");
        fs::copy(fs::path(QBX_SOURCE_DIR) / "card", card_, fs::copy_options::recursive);
        system_ = card_ + "/system";
    }
    e2e::Result Run(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {QBX_BINARY, "--headless"};
        argv.insert(argv.end(), args.begin(), args.end());
        return e2e::Run(argv, {{"XDG_DATA_HOME", dir_.Path("xdg")}}, "", 60);
    }
    e2e::Result OnCard(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"--card", card_, "--max-ticks", "300"};
        all.insert(all.end(), args.begin(), args.end());
        return Run(all);
    }
    static bool Says(const e2e::Result& r, const std::string& line) {
        for (const std::string& l : e2e::Lines(r.err))
            if (l == line) return true;
        return false;
    }

    e2e::TempDir dir_;
    std::string card_;
    std::string system_;
};

// A name that would set the terminal's title, and one with a line break:
// both printed with their control bytes as \xNN.
TEST_F(CardPaths, ControlBytesOfNamesAreEscapedInMessages) {
    WriteText(system_ + "/\x1b]0;title\x07long.qbl", "; 1\n#####\n#@$.#\n#####\n");
    const e2e::Result r = OnCard({});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(Says(r,
                     "quibrox: the level list skips \\x1B]0;title\\x07long.qbl: its name is "
                     "longer than 12 characters"))
        << r.err;
    const e2e::Result bad = Run({"--card", dir_.Path("no\nsuch\x1b[2J"), "--max-ticks", "10"});
    EXPECT_EQ(bad.status, 1) << bad.err;
    EXPECT_TRUE(Says(bad, "quibrox: --card " + dir_.Path("no\\x0Asuch\\x1B[2J") + ": not a folder"))
        << bad.err;
    for (const e2e::Result* each : {&r, &bad})
        EXPECT_EQ(each->err.find('\x1b'), std::string::npos) << each->err;
}

// Level files over 16 MiB are left out of the list, and said so; one of
// exactly 16 MiB is not.
TEST_F(CardPaths, ALevelFileTooLargeForTheListIsNamed) {
    const std::string level = "; 1\n#####\n#@$.#\n#####\n";
    WriteText(system_ + "/big.qbl", level);
    WriteText(system_ + "/limit.qbl", level);
    fs::resize_file(system_ + "/big.qbl", 16 * 1024 * 1024 + 1);
    fs::resize_file(system_ + "/limit.qbl", 16 * 1024 * 1024);
    const e2e::Result r = OnCard({});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(Says(r,
                     "quibrox: the level list skips big.qbl: it is larger than 16 MiB, the "
                     "most a level file may hold"))
        << r.err;
    EXPECT_EQ(r.err.find("limit.qbl"), std::string::npos) << r.err;
}

// An output that would be written into the card's system folder, under any
// spelling of it or through a link, is refused before anything is written.
TEST_F(CardPaths, OutputsInTheCardsSystemFolderAreRefused) {
    const std::string archive = system_ + "/qbxlevel.dat";
    WriteText(archive, std::string("\0\0\0\0\0\0\0\0", 8));
    const std::string linkToSystem = dir_.Path("to-system");
    fs::create_directory_symlink(system_, linkToSystem);
    const std::string linkToArchive = dir_.Path("log.txt");
    fs::create_symlink(archive, linkToArchive);
    struct Case {
        std::vector<std::string> args;
        std::string named;  // how the message starts
    };
    const Case cases[] = {
        {{"--frame-log", archive}, "--frame-log " + archive},
        {{"--record", system_ + "/lesson.qbl"}, "--record " + system_ + "/lesson.qbl"},
        {{"--snapshot", "5:" + system_ + "/shot.png"}, "--snapshot 5:" + system_ + "/shot.png"},
        {{"--frames", system_}, "--frames " + system_},
        {{"--record", card_ + "/./system/../system/qbxlevel.dat"},
         "--record " + card_ + "/./system/../system/qbxlevel.dat"},
        {{"--frame-log", linkToSystem + "/qbxlevel.dat"},
         "--frame-log " + linkToSystem + "/qbxlevel.dat"},
        {{"--record", linkToArchive}, "--record " + linkToArchive},
        {{"--frames", linkToSystem}, "--frames " + linkToSystem},
    };
    const std::string level = ReadText(system_ + "/lesson.qbl");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        const e2e::Result r = OnCard(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(e2e::Lines(r.err).at(0),
                  "quibrox: " + c.named + ": it is in the card's system folder " + system_ +
                      ", where the game keeps its own files; choose a place outside it")
            << r.err;
        EXPECT_EQ(ReadText(archive), std::string("\0\0\0\0\0\0\0\0", 8));
        EXPECT_EQ(ReadText(system_ + "/lesson.qbl"), level);
        EXPECT_FALSE(fs::exists(system_ + "/shot.png"));
    }
    // Beside the card, outputs are fine.
    const e2e::Result r = OnCard({"--record", card_ + "/keys.txt"});
    EXPECT_EQ(r.status, 3) << r.err;
}

// A relative --card deep enough that its full path exceeds PATH_MAX: said,
// status 1, no blank run.
TEST_F(CardPaths, ACardWhoseFullPathIsTooLongIsSaid) {
    // Made one folder at a time, as no path of it may be longer than
    // PATH_MAX: a relative path of 4,080 bytes, which the program can open,
    // whose full path is longer.
    const size_t kRelative = 4080;
    std::vector<std::string> parts;
    std::string relative;
    std::vector<int> fds = {open(dir_.Root().c_str(), O_RDONLY | O_DIRECTORY)};
    ASSERT_GE(fds.back(), 0);
    while (relative.size() < kRelative) {
        const size_t room = kRelative - relative.size() - (relative.empty() ? 0 : 1);
        parts.push_back(std::string(room < 200 ? room : 200, 'd'));
        ASSERT_EQ(mkdirat(fds.back(), parts.back().c_str(), 0755), 0);
        fds.push_back(openat(fds.back(), parts.back().c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_GE(fds.back(), 0);
        relative += (relative.empty() ? "" : "/") + parts.back();
    }
    ASSERT_EQ(mkdirat(fds.back(), "system", 0755), 0);
    ASSERT_GE(dir_.Root().string().size() + 1 + relative.size(), 4096u);
    e2e::Child child;
    ASSERT_TRUE(child.Start({QBX_BINARY, "--headless", "--card", relative, "--max-ticks", "50"},
                            {{"XDG_DATA_HOME", dir_.Path("xdg")}}, "", dir_.Path("out"),
                            dir_.Path("err"), dir_.Root().string()));
    EXPECT_EQ(child.Wait(30), 1);
    const std::string err = ReadText(dir_.Path("err"));
    ASSERT_FALSE(e2e::Lines(err).empty());
    EXPECT_EQ(e2e::Lines(err).back(),
              "quibrox: --card " + relative +
                  ": its full path is longer than 4075 bytes, which leaves no room for the "
                  "paths of the card's files (at most 4095 bytes); give a card folder with "
                  "a shorter path");
    // Removed from the inside out, as it was made (a removal by full
    // paths could not reach it).
    unlinkat(fds.back(), "system", AT_REMOVEDIR);
    for (size_t k = parts.size(); k > 0; --k) {
        close(fds[k]);
        unlinkat(fds[k - 1], parts[k - 1].c_str(), AT_REMOVEDIR);
    }
    close(fds[0]);
}

}  // namespace
