// The window's handler of a dropped file, on a real card folder: the same
// file dropped twice is added twice under free names (nothing is written
// over), levels the game cannot play are named, what is not a file is
// refused with a notice, and a UTF-16 file is read as its UTF-8 twin.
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

// A file that a Windows tool saved as UTF-16 (big-endian here), with a row
// of run-length groups and a group never closed: the window adds it as the
// same file in UTF-8 with the groups written out, and names the faulty level.
TEST(DropImport, AUtf16FileWithGroupsIsAddedAsItsPlainTwin) {
    e2e::TempDir dir;
    const std::string card = dir.Path("card");
    fs::create_directories(card + "/system");
    const std::string text = "; Caf\u00e9\n\n9#|#@2(-$)2.#|9#\n\n; open\n\n5#|#@$.2(#|5#\n";
    std::string wide = "\xFE\xFF";
    for (char c : text) {
        wide += '\0';
        wide += c;
    }
    // "é" is U+00E9: one unit, written here as its two bytes.
    wide.replace(wide.find(std::string("\0\xC3\0\xA9", 4)), 4, std::string("\0\xE9", 2));
    const std::string source = dir.Path("wide.txt");
    e2e::WriteText(source, wide);
    host::ClearNotices();
    std::vector<std::string> said;
    host::SetNoticeSink([&](const std::string& line) { said.push_back(line); });
    EXPECT_TRUE(frontend::ImportDroppedFile(source, card));
    host::SetNoticeSink(nullptr);
    EXPECT_EQ(e2e::ReadText(card + "/system/wide.qbl"),
              "; from wide.txt\n; Caf\u00e9\n#########\n#@ $ $..#\n#########\n");
    const std::vector<std::string> expected = {
        "added wide.qbl (1 level from wide.txt): the level list shows it when it next starts",
        "left out 1 of the levels of wide.txt the game cannot play; the first, line 7: line 7 "
        "column 9: a \"(\" that no \")\" closes in its row"};
    EXPECT_EQ(said, expected);
    host::ClearNotices();
}

}  // namespace
