// The double-buffered LCD: set-up, buffer layout and swapping.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/Display.h"
#include "fresh_process.h"
#include "host/HostApi.h"

namespace {

// One screen at four bytes a pixel: 248832 bytes.
const size_t kBodyBytes = 288 * 216 * 4;

// Service names in call order, so that one comparison checks the sequence and also that nothing
// else was called.
std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const host::ServiceCall& c : host::ServiceTrace()) names.push_back(c.service);
    return names;
}

// Checks one Window's shape and that its picture is black. A fatal failure returns only from this
// helper, so callers that go on to use the pointer must test it themselves.
void ExpectScreen(const Window* w, const char* which) {
    ASSERT_NE(w, nullptr) << which;
    EXPECT_EQ(w->x, 0) << which;
    EXPECT_EQ(w->y, 0) << which;
    EXPECT_EQ(w->width, 288) << which;
    EXPECT_EQ(w->height, 216) << which;
    // 288 pixels of 4 bytes, with no padding between rows. This lets the loop below read the body
    // as one flat run of words.
    EXPECT_EQ(w->modulo, 1152) << which;
    EXPECT_EQ(w->dataType, YCC32) << which;
    ASSERT_NE(w->body, nullptr) << which;
    ASSERT_NE(w->rowPointers, nullptr) << which;
    for (int i = 0; i < 216; ++i) ASSERT_EQ(w->rowPointers[i], w->body + 1152 * i) << which << i;
    const uint32_t* words = reinterpret_cast<const uint32_t*>(w->body);
    size_t notBlack = 0;
    // Counted first and compared once, so a wrong screen gives one failure instead of up to 62208.
    for (size_t i = 0; i < 288 * 216; ++i) notBlack += words[i] != 0x80108010u;
    EXPECT_EQ(notBlack, 0u) << which;
}

// Frames are numbered from 1 in the swap check, so the 0 for a missing frame fails the comparison
// instead of crashing.
uint32_t FirstWord(const uint32_t* frame) { return frame != nullptr ? frame[0] : 0; }

void CheckDoubleBufferedSetup() {
    host::TraceServices(true);
    Display::SetupDisplay(DoubleBuffered, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"CMInit", "HYInit", "LMSetupBuffers",
                                                 "LMEnableLCDController"}));
    Window* back = backBuffer;
    Window* front = Display::FrontBuffer();
    EXPECT_NE(back, front);
    ExpectScreen(back, "back");
    ExpectScreen(front, "front");
    EXPECT_EQ(Display::Mode(), DoubleBuffered);
    // One block, the back buffer's half first.
    ASSERT_TRUE(back != nullptr && front != nullptr);
    EXPECT_EQ(front->body, back->body + kBodyBytes);
    // The allocator may round a request up, hence at least two screens and not exactly two. The
    // call needs the start of an allocation, which is the back buffer's body.
    EXPECT_GE(malloc_usable_size(back->body), 2 * kBodyBytes);
    // Entry 2 is LMSetupBuffers, the third call in the list above. It receives the back buffer's
    // address first, then the front's.
    const host::ServiceCall& setup = host::ServiceTrace()[2];
    EXPECT_EQ(setup.a, reinterpret_cast<uintptr_t>(back->body));
    EXPECT_EQ(setup.b, reinterpret_cast<uintptr_t>(front->body));
    EXPECT_EQ(setup.c, 0u);
}

TEST(DisplayDeathTest, DoubleBufferedSetupMakesTwoBlackScreensInOneBlock) {
    IN_FRESH_PROCESS(CheckDoubleBufferedSetup());
}

void CheckSwapping() {
    Display::SetupDisplay(DoubleBuffered, 0);
    // Both Windows are remembered by their first role, so the loop can tell which one holds each
    // role after a swap.
    Window* first = backBuffer;
    Window* second = Display::FrontBuffer();
    host::TraceServices(true);
    // The frame just drawn is the one shown; the other one is drawn next.
    for (uint32_t frame = 1; frame <= 4; ++frame) {
        // Saved before the swap, which makes backBuffer point at the other Window.
        Window* drawn = backBuffer;
        reinterpret_cast<uint32_t*>(drawn->body)[0] = frame;
        Display::SwapBuffers();
        EXPECT_EQ(Display::FrontBuffer(), drawn) << frame;
        // After frame 1 the second Window is next to draw, after frame 2 the first again, and so
        // on.
        EXPECT_EQ(backBuffer, frame % 2 == 1 ? second : first) << frame;
        EXPECT_EQ(FirstWord(host::LcdFrame()), frame) << frame;
    }
    // Four swaps are an even number, so the roles are back where they began. Frames 1 and 3 went
    // into this Window, 2 and 4 into the other, which is why 3 is found below.
    EXPECT_EQ(backBuffer, first);
    // The previous frame is still in the new back buffer.
    EXPECT_EQ(reinterpret_cast<uint32_t*>(backBuffer->body)[0], 3u);
    std::vector<std::string> names = Names();
    // Each swap makes one service call and no other.
    EXPECT_EQ(names, std::vector<std::string>(4, "LMSwitchBuffer"));
    EXPECT_EQ(host::ServiceTrace()[0].a, reinterpret_cast<uintptr_t>(first->body));
    EXPECT_EQ(host::ServiceTrace()[1].a, reinterpret_cast<uintptr_t>(second->body));

    // A later set-up only changes the mode: nothing is set up again or
    // cleared, and the buffers stop changing roles.
    host::TraceServices(true);
    Window* shown = Display::FrontBuffer();
    Display::SetupDisplay(SingleBuffered, 0);
    // Turning the trace on again also empties it, so the four switches above do not count here.
    EXPECT_TRUE(host::ServiceTrace().empty());
    EXPECT_EQ(Display::Mode(), SingleBuffered);
    EXPECT_EQ(backBuffer, first);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(backBuffer->body)[0], 3u);
    for (int i = 0; i < 3; ++i) {
        Display::SwapBuffers();
        EXPECT_EQ(Display::FrontBuffer(), shown);
        EXPECT_EQ(backBuffer, first);
        // Compares addresses, not pixels: the LCD must still read the very buffer shown before the
        // mode changed.
        EXPECT_EQ(host::LcdFrame(), reinterpret_cast<uint32_t*>(shown->body));
    }
    // And back to double buffering.
    Display::SetupDisplay(DoubleBuffered, 0);
    Display::SwapBuffers();
    // The first Window stayed the back buffer throughout single buffering, so one swap is enough
    // to show it.
    EXPECT_EQ(Display::FrontBuffer(), first);

    // Mode 0 is recorded too, and the display stays set up: the next call
    // makes no new buffers and clears nothing.
    Window* back = backBuffer;
    Window* front = Display::FrontBuffer();
    // A mark that clearing to black would wipe out; it is looked for again after both set-up
    // calls.
    reinterpret_cast<uint32_t*>(back->body)[0] = 7;
    host::TraceServices(true);
    Display::SetupDisplay(static_cast<DisplayMode>(0), 0);
    EXPECT_EQ(static_cast<int>(Display::Mode()), 0);
    Display::SetupDisplay(DoubleBuffered, 0);
    EXPECT_TRUE(host::ServiceTrace().empty());
    EXPECT_EQ(Display::Mode(), DoubleBuffered);
    EXPECT_EQ(backBuffer, back);
    EXPECT_EQ(Display::FrontBuffer(), front);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(back->body)[0], 7u);
}

TEST(DisplayDeathTest, SwapShowsTheFrameJustDrawnAndFollowsLaterModeChanges) {
    IN_FRESH_PROCESS(CheckSwapping());
}

void CheckSingleBuffered() {
    host::TraceServices(true);
    Display::SetupDisplay(SingleBuffered, 0);
    Window* w = backBuffer;
    // Single buffering uses one Window in both roles, so drawing goes straight into the picture on
    // show.
    EXPECT_EQ(Display::FrontBuffer(), w);
    ExpectScreen(w, "single");
    EXPECT_EQ(Display::Mode(), SingleBuffered);
    // As many service calls as double buffering makes.
    ASSERT_EQ(Names().size(), 4u);
    // The one Window was shaped last with the second half of the block.
    const host::ServiceCall& setup = host::ServiceTrace()[2];
    // Both address arguments are the same, so the LCD has no second picture to switch to.
    EXPECT_EQ(setup.a, reinterpret_cast<uintptr_t>(w->body));
    EXPECT_EQ(setup.b, reinterpret_cast<uintptr_t>(w->body));
    for (int i = 0; i < 3; ++i) {
        Display::SwapBuffers();
        EXPECT_EQ(backBuffer, w);
        EXPECT_EQ(Display::FrontBuffer(), w);
        EXPECT_EQ(host::LcdFrame(), reinterpret_cast<uint32_t*>(w->body));
    }
}

TEST(DisplayDeathTest, SingleBufferedSetupShowsOneWindow) {
    IN_FRESH_PROCESS(CheckSingleBuffered());
}

// Covers the state before any set-up: null buffers, mode 0, and a swap that calls no service.
void CheckBeforeSetup() {
    host::TraceServices(true);
    Display::SwapBuffers();
    EXPECT_TRUE(host::ServiceTrace().empty());
    EXPECT_EQ(backBuffer, nullptr);
    EXPECT_EQ(Display::FrontBuffer(), nullptr);
    EXPECT_EQ(static_cast<int>(Display::Mode()), 0);
    // A mode that means nothing sets nothing up; a real one still can.
    Display::SetupDisplay(static_cast<DisplayMode>(3), 0);
    // Mode 3 is turned away before any service call and is not recorded. It does not use up the
    // one real set-up either, as the DoubleBuffered call below shows by producing a black screen.
    EXPECT_TRUE(host::ServiceTrace().empty());
    EXPECT_EQ(backBuffer, nullptr);
    EXPECT_EQ(static_cast<int>(Display::Mode()), 0);
    Display::SetupDisplay(DoubleBuffered, 0);
    ExpectScreen(backBuffer, "back");
    EXPECT_EQ(Display::Mode(), DoubleBuffered);
}

TEST(DisplayDeathTest, NothingHappensBeforeSetup) { IN_FRESH_PROCESS(CheckBeforeSetup()); }

}  // namespace
