// The card folder's path checked before a run: it must leave room for the
// card's files' paths, and the outputs a run writes (--frame-log, --record,
// --snapshot, --frames) stay out of its system folder, where the game's own
// files are (the archive, the level files, the bitmaps): an output named
// like one of them would destroy it.
#ifndef QBX_FRONTEND_CARD_PATHS_H
#define QBX_FRONTEND_CARD_PATHS_H

#include <string>

#include "frontend/options.h"

namespace frontend {

// Why an output of options may not be written with the card folder card
// ("--record F: ..."), or an empty text. The folder is told by its device
// and inode, not by name, so no other spelling of it or link to it gets by.
std::string OutputInCardSystem(const Options& options, const std::string& card);

// Why the card folder card cannot be used ("--card D: ..."), or an empty
// text: its absolute path leaves no room for its files' paths within
// PATH_MAX (a relative --card deep down), so every file of it would fail.
std::string CardPathProblem(const std::string& card);

}  // namespace frontend

#endif
