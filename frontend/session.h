// What both front ends do around a run: play the key script, record key
// events, log and save frames, and report how the run ended.
#ifndef QBX_FRONTEND_SESSION_H
#define QBX_FRONTEND_SESSION_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/options.h"
#include "host/HostApi.h"
#include "host/KeyScript.h"

namespace frontend {

class Session {
public:
    explicit Session(const Options& options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Reads the key script and opens the output files. False with *error
    // (a bad argument: exit status 2).
    bool Open(std::string* error);

    // The run's configuration with the session's hooks in place.
    host::RunConfig Config(double ticksPerSecond);

    // Hooks for the run; a front end that adds its own calls these first.
    void OnTick(uint32_t tick);
    void OnFrame(uint32_t tick, const uint32_t* frame);
    void OnEnd(uint32_t tick, int status);

    // A key event from the keyboard at the current tick: queued and recorded
    // after the script's events of that tick.
    void LiveEvent(uint32_t tick, uint16_t type, int32_t keyState, int32_t keyID);

    // The program's exit status for the run's status, after the last
    // messages; a failure of the session's own files makes it 1.
    int Finish(int runStatus);

    // Writes the LCD to a new quibrox-TICK.png in the current folder.
    void Screenshot(uint32_t tick);

private:
    void Fail(const std::string& message);
    void Queue(const host::ScriptEvent& event);
    void WriteSnapshot(const Snapshot& shot, const uint32_t* frame);

    const Options& options_;
    std::vector<host::ScriptEvent> script_;
    size_t nextScript_ = 0;
    size_t nextSnapshot_ = 0;
    FILE* frameLog_ = nullptr;
    FILE* record_ = nullptr;
    uint32_t lastFrameTick_ = 0;
    int framesThisTick_ = 0;
    uint32_t endTick_ = 0;
    bool failed_ = false;
};

}  // namespace frontend

#endif
