// The task kernel: cooperative tasks on stacks of their own (host/TaskStack.h
// makes and switches them) and a virtual clock.
//
// Scheduling: each tick, the tasks due then run one after the other in the
// order in which they were created (the start-up task first). A task spawned
// during a tick is due at once and runs in that same tick, after the tasks
// created before it. A task gives way only in taskDelay (or by ending), so
// two runs with the same input switch at the same points and are identical.
// When every task waits, the clock moves straight to the next wake-up
// (tick by tick, when a tick callback or wall-clock pacing needs each one).
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/HostApi.h"
#include "host/Kernel.h"
#include "host/TaskStack.h"
#include "shell/CameraServices.h"

namespace host {
namespace {

// The start-up task gets what the application's own tasks get, so that work
// done there (start-up builds the first level list) is held to the same
// limit.
const int kStartupStackSize = 40960;
const char kStartupName[] = "tStartup";
// Beyond this a request is a mistake, and scaling it could overflow a 32-bit
// size.
const int kMaxStackSize = 64 * 1024 * 1024;

struct Task {
    int id;
    char name[32];
    stack::TaskStack* stack;
    uint64_t wake;
    bool alive;
    TaskEntryVoid entryVoid;
    TaskEntryInt entryInt;
};

struct Kernel {
    std::vector<Task*> tasks;  // creation order
    Task* current = nullptr;
    bool inHostCall = false;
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
};

Kernel k;

// -------------------------------------------------------------- switching

// From the scheduler into a task, until the task gives way; host calls the
// task asks for are served here and the task resumed.
void Resume(Task* t) {
    k.current = t;
    for (;;) {
        stack::SwitchIn(t->stack);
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

void GiveWay(Task* self, bool forGood) { stack::SwitchOut(self->stack, forGood); }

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
    Task* self = k.current;
    if (self->entryInt != nullptr)
        self->entryInt();
    else
        self->entryVoid();
    EndTask(self);
}

void FreeTask(Task* t) {
    stack::Free(t->stack);
    delete t;
}

int Spawn(const char* name, int stackSize, TaskEntryVoid entryVoid, TaskEntryInt entryInt) {
    if (!k.running || stackSize <= 0 || stackSize > kMaxStackSize ||
        (entryVoid == nullptr && entryInt == nullptr))
        return -1;
    char taskName[32];
    if (name != nullptr)
        std::snprintf(taskName, sizeof taskName, "%s", name);
    else
        std::snprintf(taskName, sizeof taskName, "t%d", k.nextId);
    stack::TaskStack* taskStack = stack::Make(taskName, stackSize, TaskMain);
    if (taskStack == nullptr) return -1;
    Task* t = new Task;
    t->id = k.nextId++;
    std::snprintf(t->name, sizeof t->name, "%s", taskName);
    t->stack = taskStack;
    t->wake = k.now;
    t->alive = true;
    t->entryVoid = entryVoid;
    t->entryInt = entryInt;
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
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) == EINTR) {}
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
            std::fprintf(stderr,
                         "quibrox: every task has ended, but the application never exited\n");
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
    stack::PrepareRun();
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

int taskSpawn(const char* name, int priority, int options, int stackSize, TaskEntryVoid entry, int,
              int, int, int, int, int, int, int, int, int) {
    return host::SpawnTraced(name, priority, options, stackSize, entry, nullptr);
}

int taskSpawn(const char* name, int priority, int options, int stackSize, TaskEntryInt entry, int,
              int, int, int, int, int, int, int, int, int) {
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
