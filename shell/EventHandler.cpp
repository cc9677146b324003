// The input task: camera key events become the button table.
#include "shell/EventHandler.h"

#include "shell/CameraServices.h"
#include "shell/Main.h"

volatile uint8_t button[kButtonCount];
int32_t EventHandler::taskID = 0;

int DC290_KeyIDtoButton(int keyID) {
    switch (keyID) {
    case 0:
    case 1:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 23:
    case 24:
    case 32:
    case 33: return keyID;
    default: return -1;
    }
}

void EventHandler::Startup() {
    taskID = taskSpawn("EvtHndlr", kTaskPriority, kTaskOptions, kTaskStackSize,
                       EventHandler::EventHandlerTask, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ++nTasks;
}

int EventHandler::EventHandlerTask() {
    for (int i = 0; i < kButtonCount; ++i) button[i] = 0;
    for (;;) {
        // One event per pass: a press and its release land in different
        // frames, so no screen can miss a short tap.
        taskDelay(5);
        EventRecord* record = nullptr;
        if (EMGetEvent(altAppID, &record) != 0) continue;
        if (record->type == kEventTypeKey) {
            int b = DC290_KeyIDtoButton(record->keyID);
            if (b != -1) {
                button[b] = record->keyState != 0 ? 1 : 0;
                if (b == kButtonPower && button[kButtonPower] == 1) {
                    // Ends here, the record kept: nothing of this task may
                    // run after the count goes down.
                    --nTasks;
                    return 0;
                }
            }
        }
        EMReleaseEventRecord(record);
    }
}
