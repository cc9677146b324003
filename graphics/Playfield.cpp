// Sprites on a cell map: pictures that are views of a sheet, kept in a
// newest-first list and drawn over the map through its viewport.
#include "graphics/Playfield.h"

#include <cstdint>
#include <cstdlib>

#include "graphics/CellMap.h"

// Sprites hashed by the square of the map their corner lies in, chained
// through Sprite::nextInSlot. Squares of 128 pixels hold 64 cells of the
// game's size, so a frame's sprites come from about twenty of them.
struct PlayfieldIndex {
    static const int kSquareShift = 7;
    Sprite** slots;
    uint32_t mask;   // slots - 1, a power of two minus one
    uint32_t count;  // sprites in the index
    // The largest picture any sprite has had: how far left of and above a
    // rectangle a sprite's corner may lie and still reach into it.
    int32_t widest;
    int32_t tallest;

    static int32_t Square(int32_t v) { return v >> kSquareShift; }

    uint32_t SlotOf(int32_t sx, int32_t sy) const {
        const uint32_t h =
            static_cast<uint32_t>(sx) * 0x9E3779B1u ^ static_cast<uint32_t>(sy) * 0x85EBCA77u;
        return (h ^ (h >> 15)) & mask;
    }

    void Link(Sprite* s) {
        Sprite** slot = &slots[SlotOf(Square(s->x), Square(s->y))];
        s->nextInSlot = *slot;
        *slot = s;
        ++count;
    }

    void Unlink(Sprite* s, int32_t oldX, int32_t oldY) {
        for (Sprite** p = &slots[SlotOf(Square(oldX), Square(oldY))]; *p != nullptr;
             p = &(*p)->nextInSlot) {
            if (*p == s) {
                *p = s->nextInSlot;
                s->nextInSlot = nullptr;
                --count;
                return;
            }
        }
    }

    void Grow(const Window* picture) {
        if (picture->width > widest) widest = picture->width;
        if (picture->height > tallest) tallest = picture->height;
    }

    // Twice the slots, every sprite of the list linked again; false when
    // there was no memory (the index is then dropped by the caller).
    bool Rehash(Sprite* first) {
        const uint32_t n = 2 * (mask + 1);
        Sprite** more = static_cast<Sprite**>(std::calloc(n, sizeof(Sprite*)));
        if (more == nullptr) return false;
        std::free(slots);
        slots = more;
        mask = n - 1;
        count = 0;
        for (Sprite* s = first; s != nullptr; s = s->next) Link(s);
        return true;
    }

    static PlayfieldIndex* New() {
        PlayfieldIndex* index = static_cast<PlayfieldIndex*>(std::malloc(sizeof(PlayfieldIndex)));
        if (index == nullptr) return nullptr;
        index->mask = 63;
        index->count = 0;
        index->widest = 0;
        index->tallest = 0;
        index->slots = static_cast<Sprite**>(std::calloc(index->mask + 1, sizeof(Sprite*)));
        if (index->slots == nullptr) {
            std::free(index);
            return nullptr;
        }
        return index;
    }

    static void Delete(PlayfieldIndex* index) {
        if (index == nullptr) return;
        std::free(index->slots);
        std::free(index);
    }
};

// Row-pointer arrays of sprite pictures, one for every run of rows that
// pictures show: thousands of boxes showing two images need two arrays, not
// thousands. An array's words follow from its first row, its spacing and
// its length alone, so sharing it changes no row; it is freed with the last
// picture that uses it.
struct SharedRows {
    uint8_t** rows;
    uint8_t* first;
    int32_t modulo;
    int32_t height;
    uint32_t users;
    SharedRows* next;

    static const uint32_t kSlots = 256;
    static SharedRows** slots;  // null until first used, or without memory

    static uint32_t SlotOf(const uint8_t* first, int32_t modulo, int32_t height) {
        const uint64_t h = reinterpret_cast<uintptr_t>(first) * 0x9E3779B97F4A7C15ull ^
                           static_cast<uint64_t>(static_cast<uint32_t>(modulo)) * 0x85EBCA77u ^
                           static_cast<uint64_t>(static_cast<uint32_t>(height));
        return static_cast<uint32_t>(h >> 40) & (kSlots - 1);
    }

    // Gives picture (whose own array was just made) the shared array for
    // its rows, or keeps its own as the shared one; null when sharing is
    // not possible (the picture then keeps its own array).
    static SharedRows* Share(Window* picture) {
        if (picture->rowPointers == nullptr || picture->height <= 0) return nullptr;
        if (slots == nullptr) {
            slots = static_cast<SharedRows**>(std::calloc(kSlots, sizeof(SharedRows*)));
            if (slots == nullptr) return nullptr;
        }
        uint8_t* first = picture->rowPointers[0];
        SharedRows** slot = &slots[SlotOf(first, picture->modulo, picture->height)];
        for (SharedRows* e = *slot; e != nullptr; e = e->next) {
            if (e->first == first && e->modulo == picture->modulo && e->height == picture->height) {
                picture->FreeRowPointers();
                picture->rowPointers = e->rows;
                ++e->users;
                return e;
            }
        }
        SharedRows* e = static_cast<SharedRows*>(std::malloc(sizeof(SharedRows)));
        if (e == nullptr) return nullptr;
        e->rows = picture->rowPointers;
        e->first = first;
        e->modulo = picture->modulo;
        e->height = picture->height;
        e->users = 1;
        e->next = *slot;
        *slot = e;
        return e;
    }

    // Takes the shared array back from picture, freeing it with its last
    // user; the picture is left without an array.
    static void Release(SharedRows* e, Window* picture) {
        if (e == nullptr) return;
        picture->rowPointers = nullptr;
        if (--e->users > 0) return;
        for (SharedRows** p = &slots[SlotOf(e->first, e->modulo, e->height)]; *p != nullptr;
             p = &(*p)->next) {
            if (*p == e) {
                *p = e->next;
                break;
            }
        }
        std::free(e->rows);
        std::free(e);
    }
};

SharedRows** SharedRows::slots = nullptr;

Sprite::Sprite(Playfield* playfield, void (*cb)(Sprite*, int), Window* sheet, int sheetX,
               int sheetY, int w, int h, Palette* pal)
    : owner(playfield),
      image(new Window()),
      palette(nullptr),
      next(nullptr),
      callback(cb),
      visible(1),
      x(0),
      y(0),
      order(0),
      nextInSlot(nullptr),
      sharedRows(nullptr) {
    SetImage(sheet, sheetX, sheetY, w, h, pal);
    playfield->AddToList(this);
}

Sprite::~Sprite() {
    SharedRows::Release(sharedRows, image);
    delete image;
    delete palette;
}

void Sprite::SetImage(Window* sheet, int sheetX, int sheetY, int w, int h, Palette* pal) {
    palette = pal;
    // A rectangle that does not lie on the sheet (a sheet that failed to
    // load, or one too small for the image asked for) gives an empty
    // picture instead of a view that points outside the sheet's memory.
    bool inside = sheet != nullptr && sheet->rowPointers != nullptr && w > 0 && h > 0 &&
                  sheetX >= 0 && sheetY >= 0 && static_cast<int64_t>(sheetX) + w <= sheet->width &&
                  static_cast<int64_t>(sheetY) + h <= sheet->height;
    // The view is made with an array of its own, then given the shared one.
    SharedRows::Release(sharedRows, image);
    sharedRows = nullptr;
    if (!inside) {
        image->width = 0;
        image->height = 0;
        return;
    }
    image->height = 0;
    image->RebuildViewport(sheet, sheetX, sheetY, w, h);
    sharedRows = SharedRows::Share(image);
    if (owner != nullptr && owner->index != nullptr) owner->index->Grow(image);
}

void Sprite::SetPosition(int px, int py) {
    PlayfieldIndex* index = owner != nullptr ? owner->index : nullptr;
    const bool moves =
        index != nullptr && (PlayfieldIndex::Square(px) != PlayfieldIndex::Square(x) ||
                             PlayfieldIndex::Square(py) != PlayfieldIndex::Square(y));
    if (moves) index->Unlink(this, x, y);
    x = px;
    y = py;
    if (moves) index->Link(this);
}

Playfield::Playfield()
    : firstSprite(nullptr),
      currentSprite(nullptr),
      visibleX(0),
      visibleY(0),
      visibleWidth(0),
      visibleHeight(0),
      index(PlayfieldIndex::New()),
      nextOrder(0) {}

Playfield::~Playfield() {
    // Sprites leave no index behind to unlink from.
    PlayfieldIndex::Delete(index);
    index = nullptr;
    while (firstSprite != nullptr) {
        Sprite* sprite = firstSprite;
        firstSprite = sprite->next;
        delete sprite;
    }
}

void Playfield::AddToList(Sprite* sprite) {
    sprite->next = firstSprite;
    firstSprite = sprite;
    sprite->order = nextOrder++;
    if (index == nullptr) return;
    // A sprite made for another playfield is in this list but would not
    // tell this index when it moves; an order that wrapped would no longer
    // sort the list. Either way the walks serve from now on.
    if (sprite->owner != this || nextOrder == 0) {
        PlayfieldIndex::Delete(index);
        index = nullptr;
        return;
    }
    index->Link(sprite);
    index->Grow(sprite->image);
    if (index->count > index->mask + 1 && !index->Rehash(firstSprite)) {
        PlayfieldIndex::Delete(index);
        index = nullptr;
    }
}

Sprite* Playfield::FindSpriteAt(int px, int py) {
    if (index != nullptr) {
        // The first in the list among those at the place is the one that
        // joined it last.
        Sprite* found = nullptr;
        for (Sprite* s =
                 index
                     ->slots[index->SlotOf(PlayfieldIndex::Square(px), PlayfieldIndex::Square(py))];
             s != nullptr; s = s->nextInSlot) {
            if (s->x == px && s->y == py && (found == nullptr || s->order > found->order))
                found = s;
        }
        return found;
    }
    for (Sprite* s = firstSprite; s != nullptr; s = s->next) {
        if (s->x == px && s->y == py) return s;
    }
    return nullptr;
}

namespace {

// Fewer sprites than this are walked in the list: the index pays off only
// where most of them are off screen.
const uint32_t kIndexedWalk = 64;

bool AddFound(Sprite* s, int n, Sprite*** found, int* capacity) {
    if (n < *capacity) {
        (*found)[n] = s;
        return true;
    }
    const int grown = *capacity < 64 ? 64 : 2 * *capacity;
    void* more = std::realloc(*found, sizeof(Sprite*) * static_cast<size_t>(grown));
    if (more == nullptr) return false;
    *found = static_cast<Sprite**>(more);
    *capacity = grown;
    (*found)[n] = s;
    return true;
}

}  // namespace

int Playfield::FindVisibleSprites(int px, int py, int w, int h, Sprite*** found, int* capacity) {
    int n = 0;
    const int64_t squares =
        index == nullptr
            ? 0
            : ((static_cast<int64_t>(px) + w - 1 - (static_cast<int64_t>(px) - index->widest)) >>
               PlayfieldIndex::kSquareShift) +
                  2;
    const int64_t squareRows =
        index == nullptr
            ? 0
            : ((static_cast<int64_t>(py) + h - 1 - (static_cast<int64_t>(py) - index->tallest)) >>
               PlayfieldIndex::kSquareShift) +
                  2;
    if (index == nullptr || index->count < kIndexedWalk || w <= 0 || h <= 0 ||
        squares * squareRows > static_cast<int64_t>(index->count)) {
        for (Sprite* s = GetFirstVisibleSprite(px, py, w, h); s != nullptr;
             s = GetNextVisibleSprite()) {
            if (!AddFound(s, n++, found, capacity)) return -1;
        }
        return n;
    }
    visibleX = px;
    visibleY = py;
    visibleWidth = w;
    visibleHeight = h;
    // Corners that can reach into the rectangle, in whole squares; 64-bit
    // so that a rectangle near the ends of the int range cannot wrap.
    const int64_t x0 = (static_cast<int64_t>(px) - index->widest) >> PlayfieldIndex::kSquareShift;
    const int64_t x1 = (static_cast<int64_t>(px) + w - 1) >> PlayfieldIndex::kSquareShift;
    const int64_t y0 = (static_cast<int64_t>(py) - index->tallest) >> PlayfieldIndex::kSquareShift;
    const int64_t y1 = (static_cast<int64_t>(py) + h - 1) >> PlayfieldIndex::kSquareShift;
    for (int64_t sy = y0; sy <= y1; ++sy) {
        for (int64_t sx = x0; sx <= x1; ++sx) {
            const int32_t qx = static_cast<int32_t>(sx);
            const int32_t qy = static_cast<int32_t>(sy);
            for (Sprite* s = index->slots[index->SlotOf(qx, qy)]; s != nullptr; s = s->nextInSlot) {
                // A slot holds other squares too; each sprite counts once,
                // in its own square.
                if (PlayfieldIndex::Square(s->x) != qx || PlayfieldIndex::Square(s->y) != qy)
                    continue;
                if (!s->visible || !IsSpriteWithin(s, px, py, w, h)) continue;
                if (!AddFound(s, n++, found, capacity)) return -1;
            }
        }
    }
    // List order: the one that joined last first. Insertion sort: a frame
    // holds a few dozen.
    Sprite** list = *found;
    for (int i = 1; i < n; ++i) {
        Sprite* s = list[i];
        int j = i;
        for (; j > 0 && list[j - 1]->order < s->order; --j) list[j] = list[j - 1];
        list[j] = s;
    }
    currentSprite = nullptr;
    return n;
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

// Views of a sheet in LCD words at the places sprites show, kept from
// frame to frame: a frame's sprites show few places (the boxes all show
// one), and aiming a view at each sprite in every frame cost more than
// drawing some of them.
struct AimedView {
    Window* view = nullptr;
    // Everything re-aiming reads: the row it starts on, the spacing of
    // rows, the kind of pixel, and the rectangle.
    const uint8_t* row = nullptr;
    int64_t spacing = 0;
    DisplayDataType type = YCC32;
    int column = 0;
    int width = 0;
    int height = 0;
};
const int kAimedViews = 4;
AimedView aimed[kAimedViews];
int nextAimed = 0;

// The same spacing of rows as re-aiming takes from `to`.
int64_t SpacingOf(Window* to) {
    if (to->rowPointers != nullptr && to->height >= 2 && to->rowPointers[0] != nullptr)
        return to->rowPointers[1] - to->rowPointers[0];
    return to->modulo != 0 ? to->modulo : to->FigureModulo();
}

// A view of `to` at (column, row) of the given size, aimed again only when
// something it was aimed from has changed.
Window* AimedAt(Window* to, int column, int row, int width, int height) {
    const uint8_t* start = to->rowPointers != nullptr ? to->rowPointers[row] : nullptr;
    const int64_t spacing = SpacingOf(to);
    for (AimedView& a : aimed)
        if (a.view != nullptr && a.row == start && a.spacing == spacing && a.type == to->dataType &&
            a.column == column && a.width == width && a.height == height)
            return a.view;
    AimedView& a = aimed[nextAimed];
    nextAimed = (nextAimed + 1) % kAimedViews;
    if (a.view == nullptr) a.view = new Window;
    a.view->RebuildViewport(to, column, row, width, height);
    a.row = start;
    a.spacing = spacing;
    a.type = to->dataType;
    a.column = column;
    a.width = width;
    a.height = height;
    return a.view;
}

// The view of `to` at the place on `sheet` that a sprite's picture shows,
// for a sprite without colours of its own whose picture is a view of
// sheet; null when it is not. `to` has sheet's layout in LCD words.
// Without aim it only says whether there is such a place (non-null when
// there is).
Window* SamePlaceOn(const Sprite* s, const Window* sheet, Window* to, bool aim) {
    const Window* picture = s->image;
    if (to == nullptr || sheet == nullptr || s->palette != nullptr ||
        picture->dataType != sheet->dataType || picture->body == nullptr ||
        sheet->body == nullptr || sheet->modulo <= 0 || picture->body < sheet->body)
        return nullptr;
    // The view's place on the sheet: the distance of its first byte from
    // the sheet's.
    const int64_t at = picture->body - sheet->body;
    const int64_t row = at / sheet->modulo;
    const int64_t bytes = at % sheet->modulo;
    int64_t column = bytes;
    switch (sheet->dataType) {
    case Indexed1: column = 8 * bytes; break;
    case Indexed4: column = 2 * bytes; break;
    case Indexed8: break;
    case YCC32:
        if (bytes % 4 != 0) return nullptr;
        column = bytes / 4;
        break;
    default: return nullptr;
    }
    if (row + picture->height > to->height || column + picture->width > to->width) return nullptr;
    if (!aim) return to;
    return AimedAt(to, static_cast<int>(column), static_cast<int>(row), picture->width,
                   picture->height);
}

// Draws one sprite's picture at its place less the offset.
void DrawSprite(Window* dst, const Sprite* s, Window* picture, int offsetX, int offsetY) {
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

// The visible sprites of the last FindVisibleSprites made here.
Sprite** found = nullptr;
int capacity = 0;

// Draws the sprites of playfield that lie in the rectangle of dst's size at
// (offsetX, offsetY) of the map. lcd, when not null, is the map's sheet in
// LCD words: a sprite that shows part of a paletted sheet without colours
// of its own is drawn from the same place of it, so that boxes and player
// cut from a paletted cell sheet show in the map's colours.
void RenderSprites(Window* dst, Playfield* playfield, int offsetX, int offsetY, const Window* sheet,
                   Window* lcd) {
    int n =
        playfield->FindVisibleSprites(offsetX, offsetY, dst->width, dst->height, &found, &capacity);
    // Without memory for the list of them, the sprites are drawn as the
    // walk meets them: the same order.
    Sprite* walked =
        n < 0 ? playfield->GetFirstVisibleSprite(offsetX, offsetY, dst->width, dst->height)
              : nullptr;
    for (int k = 0; n < 0 ? walked != nullptr : k < n;
         ++k, walked = n < 0 ? playfield->GetNextVisibleSprite() : nullptr) {
        Sprite* s = n < 0 ? walked : found[k];
        Window* picture = s->image;
        if (lcd != nullptr && picture->dataType != YCC32) {
            if (Window* same = SamePlaceOn(s, sheet, lcd, true)) picture = same;
        }
        DrawSprite(dst, s, picture, offsetX, offsetY);
    }
}

}  // namespace

namespace {

// The sprites' map offset for the viewport's part in the destination's
// rows from bandTop down: the cells were drawn with the offset advanced by
// any part of the viewport cut away at the destination's left edge or
// above the band, and the sprites must use the same to stay on their cells.
void SpriteOffset(const CellMap* cellMap, int bandTop, int* x, int* y) {
    int64_t offsetX = cellMap->mapOffsetX;
    int64_t offsetY = cellMap->mapOffsetY;
    const int64_t lowest = bandTop > 0 ? bandTop : 0;
    if (cellMap->viewportX < 0) offsetX -= cellMap->viewportX;
    if (cellMap->viewportY < lowest) offsetY += lowest - cellMap->viewportY;
    if (offsetX > INT32_MAX) offsetX = INT32_MAX;
    if (offsetY > INT32_MAX) offsetY = INT32_MAX;
    *x = static_cast<int>(offsetX);
    *y = static_cast<int>(offsetY);
}

Window* LcdSheetFor(CellMap* cellMap) {
    return cellMap->cellImages.dataType != YCC32 ? cellMap->LcdCellImages() : nullptr;
}

// Dims the destination outside the rectangle left, top, right, bottom
// (exclusive; empty when right <= left).
void DimAround(Window* destination, int left, int top, int right, int bottom, int factor) {
    static Window* strip = nullptr;
    if (right <= left || bottom <= top) {
        destination->AdjustBrightnessRows(0, destination->height, factor);
        return;
    }
    destination->AdjustBrightnessRows(0, top, factor);
    destination->AdjustBrightnessRows(bottom, destination->height, factor);
    if (strip == nullptr) strip = new Window;
    if (left > 0) {
        strip->RebuildViewport(destination, 0, top, left, bottom - top);
        strip->AdjustBrightnessRows(0, strip->height, factor);
    }
    if (right < destination->width) {
        strip->RebuildViewport(destination, right, top, destination->width - right, bottom - top);
        strip->AdjustBrightnessRows(0, strip->height, factor);
    }
}

}  // namespace

void Playfield::RenderThroughCellMapViewportTo(CellMap* cellMap, Window* /*destination*/) {
    int offsetX = 0;
    int offsetY = 0;
    SpriteOffset(cellMap, 0, &offsetX, &offsetY);
    RenderSprites(&cellMap->viewportWindow, this, offsetX, offsetY, &cellMap->cellImages,
                  LcdSheetFor(cellMap));
}

int Playfield::RenderFromDimmedSheet(CellMap* cellMap, Window* destination, int factor) {
    // Dimming is the same change of every word wherever the word came
    // from, so a frame drawn wholly from a dimmed sheet (each word the
    // dimmed one of what it covers, the key kept where the sheet has it) is
    // the dimmed frame, without a pass over it.
    if (destination->rowPointers == nullptr) return 0;
    // The cells show the key as a colour; only the sprites see through it.
    Window* cells = nullptr;
    Window* dimmed = nullptr;
    cellMap->DimmedCellImages(factor, &cells, &dimmed);
    if (dimmed == nullptr) return 0;
    if (cells == nullptr || !cellMap->RenderWholeThroughViewportFrom(destination, cells)) return 0;
    Window* shown = &cellMap->viewportWindow;
    int offsetX = 0;
    int offsetY = 0;
    SpriteOffset(cellMap, 0, &offsetX, &offsetY);
    int n = 0;
    if (shown->width > 0 && shown->height > 0) {
        n = FindVisibleSprites(offsetX, offsetY, shown->width, shown->height, &found, &capacity);
        if (n < 0) return 0;
        // Every sprite must be a view of the map's own sheet.
        for (int k = 0; k < n; ++k)
            if (SamePlaceOn(found[k], &cellMap->cellImages, dimmed, false) == nullptr) return 0;
        for (int k = 0; k < n; ++k)
            DrawSprite(shown, found[k], SamePlaceOn(found[k], &cellMap->cellImages, dimmed, true),
                       offsetX, offsetY);
    }
    // What the viewport does not cover keeps the frame's old words: dimmed
    // as they are.
    int left = 0;
    int top = 0;
    if (shown->width > 0 && shown->height > 0 && shown->rowPointers != nullptr) {
        const int64_t at = shown->rowPointers[0] - destination->rowPointers[0];
        const int64_t spacing = destination->modulo > 0 ? destination->modulo : 1;
        top = static_cast<int>(at / spacing);
        left = static_cast<int>((at % spacing) / 4);
    }
    DimAround(destination, left, top, left + shown->width, top + shown->height, factor);
    return 1;
}

void Playfield::RenderDimmedThroughCellMapViewportTo(CellMap* cellMap, Window* destination,
                                                     int factor) {
    if (RenderFromDimmedSheet(cellMap, destination, factor)) return;
    // Otherwise as the three calls would (the map's cells were all drawn
    // again over anything the attempt drew).
    cellMap->RenderBandThroughViewportTo(destination, 0, destination->height);
    int offsetX = 0;
    int offsetY = 0;
    SpriteOffset(cellMap, 0, &offsetX, &offsetY);
    RenderSprites(&cellMap->viewportWindow, this, offsetX, offsetY, &cellMap->cellImages,
                  LcdSheetFor(cellMap));
    destination->AdjustBrightnessRows(0, destination->height, factor);
}

void Window::Render(Playfield* playfield, int offsetX, int offsetY, int /*unused*/) {
    RenderSprites(this, playfield, offsetX, offsetY, nullptr, nullptr);
}
