// Key scripts: what they mean, how a bad one is reported, and that the
// reader survives any bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "host/KeyScript.h"

namespace {

using host::ScriptEvent;

// Feeds key-script text to the reader in host/KeyScript.h and compares the events it returns, or
// the message it gives, with values written out by hand. Text mostly goes in through Parse, and
// Describe turns an event list into one string so that a whole script is checked by a single
// comparison. Tables of good and bad scripts fix the grammar, then a round trip, a name table, a
// seeded random run and a set of line-end variants check the rest. Throughout, a rejected script
// yields a message that starts with "line N:".
bool Parse(const std::string& text, std::vector<ScriptEvent>* events, std::string* error) {
    // An exact-size copy, so that reading past the end shows under the
    // address sanitizer.
    std::vector<char> bytes(text.begin(), text.end());
    // The bytes carry no closing zero, so the length alone bounds the reader. For an empty script
    // data() may be null, which makes size 0 a case the reader has to accept without looking at
    // the pointer.
    return host::ParseKeyScript(bytes.data(), bytes.size(), events, error);
}

std::string Describe(const std::vector<ScriptEvent>& events) {
    std::string out;
    for (const ScriptEvent& e : events) {
        // Even with five 32-bit values the text needs at most 53 digits and signs, five separators
        // and the closing zero, so 96 bytes never cut an event short.
        char line[96];
        std::snprintf(line, sizeof line, "%u:%u:%d:%d@%d ", e.tick, e.type, e.keyState, e.keyID,
                      e.line);
        out += line;
    }
    return out;
}

struct GoodCase {
    const char* script;
    const char* events;  // tick:type:state:id@line, in order
};

// "press" and "release" both give type 2, with state 1 and 0. A key may be a name in either case
// or a signed number that has no name, such as -5, while "event" passes type, state and identifier
// through as written. The largest values here sit on the limits: 4294967295 for a tick, 65535 for
// a type.
TEST(KeyScript, ReadsEntriesInFileOrder) {
    const GoodCase cases[] = {
        {"", ""},
        {"# only a comment\n\n   \n", ""},
        {"50 press power\n", "50:2:1:24@1 "},
        {"50 press power", "50:2:1:24@1 "},  // no newline at the end
        {"0 press menu\n1 press softright\n2 press up\n3 press left\n4 press right\n"
         "5 press down\n6 press softleft\n7 release power\n",
         "0:2:1:0@1 1:2:1:9@2 2:2:1:18@3 3:2:1:19@4 4:2:1:20@5 5:2:1:21@6 6:2:1:23@7 "
         "7:2:0:24@8 "},
        {"10 press UP\r\n10 release Up\r\n", "10:2:1:18@1 10:2:0:18@2 "},
        {"\t7\tpress\t 33  # trailing comment\n", "7:2:1:33@1 "},
        {"7 press -5\n7 release +40\n", "7:2:1:-5@1 7:2:0:40@2 "},
        {"9 event 7 -3 99\n9 event 65535 2147483647 -2147483648\n",
         "9:7:-3:99@1 9:65535:2147483647:-2147483648@2 "},
        {"# header\n4294967295 press down#no space before the comment\n", "4294967295:2:1:21@2 "},
        // Same tick twice keeps file order; a blank line still counts.
        {"5 press down\n\n5 release down\n6 press up\n", "5:2:1:21@1 5:2:0:21@3 6:2:1:18@4 "},
    };
    for (const GoodCase& c : cases) {
        std::vector<ScriptEvent> events;
        std::string error;
        // The assertion ends the whole test at the first script that is refused, so later table
        // rows are not tried after it.
        ASSERT_TRUE(Parse(c.script, &events, &error)) << c.script << ": " << error;
        EXPECT_EQ(Describe(events), c.events) << c.script;
    }
}

struct BadCase {
    const char* script;
    const char* where;  // "line N:"
    const char* what;   // part of the message
};

TEST(KeyScript, BadEntryIsNamedByItsLine) {
    const BadCase cases[] = {
        {"press power\n", "line 1:", "tick 'press'"},
        {"# c\n-1 press up\n", "line 2:", "tick '-1'"},
        {"4294967296 press up\n", "line 1:", "tick '4294967296'"},
        {"12x press up\n", "line 1:", "not a number"},
        {"10 press up\n\n9 release up\n", "line 3:", "before tick 10 of line 1"},
        {"10\n", "line 1:", "after the tick"},
        {"10 push up\n", "line 1:", "unknown action 'push'"},
        {"10 press\n", "line 1:", "one key"},
        {"10 press up down\n", "line 1:", "one key"},
        {"10 press jump\n", "line 1:", "unknown key 'jump'"},
        {"10 press 2147483648\n", "line 1:", "unknown key"},
        {"10 release 1.5\n", "line 1:", "unknown key"},
        {"10 event 2 1\n", "line 1:", "TYPE STATE ID"},
        {"10 event 65536 1 18\n", "line 1:", "event type '65536'"},
        {"10 event -2 1 18\n", "line 1:", "event type"},
        {"10 event 2 x 18\n", "line 1:", "event state 'x'"},
        {"10 event 2 1 99999999999\n", "line 1:", "key identifier"},
        {"1 press up\n2 press \x01\xff\n", "line 2:", "'\\x01\\xff'"},
    };
    for (const BadCase& c : cases) {
        // One made-up event goes in so that a change on failure can be seen. The last row has a
        // good first entry before its bad second one, and even that good entry must not reach the
        // list.
        std::vector<ScriptEvent> events = {{1, 2, 3, 4, 5}};
        std::string error;
        EXPECT_FALSE(Parse(c.script, &events, &error)) << c.script;
        // rfind with position 0 can match only at the very start, so this is a "starts with"
        // check, unlike the search for c.what below, which accepts the text anywhere.
        EXPECT_EQ(error.rfind(c.where, 0), 0u) << c.script << " -> " << error;
        EXPECT_NE(error.find(c.what), std::string::npos) << c.script << " -> " << error;
        EXPECT_EQ(events.size(), 1u) << c.script << ": events changed on failure";
    }
}

// The formatter uses the short form only where it loses nothing: type 2 with state 1 or 0. Type 2
// with state 5 has to come out as "8 event 2 5 18". Ticks in the list never fall, because the
// reader refuses a tick lower than the one before it.
TEST(KeyScript, FormattedEventsReadBackTheSame) {
    const std::vector<ScriptEvent> events = {
        {0, 2, 1, 24, 0},
        {3, 2, 0, 23, 0},
        {3, 2, 1, 77, 0},
        {4, 2, 0, -9, 0},
        {8, 2, 5, 18, 0},
        {9, 0, 1, 18, 0},
        {9, 65535, -1, 2147483647, 0},
        {4294967295u, 2, 1, -2147483647 - 1, 0},
    };
    std::string text;
    // A formatted event has no line end of its own, so one is added here to keep entries apart.
    for (const ScriptEvent& e : events) text += host::FormatScriptEvent(e) + "\n";
    EXPECT_EQ(host::FormatScriptEvent(events[0]), "0 press power");
    EXPECT_EQ(host::FormatScriptEvent(events[4]), "8 event 2 5 18");
    std::vector<ScriptEvent> back;
    std::string error;
    ASSERT_TRUE(Parse(text, &back, &error)) << error << "\n" << text;
    // Sizes must agree before the loop indexes both lists. The line field is left out of the
    // comparison: it is 0 in the source list, while the reader fills in where each entry stood.
    ASSERT_EQ(back.size(), events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(back[i].tick, events[i].tick) << i;
        EXPECT_EQ(back[i].type, events[i].type) << i;
        EXPECT_EQ(back[i].keyState, events[i].keyState) << i;
        EXPECT_EQ(back[i].keyID, events[i].keyID) << i;
    }
}

// The two arrays run in parallel, so entry i of one belongs to entry i of the other, and a new key
// needs a line in both as well as a larger loop bound.
TEST(KeyScript, KeyNamesAndIdentifiersAgree) {
    const char* const names[] = {"menu",  "softright", "up",       "left",
                                 "right", "down",      "softleft", "power"};
    const int ids[] = {0, 9, 18, 19, 20, 21, 23, 24};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(host::KeyIdFromName(names[i]), ids[i]) << names[i];
        ASSERT_NE(host::KeyName(ids[i]), nullptr) << ids[i];
        EXPECT_STREQ(host::KeyName(ids[i]), names[i]);
    }
    // Neither a shortened nor a lengthened name may match "power", so names are compared whole.
    // Identifier 22 falls in the gap between "down" (21) and "softleft" (23) and has no name.
    EXPECT_EQ(host::KeyIdFromName("pow"), -1);
    EXPECT_EQ(host::KeyIdFromName("powers"), -1);
    EXPECT_EQ(host::KeyName(22), nullptr);
}

// Random bytes and damaged good scripts: always an answer, and a failure
// names a line of the input.
TEST(KeyScript, AnyBytesGiveEventsOrALineNumber) {
    // With a fixed seed this generator gives the same sequence on every platform, so a failing
    // round can be repeated.
    std::mt19937 random(12345);
    const std::string good = "0 press up\n5 release up\n10 event 2 1 24\n# x\n20 press 99\n";
    const std::string alphabet = "0123456789 \t\n#-+pressleaventupdownmw\r\x00\xff";
    int failures = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        // Even rounds build up to 119 characters from scratch, possibly none. Odd rounds make one
        // to four edits to a good script, which gets deeper into the grammar than noise does.
        if (round % 2 == 0) {
            const size_t n = random() % 120;
            for (size_t i = 0; i < n; ++i) text += alphabet[random() % alphabet.size()];
        } else {
            text = good;
            for (int edits = 1 + static_cast<int>(random() % 4); edits > 0; --edits) {
                // The position may equal the size, which means appending; the erase branch is
                // therefore guarded and falls through to the insert.
                const size_t at = random() % (text.size() + 1);
                if (random() % 2 == 0 && at < text.size())
                    text.erase(at, 1);
                else
                    text.insert(at, 1, static_cast<char>(random() % 256));
            }
        }
        std::vector<ScriptEvent> events;
        std::string error;
        if (Parse(text, &events, &error)) {
            // Starting at 1 keeps an empty or single-event list out of the comparison. Equal ticks
            // are allowed.
            for (size_t i = 1; i < events.size(); ++i)
                ASSERT_LE(events[i - 1].tick, events[i].tick) << text;
            continue;
        }
        ++failures;
        int line = 0;
        ASSERT_EQ(std::sscanf(error.c_str(), "line %d:", &line), 1) << error;
        // LF, CR LF and a lone CR each end a line.
        int lines = 1;
        // A line feed right after a carriage return adds nothing, so "a\r\nb" counts as 1 + 1 + 0
        // = 2 lines. The count starts at 1 for the text after the last line end, which makes it an
        // upper bound for the reported line.
        for (size_t i = 0; i < text.size(); ++i)
            lines += text[i] == '\n' ? (i == 0 || text[i - 1] != '\r') : text[i] == '\r';
        EXPECT_GE(line, 1) << error;
        EXPECT_LE(line, lines) << error;
    }
    EXPECT_GT(failures, 100);  // the inputs did exercise the error paths
}

TEST(KeyScript, ReadErrorsNameTheFile) {
    std::vector<ScriptEvent> events;
    std::string error;
    EXPECT_FALSE(host::ReadKeyScript("/nonexistent/keys.txt", &events, &error));
    EXPECT_NE(error.find("/nonexistent/keys.txt"), std::string::npos) << error;
}

}  // namespace

namespace {

// A script saved by any editor reads alike: with or without a byte-order
// mark, with LF, CR LF or CR line ends, and errors name the same line.
TEST(KeyScript, ByteOrderMarkAndEveryLineEndReadAlike) {
    const std::vector<std::string> lines = {"# made elsewhere", "10 press up", "", "20 release up",
                                            "30 press power"};
    const char* const bad = "40 press jump";
    const auto join = [&](const std::string& bom, const std::string& end, bool withBad) {
        std::string text = bom;
        for (const std::string& l : lines) text += l + end;
        if (withBad) text += std::string(bad) + end;
        return text;
    };
    std::vector<ScriptEvent> want;
    std::string error;
    ASSERT_TRUE(Parse(join("", "\n", false), &want, &error)) << error;
    // The reference is pinned to literal text first; otherwise the variants could all agree on the
    // same wrong events.
    ASSERT_EQ(Describe(want), "10:2:1:18@2 20:2:0:18@4 30:2:1:24@5 ");
    for (const char* bom : {"", "\xEF\xBB\xBF"}) {
        for (const char* end : {"\n", "\r\n", "\r"}) {
            // Only "\r\n" has a nonzero second character once "\n" has been ruled out, which is
            // how the three labels are told apart.
            SCOPED_TRACE(std::string(*bom ? "mark, " : "no mark, ") + (end[0] == '\n' ? "LF"
                                                                       : end[1]       ? "CR LF"
                                                                                      : "CR"));
            std::vector<ScriptEvent> got;
            ASSERT_TRUE(Parse(join(bom, end, false), &got, &error)) << error;
            EXPECT_EQ(Describe(got), Describe(want));
            EXPECT_FALSE(Parse(join(bom, end, true), &got, &error));
            EXPECT_EQ(error.rfind("line 6: unknown key 'jump'", 0), 0u) << error;
        }
    }
    // A mark anywhere but at the start is no mark: that line is bad.
    std::vector<ScriptEvent> got;
    // The literal is split after \xBF because a hex escape takes in every hex digit that follows,
    // and the "20" of the tick would become part of it.
    EXPECT_FALSE(
        Parse("10 press up\n\xEF\xBB\xBF"
              "20 press up\n",
              &got, &error));
    EXPECT_EQ(error.rfind("line 2:", 0), 0u) << error;
}

}  // namespace
