// The window's handler of a dropped file, on a real card folder: the same
// file dropped twice is added twice under free names (nothing is written
// over), levels the game cannot play are named, and what is not a file is
// refused with a notice.
#include "frontend/drop_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "host/Notice.h"

namespace {

namespace fs = std::filesystem;

TEST(DropImport, EachDropGetsAFreeNameAndSaysWhatItAdded) {
    e2e::TempDir dir;
    const std::string card = dir.Path("card");
    fs::create_directories(card + "/system");
    const std::string mine = "; my own\n#####\n#@$.#\n#####\n";
    e2e::WriteText(card + "/system/lesson.qbl", mine);
    const std::string source = dir.Path("lesson.sok");
    e2e::WriteText(source,
                   "#####\n#@$.#\n#####\n\n#####\n#.$ #\n#####\n\n######\n#.$ @#\n######\n");
    host::ClearNotices();
    std::vector<std::string> said;
    host::SetNoticeSink([&](const std::string& line) { said.push_back(line); });

    EXPECT_TRUE(frontend::ImportDroppedFile(source, card));
    EXPECT_TRUE(frontend::ImportDroppedFile(source, card));
    EXPECT_FALSE(frontend::ImportDroppedFile(dir.Path("."), card));
    host::SetNoticeSink(nullptr);
    EXPECT_EQ(e2e::ReadText(card + "/system/lesson.qbl"), mine);
    EXPECT_EQ(e2e::ReadText(card + "/system/lesson_2.qbl"),
              e2e::ReadText(card + "/system/lesson_3.qbl"));
    const std::vector<std::string> expected = {
        "added lesson_2.qbl (2 levels from lesson.sok): the level list shows them when it next starts",
        "left out 1 of the levels of lesson.sok the game cannot play; the first, line 5: no "
        "player: no \"@\" or \"+\"",
        "added lesson_3.qbl (2 levels from lesson.sok): the level list shows them when it next starts",
        "left out 1 of the levels of lesson.sok the game cannot play; the first, line 5: no "
        "player: no \"@\" or \"+\"",
        "could not add .: cannot be read: it is a folder"};
    EXPECT_EQ(said, expected);
    EXPECT_EQ(host::ActiveNotices(), expected);

    // They hold while the list is the screen it was, and go once it has
    // started again.
    frontend::WatchDropImports(true);
    EXPECT_EQ(host::ActiveNotices().size(), expected.size());
    frontend::WatchDropImports(false);
    EXPECT_EQ(host::ActiveNotices().size(), expected.size());
    frontend::WatchDropImports(true);
    EXPECT_TRUE(host::ActiveNotices().empty());
    host::ClearNotices();
}

}  // namespace
