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

private:
    friend class Playfield;
    friend struct PlayfieldIndex;
    // Place in the playfield's index: when it joined the list (later ones
    // come first in it) and the next sprite of its index slot.
    uint32_t order;
    Sprite* nextInSlot;
    // The picture's row-pointer array when it is shared with other
    // pictures of the same rows (see Playfield.cpp); null when it is the
    // picture's own.
    struct SharedRows* sharedRows;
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
    // The map's cells and these sprites through its viewport, then the
    // whole destination dimmed by factor (AdjustBrightness): the very pixels
    // of the three calls, drawn from a dimmed copy of the map's sheet where
    // they all come from it, so that the frame needs no pass of its own.
    void RenderDimmedThroughCellMapViewportTo(CellMap* cellMap, Window* destination, int factor);

    // The visible sprites within the rectangle, in list order, into *found
    // (a list grown with realloc, *capacity its room); the walk's fields are
    // left as GetFirstVisibleSprite and GetNextVisibleSprite leave them.
    // Returns how many, or -1 when there was no memory for the list.
    int FindVisibleSprites(int x, int y, int width, int height, Sprite*** found, int* capacity);

private:
    // The dimmed frame from the dimmed sheet; 0, with the viewport's cells
    // possibly drawn, when some part of it cannot come from there.
    int RenderFromDimmedSheet(CellMap* cellMap, Window* destination, int factor);
    friend class Sprite;
    // Where the sprites are, in squares of the map, so that a level with
    // thousands of sprites finds one by its place, or those on screen,
    // without walking them all. Follows every AddToList, SetPosition and
    // SetImage; null when there was no memory for it (the list walks serve
    // then).
    struct PlayfieldIndex* index;
    uint32_t nextOrder;
};

#endif
