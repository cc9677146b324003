// Sprites that show one cell image of a level's sheet.
#include "game/CellImage.h"

Sprite* NewCellImageSprite(Playfield* playfield, CellMap* map, int index, int x, int y) {
    Rect r;
    map->GetImageCoordinatesOfCell(static_cast<uint16_t>(index), &r);
    // Right and bottom are inclusive edges, hence the + 1: left 16 and right 31 give a width of
    // 16.
    Sprite* sprite = new Sprite(playfield, nullptr, &map->cellImages, r.left, r.top,
                                r.right - r.left + 1, r.bottom - r.top + 1, nullptr);
    sprite->SetPosition(x, y);
    return sprite;
}

void ShowCellImage(Sprite* sprite, CellMap* map, int index) {
    Rect r;
    map->GetImageCoordinatesOfCell(static_cast<uint16_t>(index), &r);
    // Takes no position, so the idle animation can swap the player's picture without having to
    // place it again.
    sprite->SetImage(&map->cellImages, r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1,
                     nullptr);
}
