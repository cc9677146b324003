// The solver on the published collections, through the level checker as an
// author runs it (the game's loader, the search, the game's replay), on one
// core. Prints a line per level for the log and a GOAL line per goal:
//
//   qbx_solve_bench LEVELS_DIR [microban] [grigr2001] [sasquatch] [optimal] [memory]
//
// LEVELS_DIR holds microban/, grigr2001/ and sasquatch/, each with its
// level file and solutions.tsv (the published solutions, the reference for
// push counts). Without a part named, all run.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tools/levelcheck/levelcheck.h"

namespace {

struct Outcome {
    levelcheck::Verdict verdict;
    int pushes;
    double seconds;
    uint64_t states;
    bool outOfMemory;  // the memory limit ended the search
};

struct Run {
    std::vector<Outcome> levels;
    double seconds = 0;  // the whole file, loading and replays included
    int solved = 0;
};

Run SolveFile(const std::string& path, bool optimal, double limit, size_t memory = 0) {
    levelcheck::CheckOptions options;
    options.solve = true;
    options.search.optimal = optimal;
    options.search.timeLimit = limit;
    if (memory > 0) options.search.memoryLimit = memory;
    Run run;
    levelcheck::ReportSink sink;
    sink.level = [&](const levelcheck::LevelReport& level) {
        const levelcheck::SolveReport& s = level.solve;
        bool outOfMemory = false;
        for (const std::string& w : level.warnings)
            outOfMemory = outOfMemory || w.find("the memory limit ran out") != std::string::npos;
        run.levels.push_back({s.verdict, s.pushes, s.seconds, s.states, outOfMemory});
        if (s.verdict == levelcheck::Verdict::kSolved) ++run.solved;
        std::printf("  level %d: %s, %d pushes, %d moves, %.3f s, %llu positions\n", level.number,
                    s.verdict == levelcheck::Verdict::kSolved       ? "solved"
                    : s.verdict == levelcheck::Verdict::kUnsolvable ? "UNSOLVABLE"
                                                                    : "unknown",
                    s.pushes, s.moves, s.seconds, static_cast<unsigned long long>(s.states));
        std::fflush(stdout);
    };
    auto start = std::chrono::steady_clock::now();
    levelcheck::CheckFile(path, nullptr, options, &sink);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

void Goal(const char* name, double measured, bool atMost, double target) {
    bool ok = atMost ? measured <= target : measured >= target;
    std::printf("GOAL %s %.4g %s%g %s\n", name, measured, atMost ? "<=" : ">=", target,
                ok ? "ok" : "short");
}

bool Wanted(int argc, char** argv, const char* part) {
    if (argc <= 2) return true;  // every part
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], part) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(
            stderr,
            "usage: qbx_solve_bench LEVELS_DIR [microban] [grigr2001] [sasquatch] [optimal] "
            "[memory]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string microban = dir + "/microban/microban.txt";
    const std::string grigr = dir + "/grigr2001/grigr2001.txt";
    const std::string sasquatch = dir + "/sasquatch/sasquatch.txt";
    std::vector<std::string> goals;

    // Any solution, 10 s per level: the levels solved and the whole file's time.
    auto anySolution = [](const char* name, const std::string& path) {
        std::printf("%s, any solution, 10 s per level:\n", name);
        Run run = SolveFile(path, false, 10);
        std::printf("%s: %d of %zu solved in %.2f s\n", name, run.solved, run.levels.size(),
                    run.seconds);
        return run;
    };
    if (Wanted(argc, argv, "microban")) {
        Run run = anySolution("microban", microban);
        Goal("solve_microban_solved", run.solved, false, 155);
        Goal("solve_microban_seconds", run.seconds, true, 60);
    }
    if (Wanted(argc, argv, "grigr2001")) {
        Run run = anySolution("grigr2001", grigr);
        Goal("solve_grigr2001_solved", run.solved, false, 94);
    }
    if (Wanted(argc, argv, "sasquatch")) {
        Run run = anySolution("sasquatch", sasquatch);
        Goal("solve_sasquatch_solved", run.solved, false, 170);
        // Reported; the bound is the time limit over every level.
        Goal("solve_sasquatch_seconds", run.seconds, true, 10.0 * double(run.levels.size()));
    }
    if (Wanted(argc, argv, "memory")) {
        // The memory limit over the positions stored, on the levels whose
        // search (the fewest pushes: one search, no clock) it ends: what a
        // position costs with everything beside it counted. Reported; the
        // bound is the figure before positions were packed.
        const size_t limit = size_t(16) * 1024 * 1024;
        std::printf("microban, fewest pushes, %zu MB, no time limit:\n", limit >> 20);
        Run run = SolveFile(microban, true, 0, limit);
        double bytes = 0, positions = 0;
        int levels = 0;
        for (const Outcome& o : run.levels) {
            if (!o.outOfMemory) continue;
            bytes += double(limit);
            positions += double(o.states);
            ++levels;
        }
        std::printf("memory: %d levels ran out of %zu MB, %.0f positions\n", levels, limit >> 20,
                    positions);
        Goal("solve_bytes_per_position", levels > 0 ? bytes / positions : 0, true, 79.2);
    }
    if (Wanted(argc, argv, "optimal")) {
        // The fewest pushes, 10 s per level; compared with the published
        // solutions wherever both exist.
        const char* names[] = {"microban", "grigr2001"};
        const std::string files[] = {microban, grigr};
        for (int k = 0; k < 2; ++k) {
            std::printf("%s, fewest pushes, 10 s per level:\n", names[k]);
            Run run = SolveFile(files[k], true, 10);
            std::vector<int> published =
                levelcheck::ReadPublishedPushes(dir + "/" + names[k] + "/solutions.tsv");
            int compared = 0, fewer = 0, equal = 0, more = 0;
            for (size_t i = 0; i < run.levels.size() && i < published.size(); ++i) {
                if (run.levels[i].verdict != levelcheck::Verdict::kSolved || published[i] < 0)
                    continue;
                ++compared;
                if (run.levels[i].pushes < published[i]) ++fewer;
                if (run.levels[i].pushes == published[i]) ++equal;
                if (run.levels[i].pushes > published[i]) ++more;
            }
            std::printf(
                "%s fewest pushes: %d of %zu proved in %.2f s; against %d published: "
                "%d fewer pushes, %d equal, %d more\n",
                names[k], run.solved, run.levels.size(), run.seconds, compared, fewer, equal, more);
            std::string name = std::string("solve_") + names[k] + "_optimal_above_published";
            Goal(name.c_str(), more, true, 0);
        }
    }
    return 0;
}
