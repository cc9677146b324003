// The double-buffered LCD: two screen Windows in one block of memory that
// belongs to the display for the whole run.
#include "graphics/Display.h"

#include <cstdlib>

#include "shell/CameraServices.h"

Window* backBuffer = nullptr;

namespace {

DisplayMode displayMode = static_cast<DisplayMode>(0);
Window* frontBuffer = nullptr;

const int kModulo = kLCDWidth * 4;
const size_t kBodyBytes = static_cast<size_t>(kModulo) * kLCDHeight;

// Gives the Window the LCD's shape and the body; a missing body (no memory
// at all) leaves it empty, which every drawing operation treats as nothing
// to draw.
void ShapeScreen(Window* w, uint8_t* body) {
    w->x = 0;
    w->y = 0;
    w->width = body != nullptr ? kLCDWidth : 0;
    w->height = body != nullptr ? kLCDHeight : 0;
    w->modulo = kModulo;
    w->dataType = YCC32;
    w->body = body;
    // A fresh array, also when the Window had one (single-buffered mode
    // shapes one Window twice); nothing is freed here.
    w->rowPointers = static_cast<uint8_t**>(std::malloc(sizeof(uint8_t*) * kLCDHeight));
    if (w->rowPointers == nullptr) {
        w->width = 0;
        w->height = 0;
        return;
    }
    for (int i = 0; i < kLCDHeight; ++i)
        w->rowPointers[i] = body != nullptr ? body + static_cast<size_t>(kModulo) * i : nullptr;
}

uint8_t* HalfOrOwn(uint8_t* block, size_t offset) {
    if (block != nullptr) return block + offset;
    return static_cast<uint8_t*>(std::malloc(kBodyBytes));
}

}  // namespace

void Display::SetupDisplay(DisplayMode mode, int unused) {
    (void)unused;
    // Set up once for the whole run: the buffers, not the mode, tell, so a
    // later call with any mode (0 included) only records it.
    if (frontBuffer != nullptr) {
        displayMode = mode;
        return;
    }
    // No other mode has a meaning; such a first call sets nothing up, so a
    // later valid one still can.
    if (mode != SingleBuffered && mode != DoubleBuffered) return;
    CMInit();
    HYInit();
    uint8_t* block = static_cast<uint8_t*>(std::malloc(2 * kBodyBytes));
    if (mode == SingleBuffered) {
        frontBuffer = new Window;
        backBuffer = frontBuffer;
    } else {
        frontBuffer = new Window;
        backBuffer = new Window;
    }
    ShapeScreen(backBuffer, HalfOrOwn(block, 0));
    ShapeScreen(frontBuffer, HalfOrOwn(block, kBodyBytes));
    LMSetupBuffers(backBuffer->body, frontBuffer->body, 0);
    backBuffer->Fill(kLCDBlack);
    frontBuffer->Fill(kLCDBlack);
    LMEnableLCDController();
    displayMode = mode;
}

void Display::SwapBuffers() {
    if (backBuffer == nullptr) return;
    if (displayMode == DoubleBuffered) {
        Window* shown = backBuffer;
        backBuffer = frontBuffer;
        frontBuffer = shown;
    }
    LMSwitchBuffer(frontBuffer->body);
}

Window* Display::FrontBuffer() { return frontBuffer; }
DisplayMode Display::Mode() { return displayMode; }
