// Smart keys: button changes turned into press, repeat and release calls.
#include "shell/SmartKey.h"

namespace {

// A key outside the table never counts as down.
inline bool IsDown(Button key) { return key >= 0 && key < kButtonCount && button[key] != 0; }

}  // namespace

SmartKey::SmartKey() { Reset(); }

void SmartKey::Reset() {
    key = kButtonMenu;
    firstDelay = 0;
    repeatDelay = 0;
    countdown = 0;
    held = 0;
    active = 0;
    pressCallback = nullptr;
    repeatCallback = nullptr;
    releaseCallback = nullptr;
    userData = nullptr;
    userValue = 0;
}

void SmartKey::Setup(Button watched, int first, int repeat, KeyCallback press, KeyCallback again,
                     KeyCallback release, void* data, uint32_t value) {
    key = watched;
    firstDelay = static_cast<uint8_t>(first & 0xFF);
    repeatDelay = static_cast<uint8_t>(repeat & 0xFF);
    countdown = 0;
    // A key already down counts as held: its press is not ours to report.
    held = IsDown(key) ? 1 : 0;
    active = 1;
    pressCallback = press;
    repeatCallback = again;
    releaseCallback = release;
    userData = data;
    userValue = value;
}

void SmartKey::Update() {
    if (active == 0) return;
    bool down;
    if (countdown != 0) {
        --countdown;
        down = IsDown(key);
    } else if (!IsDown(key)) {
        down = false;
    } else {
        if (held == 1) {
            if (repeatCallback != nullptr) repeatCallback(userData, static_cast<int>(userValue));
            countdown = repeatDelay;
        } else {
            if (pressCallback != nullptr) pressCallback(userData, static_cast<int>(userValue));
            countdown = firstDelay;
        }
        held = 1;
        // Read afresh: the key may have come up while a callback ran (a
        // requester, say), and that release belongs to this update.
        down = IsDown(key);
    }
    if (down) return;
    if (held == 1) {
        if (releaseCallback != nullptr) releaseCallback(userData, static_cast<int>(userValue));
        held = 0;
        countdown = 0;
    }
}
