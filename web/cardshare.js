// The stored card shared by the site's tabs: one lock for them all (Web
// Locks), and under it the tab first reads the stored card, so that what it
// then writes keeps what the other tabs stored. The game takes the lock for
// its saves and when it builds the level list (web/CardShare.cpp); the
// page's own changes to the card go through withCardLock.
'use strict';

const CARD_LOCK = 'quibrox-card';

// Runs fn (which may return a promise) with the site's lock held and this
// tab's copy of the card equal to the stored one; resolves to fn's value.
// False for a stored card that could not be read: fn is not run then.
function withCardLock(fn) {
  const locked = async () => {
    if (!(await syncCard(true))) return false;
    return fn();
  };
  // Without Web Locks (an old browser) a tab still reads before it writes.
  if (!navigator.locks) return locked();
  return navigator.locks.request(CARD_LOCK, locked);
}

// The game goes on at once, not at the next animation frame, which a tab
// in the background may get once a second: the other tabs wait for the
// lock meanwhile.
function stepNow() { Module._qbxWebStep(0); }

// For the game: done(ok) once the lock is held and the card read; the lock
// is held until releaseCardLock.
let releaseHeldLock = null;
Module.takeCardLock = (done) => {
  withCardLock(() => new Promise((release) => {
    releaseHeldLock = release;
    done(true);
    stepNow();
  })).then((ok) => {
    if (ok !== false) return;
    done(false);
    stepNow();
  });
};
Module.releaseCardLock = () => {
  const release = releaseHeldLock;
  releaseHeldLock = null;
  if (release) release();
};
