// A host that does nothing: every call of shell/CameraServices.h, stubbed.
// Copy this file to start a port of the game to another camera or system;
// each comment says what a real host does there and who calls it. The
// build links it against the application library alone (qbx_null_host),
// so this file is also the proof that the application needs nothing else.
// docs/porting.md describes the seam as a whole.
//
// As it stands the program starts the application and ends at the first
// wait of the start-up task: with no kernel there is no other task to run.
#include <cstdio>
#include <cstdlib>

#include "shell/CameraServices.h"

// ---------------------------------------------------------------- task kernel

// Called by EventHandler::Startup and the screens' Startup, on the start-up
// task or a screen's task. A real host makes a task with its own stack of
// stackSize bytes (kTaskStackSize of shell/Main.h, 40 KiB), puts it after
// the tasks already there, and returns its identifier (> 0). The task runs
// only when the running task gives way in taskDelay; returning from entry
// ends it. -1: no task was made.
int taskSpawn(const char*, int, int, int, TaskEntryVoid, int, int, int, int, int, int, int, int,
              int, int) {
    return -1;
}
int taskSpawn(const char*, int, int, int, TaskEntryInt, int, int, int, int, int, int, int, int, int,
              int) {
    return -1;
}

// Called by every task in its loop (the input task every 5 ticks, screens
// between frames, the start-up task while it waits for the others). A real
// host lets the other tasks due run and comes back ticks ticks (10 ms each)
// later; this is the only place where tasks switch.
int taskDelay(int) {
    std::puts("null host: the application started and waits; no kernel to go on with");
    std::exit(0);
}

// Called by a screen's task to end another task or itself. A real host ends
// that task at once; deleting the caller does not return.
int taskDelete(int) { return -1; }

// Called by the idle animation and the level list's preview delay. The
// kernel's tick count (100 a second), unsigned and wrapping.
uint32_t tickGet() { return 0; }

// ------------------------------------------------------------- camera system

// Called once at start (DetectCameraType) with "vdid" and "ptid": the
// vendor's and the product's names, written at byte 8 of the record. Not 0:
// no value (the game then runs as on an unknown camera).
int PARMGetProductInfo(const char*, ProductInfoRecord*) { return 1; }

// Called at start and by the screens: the status LED's value.
void MPUSetLED(uint32_t) {}

// Called once at start: the identifier that EMOpen, EMGetEvent and
// AMAppExit are given.
void AMGetSelfAppID(uint8_t* appID) {
    if (appID != nullptr) *appID = 1;
}

// Called by the start-up task once every other task has ended (after the
// power key). A real host ends the run here and never returns to the caller.
void AMAppExit(uint8_t) { std::exit(0); }

// Called once at start: key events are wanted from here on.
int EMOpen(uint8_t, int) { return 0; }

// Called by the input task every 5 ticks. A real host lends the oldest key
// event due (type kEventTypeKey, keyState nonzero for down, keyID one of
// kCamKeyID) and returns 0; not 0: no event now.
int EMGetEvent(uint8_t, EventRecord**) { return 1; }

// Called by the input task for every record EMGetEvent lent, once.
int EMReleaseEventRecord(EventRecord*) { return 0; }

// Called once by Display::SetupDisplay: the camera's colour and display
// hardware made ready. Nothing on a PC.
void CMInit() {}
void HYInit() {}

// Called once by Display::SetupDisplay with the two frame bodies
// (kCamLcdWidth x kCamLcdHeight words each, allocated by the application).
void LMSetupBuffers(void*, void*, int) {}

// Called once at start, after LMSetupBuffers: the LCD shows from now on.
void LMEnableLCDController() {}

// Called by Display::SwapBuffers after every frame: body is the frame to
// show (the kCamLcdShift* layout of the seam), and it stays untouched
// until the next call. A real host shows or copies it now.
void LMSwitchBuffer(void*) {}

// ---------------------------------------------------------------- card files
//
// Called by the level list (the listing of /B/system/, the level files), the
// bitmap loader and the archive of solved levels. A real host maps the
// camera's paths ("/B/...") onto its storage with the C library's meaning;
// this one has an empty card that takes no file.

CamFile* camFopen(const char*, const char*) { return nullptr; }
size_t camFread(void*, size_t, size_t, CamFile*) { return 0; }
size_t camFwrite(const void*, size_t, size_t, CamFile*) { return 0; }
int camFseek(CamFile*, long, int) { return -1; }
long camFtell(CamFile*) { return -1; }
int camFclose(CamFile*) { return -1; }
int camRename(const char*, const char*) { return -1; }
int camRemove(const char*) { return -1; }

// Called by the archive's save around its read-merge-write. A host whose
// card no other program touches holds it at once.
int camLockFile(const char*) { return 0; }
int camUnlockFile(const char*) { return 0; }

// Called by the archive after every save or failed read: a real host tells
// the player (a notice, a title, a message) and clears it on kCamNoProblem.
void camReportCardProblem(const char*, int, int) {}

CamDir* camOpendir(const char*) { return nullptr; }
const CamDirEntry* camReaddir(CamDir*) { return nullptr; }
int camClosedir(CamDir*) { return -1; }
