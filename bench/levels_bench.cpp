// Level files: counting the levels of a 5 MB file against a memchr scan of
// its bytes, the catalogue over 50, 100 and 200 files, and loading an open
// 255 x 255 level with its floor fill.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/fixtures.h"
#include "bench/results.h"
#include "game/LevelText.h"
#include "game/Quibrox.h"
#include "host/HostApi.h"

namespace bench {
namespace {

// 5 x 1024 x 1024 = 5,242,880 bytes: the length asked of BigLevelFile and the figure CountBig
// reports per iteration. MemchrBig reports the length it actually read.
const size_t kBigFileBytes = 5u * 1024 * 1024;

// A card holding only big.qbl; made once.
const std::string& BigCard() {
    // The static runs its initialiser on the first call alone. A failure is kept as an empty
    // string and not retried, so callers test empty() before using the folder.
    static const std::string dir = [] {
        const std::string d = MakeTempDir("big");
        const std::string text = BigLevelFile(kBigFileBytes);
        // The order matters: the system folder has to exist before big.qbl is written into it, and
        // each later step is skipped once one fails.
        if (d.empty() || text.empty() || mkdir((d + "/system").c_str(), 0755) != 0 ||
            !WriteFile(d + "/system/big.qbl", text))
            return std::string();
        return d;
    }();
    return dir;
}

void CountBig(benchmark::State& state) {
    if (BigCard().empty()) {
        state.SkipWithError("cannot make big.qbl");
        return;
    }
    // The benchmarks in this file use different cards, so each one selects its own before its
    // timed loop starts.
    host::SetCardDir(BigCard());
    int count = 0;
    for (auto _ : state) {
        count = Quibrox::CountNumberOfLevelsIn("big.qbl");
        benchmark::DoNotOptimize(count);
    }
    // Checked after the loop to stay out of the timing. A count that fails at once would otherwise
    // pass for a very fast one.
    if (count <= 0) state.SkipWithError("big.qbl counted no levels");
    state.counters["levels"] = count;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(kBigFileBytes));
}

// The read alone, to tell how much of the count is the file.
void ReadBig(benchmark::State& state) {
    if (BigCard().empty()) {
        state.SkipWithError("cannot make big.qbl");
        return;
    }
    host::SetCardDir(BigCard());
    for (auto _ : state) {
        // Each pass starts from a zeroed LevelText and releases it again, so the release is part
        // of the measured time.
        LevelText text = {};
        if (!text.ReadFile("/B/system/big.qbl")) {
            state.SkipWithError("cannot read big.qbl");
            return;
        }
        benchmark::DoNotOptimize(text.data);
        text.Release();
    }
}

// The file is read once before the loop, so the time is that of the newline search over memory
// alone, a yardstick for CountBig.
void MemchrBig(benchmark::State& state) {
    std::string text;
    if (BigCard().empty() || !ReadFile(BigCard() + "/system/big.qbl", &text)) {
        state.SkipWithError("cannot read big.qbl");
        return;
    }
    const char* const end = text.data() + text.size();
    size_t lines = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reports the newlines of one scan and not a running
        // total.
        lines = 0;
        for (const char* p = text.data();; ++lines) {
            // p moves to one past each newline. After a final newline it equals end, the length is
            // 0 and memchr returns null, which ends the scan. "a\nb\n" gives 2 and "a\nb" gives 1.
            const void* q = std::memchr(p, '\n', static_cast<size_t>(end - p));
            if (q == nullptr) break;
            p = static_cast<const char*>(q) + 1;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

// A card with n copies of the Microban set (155 levels each).
std::string CatalogueCard(int n) {
    std::string set;
    const std::string d = MakeTempDir("cat");
    if (d.empty() || mkdir((d + "/system").c_str(), 0755) != 0 ||
        !ReadFile(SourceDir() + "/tests/fixtures/levels/microban/microban.txt", &set))
        return "";
    // The set is read once and written under n distinct names, mb0000.qbl, mb0001.qbl and so on.
    // One failed write gives up the whole card.
    for (int i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/system/mb%04d.qbl", i);
        if (!WriteFile(d + name, set)) return "";
    }
    return d;
}

void Catalogue(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    // Built outside the timed loop, but again on each call of this function, so repetitions do not
    // share a card.
    const std::string card = CatalogueCard(files);
    if (card.empty()) {
        state.SkipWithError("cannot make the catalogue card");
        return;
    }
    host::SetCardDir(card);
    for (auto _ : state) {
        // Refills levelList and levelListCount, which are read after the loop. For 50 files the
        // count must be 100 however many passes ran, so entries piling up between passes would be
        // reported as an error.
        Quibrox::CreateLevelList();
        benchmark::DoNotOptimize(levelList);
    }
    // Nothing is solved, so each file offers its first two levels.
    if (levelListCount != 2 * files) state.SkipWithError("unexpected number of entries");
    state.counters["entries"] = levelListCount;
}

LevelSetDescription OpenLevel() {
    LevelSetDescription d{};
    std::strcpy(d.fileName, "open255.qbl");
    return d;
}

void LoadOpen(benchmark::State& state) {
    if (BenchCards().ycc.empty()) {
        state.SkipWithError("no benchmark card");
        return;
    }
    host::SetCardDir(BenchCards().ycc);
    // One Level serves all the loads.
    Level level{};
    for (auto _ : state) {
        // Made afresh so that each load starts from the same descriptor.
        LevelSetDescription d = OpenLevel();
        if (!level.LoadLevel(&d, 0)) {
            state.SkipWithError("cannot load open255.qbl");
            // Leaves the loop rather than the function, so the deletes below still run.
            break;
        }
    }
    delete level.playfield;
    delete level.cellMap;
}

void FillOpen(benchmark::State& state) {
    if (BenchCards().ycc.empty()) {
        state.SkipWithError("no benchmark card");
        return;
    }
    host::SetCardDir(BenchCards().ycc);
    Level level{};
    LevelSetDescription d = OpenLevel();
    // Loaded once, outside the timing; the loop then works on this one cell map.
    if (!level.LoadLevel(&d, 0)) {
        state.SkipWithError("cannot load open255.qbl");
        return;
    }
    CellMap* map = level.cellMap;
    const int w = map->cells.width;
    const int h = map->cells.height;
    int floor = 0;
    for (auto _ : state) {
        // The reset is needed because a second fill would otherwise start on a grid already
        // filled, and pausing keeps its cost out of the result.
        state.PauseTiming();
        // Back to the grid as the loader leaves it before its fill.
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                if (map->ReadFromCell(c, r) == kCellFloor) map->WriteToCell(c, r, kCellOutside);
        state.ResumeTiming();
        // Dividing by 16 turns the player's position into a cell: x = 32 is column 2.
        level.FloodFillFloor(level.player->x / 16, level.player->y / 16);
    }
    // Counts the result of the last fill. The limit below is 253 x 253 - 30 = 63,979 cells.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) floor += map->ReadFromCell(c, r) == kCellFloor ? 1 : 0;
    // Every inner cell but the 30 boxes' (which the fill turns to floor as
    // well) and the goals, which keep their code.
    if (floor < 253 * 253 - 30) state.SkipWithError("the fill did not reach the whole level");
    state.counters["cells"] = floor;
    delete level.playfield;
    delete level.cellMap;
}

// Results are looked up by these names (see bench/results.h), so renaming a benchmark also means
// changing whatever asks for it.
BENCHMARK(CountBig)->Name("levels/count_5mb")->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadBig)->Name("levels/read_5mb")->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(MemchrBig)->Name("levels/memchr_5mb")->Repetitions(5)->Unit(benchmark::kMillisecond);
// Each Arg is a separate run, read through state.range(0) and named like catalogue/files:50. The
// sizes double, so a cost linear in the files doubles too.
BENCHMARK(Catalogue)
    ->Name("catalogue")
    ->ArgName("files")
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Repetitions(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LoadOpen)->Name("level/load_255")->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(FillOpen)->Name("level/floor_fill_255")->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
