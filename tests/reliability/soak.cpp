// qbx_soak: long runs of the whole game on virtual time, driven by random
// keys from a fixed seed, with the rules of the task model and of the
// archive checked at every tick.
//
//   qbx_soak --seed N --ticks T [--program PATH] [--keys-out FILE]
//       One random run of at least T ticks, then power. The keys follow what
//       is on the screen (the list, a game, a solved game, a requester), so
//       every screen is reached; they are recorded as a key script, and with
//       --program that quibrox program plays the script again on a copy of
//       the starting card, headless, and must end with status 0 and the
//       same archive file.
//   qbx_soak --round-trips N
//       N trips from the level list into a game and back; after the last
//       trip no more blocks may be in use than after the tenth, and no more
//       bytes than the allocator's noise.
//
// Prints one line per run and exits with 0 when every check held, 1 when
// one failed, 2 for bad arguments.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count of the bytes its allocator has handed out.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "game/LevelSelect.h"
#include "game/Quibrox.h"
#include "game_card.h"
#include "graphics/Display.h"
#include "graphics/Window.h"
#include "host/HostApi.h"
#include "host/KeyScript.h"
#include "shell/EventHandler.h"
#include "shell/Main.h"

namespace {

using rel::Record;

const int kMenu = 0, kSoftRight = 9, kUp = 18, kLeft = 19, kRight = 20, kDown = 21, kSoftLeft = 23,
          kPower = 24;
// Power only ends a run.
const int kEveryKey[] = {kMenu, kSoftRight, kUp, kLeft, kRight, kDown, kSoftLeft};
const int kArrows[] = {kUp, kLeft, kRight, kDown};
// Key identifiers the game gives no meaning, inside and outside the button
// table, and an event type that is no key event.
const int kStrangeKeys[] = {-1, 1, 5, 25, 33, 34, 100, 100000};
const uint16_t kNotAKey = 7;

const uint32_t kErrorColour = 0x640000;  // level load errors
const uint32_t kHelpColour = 100;        // help / abandon game

// The level file that makes the game's load errors show: its first two
// levels are always listed, and neither loads.
std::string BrokenLevels() {
    return "; no starting point\n#####\n#$ .#\n#####\n"
           "; wider than a level may be\n" +
           std::string(300, '#') + "\n#@$.#\n";
}

// Blocks in use: every malloc, calloc, realloc and free of the game, the
// host and this program goes through the wrappers below (the link wraps
// them), and operator new and delete go to the same wrappers. A leak of one
// block on one trip in five shows as whole blocks, where a count of bytes
// drowns it in the allocator's own noise. The sanitizer build has its own
// operator new, and is measured in bytes only.
long liveBlocks = 0;

// The sizes asked for, summed over the live blocks, from a table of the
// blocks the wrappers handed out. Exact where the allocator's own totals
// (mallinfo2, usable sizes) move with its layout: a chunk too small to split
// goes out whole, so the same requests can count a few bytes more.
uint64_t liveBytes = 0;
bool bytesExact = true;  // false once the table overflowed
struct Slot {
    void* block;
    size_t size;
};
constexpr size_t kSlots = size_t{1} << 20;  // far more than the game ever holds
Slot slots[kSlots];

size_t Home(const void* block) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(block) >> 4) * 0x9E3779B97F4A7C15ull) &
           (kSlots - 1);
}

void Remember(void* block, size_t size) {
    for (size_t i = Home(block), n = 0; n < kSlots; i = (i + 1) & (kSlots - 1), ++n) {
        if (slots[i].block == nullptr) {
            slots[i] = {block, size};
            liveBytes += size;
            return;
        }
    }
    bytesExact = false;
}

// Linear probing with backward-shift deletion: no tombstones, so probes stay
// short however long the run.
void Forget(void* block) {
    size_t i = Home(block);
    for (size_t n = 0; slots[i].block != block; i = (i + 1) & (kSlots - 1), ++n)
        if (slots[i].block == nullptr || n == kSlots) return;  // not ours: made inside libc
    liveBytes -= slots[i].size;
    for (size_t j = (i + 1) & (kSlots - 1); slots[j].block != nullptr; j = (j + 1) & (kSlots - 1)) {
        const size_t home = Home(slots[j].block);
        // Moves back only entries whose home is not between the hole and it.
        const bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (between) continue;
        slots[i] = slots[j];
        i = j;
    }
    slots[i] = {nullptr, 0};
}

}  // namespace

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void __real_free(void* block);

void* __wrap_malloc(size_t size) {
    void* block = __real_malloc(size);
    if (block != nullptr) {
        ++liveBlocks;
        Remember(block, size);
    }
    return block;
}
void* __wrap_calloc(size_t count, size_t size) {
    void* block = __real_calloc(count, size);
    if (block != nullptr) {
        ++liveBlocks;
        Remember(block, count * size);
    }
    return block;
}
void* __wrap_realloc(void* block, size_t size) {
    void* moved = __real_realloc(block, size);
    if (block == nullptr && moved != nullptr) ++liveBlocks;
    if (block != nullptr && size == 0 && moved == nullptr) {
        --liveBlocks;
        Forget(block);
    }
    if (moved != nullptr) {
        if (block != nullptr) Forget(block);
        Remember(moved, size);
    }
    return moved;
}
void __wrap_free(void* block) {
    if (block != nullptr) {
        --liveBlocks;
        Forget(block);
    }
    __real_free(block);
}
}

#if !defined(__SANITIZE_ADDRESS__)
void* operator new(size_t size) {
    if (void* block = __wrap_malloc(size != 0 ? size : 1)) return block;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return __wrap_malloc(size != 0 ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return __wrap_malloc(size != 0 ? size : 1);
}
void operator delete(void* block) noexcept { __wrap_free(block); }
void operator delete[](void* block) noexcept { __wrap_free(block); }
void operator delete(void* block, size_t) noexcept { __wrap_free(block); }
void operator delete[](void* block, size_t) noexcept { __wrap_free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { __wrap_free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { __wrap_free(block); }
#endif

namespace {

bool CountsBlocks() {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return true;
#endif
}

uint64_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return liveBytes;
#endif
}

enum class Frame { Other, Error, Help };

struct Planned {
    uint32_t tick;
    uint16_t type;
    int32_t state;
    int32_t key;
};

// What the run did and what went wrong, for the summary line.
struct Tally {
    int lists = 0;
    int games = 0;
    int solved = 0;
    int helpRequesters = 0;
    int errorRequesters = 0;
    int maxLive = 0;
    size_t events = 0;
    std::vector<std::string> failures;

    void Fail(uint32_t tick, const std::string& what) {
        if (failures.size() < 20) failures.push_back("tick " + std::to_string(tick) + ": " + what);
    }
};

// ------------------------------------------------------------ observation

// The screen tasks alive, from the kernel's trace of spawns and deletions.
class ScreenWatch {
public:
    void Take(Tally* tally) {
        for (const host::ServiceCall& call : host::ServiceTrace()) {
            if (call.service == "taskSpawn" && (call.text == "lvlSel" || call.text == "gameplay")) {
                live_[static_cast<int>(call.d)] = call.text;
                if (call.text == "lvlSel")
                    ++tally->lists;
                else
                    ++tally->games;
            } else if (call.service == "taskDelete") {
                live_.erase(static_cast<int>(call.a));
            }
        }
        host::TraceServices(true);  // empties it
    }
    size_t Count() const { return live_.size(); }
    std::string Screen() const { return live_.size() == 1 ? live_.begin()->second : ""; }

private:
    std::map<int, std::string> live_;
};

// The archive file must always be a whole archive holding exactly the
// records the game holds, and records are never dropped or changed.
class ArchiveWatch {
public:
    ArchiveWatch(const rel::fs::path& file, bool startsWithFile)
        : file_(file), mustExist_(startsWithFile) {}

    // loaded: the game has read the archive (it has shown a screen), so
    // memory and file must agree.
    void Check(uint32_t tick, bool loaded, Tally* tally) {
        if (!loaded) {
            std::vector<Record> onCard;
            if (rel::fs::exists(file_) && !rel::ParseArchive(rel::ReadText(file_), &onCard))
                tally->Fail(tick, "the archive file is not a valid archive");
            return;
        }
        const std::vector<Record> held = rel::ArchiveInMemory();
        if (held.size() < last_.size() || !std::equal(last_.begin(), last_.end(), held.begin()))
            tally->Fail(tick, "the archive in memory lost or changed a record");
        last_ = held;
        if (!rel::fs::exists(file_)) {
            if (mustExist_ || !held.empty()) tally->Fail(tick, "the archive file is missing");
            return;
        }
        mustExist_ = true;
        std::vector<Record> onCard;
        if (!rel::ParseArchive(rel::ReadText(file_), &onCard))
            tally->Fail(tick, "the archive file is not a valid archive");
        else if (onCard != held)
            tally->Fail(tick, "the archive file does not hold the records the game holds");
    }
    size_t Records() const { return last_.size(); }

private:
    rel::fs::path file_;
    bool mustExist_;
    std::vector<Record> last_;
};

// The task rules: never more than the start-up task, the input task and one
// screen; while the game runs, exactly one screen task between hand-overs.
void CheckTasks(uint32_t tick, bool running, size_t screens, Tally* tally) {
    const int live = host::LiveTaskCount();
    if (live > tally->maxLive) tally->maxLive = live;
    if (live > 3) tally->Fail(tick, std::to_string(live) + " live tasks");
    if (!running) return;
    if (screens != 1) tally->Fail(tick, std::to_string(screens) + " screen tasks");
    if (nTasks != 2 || live != 3)
        tally->Fail(tick,
                    "nTasks " + std::to_string(nTasks) + ", live tasks " + std::to_string(live));
}

Frame KindOf(const uint32_t* frame) {
    const uint32_t first = frame[0];
    const uint32_t last = frame[kLCDWidth * kLCDHeight - 1];
    if (first != last) return Frame::Other;
    if (first == RGB2YCC(kErrorColour)) return Frame::Error;
    if (first == RGB2YCC(kHelpColour)) return Frame::Help;
    return Frame::Other;
}

// ---------------------------------------------------------------- driving

// Key events planned ahead, handed to the host when their tick comes and
// recorded as a key script.
class Keys {
public:
    // recording: keep every event delivered, for a key script (the memory
    // check does without, since the record grows).
    explicit Keys(bool recording = true) : recording_(recording) {}
    void Tap(uint32_t at, int key, uint32_t hold = 10) {
        Add({at, kEventTypeKey, 1, key});
        Add({at + hold, kEventTypeKey, 0, key});
    }
    void Raw(uint32_t at, uint16_t type, int32_t state, int32_t key) {
        Add({at, type, state, key});
    }
    bool Empty() const { return plan_.empty(); }
    uint32_t LastTick() const { return plan_.empty() ? 0 : plan_.back().tick; }

    void Deliver(uint32_t now) {
        while (!plan_.empty() && plan_.front().tick <= now) {
            const Planned p = plan_.front();
            plan_.pop_front();
            host::ScheduleEvent(now, p.type, p.state, p.key);
            if (recording_) script_.push_back({now, p.type, p.state, p.key, 0});
        }
    }
    const std::vector<host::ScriptEvent>& Script() const { return script_; }

private:
    // Plans are made in tick order, one after the other.
    void Add(const Planned& p) {
        auto at = plan_.end();
        while (at != plan_.begin() && (at - 1)->tick > p.tick) --at;
        plan_.insert(at, p);
    }
    bool recording_;
    std::deque<Planned> plan_;
    std::vector<host::ScriptEvent> script_;
};

class RandomDriver {
public:
    RandomDriver(uint32_t seed, uint32_t ticks)
        : rng_(seed), ticks_(ticks), solutions_(rel::LoadSolutions()) {}

    bool PowerPressed() const { return powerTick_ != 0; }

    // Plans the next keys when the last plan is done.
    void Decide(uint32_t now, const std::string& screen, Frame frame) {
        if (!keys.Empty() || now < idleUntil_ || PowerPressed()) return;
        if (now >= ticks_) {
            powerTick_ = now + 5;
            keys.Tap(powerTick_, kPower);
            return;
        }
        const uint32_t t = now + 1;
        if (frame == Frame::Help) {
            Pick({{6, [&] { keys.Tap(t, kSoftLeft); }},
                  {3, [&] { keys.Tap(t, kSoftRight); }},
                  {1, [&] { Junk(t); }}});
        } else if (frame == Frame::Error) {
            Pick({{8, [&] { keys.Tap(t, kSoftRight); }}, {2, [&] { Junk(t); }}});
        } else if (screen == "lvlSel") {
            Pick({{45, [&] { ChooseLevel(t); }},
                  {20, [&] { Junk(t); }},
                  {10, [&] { Hold(t, Any(kEveryKey)); }},
                  {25, [&] { Pause(t, 50, 300); }}});
        } else if (screen == "gameplay") {
            PlanGame(t);
        } else {
            Pause(t, 5, 20);
        }
    }

    Keys keys;

private:
    struct Choice {
        int weight;
        std::function<void()> act;
    };
    void Pick(const std::vector<Choice>& choices) {
        int total = 0;
        for (const Choice& c : choices) total += c.weight;
        int r = Uniform(0, total - 1);
        for (const Choice& c : choices) {
            if (r < c.weight) {
                c.act();
                return;
            }
            r -= c.weight;
        }
    }
    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    template <size_t N>
    int Any(const int (&choices)[N]) {
        return choices[Uniform(0, static_cast<int>(N) - 1)];
    }

    void Pause(uint32_t t, int lo, int hi) {
        idleUntil_ = t + static_cast<uint32_t>(Uniform(lo, hi));
    }

    // Taps of any key, some shorter than a frame, some in quick succession,
    // and now and then a key the camera never sends.
    void Junk(uint32_t t) {
        const int n = Uniform(1, 6);
        for (int i = 0; i < n; ++i) {
            if (Uniform(0, 9) == 0) {
                const int key = Any(kStrangeKeys);
                const uint16_t type = Uniform(0, 3) == 0 ? kNotAKey : uint16_t{kEventTypeKey};
                keys.Raw(t, type, 1, key);
                keys.Raw(t + 7, type, 0, key);
            } else {
                keys.Tap(t, Any(kEveryKey), static_cast<uint32_t>(Uniform(1, 15)));
            }
            t += static_cast<uint32_t>(Uniform(16, 40));
        }
    }

    // A key held long enough to repeat many times.
    void Hold(uint32_t t, int key) { keys.Tap(t, key, static_cast<uint32_t>(Uniform(100, 800))); }

    void ChooseLevel(uint32_t t) {
        if (levelListCount == 0) return Junk(t);
        const int target = Uniform(0, levelListCount - 1);
        const int from = LevelSelect::cursor.y;
        const int key = target < from ? kUp : kDown;
        for (int i = 0; i < std::abs(target - from); ++i, t += 20) keys.Tap(t, key);
        // Sometimes long enough for the preview to be built and drawn.
        t += static_cast<uint32_t>(Uniform(0, 150));
        keys.Tap(t, kSoftLeft);
    }

    void PlanGame(uint32_t t) {
        if (Quibrox::level.solved) {
            Pick({{7, [&] { keys.Tap(t, kMenu); }},
                  {2, [&] { Junk(t); }},
                  {1, [&] { Hold(t, Any(kArrows)); }}});
            return;
        }
        const std::string* solution = KnownSolution();
        if (solution != nullptr && Quibrox::moveArchive.nMoves == 0 && Uniform(0, 1) == 0) {
            for (char move : *solution) {
                keys.Tap(t, rel::MoveKey(move));
                t += 20;
            }
            return;
        }
        Pick({{40,
               [&] {
                   const int n = Uniform(1, 15);
                   for (int i = 0; i < n; ++i, t += 20) keys.Tap(t, Any(kArrows));
               }},
              {12, [&] { Hold(t, Any(kArrows)); }},
              {8, [&] { keys.Tap(t, kSoftLeft); }},
              {5, [&] { Hold(t, kSoftLeft); }},
              {15, [&] { keys.Tap(t, kMenu); }},
              {8, [&] { Junk(t); }},
              {12, [&] { Pause(t, 20, 200); }}});
    }

    const std::string* KnownSolution() const {
        const LevelSetDescription& d = Quibrox::level.description;
        auto file =
            solutions_.find(std::string(d.fileName, strnlen(d.fileName, sizeof d.fileName)));
        if (file == solutions_.end() || d.levelIndex >= file->second.size()) return nullptr;
        const std::string& moves = file->second[d.levelIndex];
        return moves.empty() ? nullptr : &moves;
    }

    std::mt19937 rng_;
    uint32_t ticks_;
    std::map<std::string, std::vector<std::string>> solutions_;
    uint32_t idleUntil_ = 0;
    uint32_t powerTick_ = 0;
};

// ------------------------------------------------------------------ runs

// Runs the quibrox program headless on a card with a key script; its exit
// status, or -1.
int RunProgram(const std::string& program, const rel::fs::path& card, const rel::fs::path& script,
               uint32_t maxTicks) {
    const std::string ticks = std::to_string(maxTicks);
    const int status = rel::InChild([&] {
        execl(program.c_str(), program.c_str(), "--headless", "--card", card.c_str(), "--keys",
              script.c_str(), "--max-ticks", ticks.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    return status > 127 ? -1 : status;
}

std::string ScriptText(const std::vector<host::ScriptEvent>& events) {
    std::string text;
    for (const host::ScriptEvent& e : events) text += host::FormatScriptEvent(e) + "\n";
    return text;
}

int Soak(uint32_t seed, uint32_t ticks, const std::string& program, const std::string& keysOut) {
    rel::Card card(true);
    if (!card.Ok()) {
        std::fprintf(stderr, "qbx_soak: cannot make a card folder\n");
        return 1;
    }
    card.Write("broken.qbl", BrokenLevels());
    // Odd seeds start with levels already solved, so later ones are listed.
    const bool withArchive = seed % 2 == 1;
    if (withArchive)
        card.Write("qbxlevel.dat",
                   rel::ArchiveBytes({{"lesson.qbl", 0}, {"LESSON.QBL", 1}, {"warehse.qbl", 0}}));
    const support::TempDir replayDir("qbxsoak");
    const rel::fs::path replayCard = replayDir.Root();
    if (!program.empty())
        rel::fs::copy(card.Root(), replayCard / "card", rel::fs::copy_options::recursive);
    card.Use();

    Tally tally;
    RandomDriver driver(seed, ticks);
    ScreenWatch screens;
    ArchiveWatch archive(card.System() / "qbxlevel.dat", withArchive);
    Frame lastFrame = Frame::Other;
    bool started = false;
    bool wasSolved = false;

    host::RunConfig config;
    config.maxTicks = ticks + 5000;
    config.onTick = [&](uint32_t tick) {
        screens.Take(&tally);
        if (screens.Count() > 0) started = true;
        const bool running = started && !driver.PowerPressed();
        CheckTasks(tick, running, screens.Count(), &tally);
        archive.Check(tick, started, &tally);
        const std::string screen = screens.Screen();
        const bool solvedNow = screen == "gameplay" && Quibrox::level.solved;
        if (solvedNow && !wasSolved) ++tally.solved;
        wasSolved = solvedNow;
        if (running) driver.Decide(tick, screen, lastFrame);
        driver.keys.Deliver(tick);
    };
    config.onFrame = [&](uint32_t, const uint32_t* frame) {
        const Frame kind = KindOf(frame);
        if (kind == Frame::Help && lastFrame != Frame::Help) ++tally.helpRequesters;
        if (kind == Frame::Error && lastFrame != Frame::Error) ++tally.errorRequesters;
        lastFrame = kind;
    };
    host::TraceServices(true);
    const int status = host::Run(entry, config);
    host::TraceServices(false);
    tally.events = driver.keys.Script().size();

    if (status != host::kStatusAppExit)
        tally.Fail(host::CurrentTick(), "the run ended with status " + std::to_string(status));
    if (!driver.PowerPressed()) tally.Fail(host::CurrentTick(), "power was never pressed");
    if (tally.lists < 2) tally.Fail(0, "the level list was never shown again after a game");
    if (tally.games < 1) tally.Fail(0, "no game was started");
    if (tally.solved < 1) tally.Fail(0, "no level was solved");
    if (tally.helpRequesters < 1) tally.Fail(0, "the help requester never showed");
    if (tally.errorRequesters < 1) tally.Fail(0, "no load error requester showed");

    const std::string script = ScriptText(driver.keys.Script());
    if (!keysOut.empty()) rel::WriteText(keysOut, script);
    std::string replay = "not replayed";
    if (!program.empty()) {
        const rel::fs::path scriptFile = replayCard / "soak.keys";
        rel::WriteText(scriptFile, script);
        const int programStatus =
            RunProgram(program, replayCard / "card", scriptFile, ticks + 5000);
        const std::string inProcess = card.Read("qbxlevel.dat");
        const std::string replayed = rel::ReadText(replayCard / "card" / "system" / "qbxlevel.dat");
        if (programStatus != 0)
            tally.Fail(0, "the program playing the keys again exited with " +
                              std::to_string(programStatus));
        else if (replayed != inProcess)
            tally.Fail(0, "the program playing the keys again left another archive");
        replay = "replayed status " + std::to_string(programStatus);
    }

    std::printf("SOAK seed=%" PRIu32 " ticks=%" PRIu32 " end=%" PRIu32
                " events=%zu lists=%d games=%d "
                "solved=%d help=%d errors=%d max_tasks=%d records=%zu %s: %s\n",
                seed, ticks, host::CurrentTick(), tally.events, tally.lists, tally.games,
                tally.solved, tally.helpRequesters, tally.errorRequesters, tally.maxLive,
                archive.Records(), replay.c_str(), tally.failures.empty() ? "ok" : "FAILED");
    for (const std::string& f : tally.failures) std::printf("  %s\n", f.c_str());
    return tally.failures.empty() ? 0 : 1;
}

// Trips list -> game -> help requester -> "New Level" -> list, over five
// levels in turn; memory is measured on the list, once its preview is
// built, after trip 10 and after the last.
int RoundTrips(int trips) {
    rel::Card card(true);
    if (!card.Ok()) return 1;
    card.Use();
    Tally tally;
    Keys keys(false);
    int32_t listTask = -1;
    int32_t gameTask = -1;
    int done = 0;
    uint32_t listSince = 0;
    bool listSeen = false;
    bool awaitingHelp = false;
    bool powered = false;
    Frame lastFrame = Frame::Other;
    uint64_t after10 = 0;
    uint64_t afterLast = 0;
    long blocks10 = 0;
    long blocksLast = 0;

    host::RunConfig config;
    config.maxTicks = static_cast<uint32_t>(trips) * 2000 + 10000;
    config.onTick = [&](uint32_t tick) {
        CheckTasks(tick, listTask >= 0 && !powered, 1, &tally);
        if (keys.Empty() && !powered) {
            if (LevelSelect::taskID > 0 && LevelSelect::taskID != listTask &&
                LevelSelect::done == 0 && nTasks == 2) {
                listTask = LevelSelect::taskID;
                listSince = tick;
                listSeen = true;
                awaitingHelp = false;
            } else if (Quibrox::taskID > 0 && Quibrox::taskID != gameTask && Quibrox::done == 0 &&
                       !listSeen) {
                gameTask = Quibrox::taskID;
                // A few steps, then the help requester.
                uint32_t t = tick + 20;
                for (int key : {kRight, kLeft, kDown, kUp, kRight}) {
                    keys.Tap(t, key);
                    t += 20;
                }
                keys.Tap(t, kMenu);
                awaitingHelp = true;
            } else if (awaitingHelp && lastFrame == Frame::Help) {
                awaitingHelp = false;
                keys.Tap(tick + 20, kSoftLeft);
            } else if (listSeen && tick >= listSince + 120) {
                listSeen = false;
                if (done == 10) {
                    after10 = AllocatedBytes();
                    blocks10 = liveBlocks;
                }
                if (done == trips) {
                    afterLast = AllocatedBytes();
                    blocksLast = liveBlocks;
                    powered = true;
                    keys.Tap(tick + 5, kPower);
                } else {
                    uint32_t t = tick + 1;
                    const int target = done % 5;
                    const int key = target < LevelSelect::cursor.y ? kUp : kDown;
                    for (int i = 0; i < std::abs(target - LevelSelect::cursor.y); ++i, t += 20)
                        keys.Tap(t, key);
                    keys.Tap(t, kSoftLeft);
                    ++done;
                }
            }
        }
        keys.Deliver(tick);
    };
    config.onFrame = [&](uint32_t, const uint32_t* frame) { lastFrame = KindOf(frame); };
    const int status = host::Run(entry, config);
    if (status != host::kStatusAppExit)
        tally.Fail(host::CurrentTick(), "the run ended with status " + std::to_string(status));
    if (done != trips || !powered)
        tally.Fail(host::CurrentTick(), "only " + std::to_string(done) + " trips made");
    // From trip 10 on every trip is the same as one five trips earlier, so
    // nothing may stay behind: not one block more and not one byte more
    // asked for (the wrappers count both exactly). The sanitizer's total
    // moves with its bookkeeping, by less than one block. A leak on one trip
    // in five over 90 trips is 18 blocks.
    const uint64_t kByteNoise = CountsBlocks() && bytesExact ? 0 : 64;
    if (trips >= 10 && afterLast > after10 + kByteNoise)
        tally.Fail(0, "memory in use grew from " + std::to_string(after10) + " to " +
                          std::to_string(afterLast) + " bytes");
    if (trips >= 10 && CountsBlocks() && blocksLast > blocks10)
        tally.Fail(0, "blocks in use grew from " + std::to_string(blocks10) + " to " +
                          std::to_string(blocksLast));
    std::printf("MEMORY trips=%d after10=%" PRIu64 " after%d=%" PRIu64
                " blocks10=%ld blocks%d=%ld end=%" PRIu32 ": %s\n",
                done, after10, trips, afterLast, blocks10, trips, blocksLast, host::CurrentTick(),
                tally.failures.empty() ? "ok" : "FAILED");
    for (const std::string& f : tally.failures) std::printf("  %s\n", f.c_str());
    return tally.failures.empty() ? 0 : 1;
}

// glibc's per-thread cache keeps freed blocks that mallinfo2 still counts
// as in use, which makes the count wander by a few hundred bytes; the memory
// check runs with the cache off (set before the first allocation, hence the
// fresh start of this program).
void WithoutMallocCache(char** argv) {
#if !defined(__SANITIZE_ADDRESS__)
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables != nullptr && std::strstr(tunables, "glibc.malloc.tcache_count=0") != nullptr)
        return;
    std::string value = "glibc.malloc.tcache_count=0";
    if (tunables != nullptr && *tunables != '\0') value = std::string(tunables) + ":" + value;
    setenv("GLIBC_TUNABLES", value.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "qbx_soak: cannot start again without the malloc cache\n");
    std::exit(1);
#else
    (void)argv;
#endif
}

int Usage() {
    std::fprintf(stderr,
                 "usage: qbx_soak --seed N --ticks T [--program PATH] [--keys-out FILE]\n"
                 "       qbx_soak --round-trips N\n");
    return 2;
}

bool Number(const char* text, uint32_t* value) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || v > UINT32_MAX) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t seed = 0;
    uint32_t ticks = 0;
    uint32_t trips = 0;
    bool haveSeed = false;
    std::string program;
    std::string keysOut;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        const char* value = argv[++i];
        if (arg == "--seed") {
            if (!Number(value, &seed)) return Usage();
            haveSeed = true;
        } else if (arg == "--ticks") {
            if (!Number(value, &ticks)) return Usage();
        } else if (arg == "--round-trips") {
            if (!Number(value, &trips) || trips == 0) return Usage();
        } else if (arg == "--program") {
            program = value;
        } else if (arg == "--keys-out") {
            keysOut = value;
        } else {
            return Usage();
        }
    }
    if (trips > 0) {
        if (haveSeed) return Usage();
        WithoutMallocCache(argv);
        return RoundTrips(static_cast<int>(trips));
    }
    if (!haveSeed || ticks == 0) return Usage();
    return Soak(seed, ticks, program, keysOut);
}
