// Another program sharing the card may save solves meanwhile (in the
// browser: another tab of the site). The game merges what is stored at
// each save; this lets the level list show the others' work too, each time
// it is built.
#ifndef QBX_FRONTEND_CARD_TAKE_IN_H
#define QBX_FRONTEND_CARD_TAKE_IN_H

namespace frontend {

// Sets the host's folder-to-list hook so that, before the game lists the
// card's system folder (the level list being built), memory takes in the
// card's archive as others stored it (Quibrox::TakeInCardArchive). Off
// (the hook unset) when on is false.
void TakeInCardBeforeListing(bool on);

}  // namespace frontend

#endif
