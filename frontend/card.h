// The per-user card used when no --card is given.
#ifndef QBX_FRONTEND_CARD_H
#define QBX_FRONTEND_CARD_H

#include <string>

namespace frontend {

// $XDG_DATA_HOME/quibrox/card, or ~/.local/share/quibrox/card; empty when
// there is no home folder to put it in.
std::string DefaultCardDir();

// The card folder shipped with the program: next to the executable
// ("card"), in the installed tree (its place from the program's folder, as
// configured: "../share/quibrox/card", or "../share/games/quibrox/card" in
// Debian's layout), or the source tree it was built from (unless built
// without). Empty when none holds a system/ folder.
std::string FindBundledCard(const char* argv0);

// Makes sure the per-user card exists, copying the bundled card on first
// use; sets *cardDir. False with *error when it cannot.
bool PrepareDefaultCard(const char* argv0, std::string* cardDir, std::string* error);

}  // namespace frontend

#endif
