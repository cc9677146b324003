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

// True while the level list is the screen: only there does Enter act, as
// "choose". In a game the left soft key also answers "New Level" in the
// help, so no key a player presses by habit may send it there. Every host
// that maps Enter asks this (the window, the page).
bool LevelListShown();

class Session {
public:
    explicit Session(const Options& options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Reads the key script and opens the output files. 0 when all is
    // ready; otherwise the exit status (2 for a key script that is not one,
    // 1 for a file that fails) with *error.
    int Open(std::string* error);

    // Whether the key script ever presses the power key.
    bool ScriptPressesPower() const;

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

    // Writes `frame`, an LCD's words, to a new quibrox-TICK.png in the
    // current folder.
    void Screenshot(uint32_t tick, const uint32_t* frame);

private:
    // An output file: every write and the close are checked.
    struct Output {
        FILE* file = nullptr;
        const char* option = "";
        std::string path;
    };

    void Fail(const std::string& message);
    bool OpenOutput(Output* out, const char* option, const std::string& path, std::string* error);
    void Wrote(Output* out, int result);
    void CloseOutput(Output* out);
    void Queue(const host::ScriptEvent& event);
    void WriteSnapshot(const Snapshot& shot, const uint32_t* frame);

    const Options& options_;
    std::vector<host::ScriptEvent> script_;
    size_t nextScript_ = 0;
    size_t nextSnapshot_ = 0;
    Output frameLog_;
    Output record_;
    uint32_t lastFrameTick_ = 0;
    int framesThisTick_ = 0;
    uint32_t endTick_ = 0;
    bool failed_ = false;
};

}  // namespace frontend

#endif
