#include "frontend/session.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/Lcd.h"

namespace frontend {

Session::Session(const Options& options) : options_(options) {}

Session::~Session() {
    if (frameLog_ != nullptr && frameLog_ != stdout) std::fclose(frameLog_);
    if (record_ != nullptr && record_ != stdout) std::fclose(record_);
}

namespace {

FILE* OpenOutput(const std::string& path, const char* option, std::string* error) {
    if (path == "-") return stdout;
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) *error = std::string(option) + " " + path + ": " + std::strerror(errno);
    return f;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

bool Session::Open(std::string* error) {
    if (!options_.keysPath.empty() && !host::ReadKeyScript(options_.keysPath, &script_, error))
        return false;
    if (!options_.framesDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options_.framesDir, ec);
        if (!std::filesystem::is_directory(options_.framesDir, ec)) {
            *error = "--frames " + options_.framesDir + ": cannot make this folder";
            return false;
        }
    }
    if (!options_.frameLogPath.empty()) {
        frameLog_ = OpenOutput(options_.frameLogPath, "--frame-log", error);
        if (frameLog_ == nullptr) return false;
    }
    if (!options_.recordPath.empty()) {
        record_ = OpenOutput(options_.recordPath, "--record", error);
        if (record_ == nullptr) return false;
        std::fprintf(record_, "# key record of a quibrox run with --camera %s\n",
                     options_.camera.c_str());
        std::fflush(record_);
    }
    return true;
}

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

void Session::Fail(const std::string& message) {
    std::fprintf(stderr, "quibrox: %s\n", message.c_str());
    if (!failed_) host::RequestStop(host::kStatusHostFailure);
    failed_ = true;
}

void Session::Queue(const host::ScriptEvent& event) {
    host::ScheduleEvent(event.tick, event.type, event.keyState, event.keyID);
    if (record_ != nullptr) {
        // Flushed at once: a record is most wanted after a run that crashed.
        std::fprintf(record_, "%s\n", host::FormatScriptEvent(event).c_str());
        std::fflush(record_);
    }
}

void Session::WriteSnapshot(const Snapshot& shot, const uint32_t* frame) {
    std::string error;
    if (!host::WriteLcdFramePng(shot.path, frame, &error)) Fail("--snapshot: " + error);
}

void Session::OnTick(uint32_t tick) {
    // The LCD at the end of an earlier tick is what it shows now.
    while (nextSnapshot_ < options_.snapshots.size() &&
           options_.snapshots[nextSnapshot_].tick < tick) {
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
    if (frameLog_ != nullptr)
        std::fprintf(frameLog_, "%u %s\n", tick, host::HashHex(host::HashLcdFrame(frame)).c_str());
    if (options_.framesDir.empty()) return;
    framesThisTick_ = (tick == lastFrameTick_ && framesThisTick_ > 0) ? framesThisTick_ + 1 : 1;
    lastFrameTick_ = tick;
    char name[40];
    if (framesThisTick_ == 1)
        std::snprintf(name, sizeof name, "/%08u.png", tick);
    else
        std::snprintf(name, sizeof name, "/%08u-%d.png", tick, framesThisTick_);
    std::string error;
    if (!host::WriteLcdFramePng(options_.framesDir + name, frame, &error)) Fail("--frames: " + error);
}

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
    if (frameLog_ != nullptr && std::fflush(frameLog_) != 0) {
        std::fprintf(stderr, "quibrox: --frame-log %s: %s\n", options_.frameLogPath.c_str(),
                     std::strerror(errno));
        failed_ = true;
    }
    int status = failed_ ? static_cast<int>(host::kStatusHostFailure) : runStatus;
    if (runStatus == host::kStatusMaxTicks) {
        std::fprintf(stderr, "quibrox: still running at tick %u (--max-ticks); stopped\n",
                     endTick_);
    } else if (options_.verbose) {
        const char* how = runStatus == host::kStatusAppExit ? "the game exited"
                          : runStatus == host::kStatusHostFailure ? "the host failed"
                                                                   : "stopped";
        std::fprintf(stderr, "quibrox: run ended at tick %u: %s (exit status %d)\n", endTick_,
                     how, status);
    }
    return status;
}

void Session::Screenshot(uint32_t tick) {
    std::string path = "quibrox-" + std::to_string(tick) + ".png";
    for (int n = 2; Exists(path); ++n)
        path = "quibrox-" + std::to_string(tick) + "-" + std::to_string(n) + ".png";
    std::string error;
    if (host::WriteLcdFramePng(path, host::LcdFrame(), &error))
        std::fprintf(stderr, "quibrox: saved %s\n", path.c_str());
    else
        std::fprintf(stderr, "quibrox: screenshot: %s\n", error.c_str());
}

}  // namespace frontend
