// What the rules of play keep between moves, for the level loader to drop.
#ifndef QBX_GAME_MOVES_H
#define QBX_GAME_MOVES_H

// Forgets the count of open goals of the level played so far; the next
// move counts the goals of the level then loaded afresh.
void ForgetGoalCount();

#endif
