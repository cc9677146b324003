// Sprites on a cell map: pictures that are views of a sheet, kept in a
// newest-first list and drawn over the map through its viewport.
#include "graphics/Playfield.h"

#include <cstdint>

#include "graphics/CellMap.h"

Sprite::Sprite(Playfield* playfield, void (*cb)(Sprite*, int), Window* sheet, int sheetX,
               int sheetY, int w, int h, Palette* pal)
    : owner(playfield),
      image(new Window()),
      palette(nullptr),
      next(nullptr),
      callback(cb),
      visible(1),
      x(0),
      y(0) {
    SetImage(sheet, sheetX, sheetY, w, h, pal);
    playfield->AddToList(this);
}

Sprite::~Sprite() {
    delete image;
    delete palette;
}

void Sprite::SetImage(Window* sheet, int sheetX, int sheetY, int w, int h, Palette* pal) {
    palette = pal;
    // A rectangle that does not lie on the sheet (a sheet that failed to
    // load, or one too small for the image asked for) gives an empty
    // picture instead of a view that points outside the sheet's memory.
    bool inside = sheet != nullptr && sheet->rowPointers != nullptr && w > 0 && h > 0 &&
                  sheetX >= 0 && sheetY >= 0 &&
                  static_cast<int64_t>(sheetX) + w <= sheet->width &&
                  static_cast<int64_t>(sheetY) + h <= sheet->height;
    if (!inside) {
        image->width = 0;
        image->height = 0;
        return;
    }
    image->RebuildViewport(sheet, sheetX, sheetY, w, h);
}

void Sprite::SetPosition(int px, int py) {
    x = px;
    y = py;
}

Playfield::Playfield()
    : firstSprite(nullptr),
      currentSprite(nullptr),
      visibleX(0),
      visibleY(0),
      visibleWidth(0),
      visibleHeight(0) {}

Playfield::~Playfield() {
    while (firstSprite != nullptr) {
        Sprite* sprite = firstSprite;
        firstSprite = sprite->next;
        delete sprite;
    }
}

void Playfield::AddToList(Sprite* sprite) {
    sprite->next = firstSprite;
    firstSprite = sprite;
}

Sprite* Playfield::FindSpriteAt(int px, int py) {
    for (Sprite* s = firstSprite; s != nullptr; s = s->next) {
        if (s->x == px && s->y == py) return s;
    }
    return nullptr;
}

Sprite* Playfield::GetFirstVisibleSprite(int px, int py, int w, int h) {
    visibleX = px;
    visibleY = py;
    visibleWidth = w;
    visibleHeight = h;
    currentSprite = firstSprite;
    if (currentSprite == nullptr) return nullptr;
    if (currentSprite->visible &&
        IsSpriteWithin(currentSprite, visibleX, visibleY, visibleWidth, visibleHeight)) {
        return currentSprite;
    }
    return GetNextVisibleSprite();
}

Sprite* Playfield::GetNextVisibleSprite() {
    if (currentSprite == nullptr) return nullptr;
    for (currentSprite = currentSprite->next; currentSprite != nullptr;
         currentSprite = currentSprite->next) {
        if (currentSprite->visible &&
            IsSpriteWithin(currentSprite, visibleX, visibleY, visibleWidth, visibleHeight)) {
            return currentSprite;
        }
    }
    return nullptr;
}

int Playfield::IsSpriteWithin(Sprite* sprite, int px, int py, int w, int h) {
    // 64-bit sums: map coordinates near the int range must not wrap.
    int64_t sx = sprite->x;
    int64_t sy = sprite->y;
    return (sx + sprite->image->width >= px && sy + sprite->image->height >= py &&
            sx < static_cast<int64_t>(px) + w && sy < static_cast<int64_t>(py) + h)
               ? 1
               : 0;
}

void Playfield::RenderThroughCellMapViewportTo(CellMap* cellMap, Window* /*destination*/) {
    // The cells were drawn with the offset advanced by any part of the
    // viewport cut away at the destination's left or top edge; the sprites
    // must use the same offset to stay on their cells.
    int64_t offsetX = cellMap->mapOffsetX;
    int64_t offsetY = cellMap->mapOffsetY;
    if (cellMap->viewportX < 0) offsetX -= cellMap->viewportX;
    if (cellMap->viewportY < 0) offsetY -= cellMap->viewportY;
    if (offsetX > INT32_MAX) offsetX = INT32_MAX;
    if (offsetY > INT32_MAX) offsetY = INT32_MAX;
    cellMap->viewportWindow.Render(this, static_cast<int>(offsetX), static_cast<int>(offsetY), 1);
}

void Window::Render(Playfield* playfield, int offsetX, int offsetY, int /*unused*/) {
    for (Sprite* s = playfield->GetFirstVisibleSprite(offsetX, offsetY, width, height);
         s != nullptr; s = playfield->GetNextVisibleSprite()) {
        Window* picture = s->image;
        const int32_t savedX = picture->x;
        const int32_t savedY = picture->y;
        const int64_t px = static_cast<int64_t>(s->x) - offsetX;
        const int64_t py = static_cast<int64_t>(s->y) - offsetY;
        // Within the walk's rectangle means px and py lie within a picture's
        // size of this Window, so they fit an int.
        picture->x = static_cast<int32_t>(px);
        picture->y = static_cast<int32_t>(py);
        if (px < 0 || py < 0 || px + picture->width > width || py + picture->height > height) {
            CopyClipTransparency(picture, s->palette);
        } else {
            CopyNoClipTransparency(picture, s->palette);
        }
        picture->x = savedX;
        picture->y = savedY;
    }
}
