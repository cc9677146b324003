// The stored card is shared by every tab of the site, as a card folder is by
// the programs on a PC, and the game's own merge keeps the promise it keeps
// there: the card's lock is the site's lock (the page's Web Locks), taken
// with a fresh copy of the stored card, so that the save reads and merges
// what other tabs stored and the card's storage is written before the lock
// goes. When the level list is built the tab takes in what others stored
// (their level files and their solves).
#include <emscripten/emscripten.h>

#include <cerrno>
#include <cstring>

#include "game/Quibrox.h"
#include "host/Kernel.h"
#include "shell/CameraServices.h"
#include "web/CardShare.h"
#include "web/Fibers.h"

namespace {

bool shared = false;
// The site's lock: 0 not held, 1 asked for, 2 held with the stored card
// read, 3 held but the stored card could not be read.
int siteLock = 0;

}  // namespace

EM_JS(void, qbxAskSiteLock, (),
      { Module.takeCardLock(function(ok) { Module._qbxWebSiteLockHeld(ok ? 1 : 0); }); });
EM_JS(void, qbxGiveSiteLock, (), { Module.releaseCardLock(); });

extern "C" {

EMSCRIPTEN_KEEPALIVE void qbxWebSiteLockHeld(int ok) { siteLock = ok ? 2 : 3; }

}  // extern "C"

namespace {

void TakeSiteLock(void*) {
    siteLock = 1;
    qbxAskSiteLock();
    while (siteLock == 1) web::YieldToBrowser();
}

}  // namespace

namespace web {

void ShareCard(bool on) { shared = on; }

}  // namespace web

// Linked in place of the card's lock calls and folder listing (-Wl,--wrap);
// the real ones do the work.
extern "C" int __real__Z11camLockFilePKc(const char* path);
extern "C" int __real__Z13camUnlockFilePKc(const char* path);
extern "C" CamDir* __real__Z10camOpendirPKc(const char* path);

extern "C" int __wrap__Z11camLockFilePKc(const char* path) {
    if (!shared) return __real__Z11camLockFilePKc(path);
    host::kernel::CallOnHostStack(TakeSiteLock, nullptr);
    // Merging with a copy that may be stale could drop what another tab
    // stored: no save then.
    const int result = siteLock == 2 ? __real__Z11camLockFilePKc(path) : -1;
    if (siteLock == 3) errno = EIO;
    if (result != 0) {
        const int why = errno;
        siteLock = 0;
        qbxGiveSiteLock();
        errno = why;
    }
    return result;
}

extern "C" int __wrap__Z13camUnlockFilePKc(const char* path) {
    const int result = __real__Z13camUnlockFilePKc(path);
    if (shared && siteLock != 0) {
        siteLock = 0;
        qbxGiveSiteLock();
    }
    return result;
}

extern "C" CamDir* __wrap__Z10camOpendirPKc(const char* path) {
    if (shared && std::strcmp(path, QBX_SYSTEM_FOLDER) == 0) Quibrox::TakeInCardArchive();
    return __real__Z10camOpendirPKc(path);
}
