// What the camera services of the host need from the task kernel: the run's
// configuration, the current tick, and ways to end the run or to do host work
// off the task stacks. Internal to host/.
#ifndef QBX_HOST_KERNEL_H
#define QBX_HOST_KERNEL_H

#include <cstdint>

#include "host/HostApi.h"

namespace host {
namespace kernel {

// True between the start of Run and its return.
bool Running();
// True while a task (not the scheduler or a host callback) is running.
bool InTask();
// The configuration of the current (or last) run.
const RunConfig& Config();
// The full tick count of the current (or last) run.
uint64_t Now();

// Runs fn(arg) on the stack Run was called on and then resumes the calling
// task, so front-end callbacks never eat into the 40960 bytes a task has.
// Outside a task fn is simply called.
void CallOnHostStack(void (*fn)(void*), void* arg);

// Ends the run from inside a task with the given status; the calling task
// never runs again.
[[noreturn]] void EndRunFromTask(int status);

}  // namespace kernel

namespace services {
// Fresh camera state for a new run (the event queue is kept: front ends fill
// it before they start the run). False, with a message, for a camera name
// that means nothing.
bool BeginRun(const RunConfig& config);

// Records one call when tracing is on (see ServiceTrace).
extern bool tracing;
void Record(const char* service, const char* text, uintptr_t a = 0, uintptr_t b = 0,
            uintptr_t c = 0, uintptr_t d = 0);
}  // namespace services

}  // namespace host

#endif
