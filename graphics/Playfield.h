// Sprites placed on a cell map, and the playfield that lists them.
#ifndef QBX_GRAPHICS_PLAYFIELD_H
#define QBX_GRAPHICS_PLAYFIELD_H

#include <cstdint>

#include "graphics/Window.h"

class CellMap;
class Playfield;

class Sprite {
public:
    Playfield* owner;
    Window* image;
    Palette* palette;
    Sprite* next;
    void (*callback)(Sprite*, int);
    uint8_t visible;
    int32_t x;
    int32_t y;

    Sprite(Playfield* playfield, void (*callback)(Sprite*, int), Window* sheet, int x, int y,
           int width, int height, Palette* palette);
    ~Sprite();
    Sprite(const Sprite&) = delete;
    Sprite& operator=(const Sprite&) = delete;

    void SetImage(Window* sheet, int x, int y, int width, int height, Palette* palette);
    void SetPosition(int x, int y);
};

class Playfield {
public:
    Sprite* firstSprite;
    Sprite* currentSprite;
    int32_t visibleX;
    int32_t visibleY;
    int32_t visibleWidth;
    int32_t visibleHeight;

    Playfield();
    ~Playfield();
    Playfield(const Playfield&) = delete;
    Playfield& operator=(const Playfield&) = delete;

    void AddToList(Sprite* sprite);
    Sprite* FindSpriteAt(int x, int y);
    Sprite* GetFirstVisibleSprite(int x, int y, int width, int height);
    Sprite* GetNextVisibleSprite();
    int IsSpriteWithin(Sprite* sprite, int x, int y, int width, int height);
    void RenderThroughCellMapViewportTo(CellMap* cellMap, Window* destination);
};

#endif
