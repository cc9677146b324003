// The task kernel: cooperative tasks on their own guarded stacks, switched
// with POSIX contexts (no processor-specific code, so it runs unchanged on a
// 32-bit big-endian machine), and a virtual clock.
//
// Scheduling: each tick, the tasks due then run one after the other in the
// order in which they were created (the start-up task first). A task spawned
// during a tick is due at once and runs in that same tick, after the tasks
// created before it. A task gives way only in taskDelay (or by ending), so
// two runs with the same input switch at the same points and are identical.
// When every task waits, the clock moves straight to the next wake-up
// (tick by tick, when a tick callback or wall-clock pacing needs each one).
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/HostApi.h"
#include "host/Kernel.h"
#include "shell/CameraServices.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define QBX_ASAN_FIBERS 1
#endif

namespace host {
namespace {

// Instrumented code needs far more stack than the camera's compiler output
// (redzones around every local), so sanitizer builds give every task four
// times the stack it asks for. Overflow messages still name the size asked.
#if defined(QBX_SANITIZE) || defined(__SANITIZE_ADDRESS__)
const size_t kStackScale = 4;
#else
const size_t kStackScale = 1;
#endif

// The start-up task gets what the application's own tasks get, so that work
// done there (start-up builds the first level list) is held to the same
// limit.
const int kStartupStackSize = 40960;
const char kStartupName[] = "tStartup";
// Inaccessible memory below each stack; large enough that one big frame
// cannot step over it unnoticed.
const size_t kGuardBytes = 64 * 1024;
// Beyond this a request is a mistake, and scaling it could overflow a 32-bit
// size.
const int kMaxStackSize = 64 * 1024 * 1024;

struct Task {
    int id;
    char name[32];
    int requestedSize;
    uint8_t* map;  // guard, then stack
    size_t mapSize;
    uint8_t* stackLo;
    size_t stackLen;
    ucontext_t context;
    uint64_t wake;
    bool alive;
    TaskEntryVoid entryVoid;
    TaskEntryInt entryInt;
    void* fakeStack;  // the sanitizer's, while the task is switched out
};

struct Kernel {
    std::vector<Task*> tasks;  // creation order
    Task* current = nullptr;
    bool inHostCall = false;
    ucontext_t schedulerContext;
    RunConfig config;
    bool running = false;
    uint64_t now = 0;
    int nextId = 1;
    int live = 0;
    bool ended = false;
    int endStatus = 0;
    bool stopRequested = false;
    int stopStatus = 0;
    void (*hostFn)(void*) = nullptr;
    void* hostArg = nullptr;
    const void* schedulerStackBottom = nullptr;
    size_t schedulerStackSize = 0;
    void* schedulerFakeStack = nullptr;
};

Kernel k;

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
    Task* t = k.current;
    uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    if (t != nullptr && !k.inHostCall) {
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

void InstallFaultHandler() {
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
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

// From the scheduler into a task, until the task gives way; host calls the
// task asks for are served here and the task resumed.
void Resume(Task* t) {
    k.current = t;
    for (;;) {
        StartSwitch(&k.schedulerFakeStack, t->stackLo, t->stackLen);
        swapcontext(&k.schedulerContext, &t->context);
        FinishSwitch(k.schedulerFakeStack, nullptr, nullptr);
        if (k.hostFn == nullptr) break;
        void (*fn)(void*) = k.hostFn;
        k.hostFn = nullptr;
        k.inHostCall = true;
        fn(k.hostArg);
        k.inHostCall = false;
        if (!t->alive || k.ended) break;
    }
    k.current = nullptr;
}

// From the running task back to the scheduler. A task that will never run
// again says so, so that the sanitizer drops its stack state.
void GiveWay(Task* self, bool forGood) {
    StartSwitch(forGood ? nullptr : &self->fakeStack, k.schedulerStackBottom,
                k.schedulerStackSize);
    swapcontext(&self->context, &k.schedulerContext);
    FinishSwitch(self->fakeStack, nullptr, nullptr);
}

[[noreturn]] void EndTask(Task* self) {
    if (self->alive) {
        self->alive = false;
        --k.live;
    }
    GiveWay(self, true);
    // The scheduler never resumes a dead task.
    std::abort();
}

void TaskMain() {
    // The first switch into any task tells us where the scheduler's stack is.
    FinishSwitch(nullptr, &k.schedulerStackBottom, &k.schedulerStackSize);
    Task* self = k.current;
    if (self->entryInt != nullptr)
        self->entryInt();
    else
        self->entryVoid();
    EndTask(self);
}

void FreeTask(Task* t) {
#ifdef QBX_ASAN_FIBERS
    // A stack left mid-call keeps its redzones poisoned; the next mapping at
    // these addresses must start clean.
    __asan_unpoison_memory_region(t->stackLo, t->stackLen);
#endif
    munmap(t->map, t->mapSize);
    delete t;
}

int Spawn(const char* name, int stackSize, TaskEntryVoid entryVoid, TaskEntryInt entryInt) {
    if (!k.running || stackSize <= 0 || stackSize > kMaxStackSize ||
        (entryVoid == nullptr && entryInt == nullptr))
        return -1;
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t stackLen = static_cast<size_t>(stackSize) * kStackScale;
    stackLen = (stackLen + page - 1) / page * page;
    size_t guard = (kGuardBytes + page - 1) / page * page;
    void* map = mmap(nullptr, guard + stackLen, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return -1;
    // Stacks grow down on every machine we build for: the guard goes below.
    if (mprotect(map, guard, PROT_NONE) != 0) {
        munmap(map, guard + stackLen);
        return -1;
    }
    Task* t = new Task;
    t->id = k.nextId++;
    if (name != nullptr)
        std::snprintf(t->name, sizeof t->name, "%s", name);
    else
        std::snprintf(t->name, sizeof t->name, "t%d", t->id);
    t->requestedSize = stackSize;
    t->map = static_cast<uint8_t*>(map);
    t->mapSize = guard + stackLen;
    t->stackLo = t->map + guard;
    t->stackLen = stackLen;
    t->wake = k.now;
    t->alive = true;
    t->entryVoid = entryVoid;
    t->entryInt = entryInt;
    t->fakeStack = nullptr;
    getcontext(&t->context);
    t->context.uc_stack.ss_sp = t->stackLo;
    t->context.uc_stack.ss_size = t->stackLen;
    t->context.uc_stack.ss_flags = 0;
    t->context.uc_link = nullptr;
    makecontext(&t->context, TaskMain, 0);
    k.tasks.push_back(t);
    ++k.live;
    return t->id;
}

// Every task of the application has one priority and no options, so the
// kernel keeps neither; the trace shows what was asked.
int SpawnTraced(const char* name, int priority, int options, int stackSize, TaskEntryVoid entryVoid,
                TaskEntryInt entryInt) {
    int id = Spawn(name, stackSize, entryVoid, entryInt);
    if (services::tracing)
        services::Record("taskSpawn", name, static_cast<uintptr_t>(priority),
                         static_cast<uintptr_t>(options), static_cast<uintptr_t>(stackSize),
                         static_cast<uintptr_t>(id));
    return id;
}

// One tick's pass: every task due now runs until it gives way.
void RunDueTasks() {
    for (size_t i = 0; i < k.tasks.size(); ++i) {
        Task* t = k.tasks[i];
        if (!t->alive || t->wake > k.now) continue;
        Resume(t);
        if (k.ended) return;
    }
    size_t kept = 0;
    for (Task* t : k.tasks) {
        if (t->alive)
            k.tasks[kept++] = t;
        else
            FreeTask(t);
    }
    k.tasks.resize(kept);
}

uint64_t NextWake() {
    uint64_t next = UINT64_MAX;
    for (const Task* t : k.tasks)
        if (t->alive && t->wake < next) next = t->wake;
    return next > k.now ? next : k.now + 1;
}

void SleepUntilTick(const timespec& start, double ticksPerSecond, uint64_t tick) {
    double seconds = static_cast<double>(tick) / ticksPerSecond;
    timespec target = start;
    double whole = static_cast<double>(static_cast<long>(seconds));
    target.tv_sec += static_cast<time_t>(whole);
    target.tv_nsec += static_cast<long>((seconds - whole) * 1e9);
    if (target.tv_nsec >= 1000000000L) {
        target.tv_sec += 1;
        target.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) == EINTR) {
    }
}

int Schedule() {
    const RunConfig& c = k.config;
    const bool everyTick = static_cast<bool>(c.onTick) || c.ticksPerSecond > 0;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (c.onTick) c.onTick(static_cast<uint32_t>(k.now));
        if (k.stopRequested) return k.stopStatus;
        if (c.maxTicks != 0 && k.now >= c.maxTicks) return kStatusMaxTicks;
        RunDueTasks();
        if (k.ended) return k.endStatus;
        if (k.stopRequested) return k.stopStatus;
        if (k.live == 0) {
            std::fprintf(stderr, "quibrox: every task has ended, but the application never exited\n");
            return kStatusHostFailure;
        }
        uint64_t next = everyTick ? k.now + 1 : NextWake();
        if (c.maxTicks != 0 && next > c.maxTicks) next = c.maxTicks;
        if (c.ticksPerSecond > 0) SleepUntilTick(start, c.ticksPerSecond, next);
        k.now = next;
    }
}

}  // namespace

// ------------------------------------------------------------ for services

namespace kernel {

bool Running() { return k.running; }
bool InTask() { return k.current != nullptr && !k.inHostCall; }
const RunConfig& Config() { return k.config; }
uint64_t Now() { return k.now; }

void CallOnHostStack(void (*fn)(void*), void* arg) {
    if (!InTask()) {
        fn(arg);
        return;
    }
    k.hostFn = fn;
    k.hostArg = arg;
    GiveWay(k.current, false);
}

[[noreturn]] void EndRunFromTask(int status) {
    k.ended = true;
    k.endStatus = status;
    GiveWay(k.current, true);
    std::abort();
}

}  // namespace kernel

// --------------------------------------------------------------- host API

int Run(void (*startEntry)(), const RunConfig& config) {
    if (k.running) {
        std::fprintf(stderr, "quibrox: a run is already in progress\n");
        return kStatusHostFailure;
    }
    if (startEntry == nullptr || !services::BeginRun(config)) return kStatusHostFailure;
    InstallFaultHandler();
    k.config = config;
    k.running = true;
    k.now = 0;
    k.nextId = 1;
    k.live = 0;
    k.ended = false;
    k.stopRequested = false;
    k.current = nullptr;
    k.inHostCall = false;
    k.hostFn = nullptr;
    int status;
    if (Spawn(kStartupName, kStartupStackSize, startEntry, nullptr) < 0) {
        std::fprintf(stderr, "quibrox: cannot make the start-up task's stack\n");
        status = kStatusHostFailure;
    } else {
        status = Schedule();
    }
    for (Task* t : k.tasks) FreeTask(t);
    k.tasks.clear();
    k.live = 0;
    k.running = false;
    if (config.onEnd) config.onEnd(static_cast<uint32_t>(k.now), status);
    return status;
}

void RequestStop(int status) {
    if (!k.running || k.stopRequested) return;
    k.stopRequested = true;
    k.stopStatus = status;
}

uint32_t CurrentTick() { return static_cast<uint32_t>(k.now); }
int LiveTaskCount() { return k.live; }
const char* CurrentTaskName() { return k.current != nullptr ? k.current->name : ""; }

bool TaskAlive(const char* name) {
    for (const Task* t : k.tasks)
        if (t->alive && std::strcmp(t->name, name) == 0) return true;
    return false;
}

}  // namespace host

// ------------------------------------------------------------ task kernel

using host::k;

int taskSpawn(const char* name, int priority, int options, int stackSize, TaskEntryVoid entry,
              int, int, int, int, int, int, int, int, int, int) {
    return host::SpawnTraced(name, priority, options, stackSize, entry, nullptr);
}

int taskSpawn(const char* name, int priority, int options, int stackSize, TaskEntryInt entry,
              int, int, int, int, int, int, int, int, int, int) {
    return host::SpawnTraced(name, priority, options, stackSize, nullptr, entry);
}

int taskDelay(int ticks) {
    if (!host::kernel::InTask()) return -1;
    // Virtual time only moves when every task waits, so a delay of 0 waits one
    // tick: otherwise a polling loop could hold the clock still for ever.
    host::Task* self = k.current;
    self->wake = k.now + static_cast<uint64_t>(ticks > 0 ? ticks : 1);
    host::GiveWay(self, false);
    return 0;
}

int taskDelete(int taskID) {
    if (host::services::tracing)
        host::services::Record("taskDelete", host::CurrentTaskName(),
                               static_cast<uintptr_t>(taskID),
                               static_cast<uintptr_t>(k.current ? k.current->id : 0));
    if (!k.running) return -1;
    for (host::Task* t : k.tasks) {
        if (t->id != taskID || !t->alive) continue;
        if (t == k.current && host::kernel::InTask()) host::EndTask(t);
        // Another task: it simply never runs again; its stack goes after this
        // tick's pass.
        t->alive = false;
        --k.live;
        return 0;
    }
    return -1;
}

uint32_t tickGet() { return static_cast<uint32_t>(k.now); }
