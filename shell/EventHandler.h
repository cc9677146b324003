// The input task: camera key events become the button table.
#ifndef QBX_SHELL_EVENTHANDLER_H
#define QBX_SHELL_EVENTHANDLER_H

#include <cstdint>

#include "shell/CameraServices.h"

// Key positions; a key's value equals the identifier the camera reports.
enum Button : int32_t {
    kButtonMenu = kCamKeyMenu,
    kButtonSoftRight = kCamKeySoftRight,
    kButtonUp = kCamKeyUp,
    kButtonLeft = kCamKeyLeft,
    kButtonRight = kCamKeyRight,
    kButtonDown = kCamKeyDown,
    kButtonSoftLeft = kCamKeySoftLeft,
    kButtonPower = kCamKeyPower,
    kButtonCount = kCamKeyIdLimit
};

// 1 = the key is down. Written only by the input task, read by the others;
// volatile because a reader must see each read as the current state.
extern volatile uint8_t button[kButtonCount];

class EventHandler {
public:
    static int32_t taskID;
    // Spawns "EvtHndlr" and counts it.
    static void Startup();
    // The input task's body; returns 0 when it ends on the power key.
    static int EventHandlerTask();
};

// The key identifier's Button, or -1 when it is not one the system accepts.
int DC290_KeyIDtoButton(int keyID);

#endif
