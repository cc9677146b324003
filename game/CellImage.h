// Sprites that show one cell image of a level's sheet: the boxes and the
// player of the loader, the rules of play and the idle animation.
#ifndef QBX_GAME_CELLIMAGE_H
#define QBX_GAME_CELLIMAGE_H

#include "graphics/CellMap.h"
#include "graphics/Playfield.h"

// A new sprite on playfield showing cell image index of map's sheet, placed
// at map pixel (x, y).
Sprite* NewCellImageSprite(Playfield* playfield, CellMap* map, int index, int x, int y);

// Makes sprite show cell image index of map's sheet.
void ShowCellImage(Sprite* sprite, CellMap* map, int index);

#endif
