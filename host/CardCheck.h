// The card checked the way the game reads it, so that the player hears of
// what the game will silently do without: a bitmap it cannot load, level
// files the list skips. Each problem is a notice (host/Notice.h) that holds
// until a later check finds it mended.
#ifndef QBX_HOST_CARDCHECK_H
#define QBX_HOST_CARDCHECK_H

#include <string>
#include <vector>

namespace host {

// Off by default: only the game program tells its player (a tool that reads
// a card with the game's code has no player to tell).
void EnableCardCheck(bool on);

// Checks the two bitmaps and the level files among names (the entries of
// the card's system folder). Runs whenever the game lists that folder: at
// start and at every rebuild of the level list.
void CheckCard(const std::vector<std::string>& names);

// Where a player gets a good copy of a bitmap, for the messages (the
// bundled card folder); empty: no folder is named.
void SetBundledCard(const std::string& dir);

// File faults armed by tests apply to the game's own calls only: the check
// runs with them held back.
void HoldFileFaults(bool hold);

}  // namespace host

#endif
