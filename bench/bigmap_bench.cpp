// Big levels and big archives: the push that solves a 255 x 255 level with
// 3,150 boxes, that level's gameplay frame, and the level list built over a
// card of 300 files of 256 levels with every level solved, against the same
// card without an archive.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bench/fixtures.h"
#include "bench/results.h"
#include "game/Quibrox.h"
#include "graphics/CellMap.h"
#include "graphics/Playfield.h"
#include "host/HostApi.h"
#include "tests/support/archive_bytes.h"

namespace bench {
namespace {

const int kWidth = 288;
const int kHeight = 216;
const size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 4;
const int kBigBoxes = 3150;

// A card whose bench.qbl is the 255 x 255 level one push right solves.
const std::string& BigMapCard() {
    static const std::string dir = [] {
        const std::string d = MakeTempDir("bigmap");
        if (d.empty() || !MakeCardWith(d, false, OnePushLevel(255, 255, kBigBoxes, false)))
            return std::string();
        return d;
    }();
    return dir;
}

// Loads the big level as the game's level; false with a message.
bool LoadBigMap(benchmark::State& state) {
    if (BigMapCard().empty()) {
        state.SkipWithError("cannot make the big level's card");
        return false;
    }
    host::SetCardDir(BigMapCard());
    LevelSetDescription d{};
    std::strcpy(d.fileName, "bench.qbl");
    Level& level = Quibrox::level;
    if (!level.LoadLevel(&d, 0)) {
        state.SkipWithError("cannot load the big level");
        return false;
    }
    int boxes = 0;
    for (Sprite* s = level.playfield->firstSprite; s != nullptr; s = s->next)
        boxes += s != level.player ? 1 : 0;
    if (boxes != kBigBoxes) {
        state.SkipWithError("the big level has the wrong number of boxes");
        return false;
    }
    Quibrox::moveArchive.nMoves = 0;
    level.solved = 0;
    return true;
}

void UnloadBigMap() {
    Level& level = Quibrox::level;
    delete level.playfield;
    delete level.cellMap;
    level.playfield = nullptr;
    level.cellMap = nullptr;
    level.player = nullptr;
}

// The push that solves the level, then its undo to be ready for the next:
// each iteration is both, so the push alone costs at most this.
void BigMapPush(benchmark::State& state) {
    if (!LoadBigMap(state)) return;
    Level& level = Quibrox::level;
    const int startX = level.player->x;
    int solved = 0;
    for (auto _ : state) {
        Quibrox::MovePlayer(DirRight);
        solved += level.solved;
        level.solved = 0;
        Quibrox::UndoCallback(nullptr, 0);
    }
    const bool ok = solved == static_cast<int>(state.iterations()) && level.player->x == startX;
    UnloadBigMap();
    if (!ok) state.SkipWithError("the push did not solve the level, or the undo did not return");
}

// The gameplay frame of the big level, the map scrolled to the player and
// dozens of boxes on screen, into two screens in turn.
void BigMapFrame(benchmark::State& state) {
    if (!LoadBigMap(state)) return;
    Level& level = Quibrox::level;
    Window screens[2];
    for (Window& screen : screens) screen.ReplaceBody(0, 0, kWidth, kHeight, YCC32, 0, nullptr);
    CellMap* map = level.cellMap;
    map->SetMapOffset(level.player->x - map->viewportWidth / 2 + 5,
                      level.player->y - map->viewportHeight / 2 + 3);
    // The sprites' row-pointer arrays: each distinct one counted once.
    std::set<uint8_t**> arrays;
    size_t rowBytes = 0;
    for (Sprite* s = level.playfield->firstSprite; s != nullptr; s = s->next)
        if (s->image->rowPointers != nullptr && arrays.insert(s->image->rowPointers).second)
            rowBytes += sizeof(uint8_t*) * static_cast<size_t>(s->image->height);
    int k = 0;
    for (auto _ : state) {
        Window* screen = &screens[k];
        k ^= 1;
        map->RenderThroughViewportTo(screen);
        level.playfield->RenderThroughCellMapViewportTo(map, screen);
        benchmark::DoNotOptimize(screen->body);
        benchmark::ClobberMemory();
    }
    state.counters["sprite_row_arrays"] = static_cast<double>(arrays.size());
    state.counters["sprite_row_bytes"] = static_cast<double>(rowBytes);
    UnloadBigMap();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}

// ------------------------------------------------------------ big archive

const int kArchiveFiles = 300;
const int kLevelsPerFile = 256;

// The card of 300 files of (at least) 256 levels each; with the archive,
// every one of their levels solved.
std::string ArchiveCard(bool solved) {
    std::string set;
    const std::string d = MakeTempDir(solved ? "archive" : "noarchive");
    if (d.empty() || mkdir((d + "/system").c_str(), 0755) != 0 ||
        !ReadFile(SourceDir() + "/tests/fixtures/levels/microban/microban.txt", &set))
        return "";
    // Microban holds 155 levels: twice over is more than a file may offer.
    const std::string file = set + "\n" + set;
    std::vector<support::ArchiveRecord> solvedLevels;
    for (int i = 0; i < kArchiveFiles; ++i) {
        char name[13] = {};
        std::snprintf(name, sizeof name, "mb%04d.qbl", i);
        if (!WriteFile(d + "/system/" + name, file)) return "";
        for (int level = 0; level < kLevelsPerFile; ++level) solvedLevels.push_back({name, level});
    }
    if (solved && !WriteFile(d + "/system/qbxlevel.dat", support::ArchiveBytes(solvedLevels)))
        return "";
    return d;
}

// What every return to the list costs: the catalogue, then the solved mark
// of each entry, as the level-select screen sets them.
void BigArchive(benchmark::State& state, bool solved) {
    const std::string card = ArchiveCard(solved);
    if (card.empty()) {
        state.SkipWithError("cannot make the archive card");
        return;
    }
    host::SetCardDir(card);
    Quibrox::LoadLevelArchive();
    if (Quibrox::nLevelsCompleted != (solved ? kArchiveFiles * kLevelsPerFile : 0)) {
        state.SkipWithError("the archive did not load whole");
        return;
    }
    int marked = 0;
    for (auto _ : state) {
        Quibrox::CreateLevelList();
        marked = 0;
        for (int i = 0; i < levelListCount; ++i)
            marked += Quibrox::CheckIfLevelCompleted(&levelList[i]) == 1 ? 1 : 0;
        benchmark::DoNotOptimize(marked);
    }
    state.counters["entries"] = levelListCount;
    state.counters["solved"] = marked;
    // Solved, the list is full (65,520 entries); unsolved, two per file.
    if (levelListCount < (solved ? 65000 : 2 * kArchiveFiles) ||
        marked != (solved ? levelListCount : 0))
        state.SkipWithError("unexpected list");
    // The other catalogue benchmarks count on an empty archive.
    host::SetCardDir(BenchCards().ycc);
    Quibrox::LoadLevelArchive();
}

BENCHMARK(BigMapPush)->Name("bigmap/push_and_undo")->Repetitions(5)->MinTime(0.1);
BENCHMARK(BigMapFrame)->Name("bigmap/frame")->Repetitions(10)->MinTime(0.1);
BENCHMARK_CAPTURE(BigArchive, solved, true)
    ->Name("catalogue/big_archive")
    ->Repetitions(3)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BigArchive, none, false)
    ->Name("catalogue/big_no_archive")
    ->Repetitions(3)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
