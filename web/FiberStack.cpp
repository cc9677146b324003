// Task stacks in the browser: emscripten fibers, which save and restore a
// task's call chain with asyncify. A task's C stack has the size it asks
// for; the build checks the stack pointer against the fiber's limits on
// every call, so an overflow aborts the program (the page says so) instead
// of writing over the heap below the stack.
#include <emscripten/emscripten.h>
#include <emscripten/fiber.h>

#include <cstdio>
#include <cstdlib>

#include "host/TaskStack.h"
#include "web/Fibers.h"

namespace host {
namespace stack {

struct TaskStack {
    emscripten_fiber_t fiber;
    void* cStack;
    void* asyncStack;
    void (*body)();
};

namespace {

// Room for the call chain asyncify saves at a switch (locals of every
// frame between the task's body and the switch).
const size_t kAsyncStackBytes = 64 * 1024;

// The fiber the scheduler runs on, and the task switched in.
emscripten_fiber_t* scheduler = nullptr;
TaskStack* current = nullptr;

void Start(void* arg) { static_cast<TaskStack*>(arg)->body(); }

}  // namespace

void PrepareRun() {}

TaskStack* Make(const char* name, int requestedSize, void (*body)()) {
    (void)name;
    TaskStack* t = new TaskStack;
    t->cStack = std::malloc(static_cast<size_t>(requestedSize));
    t->asyncStack = std::malloc(kAsyncStackBytes);
    if (t->cStack == nullptr || t->asyncStack == nullptr) {
        std::free(t->cStack);
        std::free(t->asyncStack);
        delete t;
        return nullptr;
    }
    t->body = body;
    emscripten_fiber_init(&t->fiber, Start, t, t->cStack, static_cast<size_t>(requestedSize),
                          t->asyncStack, kAsyncStackBytes);
    return t;
}

void Free(TaskStack* t) {
    std::free(t->cStack);
    std::free(t->asyncStack);
    delete t;
}

void SwitchIn(TaskStack* t) {
    current = t;
    emscripten_fiber_swap(scheduler, &t->fiber);
    current = nullptr;
}

void SwitchOut(TaskStack* t, bool forGood) {
    (void)forGood;
    emscripten_fiber_swap(&t->fiber, scheduler);
}

}  // namespace stack
}  // namespace host

namespace web {
namespace {

// The host fiber has the stack of an ordinary program: front-end work
// (frame hashes, the card's files) runs there, never on a task's.
const size_t kHostStackBytes = 1024 * 1024;
const size_t kAsyncStackBytes = 64 * 1024;

emscripten_fiber_t hostFiber;
emscripten_fiber_t pageFiber;
void* hostStack = nullptr;
void* hostAsyncStack = nullptr;
void* pageAsyncStack = nullptr;
void (*hostBody)() = nullptr;
bool hostDone = false;

void HostMain(void*) {
    hostBody();
    hostDone = true;
    // A fiber must never return from its entry function.
    for (;;) emscripten_fiber_swap(&hostFiber, &pageFiber);
}

}  // namespace

void MakeHostFiber(void (*body)()) {
    hostBody = body;
    hostStack = std::malloc(kHostStackBytes);
    hostAsyncStack = std::malloc(kAsyncStackBytes);
    pageAsyncStack = std::malloc(kAsyncStackBytes);
    if (hostStack == nullptr || hostAsyncStack == nullptr || pageAsyncStack == nullptr) {
        std::fprintf(stderr, "quibrox: no memory for the host's stack\n");
        std::abort();
    }
    emscripten_fiber_init(&hostFiber, HostMain, nullptr, hostStack, kHostStackBytes, hostAsyncStack,
                          kAsyncStackBytes);
    host::stack::scheduler = &hostFiber;
}

bool ResumeHostFiber() {
    if (hostDone) return false;
    // Every call from the page comes in on a fresh stack of its own.
    emscripten_fiber_init_from_current_context(&pageFiber, pageAsyncStack, kAsyncStackBytes);
    emscripten_fiber_swap(&pageFiber, &hostFiber);
    return !hostDone;
}

void YieldToBrowser() { emscripten_fiber_swap(&hostFiber, &pageFiber); }

}  // namespace web
