// Start-up and the task lifecycle: the entry function and the globals that
// every task of the application shares.
#ifndef QBX_SHELL_MAIN_H
#define QBX_SHELL_MAIN_H

#include <cstdint>

// Live application tasks (input task and screen tasks; not the start-up
// task). Tasks give way to each other only in taskDelay, so each ++ or --
// runs whole and needs no lock on this kernel.
extern uint8_t nTasks;
// This application's identifier, from AMGetSelfAppID.
extern uint8_t altAppID;
// Camera model found by DetectCameraType: 0 to 3, or -1 when not recognised.
extern int32_t cameraType;

// Stack size, priority and options of every task the application spawns.
enum { kTaskStackSize = 40960, kTaskPriority = 10, kTaskOptions = 0 };

// Called once by the camera's operating system on a start-up task.
void entry();

#endif
