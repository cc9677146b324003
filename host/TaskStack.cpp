// Task stacks on a PC: POSIX contexts (no processor-specific code, so they
// run unchanged on a 32-bit big-endian machine) on stacks with an
// inaccessible guard below, so that an overflow is reported by name instead
// of corrupting memory.
#include "host/TaskStack.h"

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/HostApi.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define QBX_ASAN_FIBERS 1
#endif

namespace host {
namespace stack {

struct TaskStack {
    char name[32];
    int requestedSize;
    uint8_t* map;  // guard, then stack
    size_t mapSize;
    uint8_t* stackLo;
    size_t stackLen;
    ucontext_t context;
    void (*body)();
    void* fakeStack;  // the sanitizer's, while the task is switched out
};

namespace {

// Instrumented code needs far more stack than the camera's compiler output
// (redzones around every local), so sanitizer builds give every task four
// times the stack it asks for. Overflow messages still name the size asked.
#if defined(QBX_SANITIZE) || defined(__SANITIZE_ADDRESS__)
const size_t kStackScale = 4;
#else
const size_t kStackScale = 1;
#endif

// Inaccessible memory below each stack; large enough that one big frame
// cannot step over it unnoticed.
const size_t kGuardBytes = 64 * 1024;

// The task switched in; null on the scheduler's stack (also while it serves
// a host call for a task).
TaskStack* current = nullptr;
ucontext_t schedulerContext;
const void* schedulerStackBottom = nullptr;
size_t schedulerStackSize = 0;
void* schedulerFakeStack = nullptr;

// ------------------------------------------------------------ stack faults

struct sigaction previousSegv;
struct sigaction previousBus;
alignas(16) char alternateStack[64 * 1024];

void AppendText(char* buffer, size_t* length, size_t capacity, const char* text) {
    while (*text != '\0' && *length + 1 < capacity) buffer[(*length)++] = *text++;
}

void AppendNumber(char* buffer, size_t* length, size_t capacity, unsigned long value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && n < 24);
    while (n > 0 && *length + 1 < capacity) buffer[(*length)++] = digits[--n];
}

// Runs on the alternate stack, since the faulting task has none left. Only
// async-signal-safe calls here.
void OnMemoryFault(int signal, siginfo_t* info, void* context) {
    TaskStack* t = current;
    uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    if (t != nullptr) {
        uintptr_t lo = reinterpret_cast<uintptr_t>(t->map);
        uintptr_t hi = reinterpret_cast<uintptr_t>(t->stackLo);
        if (address >= lo && address < hi) {
            char message[160];
            size_t n = 0;
            AppendText(message, &n, sizeof message, "quibrox: task \"");
            AppendText(message, &n, sizeof message, t->name);
            AppendText(message, &n, sizeof message, "\" overflowed its ");
            AppendNumber(message, &n, sizeof message, static_cast<unsigned long>(t->requestedSize));
            AppendText(message, &n, sizeof message, "-byte stack\n");
            ssize_t ignored = write(STDERR_FILENO, message, n);
            (void)ignored;
            _exit(kStatusHostFailure);
        }
    }
    // Not ours: hand the fault back to whoever handled it before (the
    // sanitizer's report, or the default crash) by letting it happen again.
    const struct sigaction& previous = signal == SIGBUS ? previousBus : previousSegv;
    sigaction(signal, &previous, nullptr);
    (void)context;
}

// -------------------------------------------------------------- switching

inline void StartSwitch(void** fakeStackSave, const void* bottom, size_t size) {
#ifdef QBX_ASAN_FIBERS
    __sanitizer_start_switch_fiber(fakeStackSave, bottom, size);
#else
    (void)fakeStackSave;
    (void)bottom;
    (void)size;
#endif
}

inline void FinishSwitch(void* fakeStackSave, const void** bottomOld, size_t* sizeOld) {
#ifdef QBX_ASAN_FIBERS
    __sanitizer_finish_switch_fiber(fakeStackSave, bottomOld, sizeOld);
#else
    (void)fakeStackSave;
    (void)bottomOld;
    (void)sizeOld;
#endif
}

void Start() {
    // The first switch into any task tells us where the scheduler's stack is.
    FinishSwitch(nullptr, &schedulerStackBottom, &schedulerStackSize);
    current->body();
}

}  // namespace

void PrepareRun() {
    stack_t installedStack;
    if (sigaltstack(nullptr, &installedStack) == 0 && (installedStack.ss_flags & SS_DISABLE) != 0) {
        stack_t ours;
        ours.ss_sp = alternateStack;
        ours.ss_size = sizeof alternateStack;
        ours.ss_flags = 0;
        sigaltstack(&ours, nullptr);
    }
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = OnMemoryFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &previousSegv);
    sigaction(SIGBUS, &action, &previousBus);
}

TaskStack* Make(const char* name, int requestedSize, void (*body)()) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t stackLen = static_cast<size_t>(requestedSize) * kStackScale;
    stackLen = (stackLen + page - 1) / page * page;
    size_t guard = (kGuardBytes + page - 1) / page * page;
    void* map =
        mmap(nullptr, guard + stackLen, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    // Stacks grow down on every machine we build for: the guard goes below.
    if (mprotect(map, guard, PROT_NONE) != 0) {
        munmap(map, guard + stackLen);
        return nullptr;
    }
    TaskStack* t = new TaskStack;
    std::snprintf(t->name, sizeof t->name, "%s", name);
    t->requestedSize = requestedSize;
    t->map = static_cast<uint8_t*>(map);
    t->mapSize = guard + stackLen;
    t->stackLo = t->map + guard;
    t->stackLen = stackLen;
    t->body = body;
    t->fakeStack = nullptr;
    getcontext(&t->context);
    t->context.uc_stack.ss_sp = t->stackLo;
    t->context.uc_stack.ss_size = t->stackLen;
    t->context.uc_stack.ss_flags = 0;
    t->context.uc_link = nullptr;
    makecontext(&t->context, Start, 0);
    return t;
}

void Free(TaskStack* t) {
#ifdef QBX_ASAN_FIBERS
    // A stack left mid-call keeps its redzones poisoned; the next mapping at
    // these addresses must start clean.
    __asan_unpoison_memory_region(t->stackLo, t->stackLen);
#endif
    munmap(t->map, t->mapSize);
    delete t;
}

void SwitchIn(TaskStack* t) {
    current = t;
    StartSwitch(&schedulerFakeStack, t->stackLo, t->stackLen);
    swapcontext(&schedulerContext, &t->context);
    FinishSwitch(schedulerFakeStack, nullptr, nullptr);
    current = nullptr;
}

// A task that will never run again says so, so that the sanitizer drops its
// stack state.
void SwitchOut(TaskStack* t, bool forGood) {
    StartSwitch(forGood ? nullptr : &t->fakeStack, schedulerStackBottom, schedulerStackSize);
    swapcontext(&t->context, &schedulerContext);
    FinishSwitch(t->fakeStack, nullptr, nullptr);
}

}  // namespace stack
}  // namespace host
