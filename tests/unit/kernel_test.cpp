// The task kernel: delays, spawning, ending, the order of tasks within a
// tick, virtual time, run endings, stack guards.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/HostApi.h"
#include "shell/CameraServices.h"

namespace {

// Task bodies run on the kernel inside host::Run, leave traces in globals, and the test checks
// those traces once Run has returned. Bodies are passed as plain function pointers and cannot
// capture, so results travel through this journal or through other globals and statics. Journal
// entries have the form "text@tick", so comparing the list checks both the order of the tasks and
// the tick of each step. The state outlives a run: SetUp empties the journal before each
// KernelTest, and a test that needs a fresh one between two runs clears it itself.
std::vector<std::string> journal;

void Note(const std::string& what) { journal.push_back(what + "@" + std::to_string(tickGet())); }

// All tasks spawned here get the same arguments apart from name, body and stack size, so the order
// the tests expect rests on creation order alone. The default of 40960 bytes is also the size the
// overflow messages below must name.
int Spawn(const char* name, TaskEntryVoid body, int stackSize = 40960) {
    return taskSpawn(name, 10, 0, stackSize, body, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// The attribute is a promise to the compiler: were AMAppExit to return here, the behaviour would
// be undefined. ExitFromWorker calls AMAppExit directly and has a journal entry after it to show a
// return.
[[noreturn]] void Exit() { AMAppExit(0); }

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        journal.clear();
        host::ClearEvents();
    }
};

// ------------------------------------------------------------ delays

std::vector<int> delays;
std::vector<uint32_t> waited;

// Measures each delay from the tick at which it began, so one late wake-up shows in its own entry
// and does not shift those after it.
void DelayingTask() {
    for (int d : delays) {
        uint32_t before = tickGet();
        taskDelay(d);
        waited.push_back(tickGet() - before);
    }
    Exit();
}

// A neighbour that wakes often, so the sleeper's wake-up is one of many.
void BusyNeighbour() {
    for (;;) taskDelay(3);
}

// The start-up task never ends by itself; the sleeper's Exit ends the run. The periods of 3 and 7
// ticks put other wake-ups between the sleeper's, so the clock has to stop at the earliest of
// several.
void DelayStart() {
    Spawn("busy", BusyNeighbour);
    Spawn("sleeper", DelayingTask);
    for (;;) taskDelay(7);
}

TEST_F(KernelTest, DelayWakesTheTaskExactlyThatManyTicksLater) {
    // These add up to 1138, the tick at which the sleeper exits. The callback count below is that
    // sum plus one for tick 0, so a change to the list changes it too.
    delays = {5, 1, 2, 3, 5, 17, 100, 1000, 5};
    // Both ways the clock moves: straight to the next wake-up, and tick by
    // tick for a tick callback.
    for (bool everyTick : {false, true}) {
        waited.clear();
        host::RunConfig config;
        uint32_t ticksSeen = 0;
        if (everyTick) config.onTick = [&](uint32_t) { ++ticksSeen; };
        EXPECT_EQ(host::Run(DelayStart, config), host::kStatusAppExit);
        std::vector<uint32_t> expected(delays.begin(), delays.end());
        EXPECT_EQ(waited, expected) << "every tick: " << everyTick;
        if (everyTick) {
            EXPECT_EQ(ticksSeen, 1138u + 1u);  // ticks 0 to 1138
        }
    }
}

TEST_F(KernelTest, ADelayOfZeroOrLessStillLetsTimeMove) {
    // Static so that the lambda needs no capture and still converts to a function pointer; cleared
    // because it keeps its contents if the test is repeated in one process.
    static std::vector<uint32_t> seen;
    seen.clear();
    host::RunConfig config;
    config.maxTicks = 50;
    EXPECT_EQ(host::Run(
                  [] {
                      taskDelay(0);
                      seen.push_back(tickGet());
                      taskDelay(-4);
                      seen.push_back(tickGet());
                      Exit();
                  },
                  config),
              host::kStatusAppExit);
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2}));
}

// ------------------------------------------------------------ spawning and order

void Worker() {
    for (int i = 0; i < 3; ++i) {
        Note("worker");
        taskDelay(5);
    }
}

// Spawning does not switch tasks: the spawner carries on to its first delay, hence "spawner@0"
// before "worker@0". At tick 15 both are due again, and the spawner, created first, exits without
// another entry.
void Spawner() {
    Spawn("worker", Worker);
    for (int i = 0; i < 3; ++i) {
        Note("spawner");
        taskDelay(5);
    }
    Exit();
}

TEST_F(KernelTest, SpawnedTaskRunsAlongsideItsSpawner) {
    EXPECT_EQ(host::Run(Spawner, host::RunConfig()), host::kStatusAppExit);
    EXPECT_EQ(journal, (std::vector<std::string>{"spawner@0", "worker@0", "spawner@5", "worker@5",
                                                 "spawner@10", "worker@10"}));
}

// Tasks reach tick 10 by different paths; at tick 10 they run in the order
// they were created, and a task spawned then runs after them in that tick.
void OrderA() {
    taskDelay(10);
    Note("A");
}
void OrderB() {
    taskDelay(4);
    taskDelay(6);
    Note("B");
}
void OrderD() { Note("D"); }
void OrderC() {
    while (tickGet() < 10) taskDelay(1);
    Note("C");
    // D is created in the middle of tick 10's pass and still gets its turn in that pass, once C
    // gives way in the delay below: "C@10", "D@10", then "C@11".
    Spawn("D", OrderD);
    taskDelay(1);
    Note("C");
}
void OrderStart() {
    int a = Spawn("A", OrderA);
    int b = Spawn("B", OrderB);
    int c = Spawn("C", OrderC);
    EXPECT_GT(a, 0);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_NE(a, c);
    EXPECT_STREQ(host::CurrentTaskName(), "tStartup");
    // Two delays, 3 + 7, bring this task to tick 10 by yet another path. It was created before A,
    // B and C, so it comes first there.
    taskDelay(3);
    taskDelay(7);
    Note("startup");
    // Keeps the run going to tick 15, so that C can still write its entry at tick 11.
    taskDelay(5);
    Exit();
}

TEST_F(KernelTest, TasksDueAtOneTickRunInCreationOrder) {
    // The second run must give the same journal, ticks included, so the clock starts at 0 again
    // and no task order carries over.
    for (int run = 0; run < 2; ++run) {
        journal.clear();
        EXPECT_EQ(host::Run(OrderStart, host::RunConfig()), host::kStatusAppExit);
        EXPECT_EQ(journal,
                  (std::vector<std::string>{"startup@10", "A@10", "B@10", "C@10", "D@10", "C@11"}))
            << "run " << run;
    }
}

// ------------------------------------------------------------ ending tasks

int doomedID;
int sleeperID;

void Doomed() {
    Note("doomed");
    // The ID is the caller's own, so the task ends inside this expression and the comparison is
    // reached only if the delete comes back.
    EXPECT_EQ(taskDelete(doomedID), 0);
    Note("after delete");  // must never run
}

void SleeperNeverWakes() {
    taskDelay(20);
    Note("sleeper woke");
}

void Returner() { Note("returner"); }

void DeleteStart() {
    // The ID is stored before Doomed reads it, because the new task first runs when this one
    // delays.
    doomedID = Spawn("doomed", Doomed);
    sleeperID = Spawn("sleeper", SleeperNeverWakes);
    Spawn("returner", Returner);
    // The start-up task and the three just spawned, none of which has run yet.
    EXPECT_EQ(host::LiveTaskCount(), 4);
    taskDelay(1);
    // The doomed task ended in its own delete; the returner by returning.
    EXPECT_EQ(host::LiveTaskCount(), 2);
    EXPECT_EQ(taskDelete(doomedID), -1) << "an ended task cannot be deleted again";
    EXPECT_EQ(taskDelete(sleeperID), 0);
    EXPECT_EQ(host::LiveTaskCount(), 1);
    // Goes on to tick 51, well past tick 20, where the sleeper would have written its entry had
    // the delete not ended it.
    taskDelay(50);
    Exit();
}

TEST_F(KernelTest, TaskDeleteOfTheCallerNeverReturns) {
    EXPECT_EQ(host::Run(DeleteStart, host::RunConfig()), host::kStatusAppExit);
    EXPECT_EQ(journal, (std::vector<std::string>{"doomed@0", "returner@0"}));
}

// Linux lists one mapping per line, so the line count shows whether stacks stay mapped.
size_t MappingCount() {
    std::ifstream maps("/proc/self/maps");
    size_t n = 0;
    for (std::string line; std::getline(maps, line);) ++n;
    return n;
}

void ShortLived() {
    Note("x");
    taskDelete(doomedID);
}

void Churn() {
    for (int i = 0; i < 300; ++i) {
        doomedID = Spawn("short", ShortLived);
        // Lets the task run and delete itself before the next round overwrites doomedID; without
        // this delay several tasks would read the ID of the latest one.
        taskDelay(1);
    }
    Exit();
}

TEST_F(KernelTest, EndedTasksGiveTheirStacksBack) {
    // The first run brings in whatever the process maps once and keeps, so the count taken after
    // it is a fair base for the second. The journal is not cleared in between, hence 600 entries
    // for twice 300 tasks.
    EXPECT_EQ(host::Run(Churn, host::RunConfig()), host::kStatusAppExit);
    size_t before = MappingCount();
    EXPECT_EQ(host::Run(Churn, host::RunConfig()), host::kStatusAppExit);
    EXPECT_EQ(journal.size(), 600u);
    // 300 stacks kept would be hundreds of mappings more.
    EXPECT_LT(MappingCount(), before + 20);
}

// ------------------------------------------------------------ how a run ends

void ExitFromWorker() {
    taskDelay(12);
    Note("exiting");
    AMAppExit(0);
    Note("after exit");
}
// Created before the exiter, so at tick 12 it still polls before the exit happens; only an entry
// from tick 13 on would mean that a task ran too late.
void ExitStart() {
    Spawn("exiter", ExitFromWorker);
    for (;;) {
        taskDelay(1);
        Note("poll");
        if (tickGet() > 12) Note("ran after the exit");
    }
}
void LoopForever() {
    for (;;) taskDelay(5);
}
// Both tasks return within tick 0, which leaves nothing to wake. The run must then end at once
// with a failure and not idle on to its limit of 100.
void EndsAtOnce() { Spawn("brief", Returner); }

TEST_F(KernelTest, RunEndsWithTheStatusOfHowTheApplicationEnded) {
    struct Case {
        const char* what;
        void (*start)();
        // 0 means no limit, as the first case shows by running on to its exit at tick 12. A limit
        // of 12 beats an exit due at that same tick, while 13 lets the exit happen.
        uint32_t maxTicks;
        int status;
        uint32_t endTick;
    } cases[] = {
        {"AMAppExit from another task", ExitStart, 0, host::kStatusAppExit, 12},
        {"AMAppExit before maxTicks", ExitStart, 13, host::kStatusAppExit, 12},
        {"maxTicks reached first", ExitStart, 12, host::kStatusMaxTicks, 12},
        {"still running at maxTicks", LoopForever, 1000, host::kStatusMaxTicks, 1000},
        {"every task ended without exit", EndsAtOnce, 100, host::kStatusHostFailure, 0},
    };
    for (const Case& c : cases) {
        journal.clear();
        host::RunConfig config;
        config.maxTicks = c.maxTicks;
        int endStatus = -1;
        uint32_t endTick = 0;
        config.onEnd = [&](uint32_t tick, int status) {
            endTick = tick;
            endStatus = status;
        };
        EXPECT_EQ(host::Run(c.start, config), c.status) << c.what;
        EXPECT_EQ(endStatus, c.status) << c.what;
        EXPECT_EQ(endTick, c.endTick) << c.what;
        EXPECT_EQ(host::LiveTaskCount(), 0) << c.what;
        // Two searches are needed, since "after exit" is not contained in "ran after the exit":
        // one catches AMAppExit returning to its caller, the other a different task running on.
        for (const std::string& line : journal) {
            EXPECT_EQ(line.find("after exit"), std::string::npos) << c.what;
            EXPECT_EQ(line.find("ran after the exit"), std::string::npos) << c.what;
        }
    }
}

TEST_F(KernelTest, TickCallbackSeesEveryTickInOrderBeforeTheTasks) {
    host::RunConfig config;
    config.maxTicks = 40;
    std::vector<uint32_t> ticks;
    config.onTick = [&](uint32_t tick) {
        ticks.push_back(tick);
        journal.push_back("tick@" + std::to_string(tick));
    };
    EXPECT_EQ(host::Run(
                  [] {
                      for (;;) {
                          Note("task");
                          taskDelay(20);
                      }
                  },
                  config),
              host::kStatusMaxTicks);
    ASSERT_EQ(ticks.size(), 41u);
    for (uint32_t i = 0; i <= 40; ++i) EXPECT_EQ(ticks[i], i);
    EXPECT_EQ(journal[0], "tick@0");
    EXPECT_EQ(journal[1], "task@0");
    // Entries 0 and 1 belong to tick 0, and ticks 1 to 19 add one callback each at 2 to 20, so
    // tick 20 lands at 21 with its task right behind it.
    EXPECT_EQ(journal[21], "tick@20");
    EXPECT_EQ(journal[22], "task@20");
    EXPECT_EQ(journal.back(), "tick@40") << "no task runs at the limit";
}

TEST_F(KernelTest, RequestStopEndsTheRunWithTheGivenStatus) {
    // From the tick callback: the tasks of that tick no longer run.
    host::RunConfig config;
    config.onTick = [](uint32_t tick) {
        if (tick == 7) host::RequestStop(host::kStatusHostFailure);
    };
    uint32_t endTick = 0;
    config.onEnd = [&](uint32_t tick, int) { endTick = tick; };
    void (*everyTick)() = [] {
        for (;;) {
            Note("t");
            taskDelay(1);
        }
    };
    EXPECT_EQ(host::Run(everyTick, config), host::kStatusHostFailure);
    EXPECT_EQ(endTick, 7u);
    EXPECT_EQ(journal.back(), "t@6");

    // From a task: that tick's pass ends, then the run.
    journal.clear();
    EXPECT_EQ(host::Run(
                  [] {
                      Spawn("after", [] {
                          for (;;) {
                              Note("after");
                              taskDelay(1);
                          }
                      });
                      taskDelay(4);
                      // The request returns to its caller, which goes on to its next delay, and
                      // the task after it still gets its turn in tick 4. The wake-up due at tick 5
                      // never comes.
                      host::RequestStop(host::kStatusBadArguments);
                      Note("stopper");
                      taskDelay(1);
                      Note("stopper again");
                  },
                  host::RunConfig()),
              host::kStatusBadArguments);
    EXPECT_EQ(journal.back(), "after@4");
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "stopper again@5"), 0);
}

TEST_F(KernelTest, RunRefusesToNestAndToStartWithoutAnEntry) {
    static int nested;
    nested = -1;
    EXPECT_EQ(host::Run(nullptr, host::RunConfig()), host::kStatusHostFailure);
    EXPECT_EQ(host::Run(
                  [] {
                      // The inner run is refused before its entry starts, and the outer one must
                      // be unharmed by that and still end through its own Exit.
                      nested = host::Run([] { Exit(); }, host::RunConfig());
                      Exit();
                  },
                  host::RunConfig()),
              host::kStatusAppExit);
    EXPECT_EQ(nested, host::kStatusHostFailure);
    // Nothing of the kernel works outside a run.
    EXPECT_EQ(taskDelay(5), -1);
    EXPECT_EQ(Spawn("outside", Returner), -1);
}

// ------------------------------------------------------------ time

TEST_F(KernelTest, VirtualTimeJumpsOverIdleTicks) {
    static uint32_t woke;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(host::Run(
                  [] {
                      // Two billion still fits a 32-bit int, whose largest value is 2147483647.
                      taskDelay(2000000000);
                      woke = tickGet();
                      Exit();
                  },
                  host::RunConfig()),
              host::kStatusAppExit);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(woke, 2000000000u);
    EXPECT_LT(seconds, 1.0) << "stepping through two billion ticks one by one takes far longer";
}

TEST_F(KernelTest, PacedRunKeepsToTheWallClock) {
    host::RunConfig config;
    config.ticksPerSecond = 200;
    config.maxTicks = 30;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(host::Run(LoopForever, config), host::kStatusMaxTicks);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 30 / 200 is 0.150 s, less a millisecond of tolerance. There is no upper bound, because a
    // busy machine may take longer.
    EXPECT_GE(seconds, 0.149);  // 30 ticks at 200 per second
}

// ------------------------------------------------------------ stacks

// Uses most of the 40960 bytes, which must all be there.
void DeepButWithinTheStack() {
    // 36864 of the 40960 bytes, which leaves 4096 for the calls made from here, Note's strings
    // included. Volatile keeps the compiler from dropping the writes.
    volatile char big[36 * 1024];
    for (size_t i = 0; i < sizeof big; i += 64) big[i] = static_cast<char>(i);
    Note(big[64] == 64 ? "deep" : "deep, but its memory did not hold");
    Exit();
}

TEST_F(KernelTest, TaskHasTheWholeStackItAskedFor) {
    EXPECT_EQ(host::Run([] { Spawn("deep", DeepButWithinTheStack); }, host::RunConfig()),
              host::kStatusAppExit);
    EXPECT_EQ(journal, std::vector<std::string>{"deep@0"});
}

// Each call holds at least the 512 bytes of its volatile array, so a stack of 40960 bytes is used
// up after fewer than 80 calls, long before the depth limit.
int Recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth > 1000000) return 0;  // far beyond any stack
    // The addition after the call keeps it from becoming a loop.
    return Recurse(depth + 1) + frame[0];
}

void Overflow() { Note(std::to_string(Recurse(0))); }

TEST(KernelDeathTest, StackOverflowIsReportedByTaskName) {
    // In this style the child process runs the test binary afresh up to the death test, so the
    // overflow happens there and the parent's kernel state is untouched.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(host::Run([] { Spawn("gameplay", Overflow); }, host::RunConfig()),
                ::testing::ExitedWithCode(1),
                "quibrox: task \"gameplay\" overflowed its 40960-byte stack");
    // The start-up task is guarded as well.
    EXPECT_EXIT(host::Run(Overflow, host::RunConfig()), ::testing::ExitedWithCode(1),
                "quibrox: task \"tStartup\" overflowed its 40960-byte stack");
}

// Address 64 lies in the lowest page, which Linux normally leaves unmapped, and far from any
// task's stack, so the fault must not be reported as an overflow.
void WildWrite() {
    // Not null, which the undefined-behaviour checks would catch first.
    volatile uintptr_t address = 64;
    *reinterpret_cast<volatile int*>(address) = 1;
}

TEST(KernelDeathTest, OtherFaultsAreNotTakenForOverflows) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_DEATH(host::Run([] { Spawn("wild", WildWrite); }, host::RunConfig()),
                 "AddressSanitizer: SEGV");
#else
    EXPECT_EXIT(host::Run([] { Spawn("wild", WildWrite); }, host::RunConfig()),
                ::testing::KilledBySignal(SIGSEGV), "");
#endif
}

// ------------------------------------------------------------ host callbacks

TEST_F(KernelTest, FrameCallbackRunsOffTheTaskStack) {
    // Static because the frame is used without a capture and its address is compared again after
    // the run. Both checks compare pointers: the callback and LcdFrame must give the very buffer
    // that was switched to, not a copy.
    static uint32_t frame[4];
    host::RunConfig config;
    std::vector<std::string> calls;
    config.onFrame = [&](uint32_t tick, const uint32_t* body) {
        // Far more than a task's stack: this would hit the guard on one.
        volatile char scratch[256 * 1024];
        for (size_t i = 0; i < sizeof scratch; i += 512) scratch[i] = 1;
        calls.push_back(std::to_string(tick) + (body == frame ? " frame" : " other") +
                        (scratch[512] == 1 ? "" : "?"));
    };
    EXPECT_EQ(host::Run(
                  [] {
                      taskDelay(3);
                      LMSwitchBuffer(frame);
                      Note("after switch");
                      Exit();
                  },
                  config),
              host::kStatusAppExit);
    EXPECT_EQ(calls, std::vector<std::string>{"3 frame"});
    EXPECT_EQ(journal, std::vector<std::string>{"after switch@3"});
    EXPECT_EQ(host::LcdFrame(), frame);
}

}  // namespace
