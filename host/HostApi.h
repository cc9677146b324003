// The PC host that stands in for the camera: how front ends and tests start
// a run of the task kernel, feed it key events, watch its LCD and bend its
// card files. The application never includes this header.
#ifndef QBX_HOST_HOSTAPI_H
#define QBX_HOST_HOSTAPI_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

// Exit statuses of a run (and of the quibrox program).
enum RunStatus {
    kStatusAppExit = 0,       // the application called AMAppExit
    kStatusHostFailure = 1,   // the host itself failed
    kStatusBadArguments = 2,  // front ends only
    kStatusMaxTicks = 3       // the application still ran at maxTicks
};

struct RunConfig {
    // Stop the run when the tick count reaches this value (0: no limit).
    uint32_t maxTicks = 0;
    // 0: virtual time runs as fast as the CPU allows; otherwise the kernel
    // paces ticks to the wall clock at this rate.
    double ticksPerSecond = 0;
    // What PARMGetProductInfo reports: dc220, dc260, dc265, dc290, c500, ex
    // or none. "MAKER|MODEL" reports those texts (an empty one makes that
    // query fail), for tests of models outside the list. Any other name
    // fails the run.
    std::string camera = "dc290";
    // Called once for every tick the clock reaches (also ticks that virtual
    // time jumps over are reported, in order, before tasks due then run).
    std::function<void(uint32_t tick)> onTick;
    // Called from LMSwitchBuffer with the frame handed to the LCD
    // (288 x 216 LCD words, native byte order).
    std::function<void(uint32_t tick, const uint32_t* frame)> onFrame;
    // Called when the run ends, before Run returns.
    std::function<void(uint32_t tick, int status)> onEnd;
};

// Runs startEntry on the start-up task and the kernel until the application
// exits, maxTicks is reached or the host fails; returns a RunStatus. May be
// called again after it returned (the kernel starts afresh; the
// application's own globals are not reset).
//
// Each tick: onTick, then every task due at that tick in the order the tasks
// were created (the start-up task first; a task spawned during the tick runs
// in it too, after the older ones). onFrame and the other callbacks run on
// the stack Run was called on, never on a task's.
int Run(void (*startEntry)(), const RunConfig& config);

// Makes the current run stop at the next tick with the given status (the
// window front end uses it when it fails).
void RequestStop(int status);

// ---- key events
// Queues an event record to be delivered from the given tick on (events of
// one tick keep the order they were scheduled in). A tick already passed
// means: now.
void ScheduleEvent(uint32_t tick, uint16_t type, int32_t keyState, int32_t keyID);
void ScheduleKey(uint32_t tick, int keyID, bool down);
// Event records handed out by EMGetEvent and not yet released.
int OutstandingEventRecords();
// Drops every scheduled and queued event (between runs).
void ClearEvents();

// ---- kernel facts for tests
uint32_t CurrentTick();
int LiveTaskCount();  // tasks of the kernel alive now, the start-up task included
const char* CurrentTaskName();
// True while a task of that name is alive (the window asks which screen runs).
bool TaskAlive(const char* name);

// ---- camera services facts for tests and the window
uint32_t LedValue();
const uint32_t* LcdFrame();  // body last passed to LMSwitchBuffer, or null
int LcdEnabled();

// ---- a trace of the camera services, for tests
// While tracing is on, every call of a camera system service and every
// taskSpawn and taskDelete is recorded (EMGetEvent only when it delivers).
// Off by default, as it allocates on every call.
struct ServiceCall {
    std::string service;   // the service's name, e.g. "LMSetupBuffers"
    std::string text;      // a key text, a spawned task's name, the caller's name
    uintptr_t a, b, c, d;  // the arguments, pointers as numbers; see Services.cpp
};
void TraceServices(bool on);  // also empties the trace
const std::vector<ServiceCall>& ServiceTrace();

// ---- card files
// The folder that stands for the camera's "/B/".
void SetCardDir(const std::string& dir);
const std::string& CardDir();
// Maps a camera path to a host path; false when the path is not on the
// card or would leave the card folder.
bool MapCameraPath(const char* cameraPath, std::string* hostPath);

// Fault injection through the file seam: the nth call of that kind from now
// on fails (1 = the next one), as the C library would report it.
// Lock is the save's lock on the card (camLockFile).
enum class FileOp { Open, Read, Write, Seek, Tell, Close, Rename, Remove, OpenDir, Lock };
void FailFileOp(FileOp op, int nth);
// A read that returns only this many more bytes in total, then ends early.
void TruncateReadsAfter(long bytes);
// Runs action once, right after the nth file close from now on (1 = the
// next one): something that happens between two files, such as a key that
// goes down while the game reads the card.
void AfterFileClose(int nth, std::function<void()> action);
void ClearFileFaults();

// ---- hooks a host sets on the card files (none is set by default)
// Called by camOpendir once it has listed a folder of the card: the folder's
// camera path as the application gave it and the names in it, sorted. The
// quibrox program checks the card's system folder here (frontend/card_check.h).
using FolderListedHook =
    std::function<void(const char* cameraPath, const std::vector<std::string>& names)>;
void SetFolderListedHook(FolderListedHook hook);
// Called by camRename after a rename on the card went through (an archive
// save puts its new file in place so): the browser host keeps the card in
// the browser's storage from here.
using RenamedHook = std::function<void(const char* from, const char* to)>;
void SetRenamedHook(RenamedHook hook);
// Called by camOpendir before it lists a folder of the card (the folder's
// camera path as the application gave it; also for a folder that then
// cannot be listed): the browser host takes in here what the site's other
// tabs stored, so that the listing shows it.
using FolderToListHook = std::function<void(const char* cameraPath)>;
void SetFolderToListHook(FolderToListHook hook);
// Called by camLockFile before it takes the card's lock (the file's camera
// path): 0 lets it go on; an errno value makes camLockFile fail with it.
// Once the lock hook gave 0, the unlock hook follows: after camUnlockFile
// let the lock go, or as soon as the lock could not be taken. The browser
// host holds the site's own lock for the tabs meanwhile.
using LockHook = std::function<int(const char* path)>;
using UnlockHook = std::function<void(const char* path)>;
void SetLockHooks(LockHook lock, UnlockHook unlock);
// File faults armed above never apply to the card calls a hook makes, and
// errno after the hooked call is the call's own (or the lock hook's).

}  // namespace host

#endif
