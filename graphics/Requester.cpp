// Modal full-screen requesters: a title, lines of text and up to two labels
// answered with the soft keys, drawn over a saved copy of the back frame.
#include "graphics/Requester.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "graphics/Display.h"
#include "shell/CameraServices.h"
#include "shell/EventHandler.h"
#include "shell/Main.h"
#include "shell/SmartKey.h"

void* (*requesterFrameAlloc)(size_t bytes) = std::malloc;

namespace {

Window* charSet = nullptr;
Palette* charPal = nullptr;

// The copy of the back frame of the requester that is open. The power key
// ends the application from inside a requester, so the copy must not live
// only on the caller's stack: held here it stays reachable, and a host that
// starts the application again releases it with the next requester.
Window* savedFrame = nullptr;

void ButtonCallback(void* answer, int value) { *static_cast<int*>(answer) = value; }

void PowerOffCallback(void* /*context*/, int /*value*/) { AMAppExit(altAppID); }

int TextLength(const char* text) { return static_cast<int>(std::strlen(text)); }

// Copies the back frame into frame, which gets a body of its own. Returns
// false when there is no memory for it.
bool SaveFrame(Window* screen, Window* frame) {
    if (frame == nullptr) return false;
    const size_t bytes =
        static_cast<size_t>(screen->width) * 4u * static_cast<size_t>(screen->height);
    void* memory = requesterFrameAlloc(bytes);
    if (memory == nullptr) return false;
    frame->ReplaceBody(0, 0, screen->width, screen->height, YCC32, 0, memory);
    if (frame->rowPointers == nullptr) return false;
    frame->CopyNoClip(screen, nullptr);
    return true;
}

void DrawTexts(Window* screen, const char* title, const char* const* lines, const char* leftLabel,
               const char* rightLabel) {
    const int w = screen->width;
    const int h = screen->height;
    if (title != nullptr) {
        screen->Write8Text(charSet, charPal, w / 2 - 4 * TextLength(title), 2, title);
    }
    if (lines != nullptr) {
        for (int i = 0; lines[i] != nullptr; ++i) {
            screen->Write8Text(charSet, charPal, 4, 12 + 8 * i, lines[i]);
        }
    }
    if (leftLabel != nullptr) {
        screen->Write8Text(charSet, charPal, 64 - 4 * TextLength(leftLabel), h - 10, leftLabel);
    }
    if (rightLabel != nullptr) {
        screen->Write8Text(charSet, charPal, w - 4 * TextLength(rightLabel) - 64, h - 10,
                           rightLabel);
    }
}

// The glyph writers read the palette's colours for an indexed sheet; without
// them there is nothing to draw the texts with.
bool FontUsable() {
    if (charSet == nullptr || charSet->width == 0 || charPal == nullptr) return false;
    if (charSet->dataType == YCC32) return true;
    return charPal->colours != nullptr;
}

}  // namespace

void SetRequesterFont(Window* sheet, Palette* palette) {
    charSet = sheet;
    charPal = palette;
}

int ShowRequester(uint32_t colour, const char* title, const char* const* lines,
                  const char* leftLabel, const char* rightLabel) {
    Window* screen = backBuffer;

    // Without memory for the copy the requester still shows and answers;
    // the back frame then keeps the requester's picture.
    delete savedFrame;
    savedFrame = new (std::nothrow) Window();
    const bool haveSaved = SaveFrame(screen, savedFrame);

    screen->Fill(RGB2YCC(colour));
    if (FontUsable()) DrawTexts(screen, title, lines, leftLabel, rightLabel);
    Display::SwapBuffers();

    int answer = 0;
    SmartKey keys[kButtonCount];
    if (leftLabel != nullptr) {
        keys[kButtonSoftLeft].Setup(kButtonSoftLeft, 0, 0, ButtonCallback, nullptr, nullptr,
                                    &answer, kRequesterLeft);
    }
    if (rightLabel != nullptr) {
        keys[kButtonSoftRight].Setup(kButtonSoftRight, 0, 0, ButtonCallback, nullptr, nullptr,
                                     &answer, kRequesterRight);
    }
    keys[kButtonPower].Setup(kButtonPower, 0, 0, PowerOffCallback, nullptr, nullptr, nullptr, 0);

    // A power key already down was pressed before the requester opened: the
    // input task has ended on it and nothing will ever release it, so its
    // smart key, which counts it as held, would never fire. End now.
    if (button[kButtonPower] != 0) PowerOffCallback(nullptr, 0);

    while (answer == 0) {
        taskDelay(5);
        for (int i = 0; i < kButtonCount; ++i) keys[i].Update();
    }

    Display::SwapBuffers();
    if (haveSaved) backBuffer->CopyNoClip(savedFrame, nullptr);
    delete savedFrame;
    savedFrame = nullptr;
    return answer;
}
