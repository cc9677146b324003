// The benchmark program: runs the registered benchmarks, then prints one
// GOAL line per goal from this run's own results, so that every ratio
// compares measurements taken side by side on the same machine.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/fixtures.h"
#include "bench/results.h"

namespace bench {
namespace {

// One sample per accepted repetition; a counter that some repetitions did not report has fewer
// values than ns.
struct Samples {
    std::vector<double> ns;
    std::map<std::string, std::vector<double>> counters;
};

// Created on first use; the reporter fills it and the lookups below read it. Being ordered, it
// lists the glyph lines sorted by name.
std::map<std::string, Samples>& Store() {
    static std::map<std::string, Samples> store;
    return store;
}

// The fastest repetition: a busy machine only ever adds time, so the
// minimum is the steadiest estimate of what the work itself costs.
double Fastest(const std::vector<double>& v) {
    // -1 stands for no samples: Ratio, PrintInfo and PrintGoal all take a negative value as not
    // measured.
    return v.empty() ? -1 : *std::min_element(v.begin(), v.end());
}

// Takes a copy because sorting would reorder the stored samples. An even count averages the middle
// pair: 10, 1, 3, 2 sorts to 1, 2, 3, 10 and gives 2.5.
double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The console output as usual, and each repetition kept by name.
class CapturingReporter : public benchmark::ConsoleReporter {
public:
    // Colour only for a terminal: bench/run keeps a log.
    CapturingReporter() : ConsoleReporter(isatty(1) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.error_occurred) failed = true;
            // The library also reports aggregates such as mean and stddev for repeated benchmarks;
            // kept as samples, they would distort the minimum and median. Zero iterations would
            // divide by zero below.
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            // The key omits the suffixes the library adds for repetitions and minimum time, so
            // lookups like frame/memcpy match. Function name catalogue with arguments files:50
            // becomes catalogue/files:50.
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            Samples& s = Store()[name];
            // The accumulated time is in seconds for all iterations together, whatever unit the
            // console shows: 0.1 s over 1,000 iterations is stored as 100,000 ns.
            s.ns.push_back(run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations));
            for (const auto& [key, counter] : run.counters)
                s.counters[key].push_back(counter.value);
        }
    }

    // A benchmark stopped with an error: the run as a whole fails.
    bool failed = false;
};

struct Goal {
    const char* name;
    double measured;  // negative: not measured in this run
    double target;
    bool atMost;  // the measurement must be at most the target (else at least)
};

// Both times must be above 0, which also keeps the division defined; otherwise the result is -1
// and the goal prints as n/a.
double Ratio(const char* a, const char* b) {
    const double x = Nanoseconds(a);
    const double y = Nanoseconds(b);
    return x > 0 && y > 0 ? x / y : -1;
}

void PrintGoal(const Goal& g) {
    if (g.measured < 0) {
        // Not measured (filtered out, or the benchmark failed): not met.
        std::printf("GOAL %s n/a %s%g short\n", g.name, g.atMost ? "<=" : ">=", g.target);
        return;
    }
    // Both bounds are inclusive: 0.5 meets an at-most target of 0.5, while 90,000 misses an
    // at-least target of 100,000.
    const bool ok = g.atMost ? g.measured <= g.target : g.measured >= g.target;
    std::printf("GOAL %s %.4g %s%g %s\n", g.name, g.measured, g.atMost ? "<=" : ">=", g.target,
                ok ? "ok" : "short");
}

void PrintInfo(const char* what, double value, const char* unit) {
    // A benchmark that did not run leaves no line. Callers may scale first, as -1 divided by 1e6
    // is still negative.
    if (value < 0) return;
    std::printf("INFO %s %.4g %s\n", what, value, unit);
}

void PrintSummary() {
    std::printf("\n-- summary (times: fastest repetition; counters: median) --\n");
    // Glyph writers: drawn pixels per nanosecond.
    for (const auto& [name, samples] : Store()) {
        if (name.rfind("glyph/", 0) != 0) continue;
        const double pixels = Counter(name, "frame_pixels");
        const double ns = Nanoseconds(name);
        if (pixels > 0 && ns > 0) PrintInfo(name.c_str(), pixels / ns, "pixels/ns");
    }
    PrintInfo("frame/memcpy", Nanoseconds("frame/memcpy"), "ns");
    PrintInfo("frame/ours/ycc32", Nanoseconds("frame/ours/ycc32"), "ns");
    PrintInfo("frame/ours/indexed8", Nanoseconds("frame/ours/indexed8"), "ns");
    PrintInfo("frame/sdl/ycc32", Nanoseconds("frame/sdl/ycc32"), "ns");
    PrintInfo("frame/sdl/indexed8", Nanoseconds("frame/sdl/indexed8"), "ns");
    PrintInfo("frame/solved", Nanoseconds("frame/solved"), "ns");
    PrintInfo("frame/levelselect", Nanoseconds("frame/levelselect"), "ns");
    PrintInfo("frame/levelselect_scroll", Nanoseconds("frame/levelselect_scroll"), "ns");
    PrintInfo("bigmap/push_and_undo", Nanoseconds("bigmap/push_and_undo"), "ns");
    PrintInfo("bigmap/frame", Nanoseconds("bigmap/frame"), "ns");
    PrintInfo("bigmap/sprite_row_bytes", Counter("bigmap/frame", "sprite_row_bytes"), "bytes");
    PrintInfo("catalogue/big_archive", Nanoseconds("catalogue/big_archive") / 1e6, "ms");
    PrintInfo("catalogue/big_no_archive", Nanoseconds("catalogue/big_no_archive") / 1e6, "ms");
    PrintInfo("levels/count_5mb", Nanoseconds("levels/count_5mb") / 1e6, "ms");
    PrintInfo("levels/read_5mb", Nanoseconds("levels/read_5mb") / 1e6, "ms");
    PrintInfo("levels/memchr_5mb", Nanoseconds("levels/memchr_5mb") / 1e6, "ms");
    for (const char* n : {"catalogue/files:50", "catalogue/files:100", "catalogue/files:200"})
        PrintInfo(n, Nanoseconds(n) / 1e6, "ms");
    PrintInfo("level/floor_fill_255", Nanoseconds("level/floor_fill_255") / 1e6, "ms");
    PrintInfo("level/load_255", Nanoseconds("level/load_255") / 1e6, "ms");
    PrintInfo("ticks/frame_log", Counter("ticks/frame_log", "ticks"), "ticks/s");

    // Built here because the initialisers read the store, which is full only after the run.
    // catalogue_200_vs_100 limits growth: twice the files may take at most 2.2 times as long.
    const Goal goals[] = {
        {"frame_ycc32_vs_memcpy", Ratio("frame/ours/ycc32", "frame/memcpy"), 1.5, true},
        {"frame_indexed8_vs_memcpy", Ratio("frame/ours/indexed8", "frame/memcpy"), 1.6, true},
        {"frame_ycc32_vs_sdl", Ratio("frame/ours/ycc32", "frame/sdl/ycc32"), 0.5, true},
        {"frame_indexed8_vs_sdl", Ratio("frame/ours/indexed8", "frame/sdl/indexed8"), 0.5, true},
        {"frame_solved_vs_memcpy", Ratio("frame/solved", "frame/memcpy"), 2, true},
        {"levelselect_vs_memcpy", Ratio("frame/levelselect", "frame/memcpy"), 1.5, true},
        {"levelselect_scroll_vs_memcpy", Ratio("frame/levelselect_scroll", "frame/memcpy"), 2,
         true},
        {"bigmap_push_vs_memcpy", Ratio("bigmap/push_and_undo", "frame/memcpy"), 1, true},
        {"bigmap_frame_vs_memcpy", Ratio("bigmap/frame", "frame/memcpy"), 1.6, true},
        {"count_5mb_vs_memchr", Ratio("levels/count_5mb", "levels/memchr_5mb"), 3, true},
        {"catalogue_200_vs_100", Ratio("catalogue/files:200", "catalogue/files:100"), 2.2, true},
        {"catalogue_big_archive_vs_empty",
         Ratio("catalogue/big_archive", "catalogue/big_no_archive"), 1.5, true},
        {"ticks_per_second", Counter("ticks/no_log", "ticks"), 100000, false},
        {"ticks_per_second_solved", Counter("ticks/solved", "ticks"), 200000, false},
    };
    for (const Goal& g : goals) PrintGoal(g);
}

}  // namespace

double Nanoseconds(const std::string& name) {
    // find rather than operator[], which would add an empty entry for an unknown name, even while
    // PrintSummary walks the map.
    auto it = Store().find(name);
    return it == Store().end() ? -1 : Fastest(it->second.ns);
}

// Gives -1 when the benchmark or the counter is unknown, so a truly negative counter would read as
// not measured.
double Counter(const std::string& name, const std::string& counter) {
    auto it = Store().find(name);
    if (it == Store().end()) return -1;
    auto c = it->second.counters.find(counter);
    return c == it->second.counters.end() ? -1 : Median(c->second);
}

// Both cards are made once, on the first call. A path stays empty unless all its steps succeed,
// and one card can fail without the other.
const Cards& BenchCards() {
    static Cards cards = [] {
        Cards c;
        const std::string ycc = MakeTempDir("card");
        // MakeCard must come first: it creates the system folder that open255.qbl is written into.
        if (!ycc.empty() && MakeCard(ycc, false) &&
            WriteFile(ycc + "/system/open255.qbl", GeneratedLevel(255, 255, 30, false)))
            c.ycc = ycc;
        const std::string paletted = MakeTempDir("card8");
        if (!paletted.empty() && MakeCard(paletted, true)) c.paletted = paletted;
        return c;
    }();
    return cards;
}

}  // namespace bench

int main(int argc, char** argv) {
    // Removes the flags the library knows from argv, so whatever is left is unknown and ends the
    // program with 2.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    bench::CapturingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::PrintSummary();
    // Only after the run, since the benchmarks read their cards from these folders.
    bench::RemoveTempDirs();
    benchmark::Shutdown();
    if (reporter.failed) std::fprintf(stderr, "qbx_bench: a benchmark failed (see above)\n");
    // Only a benchmark error gives 1; a goal that falls short is printed but leaves the status at
    // 0.
    return reporter.failed ? 1 : 0;
}
