// Smart keys: one entry of the button table turned into press and repeat
// callbacks, counted in updates.
#ifndef QBX_SHELL_SMARTKEY_H
#define QBX_SHELL_SMARTKEY_H

#include <cstdint>

#include "shell/EventHandler.h"

typedef void (*KeyCallback)(void*, int);

struct SmartKey {
    Button key;
    uint8_t firstDelay;
    uint8_t repeatDelay;
    uint8_t countdown;
    uint8_t held;
    uint8_t active;
    KeyCallback pressCallback;
    KeyCallback repeatCallback;
    KeyCallback releaseCallback;
    void* userData;
    uint32_t userValue;

    SmartKey();
    void Reset();
    void Setup(Button key, int firstDelay, int repeatDelay, KeyCallback pressCallback,
               KeyCallback repeatCallback, KeyCallback releaseCallback, void* userData,
               uint32_t userValue);
    void Update();
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(SmartKey) == 32, "a smart key is a 32-byte record on a 32-bit machine");
#endif

#endif
