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

namespace {

// Draws the sprites of playfield that lie in the rectangle of dst's size at
// (offsetX, offsetY) of the map. lcd, when not null, is the map's sheet in
// LCD words: a sprite that shows part of a paletted sheet without colours
// of its own is drawn from the same place of it, so that boxes and player
// cut from a paletted cell sheet show in the map's colours.
void RenderSprites(Window* dst, Playfield* playfield, int offsetX, int offsetY,
                   const Window* sheet, Window* lcd) {
    static Window* lcdView = nullptr;
    for (Sprite* s = playfield->GetFirstVisibleSprite(offsetX, offsetY, dst->width, dst->height);
         s != nullptr; s = playfield->GetNextVisibleSprite()) {
        Window* picture = s->image;
        if (lcd != nullptr && s->palette == nullptr && picture->dataType == sheet->dataType &&
            picture->dataType != YCC32 && picture->body != nullptr && sheet->body != nullptr &&
            sheet->modulo > 0 && picture->body >= sheet->body) {
            // The view's place on the sheet: the distance of its first byte
            // from the sheet's.
            const int64_t at = picture->body - sheet->body;
            const int64_t row = at / sheet->modulo;
            const int64_t bytes = at % sheet->modulo;
            const int64_t column =
                sheet->dataType == Indexed1 ? 8 * bytes : (sheet->dataType == Indexed4 ? 2 * bytes : bytes);
            if (row + picture->height <= lcd->height && column + picture->width <= lcd->width) {
                if (lcdView == nullptr) lcdView = new Window;
                lcdView->RebuildViewport(lcd, static_cast<int>(column), static_cast<int>(row),
                                         picture->width, picture->height);
                picture = lcdView;
            }
        }
        const int32_t savedX = picture->x;
        const int32_t savedY = picture->y;
        const int64_t px = static_cast<int64_t>(s->x) - offsetX;
        const int64_t py = static_cast<int64_t>(s->y) - offsetY;
        // Within the walk's rectangle means px and py lie within a picture's
        // size of this Window, so they fit an int.
        picture->x = static_cast<int32_t>(px);
        picture->y = static_cast<int32_t>(py);
        if (px < 0 || py < 0 || px + picture->width > dst->width ||
            py + picture->height > dst->height) {
            dst->CopyClipTransparency(picture, s->palette);
        } else {
            dst->CopyNoClipTransparency(picture, s->palette);
        }
        picture->x = savedX;
        picture->y = savedY;
    }
}

}  // namespace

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
    Window* lcd = cellMap->cellImages.dataType != YCC32 ? cellMap->LcdCellImages() : nullptr;
    RenderSprites(&cellMap->viewportWindow, this, static_cast<int>(offsetX),
                  static_cast<int>(offsetY), &cellMap->cellImages, lcd);
}

void Window::Render(Playfield* playfield, int offsetX, int offsetY, int /*unused*/) {
    RenderSprites(this, playfield, offsetX, offsetY, nullptr, nullptr);
}
