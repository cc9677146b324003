// A task's own stack and the switches between it and the scheduler: the
// part of the task kernel that depends on how a machine switches stacks.
// The native build uses POSIX contexts on guarded stacks, the browser
// build fibers. Internal to the kernel.
#ifndef QBX_HOST_TASKSTACK_H
#define QBX_HOST_TASKSTACK_H

namespace host {
namespace stack {

struct TaskStack;

// Once at the start of every run, before the first Make.
void PrepareRun();

// A stack of requestedSize bytes (or more) on which body() starts at the
// first SwitchIn; name and requestedSize are only for overflow messages.
// Null when the memory cannot be had. body never returns: a task ends
// with SwitchOut(stack, true).
TaskStack* Make(const char* name, int requestedSize, void (*body)());
void Free(TaskStack* stack);

// From the scheduler into the task, until the task gives way.
void SwitchIn(TaskStack* stack);
// From the running task back to the scheduler; forGood: it never runs again.
void SwitchOut(TaskStack* stack, bool forGood);

}  // namespace stack
}  // namespace host

#endif
