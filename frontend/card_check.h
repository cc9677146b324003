// The card checked the way the game reads it, so that the player hears of
// what the game will silently do without: a bitmap it cannot load, level
// files the list skips. Each problem is a notice (host/Notice.h) that holds
// until a later check finds it mended. It runs from the host's folder-listed
// hook (host/HostApi.h), so host/ itself needs none of the game's code.
#ifndef QBX_FRONTEND_CARD_CHECK_H
#define QBX_FRONTEND_CARD_CHECK_H

#include <string>
#include <vector>

namespace frontend {

// Sets the host's folder-listed hook to the check, so that it runs whenever
// the game lists the card's system folder: at start and at every rebuild of
// the level list. Only the game program does (a tool that reads a card with
// the game's code has no player to tell). bundledCard: where a player gets a
// good copy of a bitmap, for the messages; empty: no folder is named.
void StartCardCheck(const std::string& bundledCard);

// Checks the two bitmaps and the level files among names (the entries of
// the card's system folder).
void CheckCard(const std::vector<std::string>& names);

}  // namespace frontend

#endif
