/*
 * Connects a run of the game with the files its options name: key script in; frame log, record,
 * frame pictures and snapshots out. Open comes first, Config then hands the host callbacks into
 * this object, and Finish closes the outputs and settles the exit status. During the run OnTick
 * feeds script events and writes snapshots that are due, OnFrame logs and saves frames, and OnEnd
 * deals with the snapshots left over. A failed output goes through Fail, which asks the host to
 * stop and sets failed_, and that overrides the run's own status in Finish.
 */
#include "frontend/session.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "frontend/stop_signals.h"
#include "game/Quibrox.h"
#include "host/Lcd.h"
#include "host/Notice.h"
#include "shell/CameraServices.h"

namespace frontend {

// A live list task is not enough: while the gameplay task is alive too, the answer is false.
bool LevelListShown() {
    return host::TaskAlive(QBX_LEVEL_LIST_TASK) && !host::TaskAlive(QBX_GAMEPLAY_TASK);
}

Session::Session(const Options& options) : options_(options) {}

// Closes what Finish did not, as when Open fails halfway. Streams closed earlier were set to null,
// so none is closed twice.
Session::~Session() {
    for (Output* out : {&frameLog_, &record_})
        if (out->file != nullptr && out->file != stdout) std::fclose(out->file);
}

namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

// An existing file is emptied. The option and path are stored before the open because later
// failure messages are built from them.
bool Session::OpenOutput(Output* out, const char* option, const std::string& path,
                         std::string* error) {
    out->option = option;
    out->path = path;
    out->file = path == "-" ? stdout : std::fopen(path.c_str(), "w");
    if (out->file == nullptr)
        *error = std::string(option) + " " + path + ": " + std::strerror(errno);
    return out->file != nullptr;
}

// A failed write ends the run: the file would not hold what it claims to.
void Session::Wrote(Output* out, int result) {
    if (out->file == nullptr || (result >= 0 && std::ferror(out->file) == 0)) return;
    // Saved before the message is built, since the calls that build it may change errno.
    const int error = errno;
    Fail(std::string(out->option) + " " + out->path + ": " +
         (error != 0 ? std::strerror(error) : "write error"));
    // Nothing more goes to it, and the close need not say it again.
    if (out->file != stdout) std::fclose(out->file);
    // Null marks the output as dropped: the writers test for it, and further calls of Wrote or
    // CloseOutput return at once.
    out->file = nullptr;
}

void Session::CloseOutput(Output* out) {
    if (out->file == nullptr) return;
    // Cleared so that an old errno is not blamed for this flush; if it stays 0, Wrote says "write
    // error".
    errno = 0;
    int result = std::fflush(out->file);
    // The flush can succeed although an earlier write failed, and the stream's error flag still
    // tells.
    if (result == 0 && std::ferror(out->file) != 0) result = EOF;
    if (result != 0) {
        Wrote(out, result);
        return;
    }
    if (out->file != stdout) {
        // The close can fail too, and the stream is gone either way, so the pointer is cleared
        // before the result is looked at.
        result = std::fclose(out->file);
        out->file = nullptr;
        if (result != 0)
            Fail(std::string(out->option) + " " + out->path + ": " + std::strerror(errno));
    }
}

// The script is read before any output is opened, so a bad script leaves existing output files as
// they were. Returns 0 or the exit status.
int Session::Open(std::string* error) {
    if (!options_.keysPath.empty()) {
        const host::KeyScriptResult read = host::LoadKeyScript(options_.keysPath, &script_, error);
        if (read == host::kKeyScriptUnreadable) return host::kStatusHostFailure;
        if (read != host::kKeyScriptRead) return host::kStatusBadArguments;
    }
    if (!options_.framesDir.empty()) {
        std::error_code ec;
        // The error is not examined here, because the folder may exist already; the check that
        // follows decides.
        std::filesystem::create_directories(options_.framesDir, ec);
        if (!std::filesystem::is_directory(options_.framesDir, ec)) {
            *error = "--frames " + options_.framesDir + ": cannot make this folder";
            return host::kStatusHostFailure;
        }
    }
    if (!options_.frameLogPath.empty() &&
        !OpenOutput(&frameLog_, "--frame-log", options_.frameLogPath, error))
        return host::kStatusHostFailure;
    if (!options_.recordPath.empty()) {
        if (!OpenOutput(&record_, "--record", options_.recordPath, error))
            return host::kStatusHostFailure;
        // '#' starts a comment in a key script, so the record can be played back with this line in
        // it.
        Wrote(&record_,
              std::fprintf(record_.file, "# key record of a quibrox run with --camera %s\n",
                           options_.camera.c_str()));
        if (record_.file != nullptr) Wrote(&record_, std::fflush(record_.file));
        // Already said by Wrote: *error stays empty.
        if (failed_) return host::kStatusHostFailure;
    }
    return 0;
}

// Any state other than 0 counts as a press.
bool Session::ScriptPressesPower() const {
    for (const host::ScriptEvent& e : script_)
        if (e.type == kEventTypeKey && e.keyID == host::KeyIdFromName("power") && e.keyState != 0)
            return true;
    return false;
}

// The callbacks hold this, so the Session must outlive the run.
host::RunConfig Session::Config(double ticksPerSecond) {
    host::RunConfig config;
    config.maxTicks = options_.maxTicks;
    config.ticksPerSecond = ticksPerSecond;
    config.camera = options_.camera;
    config.onTick = [this](uint32_t tick) { OnTick(tick); };
    config.onFrame = [this](uint32_t tick, const uint32_t* frame) { OnFrame(tick, frame); };
    config.onEnd = [this](uint32_t tick, int status) { OnEnd(tick, status); };
    return config;
}

// Only the first failure is said: the run stops at it, and what follows
// (more frames of the same tick) would only repeat it.
void Session::Fail(const std::string& message) {
    if (failed_) return;
    std::fprintf(stderr, "quibrox: %s\n", host::EscapeControls(message).c_str());
    host::RequestStop(host::kStatusHostFailure);
    failed_ = true;
}

// Script and live events both pass through here, so the record holds them in the order they were
// scheduled.
void Session::Queue(const host::ScriptEvent& event) {
    host::ScheduleEvent(event.tick, event.type, event.keyState, event.keyID);
    if (record_.file != nullptr) {
        // Flushed at once: a record is most wanted after a run that crashed.
        Wrote(&record_, std::fprintf(record_.file, "%s\n", host::FormatScriptEvent(event).c_str()));
        if (record_.file != nullptr) Wrote(&record_, std::fflush(record_.file));
    }
}

void Session::WriteSnapshot(const Snapshot& shot, const uint32_t* frame) {
    std::string error;
    if (!host::WriteLcdFramePng(shot.path, frame, &error)) Fail("--snapshot: " + error);
}

void Session::OnTick(uint32_t tick) {
    // Between two ticks no save is under way: the place to stop at.
    if (const int signal = StopSignal()) host::RequestStop(StopStatus(signal));
    // The LCD at the end of an earlier tick is what it shows now.
    while (nextSnapshot_ < options_.snapshots.size() &&
           options_.snapshots[nextSnapshot_].tick < tick) {
        // A snapshot for tick 150 is written at the first OnTick with 151 or more, once tick 150
        // is over.
        WriteSnapshot(options_.snapshots[nextSnapshot_++], host::LcdFrame());
    }
    // Script events enter the queue at their own tick, ahead of the
    // keyboard's events of that tick, exactly as a replay of the record does.
    while (nextScript_ < script_.size() && script_[nextScript_].tick <= tick)
        Queue(script_[nextScript_++]);
}

void Session::LiveEvent(uint32_t tick, uint16_t type, int32_t keyState, int32_t keyID) {
    Queue(host::ScriptEvent{tick, type, keyState, keyID, 0});
}

void Session::OnFrame(uint32_t tick, const uint32_t* frame) {
    if (frameLog_.file != nullptr)
        Wrote(&frameLog_, std::fprintf(frameLog_.file, "%u %s\n", tick,
                                       host::HashHex(host::HashLcdFrame(frame)).c_str()));
    if (options_.framesDir.empty()) return;
    // Counts frames within one tick: the first of tick 150 becomes 00000150.png, the third
    // 00000150-3.png.
    framesThisTick_ = (tick == lastFrameTick_ && framesThisTick_ > 0) ? framesThisTick_ + 1 : 1;
    lastFrameTick_ = tick;
    // Room to spare: a slash, ten digits for the largest tick, a dash, a count of at most eleven
    // characters, ".png" and the terminator make 28.
    char name[40];
    if (framesThisTick_ == 1)
        std::snprintf(name, sizeof name, "/%08u.png", tick);
    else
        std::snprintf(name, sizeof name, "/%08u-%d.png", tick, framesThisTick_);
    std::string error;
    if (!host::WriteLcdFramePng(options_.framesDir + name, frame, &error))
        Fail("--frames: " + error);
}

// No later OnTick will come, so a snapshot of the last tick itself is written here, hence <= where
// OnTick has <. If the run ends at tick 200, one for 200 is saved and one for 201 gets a warning,
// which does not change the exit status.
void Session::OnEnd(uint32_t tick, int status) {
    (void)status;
    endTick_ = tick;
    while (nextSnapshot_ < options_.snapshots.size()) {
        const Snapshot& shot = options_.snapshots[nextSnapshot_++];
        if (shot.tick <= tick) {
            WriteSnapshot(shot, host::LcdFrame());
        } else {
            std::fprintf(stderr,
                         "quibrox: %s not written: the run ended at tick %u, before tick %u\n",
                         shot.path.c_str(), tick, shot.tick);
        }
    }
}

int Session::Finish(int runStatus) {
    // Closed before the status is worked out, because a failing flush or close sets failed_.
    CloseOutput(&frameLog_);
    CloseOutput(&record_);
    int status = failed_ ? static_cast<int>(host::kStatusHostFailure) : runStatus;
    // After a failure its one line is the whole story.
    // Stopping at --max-ticks is what was asked for: said only when asked.
    if (runStatus == host::kStatusMaxTicks && !failed_) {
        if (options_.verbose)
            std::fprintf(stderr, "quibrox: still running at tick %u (--max-ticks); stopped\n",
                         endTick_);
    } else if (options_.verbose) {
        // The words follow the run's status and the number the final one, so "the game exited" can
        // stand beside status 1 when an output failed.
        const char* how = runStatus == host::kStatusAppExit       ? "the game exited"
                          : runStatus == host::kStatusHostFailure ? "the host failed"
                                                                  : "stopped";
        std::fprintf(stderr, "quibrox: run ended at tick %u: %s (exit status %d)\n", endTick_, how,
                     status);
    }
    return status;
}

// Takes the first free name, quibrox-150.png, then quibrox-150-2.png, so earlier pictures stay.
// Unlike a failed --snapshot, a failure here is printed and the run goes on.
void Session::Screenshot(uint32_t tick, const uint32_t* frame) {
    std::string path = "quibrox-" + std::to_string(tick) + ".png";
    for (int n = 2; Exists(path); ++n)
        path = "quibrox-" + std::to_string(tick) + "-" + std::to_string(n) + ".png";
    std::string error;
    if (host::WriteLcdFramePng(path, frame, &error))
        std::fprintf(stderr, "quibrox: saved %s\n", path.c_str());
    else
        std::fprintf(stderr, "quibrox: screenshot: %s\n", error.c_str());
}

}  // namespace frontend
