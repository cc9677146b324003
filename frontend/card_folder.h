// A card given with --card that the game cannot use: it reads everything
// from the card's system folder, and without one it shows nothing at all.
#ifndef QBX_FRONTEND_CARD_FOLDER_H
#define QBX_FRONTEND_CARD_FOLDER_H

#include <string>

namespace frontend {

// Empty when dir holds a system folder; otherwise what to tell the player,
// naming dir, and its parent folder when dir itself holds the card's files
// (level files, the bitmaps, the archive): the easy mistake of giving
// --card card/system for --card card.
std::string CardWithoutSystem(const std::string& dir);

}  // namespace frontend

#endif
