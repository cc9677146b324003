// The browser host: the page calls in here to start a run, to give it
// slices of time, to pass keys and to fetch the LCD. The kernel, the camera
// services, the card files and the session (key scripts, frame log) are the
// PC host's own; what differs is that time comes in slices from the page
// and that the card is kept in the browser's storage.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/options.h"
#include "frontend/session.h"
#include "host/HostApi.h"
#include "host/Kernel.h"
#include "host/Lcd.h"
#include "host/Notice.h"
#include "shell/CameraServices.h"
#include "shell/Main.h"
#include "web/CardShare.h"
#include "web/Fibers.h"

namespace {

struct LiveKey {
    int32_t keyID;
    bool down;
};

struct WebRun {
    frontend::Options options;
    frontend::Session* session = nullptr;
    bool paced = false;         // 100 ticks a second, else as fast as it can
    bool persistent = false;    // the card lives in the browser's storage
    double sliceEnd = 0;        // when to give the page its thread back
    double origin = 0;          // wall time of tick 0, in play
    std::vector<LiveKey> keys;  // pressed on the page since the last tick
    int exitStatus = -1;
    std::string error;
    uint32_t endTick = 0;
    uint32_t frames = 0;  // frames handed to the LCD
    // A save of the card in progress: 0 none, 1 waiting, 2 done, 3 failed.
    int persist = 0;
    std::vector<uint8_t> rgba = std::vector<uint8_t>(4 * host::kLcdPixels, 0);
    std::string notices;
};

WebRun run;

const double kMsPerTick = 10;
// After the page was hidden (no animation frames) the game goes on from
// where it was rather than racing through the missed time.
const double kMostTicksBehind = 25;

void OnTick(uint32_t tick) {
    run.session->OnTick(tick);
    for (const LiveKey& key : run.keys)
        run.session->LiveEvent(tick, kEventTypeKey, key.down ? 1 : 0, key.keyID);
    run.keys.clear();
    for (;;) {
        const double now = emscripten_get_now();
        if (run.paced) {
            const double due = run.origin + tick * kMsPerTick;
            if (now - due > kMostTicksBehind * kMsPerTick) run.origin = now - tick * kMsPerTick;
            if (now >= due && now < run.sliceEnd) return;
        } else if (now < run.sliceEnd) {
            return;
        }
        web::YieldToBrowser();
        // Keys pressed while the page had the thread belong to this tick.
        for (const LiveKey& key : run.keys)
            run.session->LiveEvent(tick, kEventTypeKey, key.down ? 1 : 0, key.keyID);
        run.keys.clear();
    }
}

void HostBody() {
    host::RunConfig config = run.session->Config(0);
    config.onTick = OnTick;
    config.onFrame = [](uint32_t tick, const uint32_t* frame) {
        run.session->OnFrame(tick, frame);
        ++run.frames;
    };
    config.onEnd = [](uint32_t tick, int status) {
        run.session->OnEnd(tick, status);
        run.endTick = tick;
    };
    const int status = host::Run(entry, config);
    run.exitStatus = run.session->Finish(status);
}

}  // namespace

// ---- persistence of the card: every rename on the card is an archive
// save (its temporary file replacing the archive), and the game must not go
// on before the browser's storage holds it (host::SetRenamedHook).

EM_JS(void, qbxStartPersist, (),
      { Module.persistCard(function(ok) { Module._qbxWebPersisted(ok ? 1 : 0); }); });

extern "C" {

EMSCRIPTEN_KEEPALIVE void qbxWebPersisted(int ok) { run.persist = ok ? 2 : 3; }

}  // extern "C"

namespace {

const char kPersistNotice[] = "persist";

void PersistOnHost(void*) {
    run.persist = 1;
    qbxStartPersist();
    while (run.persist == 1) web::YieldToBrowser();
    if (run.persist == 3)
        host::Notify(kPersistNotice,
                     "the browser did not store the card: solved levels will be lost when "
                     "this page closes");
    else
        host::ResolveNotice(kPersistNotice);
    run.persist = 0;
}

// The host's renamed hook: after every rename that went through, the game
// waits until the browser's storage holds the card.
void PersistAfterRename(const char*, const char*) {
    if (run.persistent) host::kernel::CallOnHostStack(PersistOnHost, nullptr);
}

}  // namespace

extern "C" {

// Starts a run on the card folder cardDir. keysPath: a key script in the
// page's file system, or empty; frameLogPath and recordPath (every key event
// of the run as a key script) likewise. paced: 100 ticks a
// second; persistent: the card folder is kept in the browser's storage.
// 0 when the run started; 2 with qbxWebError() for a bad key script.
EMSCRIPTEN_KEEPALIVE int qbxWebStart(const char* cardDir, const char* keysPath,
                                     const char* frameLogPath, const char* recordPath,
                                     uint32_t maxTicks, int paced, int persistent) {
    run.options.cardDir = cardDir;
    run.options.headless = true;
    run.options.keysPath = keysPath;
    run.options.frameLogPath = frameLogPath;
    run.options.recordPath = recordPath;
    run.options.maxTicks = maxTicks;
    run.paced = paced != 0;
    run.persistent = persistent != 0;
    web::ShareCard(run.persistent);
    host::SetCardDir(cardDir);
    host::SetRenamedHook(PersistAfterRename);
    run.session = new frontend::Session(run.options);
    if (const int status = run.session->Open(&run.error); status != 0) {
        // An empty text: the session has said it already.
        if (!run.error.empty()) std::fprintf(stderr, "quibrox: %s\n", run.error.c_str());
        run.exitStatus = status;
        return status;
    }
    web::MakeHostFiber(HostBody);
    return 0;
}

// Runs the game for at most sliceMs of wall time (in play, no further than
// the wall clock allows). Nothing is returned: a call that switches fibers
// hands the page whatever the first switch left; qbxWebExitStatus tells
// whether the run goes on.
EMSCRIPTEN_KEEPALIVE void qbxWebStep(double sliceMs) {
    if (run.session == nullptr || run.exitStatus >= 0) return;
    const double now = emscripten_get_now();
    if (run.origin == 0) run.origin = now;
    run.sliceEnd = now + sliceMs;
    web::ResumeHostFiber();
}

// A camera key went down or up on the page (keyboard, drawn buttons,
// gamepad); it reaches the game at the next tick.
EMSCRIPTEN_KEEPALIVE void qbxWebKey(int keyID, int down) {
    run.keys.push_back(LiveKey{keyID, down != 0});
}

// The exit status the quibrox program would give, or -1 while it runs.
EMSCRIPTEN_KEEPALIVE int qbxWebExitStatus() { return run.exitStatus; }
EMSCRIPTEN_KEEPALIVE uint32_t qbxWebTick() {
    return run.exitStatus >= 0 ? run.endTick : host::CurrentTick();
}
EMSCRIPTEN_KEEPALIVE uint32_t qbxWebFrames() { return run.frames; }
EMSCRIPTEN_KEEPALIVE const char* qbxWebError() { return run.error.c_str(); }
EMSCRIPTEN_KEEPALIVE uint32_t qbxWebLed() { return host::LedValue(); }
// Whether Enter chooses now (frontend::LevelListShown).
EMSCRIPTEN_KEEPALIVE int qbxWebListShown() { return frontend::LevelListShown() ? 1 : 0; }

// What the LCD shows as RGBA bytes, row by row (black while it is off).
EMSCRIPTEN_KEEPALIVE const uint8_t* qbxWebLcdRgba() {
    const uint32_t* frame = host::LcdFrame();
    if (frame == nullptr || !host::LcdEnabled()) {
        for (size_t i = 0; i < run.rgba.size(); i += 4) {
            run.rgba[i] = run.rgba[i + 1] = run.rgba[i + 2] = 0;
            run.rgba[i + 3] = 255;
        }
        return run.rgba.data();
    }
    for (size_t i = 0; i < host::kLcdPixels; ++i) {
        const uint32_t rgb = host::LcdWordToRgb(frame[i]);
        run.rgba[4 * i] = static_cast<uint8_t>(rgb >> 16);
        run.rgba[4 * i + 1] = static_cast<uint8_t>(rgb >> 8);
        run.rgba[4 * i + 2] = static_cast<uint8_t>(rgb);
        run.rgba[4 * i + 3] = 255;
    }
    return run.rgba.data();
}

// Problems the player must hear of, one a line; changes with the generation.
EMSCRIPTEN_KEEPALIVE double qbxWebNoticeGeneration() {
    return static_cast<double>(host::NoticeGeneration());
}
EMSCRIPTEN_KEEPALIVE const char* qbxWebNotices() {
    run.notices.clear();
    for (const std::string& line : host::ActiveNotices()) run.notices += line + "\n";
    return run.notices.c_str();
}

}  // extern "C"
