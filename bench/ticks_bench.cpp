// The headless simulation: the quibrox program run on virtual time with a
// game in play, in virtual ticks per second of wall time, without and with
// the frame log, and with the level solved by its first push (the solved
// screen for the rest of the run).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/fixtures.h"
#include "bench/results.h"

extern char** environ;

namespace bench {
namespace {

const uint32_t kTicks = 200000;

// Chooses the first level at once, then walks a loop of moves, one key every
// 40 ticks, for the whole run.
std::string KeyScript() {
    std::string s = "10 press softleft\n20 release softleft\n";
    const char* const loop[] = {"right", "right", "right", "down", "down",
                                "left",  "left",  "left",  "up",   "up"};
    int k = 0;
    for (uint32_t t = 100; t + 20 < kTicks; t += 40, ++k) {
        const char* key = loop[k % 10];
        s += std::to_string(t) + " press " + key + "\n";
        s += std::to_string(t + 10) + " release " + key + "\n";
    }
    return s;
}

// Chooses the first level, solves it with one push right, and stays.
std::string SolvingScript() {
    return "10 press softleft\n20 release softleft\n100 press right\n110 release right\n";
}

// Runs the program to kTicks and returns the wall time in seconds, or a
// negative value when it did not end as a run stopped at its tick limit.
double RunProgram(const std::string& card, const std::string& keys, bool frameLog) {
    std::vector<std::string> args = {
        QBX_BINARY, "--headless", "--card",      card,
        "--keys",   keys,         "--max-ticks", std::to_string(kTicks)};
    if (frameLog) {
        args.push_back("--frame-log");
        args.push_back("/dev/null");
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    const auto end = std::chrono::steady_clock::now();
    const int kStatusMaxTicks = 3;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != kStatusMaxTicks) return -1;
    return std::chrono::duration<double>(end - start).count();
}

enum Run { kPlaying, kPlayingLogged, kSolved };

void Ticks(benchmark::State& state, Run run) {
    const std::string dir = MakeTempDir("ticks");
    const std::string keys = dir + "/keys.txt";
    const bool frameLog = run == kPlayingLogged;
    const bool made = run == kSolved ? MakeSolvedCard(dir) : MakeCard(dir, false);
    if (dir.empty() || !made || !WriteFile(keys, run == kSolved ? SolvingScript() : KeyScript())) {
        state.SkipWithError("cannot make the card");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        const double s = RunProgram(dir, keys, frameLog);
        if (s < 0) {
            state.SkipWithError("the quibrox program did not run to its tick limit");
            return;
        }
        state.SetIterationTime(s);
        seconds += s;
    }
    state.counters["ticks"] =
        static_cast<double>(kTicks) * static_cast<double>(state.iterations()) / seconds;
}

BENCHMARK_CAPTURE(Ticks, no_log, kPlaying)
    ->Name("ticks/no_log")
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ticks, frame_log, kPlayingLogged)
    ->Name("ticks/frame_log")
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ticks, solved, kSolved)
    ->Name("ticks/solved")
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
