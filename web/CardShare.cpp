// The stored card is shared by every tab of the site, as a card folder is by
// the programs on a PC, and the game's own merge keeps the promise it keeps
// there: the card's lock is the site's lock too (the page's Web Locks, from
// the host's lock hooks), taken with a fresh copy of the stored card, so
// that the save reads and merges what other tabs stored and the card's
// storage is written before the lock goes. When the level list is built the
// tab takes in what others stored, their level files and their solves (the
// host's folder-to-list hook, frontend/card_take_in.h).
#include <emscripten/emscripten.h>

#include <cerrno>

#include "frontend/card_take_in.h"
#include "host/HostApi.h"
#include "host/Kernel.h"
#include "web/CardShare.h"
#include "web/Fibers.h"

namespace {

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

void GiveSiteLock() {
    if (siteLock == 0) return;
    siteLock = 0;
    qbxGiveSiteLock();
}

// The host's lock hook: the site's lock first, then the card's own.
int LockSite(const char*) {
    host::kernel::CallOnHostStack(TakeSiteLock, nullptr);
    if (siteLock == 2) return 0;
    // Merging with a copy that may be stale could drop what another tab
    // stored: no save then.
    GiveSiteLock();
    return EIO;
}

}  // namespace

namespace web {

void ShareCard(bool on) {
    if (on)
        host::SetLockHooks(LockSite, [](const char*) { GiveSiteLock(); });
    else
        host::SetLockHooks(nullptr, nullptr);
    frontend::TakeInCardBeforeListing(on);
}

}  // namespace web
