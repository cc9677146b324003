// What the window's notice band says: each notice cut to its short form
// and wrapped, as many as fit, and how many did not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/window_font.h"
#include "frontend/window_notices.h"

namespace {

// Checks, without opening a window, the pure functions that turn notices into the band's text and
// size. A message is first shortened, then broken into lines under a column and a line limit; the
// number of lines gives the band's height, and the window's width gives the columns. The tables
// hold one case per rule, and each failure prints the message or case name. The expected strings
// and pixel sizes are exact, so a change to the cutting, the wrapping or the margins has to be
// made here too.
TEST(WindowNotices, ShortFormEndsAtTheFirstSemicolonAndCutsPaths) {
    const struct {
        const char* message;
        const char* shortForm;
    } cases[] = {
        {"/home/me/.local/share/quibrox/card/system/qbxcel16.bmp is missing: levels will show no "
         "walls; copy qbxcel16.bmp from /usr/share/games/quibrox/system onto the card",
         "qbxcel16.bmp is missing: levels will show no walls"},
        {"solved levels not saved: /srv/card/system/qbxlevel.dat: Permission denied; the levels "
         "solved in this run will be missing",
         "solved levels not saved: qbxlevel.dat: Permission denied"},
        {"the level list skips LONGNAMEFILE.qbl: its name is longer than 12 characters",
         "the level list skips LONGNAMEFILE.qbl: its name is longer than 12 characters"},
        // A folder path keeps its last folder; brackets stay.
        {"cannot read (/srv/card/system/) now", "cannot read (system/) now"},
        {"\"/srv/a.qbl\", then", "\"a.qbl\", then"},
        {"  spaces   between  words ", "spaces between words"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frontend::ShortNotice(c.message), c.shortForm) << c.message;
}

// Notices share one line budget in order, and a later one is shown whole or only counted. At 8
// columns "second one is long" needs three lines; after "first" only two of three are left, so it
// becomes "+ 1 more notice".
TEST(WindowNotices, LinesWrapAtSpacesAndSayHowManyDidNotFit) {
    using Lines = std::vector<std::string>;
    const struct {
        const char* name;
        Lines notices;
        int columns;
        int maxLines;
        // The first notice may be cut: "dd ee ff" already fills 8 columns, so "ff" gives way to
        // the dots, making "dd ee...". The counting line is not held to the columns: "+ 1 more
        // notice" has 15 characters where 8 are allowed.
        Lines lines;
    } cases[] = {
        {"none", {}, 20, 4, {}},
        {"one short", {"all is well"}, 20, 4, {"all is well"}},
        {"wrapped at spaces", {"one two three four five"}, 9, 4, {"one two", "three", "four five"}},
        {"a word longer than a line is cut", {"abcdefghijkl x"}, 8, 4, {"abcdefgh", "ijkl x"}},
        {"each notice on lines of its own", {"a b", "c d"}, 20, 4, {"a b", "c d"}},
        {"exactly as many lines as fit", {"a", "b", "c", "d"}, 20, 4, {"a", "b", "c", "d"}},
        {"one too many: the last line counts the rest",
         {"a", "b", "c", "d", "e"},
         20,
         4,
         {"a", "b", "c", "+ 2 more notices"}},
        {"a notice that would not fit whole waits",
         {"first", "second one is long"},
         8,
         3,
         {"first", "+ 1 more notice"}},
        {"one long notice shows its beginning",
         {"aa bb cc dd ee ff gg hh ii jj kk"},
         8,
         3,
         {"aa bb cc", "dd ee ff", "gg hh..."}},
        {"a long first notice leaves a line for the rest",
         {"aa bb cc dd ee ff gg hh ii jj kk", "x"},
         8,
         3,
         {"aa bb cc", "dd ee...", "+ 1 more notice"}},
        {"the short form is what is wrapped",
         {"/x/y/file.bmp is gone; mend it"},
         40,
         4,
         {"file.bmp is gone"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frontend::NoticeLines(c.notices, c.columns, c.maxLines), c.lines) << c.name;
}

TEST(WindowNotices, TheBandFitsItsLinesAndEveryCharacterOfTheMessagesHasAGlyph) {
    // Zero is a case of its own: margins alone would still leave a strip with no text in it.
    EXPECT_EQ(frontend::NoticeBandHeight(0), 0);
    // Eight rows a line, two between lines, four above and below.
    EXPECT_EQ(frontend::NoticeBandHeight(1), 16);
    // 2 * 8 rows of text + 2 between + 2 * 4 of margin = 26.
    EXPECT_EQ(frontend::NoticeBandHeight(2), 26);
    // The band under the buttons (400 wide) and under the bare LCD (288).
    EXPECT_EQ(frontend::NoticeColumns(400), 65);
    // The last glyph's trailing gap may run into the margin, hence the - 1. An advance of 6 gives
    // 4 + 390 - 1 = 393, within 396.
    EXPECT_LE(4 + 65 * frontend::kGlyphAdvance - 1, 400 - 4);
    EXPECT_EQ(frontend::NoticeColumns(288), 46);
    EXPECT_LE(4 + 46 * frontend::kGlyphAdvance - 1, 288 - 4);
    const std::string used =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,:;-_/()[]<>\"'!?~=*#%&@+";
    for (char c : used) EXPECT_NE(frontend::GlyphOf(c), nullptr) << c;
    // Null is the normal answer for a space, so drawing code must expect it.
    EXPECT_EQ(frontend::GlyphOf(' '), nullptr);
}

}  // namespace
