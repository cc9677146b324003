// Requesters run on the host kernel: a test start-up task sets up the
// display and the input task, shows a requester and records what came back,
// while scheduled key events stand in for the player.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/Display.h"
#include "graphics/Requester.h"
#include "host/HostApi.h"
#include "shell/CameraServices.h"
#include "shell/EventHandler.h"
#include "shell/Main.h"
#include "sheet_fixtures.h"

namespace {

using Frame = std::vector<uint32_t>;

const int kW = kLCDWidth;
const int kH = kLCDHeight;
const uint32_t kMaxTicks = 3000;

// A 32-bit font of 256 glyphs: every pixel names its character, column and
// row, except the bottom-right pixel of each glyph, which is the key so that
// the background must show through there.
uint32_t GlyphWord(int c, int i, int g) {
    if (i == 7 && g == 7) return kLCDKey;
    return 0x50000000u | (static_cast<uint32_t>(c) << 8) | (static_cast<uint32_t>(g) << 4) |
           static_cast<uint32_t>(i);
}

Window* TestFont() {
    static Window* font = nullptr;
    if (font == nullptr) {
        font = new Window();
        font->ReplaceBody(0, 0, 128, 128, YCC32, 0, nullptr);
        for (int y = 0; y < 128; ++y) {
            for (int x = 0; x < 128; ++x) {
                fixtures::SetWord(font, x, y, GlyphWord((y / 8) * 16 + x / 8, x % 8, y % 8));
            }
        }
    }
    return font;
}

Palette* EmptyPalette() {
    static Palette* palette = new Palette(0);
    return palette;
}

// What the test start-up task does and what it saw.
struct Script {
    uint32_t colour = 0x640000;
    const char* title = "Title";
    const char* const* lines = nullptr;
    const char* left = "OK";
    const char* right = "CANCEL";
    int delayBefore = 0;         // ticks to wait before the requester opens
    void (*before)() = nullptr;  // runs just before the wait
};

struct Seen {
    bool returned = false;
    int answer = 0;
    uint32_t returnTick = 0;
    uint32_t openTick = 0;
    Frame backAfter;    // the back frame once the requester returned
    Frame backBefore;   // the back frame the caller had drawn
    Frame shownBefore;  // the frame on the LCD when the requester opened
};

Script script;
Seen seen;

// Fills the back buffer with a pattern that differs per call.
void DrawPattern(uint32_t seed) {
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            fixtures::SetWord(backBuffer, x, y,
                              seed ^ (static_cast<uint32_t>(y) << 12) ^ static_cast<uint32_t>(x));
        }
    }
}

void StartupTask() {
    AMGetSelfAppID(&altAppID);
    EMOpen(altAppID, 0);
    Display::SetupDisplay(DoubleBuffered, 0);
    EventHandler::Startup();
    // One frame on the LCD and another, different one in the back buffer,
    // so that the requester's restore can be told apart from either.
    DrawPattern(0x01000000u);
    Display::SwapBuffers();
    seen.shownBefore = fixtures::Pixels(Display::FrontBuffer());
    DrawPattern(0x02000000u);
    seen.backBefore = fixtures::Pixels(backBuffer);
    if (script.before) script.before();
    if (script.delayBefore > 0) taskDelay(script.delayBefore);
    seen.openTick = tickGet();
    seen.answer =
        ShowRequester(script.colour, script.title, script.lines, script.left, script.right);
    seen.returned = true;
    seen.returnTick = tickGet();
    seen.backAfter = fixtures::Pixels(backBuffer);
    AMAppExit(altAppID);
}

struct RunResult {
    int status;
    uint32_t endTick;
    std::vector<Frame> frames;
};

struct Key {
    uint32_t tick;
    int id;
    bool down;
};

class RequesterTest : public testing::Test {
protected:
    void SetUp() override {
        script = Script();
        seen = Seen();
        SetRequesterFont(TestFont(), EmptyPalette());
        host::ClearEvents();
    }
    void TearDown() override {
        requesterFrameAlloc = std::malloc;
        host::ClearEvents();
    }
    RunResult Run(const std::vector<Key>& keys) {
        // The table outlives each run; a power key left down by an earlier
        // run would end the next requester at once.
        for (int i = 0; i < kButtonCount; ++i) button[i] = 0;
        for (const Key& k : keys) host::ScheduleKey(k.tick, k.id, k.down);
        RunResult result;
        host::RunConfig config;
        config.maxTicks = kMaxTicks;
        config.onFrame = [&result](uint32_t, const uint32_t* frame) {
            result.frames.emplace_back(frame, frame + kW * kH);
        };
        config.onEnd = [&result](uint32_t tick, int) { result.endTick = tick; };
        result.status = host::Run(StartupTask, config);
        return result;
    }
};

// ---------------------------------------------------------------- layout

struct Text {
    int x, y;
    const char* text;
};

// The requester picture: the background colour with the texts drawn over
// it glyph by glyph, cut at the frame's edges.
Frame ExpectedPicture(uint32_t colour, const std::vector<Text>& texts) {
    Frame f(static_cast<size_t>(kW) * kH, RGB2YCC(colour));
    for (const Text& t : texts) {
        for (size_t k = 0; k < std::strlen(t.text); ++k) {
            int c = static_cast<unsigned char>(t.text[k]);
            for (int g = 0; g < 8; ++g) {
                for (int i = 0; i < 8; ++i) {
                    int x = t.x + 8 * static_cast<int>(k) + i;
                    int y = t.y + g;
                    uint32_t v = GlyphWord(c, i, g);
                    if (x < 0 || y < 0 || x >= kW || y >= kH || v == kLCDKey) continue;
                    f[static_cast<size_t>(y) * kW + x] = v;
                }
            }
        }
    }
    return f;
}

int CountDifferences(const Frame& a, const Frame& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

TEST_F(RequesterTest, TextsStandAtTheirPlaces) {
    static const char* const lines[] = {"Line zero", "second", "", "fourth line", nullptr};
    script.colour = 0x123456;
    script.title = "Level Parse Error";  // 17 characters: x = 144 - 68
    script.lines = lines;
    script.left = "OK";       // x = 64 - 8
    script.right = "CANCEL";  // x = 288 - 24 - 64
    RunResult r = Run({{40, kButtonSoftLeft, true}, {60, kButtonSoftLeft, false}});
    ASSERT_EQ(r.status, host::kStatusAppExit);
    ASSERT_TRUE(seen.returned);
    ASSERT_EQ(r.frames.size(), 3u);  // the caller's frame, the requester, the caller's again
    Frame want = ExpectedPicture(0x123456, {{76, 2, "Level Parse Error"},
                                            {4, 12, "Line zero"},
                                            {4, 20, "second"},
                                            {4, 36, "fourth line"},
                                            {56, 206, "OK"},
                                            {200, 206, "CANCEL"}});
    EXPECT_EQ(CountDifferences(r.frames[1], want), 0);
    // Spot checks that do not lean on the painter above.
    EXPECT_EQ(r.frames[1][2 * kW + 76], GlyphWord('L', 0, 0));
    EXPECT_EQ(r.frames[1][(206 + 3) * kW + 200 + 8 + 2], GlyphWord('A', 2, 3));
    EXPECT_EQ(r.frames[1][(12 + 7) * kW + 4 + 7], RGB2YCC(0x123456));  // key pixel
    EXPECT_EQ(r.frames[1][100 * kW + 100], RGB2YCC(0x123456));
}

TEST_F(RequesterTest, LongTitleIsCutAtTheLeftEdgeAndMissingTextsDrawNothing) {
    // 40 characters: x = 144 - 160 = -16, so the first two fall off.
    script.title = "0123456789abcdefghijABCDEFGHIJ0123456789";
    script.colour = 100;
    script.lines = nullptr;
    script.left = nullptr;
    script.right = "Keep Playing";
    RunResult r = Run({{40, kButtonSoftRight, true}});
    ASSERT_EQ(r.status, host::kStatusAppExit);
    ASSERT_EQ(r.frames.size(), 3u);
    Frame want = ExpectedPicture(100, {{-16, 2, script.title}, {176, 206, "Keep Playing"}});
    EXPECT_EQ(CountDifferences(r.frames[1], want), 0);
    EXPECT_EQ(r.frames[1][2 * kW + 0], GlyphWord('2', 0, 0));
}

TEST_F(RequesterTest, LinesArrayWithOnlyItsEndGivesNoLines) {
    static const char* const none[] = {nullptr};
    script.lines = none;
    RunResult r = Run({{40, kButtonSoftLeft, true}});
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_EQ(
        CountDifferences(
            r.frames[1],
            ExpectedPicture(0x640000, {{124, 2, "Title"}, {56, 206, "OK"}, {200, 206, "CANCEL"}})),
        0);
}

TEST_F(RequesterTest, FontThatCannotDrawGivesTheBackgroundOnlyAndStillAnswers) {
    Window empty;  // a font bitmap that did not load
    Window indexed;
    indexed.ReplaceBody(0, 0, 128, 128, Indexed8, 0, nullptr);
    for (Window* font : {&empty, &indexed}) {
        SetRequesterFont(font, EmptyPalette());  // no colours for the indexed one
        seen = Seen();
        RunResult r = Run({{40, kButtonSoftRight, true}});
        ASSERT_EQ(r.status, host::kStatusAppExit);
        EXPECT_EQ(seen.answer, kRequesterRight);
        ASSERT_EQ(r.frames.size(), 3u);
        EXPECT_EQ(CountDifferences(r.frames[1], ExpectedPicture(0x640000, {})), 0);
        host::ClearEvents();
    }
}

// -------------------------------------------------------------- answers

TEST_F(RequesterTest, SoftKeysAnswerWithTheirCodes) {
    struct Case {
        const char* left;
        const char* right;
        std::vector<Key> keys;
        int answer;
        uint32_t notBefore;  // the answering press
    } cases[] = {
        {"OK", "CANCEL", {{50, kButtonSoftLeft, true}}, kRequesterLeft, 50},
        {"OK", "CANCEL", {{50, kButtonSoftRight, true}}, kRequesterRight, 50},
        // Without a left label the left key is not listened to.
        {nullptr,
         "CANCEL",
         {{50, kButtonSoftLeft, true}, {70, kButtonSoftLeft, false}, {120, kButtonSoftRight, true}},
         kRequesterRight,
         120},
        {"OK",
         nullptr,
         {{50, kButtonSoftRight, true},
          {70, kButtonSoftRight, false},
          {120, kButtonSoftLeft, true}},
         kRequesterLeft,
         120},
        // Other keys do nothing.
        {"OK",
         "CANCEL",
         {{30, kButtonMenu, true},
          {40, kButtonUp, true},
          {50, kButtonDown, true},
          {150, kButtonSoftRight, true}},
         kRequesterRight,
         150},
    };
    for (const Case& c : cases) {
        script = Script();
        seen = Seen();
        script.left = c.left;
        script.right = c.right;
        RunResult r = Run(c.keys);
        SCOPED_TRACE(testing::Message() << "expecting " << c.answer << " after " << c.notBefore);
        EXPECT_EQ(r.status, host::kStatusAppExit);
        ASSERT_TRUE(seen.returned);
        EXPECT_EQ(seen.answer, c.answer);
        EXPECT_GE(seen.returnTick, c.notBefore);
        EXPECT_LT(seen.returnTick, c.notBefore + 20);  // within a few passes
        host::ClearEvents();
    }
}

// A task that stands in for the input task and puts both soft keys down at
// once, so the requester's next pass sees them together.
void PressBothSoftKeys() {
    taskDelay(40);
    button[kButtonSoftRight] = 1;
    button[kButtonSoftLeft] = 1;
}

TEST_F(RequesterTest, BothSoftKeysInOnePassAnswerLeft) {
    script.before = [] {
        taskSpawn("presser", kTaskPriority, kTaskOptions, kTaskStackSize, PressBothSoftKeys, 0, 0,
                  0, 0, 0, 0, 0, 0, 0, 0);
    };
    RunResult r = Run({});
    EXPECT_EQ(r.status, host::kStatusAppExit);
    ASSERT_TRUE(seen.returned);
    EXPECT_EQ(seen.answer, kRequesterLeft);
}

TEST_F(RequesterTest, KeyDownAtSetUpMustBeReleasedAndPressedAgain) {
    script.delayBefore = 30;  // the left key is down before the requester opens
    RunResult r = Run(
        {{0, kButtonSoftLeft, true}, {200, kButtonSoftLeft, false}, {300, kButtonSoftLeft, true}});
    EXPECT_EQ(r.status, host::kStatusAppExit);
    ASSERT_TRUE(seen.returned);
    EXPECT_EQ(seen.answer, kRequesterLeft);
    EXPECT_GE(seen.returnTick, 300u);

    // Held and never released: no answer at all.
    seen = Seen();
    host::ClearEvents();
    r = Run({{0, kButtonSoftLeft, true}});
    EXPECT_EQ(r.status, host::kStatusMaxTicks);
    EXPECT_FALSE(seen.returned);
}

// --------------------------------------------------------------- power

TEST_F(RequesterTest, PowerEndsTheApplicationFromInsideTheRequester) {
    struct Case {
        const char* left;
        const char* right;
    } cases[] = {{"OK", "CANCEL"}, {nullptr, nullptr}};
    for (const Case& c : cases) {
        script = Script();
        seen = Seen();
        script.left = c.left;
        script.right = c.right;
        // With neither label the soft keys do nothing; power still ends it.
        std::vector<Key> keys;
        if (c.left == nullptr) {
            keys = {{40, kButtonSoftLeft, true}, {50, kButtonSoftRight, true}};
        }
        keys.push_back({200, kButtonPower, true});
        RunResult r = Run(keys);
        EXPECT_EQ(r.status, host::kStatusAppExit);
        EXPECT_FALSE(seen.returned);  // the caller never gets an answer
        EXPECT_GE(r.endTick, 200u);
        EXPECT_EQ(r.frames.size(), 2u);  // no frame after the requester's own
        host::ClearEvents();
    }
}

TEST_F(RequesterTest, PowerAlreadyDownWhenItOpensStillEndsTheApplication) {
    // The power press has ended the input task before the requester opens;
    // nothing can release the key, so the requester must not wait for it.
    script.delayBefore = 50;
    RunResult r = Run({{0, kButtonPower, true}});
    EXPECT_EQ(r.status, host::kStatusAppExit);
    EXPECT_FALSE(seen.returned);
    EXPECT_LT(r.endTick, 100u);
    EXPECT_GE(seen.openTick, 50u);
}

// ------------------------------------------------------ the saved frame

TEST_F(RequesterTest, FrameAfterTheRequesterIsTheFrameBeforeIt) {
    RunResult r = Run({{40, kButtonSoftRight, true}});
    ASSERT_EQ(r.status, host::kStatusAppExit);
    ASSERT_TRUE(seen.returned);
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_EQ(CountDifferences(r.frames[0], seen.shownBefore), 0);
    EXPECT_EQ(CountDifferences(r.frames[2], seen.shownBefore), 0);
    // The back frame holds what the caller had drawn there, not the
    // requester and not the frame on the LCD.
    EXPECT_EQ(CountDifferences(seen.backAfter, seen.backBefore), 0);
    EXPECT_NE(CountDifferences(seen.backBefore, seen.shownBefore), 0);
}

TEST_F(RequesterTest, WithoutMemoryForTheCopyItStillShowsAndAnswers) {
    requesterFrameAlloc = [](size_t) -> void* { return nullptr; };
    RunResult r = Run({{40, kButtonSoftLeft, true}});
    ASSERT_EQ(r.status, host::kStatusAppExit);
    ASSERT_TRUE(seen.returned);
    EXPECT_EQ(seen.answer, kRequesterLeft);
    ASSERT_EQ(r.frames.size(), 3u);
    Frame picture =
        ExpectedPicture(0x640000, {{124, 2, "Title"}, {56, 206, "OK"}, {200, 206, "CANCEL"}});
    EXPECT_EQ(CountDifferences(r.frames[1], picture), 0);
    EXPECT_EQ(CountDifferences(r.frames[2], seen.shownBefore), 0);
    // Nothing to restore from: the back frame keeps the requester.
    EXPECT_EQ(CountDifferences(seen.backAfter, picture), 0);
}

}  // namespace
