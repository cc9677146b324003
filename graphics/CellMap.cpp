// Tile maps: the cell grid, its sheet of images, the viewport with eased
// scrolling, and the renderer that draws the visible cells with the glyph
// writers.
#include "graphics/CellMap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "graphics/GlyphFound.h"

namespace {

// Largest shift whose mask still fits a 16-bit cell value; larger shifts
// would make the attribute shift undefined.
const int kMaxAttributeShift = 16;

uint16_t* CellRow(Window& cells, int row) {
    return reinterpret_cast<uint16_t*>(cells.rowPointers[row]);
}

// Cells outside the grid (all of them, when there was no memory for the
// grid) read as 0 and take no writes, instead of reaching past it.
bool InGrid(const Window& cells, int column, int row) {
    return cells.rowPointers != nullptr && column >= 0 && row >= 0 && column < cells.width &&
           row < cells.height;
}

int32_t ClampToInt32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// One eased step of a single axis; returns 1 when the offset moved.
int SeekAxis(int32_t* offset, int64_t target, int64_t speed) {
    if (*offset == target) return 0;
    int64_t d = static_cast<int64_t>(*offset) - target;
    int64_t magnitude = d < 0 ? -d : d;
    if (magnitude < speed) {
        *offset += d < 0 ? 1 : -1;
    } else {
        *offset = ClampToInt32(*offset - d / speed);
    }
    return 1;
}

// Map cell index for a map pixel, wrapped into 0 .. count-1. Floor division
// keeps negative offsets consistent with the sub-cell remainder, so they
// show the map repeated just as offsets past the far edge do.
int WrapIndex(int pixel, int cellShift, int count) {
    int cell = pixel >> cellShift;
    int wrapped = cell % count;
    return wrapped < 0 ? wrapped + count : wrapped;
}

// Images of a 16 x 16 sheet of LCD words found once per render; the
// sheets the game ships have far fewer.
const int kFoundImages = 64;

// Everything the renderer needs per cell, fixed for one render.
struct CellPainter {
    Window* dst;
    Window* sheet;
    Window* colourRows;  // null for a 32-bit sheet
    uint16_t mask;
    uint16_t shift;
    int nImages;
    GlyphWriter inner;
    GlyphWriter border;

    // A paletted sheet draws with the colour row named by the attribute;
    // attributes past the rows the map has fall back to row 0, so a stray
    // high byte still gets the sheet's own colours.
    uint32_t* ColoursFor(uint16_t value) const {
        if (colourRows == nullptr) return nullptr;
        int row = value >> shift;
        if (row >= colourRows->height) row = 0;
        return reinterpret_cast<uint32_t*>(colourRows->rowPointers[row]);
    }

    // Images not on the sheet are skipped: the sheet comes from a file and
    // may be smaller than the cell values expect.
    void Draw(GlyphWriter writer, int px, int py, uint16_t value) const {
        int image = value & mask;
        if (image >= nImages) return;
        writer(dst, px, py, sheet, ColoursFor(value), image);
    }

    // The first images of a 16 x 16 sheet of LCD words, found once: their
    // glyph rows 0 and 8 (null where the sheet has no such row), drawn
    // through the writers' entries for a found glyph. nFound is 0 when the
    // writers must find every glyph themselves.
    int nFound;
    int32_t sheetModulo;
    glyphfound::Whole16 innerFound;
    glyphfound::Cut16 borderFound;
    const uint8_t* upper[kFoundImages];
    const uint8_t* lower[kFoundImages];

    void FindImages(int perRow) {
        nFound = nImages < kFoundImages ? nImages : kFoundImages;
        sheetModulo = sheet->modulo;
        for (int i = 0, r = 0, c = 0; i < nFound; ++i) {
            const uint8_t* top = sheet->rowPointers[16 * r];
            const uint8_t* middle = sheet->rowPointers[16 * r + 8];
            upper[i] = top != nullptr ? top + 64 * c : nullptr;
            lower[i] = middle != nullptr ? middle + 64 * c : nullptr;
            if (++c == perRow) c = 0, ++r;
        }
    }

    void DrawInner(int px, int py, uint16_t value) const {
        const int image = value & mask;
        if (image >= nFound) return Draw(inner, px, py, value);
        if (upper[image] != nullptr) innerFound(dst, px, py, upper[image], sheetModulo);
    }

    void DrawBorder(int px, int py, uint16_t value) const {
        const int image = value & mask;
        if (image >= nFound) return Draw(border, px, py, value);
        borderFound(dst, px, py, upper[image], lower[image], sheetModulo);
    }
};

bool IsPaletted(DisplayDataType type) {
    return type == Indexed1 || type == Indexed4 || type == Indexed8;
}

int32_t IndexBytesPerRow(DisplayDataType type, int32_t width) {
    switch (type) {
    case Indexed1: return (width + 7) / 8;
    case Indexed4: return (width + 1) / 2;
    default: return width;
    }
}

uint32_t IndexAt(const uint8_t* row, DisplayDataType type, int32_t x) {
    switch (type) {
    case Indexed1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case Indexed4: return (row[x >> 1] >> ((x & 1) != 0 ? 0 : 4)) & 0x0Fu;
    default: return row[x];
    }
}

// Draws the map's cells at (offsetX, offsetY) of the map into dst from
// sheet. With wholeOnly it draws only when every pixel of dst is drawn by a
// cell, and says whether it drew.
bool RenderCells(Window* dst, CellMap* map, Window* sheet, int offsetX, int offsetY, int size,
                 int transp, bool wholeOnly);

// Whether the picture's rows of n bytes lie end to end (a loaded sheet's
// do): such rows are compared in one call, where a call per short row costs
// more than its bytes.
bool RowsPacked(const Window& picture, size_t n) {
    const uint8_t* first = picture.rowPointers[0];
    for (int32_t i = 1; i < picture.height; ++i)
        if (picture.rowPointers[i] != first + n * static_cast<size_t>(i)) return false;
    return true;
}

}  // namespace

struct CellMap::LcdCopy {
    Window sheet;
    // What the copy was made from: the sheet's shape and memory, its index
    // bytes and the colour row.
    const uint8_t* body = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t modulo = 0;
    DisplayDataType type = Indexed1;
    uint8_t* indexes = nullptr;  // height rows of IndexBytesPerRow bytes
    uint32_t colours[256] = {};
    // One past the highest index the sheet's pixels use: the copy depends
    // on no colour past it, so only those are compared.
    size_t coloursUsed = 0;
    bool made = false;
    uint32_t makes = 0;

    ~LcdCopy() { std::free(indexes); }

    bool Matches(const Window& from, const uint32_t* row) const {
        if (!made || from.body != body || from.width != width || from.height != height ||
            from.modulo != modulo || from.dataType != type)
            return false;
        if (std::memcmp(row, colours, sizeof(uint32_t) * coloursUsed) != 0) return false;
        const size_t n = static_cast<size_t>(IndexBytesPerRow(type, width));
        const uint8_t* first = from.rowPointers[0];
        if (RowsPacked(from, n))
            return std::memcmp(first, indexes, n * static_cast<size_t>(height)) == 0;
        for (int32_t i = 0; i < height; ++i)
            if (std::memcmp(from.rowPointers[i], indexes + n * static_cast<size_t>(i), n) != 0)
                return false;
        return true;
    }

    bool Make(const Window& from, const uint32_t* row) {
        made = false;
        ++makes;
        const size_t n = static_cast<size_t>(IndexBytesPerRow(from.dataType, from.width));
        void* kept = std::realloc(indexes, n * static_cast<size_t>(from.height));
        if (kept == nullptr) return false;
        indexes = static_cast<uint8_t*>(kept);
        if (sheet.width != from.width || sheet.height != from.height || sheet.dataType != YCC32)
            sheet.ReplaceBody(0, 0, from.width, from.height, YCC32, 0, nullptr);
        if (sheet.rowPointers == nullptr || sheet.width != from.width) return false;
        uint32_t highest = 0;
        for (int32_t i = 0; i < from.height; ++i) {
            const uint8_t* src = from.rowPointers[i];
            std::memcpy(indexes + n * static_cast<size_t>(i), src, n);
            uint32_t* dst = reinterpret_cast<uint32_t*>(sheet.rowPointers[i]);
            for (int32_t x = 0; x < from.width; ++x) {
                const uint32_t index = IndexAt(src, from.dataType, x);
                if (index > highest) highest = index;
                dst[x] = row[index];
            }
        }
        std::memcpy(colours, row, sizeof colours);
        coloursUsed = static_cast<size_t>(highest) + 1;
        body = from.body;
        width = from.width;
        height = from.height;
        modulo = from.modulo;
        type = from.dataType;
        made = true;
        return true;
    }
};

Window* CellMap::LcdCellImages() {
    if (cellImages.dataType == YCC32) return &cellImages;
    // Only a single colour row gives every cell the same colours; a sheet
    // with rows of its own is drawn through them as before.
    if (!IsPaletted(cellImages.dataType) || cellColours.height != 1 || cellColours.width < 256 ||
        cellColours.dataType != YCC32 || cellColours.rowPointers == nullptr ||
        cellColours.rowPointers[0] == nullptr || cellImages.rowPointers == nullptr ||
        cellImages.width <= 0 || cellImages.height <= 0)
        return nullptr;
    for (int32_t i = 0; i < cellImages.height; ++i)
        if (cellImages.rowPointers[i] == nullptr) return nullptr;
    const uint32_t* row = reinterpret_cast<const uint32_t*>(cellColours.rowPointers[0]);
    if (lcdCopy == nullptr) lcdCopy = new LcdCopy;
    if (lcdCopy->Matches(cellImages, row) || lcdCopy->Make(cellImages, row)) return &lcdCopy->sheet;
    return nullptr;
}

struct CellMap::DimCopy {
    Window sheet;  // every word dimmed, as the map's cells show it
    Window keyed;  // the same with the key kept, as the sprites show it
    // What it was made from: the LCD sheet's place, shape and words, and
    // the factor.
    const uint8_t* body = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int factor = 0;
    uint32_t* words = nullptr;  // width x height
    bool made = false;
    bool keyedUsable = false;

    ~DimCopy() { std::free(words); }

    bool Matches(const Window& from, int f) const {
        if (!made || from.body != body || from.width != width || from.height != height ||
            f != factor)
            return false;
        const size_t n = sizeof(uint32_t) * static_cast<size_t>(width);
        if (RowsPacked(from, n))
            return std::memcmp(from.rowPointers[0], words, n * static_cast<size_t>(height)) == 0;
        for (int32_t i = 0; i < height; ++i)
            if (std::memcmp(from.rowPointers[i], words + static_cast<size_t>(width) * i, n) != 0)
                return false;
        return true;
    }

    static bool Shape(Window* w, const Window& from) {
        if (w->width != from.width || w->height != from.height || w->dataType != YCC32 ||
            w->rowPointers == nullptr)
            w->ReplaceBody(0, 0, from.width, from.height, YCC32, 0, nullptr);
        return w->rowPointers != nullptr && w->width == from.width;
    }

    void Make(const Window& from, int f) {
        made = false;
        keyedUsable = false;
        const size_t w = static_cast<size_t>(from.width);
        void* kept = std::realloc(words, sizeof(uint32_t) * w * static_cast<size_t>(from.height));
        if (kept == nullptr) return;
        words = static_cast<uint32_t*>(kept);
        if (!Shape(&sheet, from) || !Shape(&keyed, from)) return;
        for (int32_t i = 0; i < from.height; ++i) {
            std::memcpy(words + w * static_cast<size_t>(i), from.rowPointers[i], 4 * w);
            std::memcpy(sheet.rowPointers[i], from.rowPointers[i], 4 * w);
        }
        sheet.AdjustBrightnessRows(0, sheet.height, f);
        // The key stays the key; a dimmed word that came out as the key
        // would turn see-through, so such a sheet cannot stand in.
        keyedUsable = true;
        for (int32_t i = 0; i < from.height; ++i) {
            const uint32_t* src = words + w * static_cast<size_t>(i);
            const uint32_t* dim = reinterpret_cast<const uint32_t*>(sheet.rowPointers[i]);
            uint32_t* dst = reinterpret_cast<uint32_t*>(keyed.rowPointers[i]);
            for (size_t x = 0; x < w; ++x) {
                dst[x] = src[x] == kLCDKey ? kLCDKey : dim[x];
                if (src[x] != kLCDKey && dim[x] == kLCDKey) keyedUsable = false;
            }
        }
        body = from.body;
        width = from.width;
        height = from.height;
        factor = f;
        made = true;
    }
};

Window* CellMap::DimmedCellImages(int factor, int keyKept) {
    Window* whole = nullptr;
    Window* keyed = nullptr;
    DimmedCellImages(factor, &whole, &keyed);
    return keyKept ? keyed : whole;
}

void CellMap::DimmedCellImages(int factor, Window** whole, Window** keyed) {
    *whole = nullptr;
    *keyed = nullptr;
    Window* lcd = LcdCellImages();
    if (lcd == nullptr || lcd->dataType != YCC32 || lcd->rowPointers == nullptr ||
        lcd->width <= 0 || lcd->height <= 0)
        return;
    for (int32_t i = 0; i < lcd->height; ++i)
        if (lcd->rowPointers[i] == nullptr) return;
    if (dimCopy == nullptr) dimCopy = new DimCopy;
    if (!dimCopy->Matches(*lcd, factor)) dimCopy->Make(*lcd, factor);
    if (!dimCopy->made) return;
    *whole = &dimCopy->sheet;
    if (dimCopy->keyedUsable) *keyed = &dimCopy->keyed;
}

uint32_t CellMap::LcdCellImagesMade() const { return lcdCopy != nullptr ? lcdCopy->makes : 0; }

CellMap::CellMap(int columns, int rows, int shift, int unused)
    : imageMask(0),
      attributeShift(0),
      viewportX(0),
      viewportY(0),
      viewportWidth(0),
      viewportHeight(0),
      mapOffsetX(0),
      mapOffsetY(0),
      seekSpeed(1),
      cellSize(0),
      transparent(0),
      lcdCopy(nullptr),
      dimCopy(nullptr) {
    Init(columns, rows, shift, unused);
}

CellMap::~CellMap() {
    // Members are destroyed in reverse declaration order, which is already
    // cells, cellColours, cellImages, viewportWindow.
    delete lcdCopy;
    delete dimCopy;
}

void CellMap::Init(int columns, int rows, int shift, int /*unused*/) {
    if (shift < 0) shift = 0;
    if (shift > kMaxAttributeShift) shift = kMaxAttributeShift;
    imageMask = static_cast<uint16_t>((1u << shift) - 1u);
    attributeShift = static_cast<uint16_t>(shift);
    cells.ReplaceBody(0, 0, columns, rows, Value16, 0, nullptr);
    cellSize = 0;
    transparent = 0;
    viewportX = 0;
    viewportY = 0;
    mapOffsetX = 0;
    mapOffsetY = 0;
}

int CellMap::LoadCellImages(const char* path) {
    Palette palette(0);
    int result = cellImages.LoadBMP(path, &palette, 1);
    if (result && palette.count > 0) {
        cellColours.ReplaceBody(0, 0, 256, 1, YCC32, 0, nullptr);
        // Without memory for the colours the sheet has none, and a paletted
        // sheet without colours draws nothing.
        if (cellColours.rowPointers == nullptr) return result;
        // Black behind the colours the file did not name, so that an index
        // past the file's table draws the same on every machine.
        cellColours.Fill(kLCDBlack);
        uint32_t* row = reinterpret_cast<uint32_t*>(cellColours.rowPointers[0]);
        for (int i = 0; i < palette.count; ++i) row[i] = palette.colours[i];
    }
    return result;
}

void CellMap::GetImageCoordinatesOfCell(uint16_t value, Rect* rect) {
    int s = cellSize;
    int image = value & imageMask;
    int perRow = s > 0 ? cellImages.width / s : 0;
    int column = 0;
    int row = 0;
    // A sheet without a whole image per row has no grid; answer the first
    // image's square rather than divide by zero.
    if (perRow > 0) {
        row = image / perRow;
        column = image - row * perRow;
    }
    rect->top = row * s;
    rect->bottom = rect->top + s - 1;
    rect->left = column * s;
    rect->right = rect->left + s - 1;
}

uint16_t CellMap::ReadFromCell(int column, int row) {
    return InGrid(cells, column, row) ? CellRow(cells, row)[column] : 0;
}

void CellMap::ReadFromCell(int column, int row, uint16_t* image, uint16_t* attribute) {
    uint16_t value = ReadFromCell(column, row);
    if (image != nullptr) *image = static_cast<uint16_t>(value & imageMask);
    if (attribute != nullptr) *attribute = static_cast<uint16_t>(value >> attributeShift);
}

void CellMap::WriteToCell(int column, int row, uint16_t value) {
    if (InGrid(cells, column, row)) CellRow(cells, row)[column] = value;
}

void CellMap::WriteToCell(int column, int row, uint16_t image, uint16_t attribute) {
    if (!InGrid(cells, column, row)) return;
    uint16_t value = static_cast<uint16_t>((image & imageMask) |
                                           (static_cast<uint32_t>(attribute) << attributeShift));
    cells.PixelWriteNoClip(column, row, Value16, &value, nullptr);
}

void CellMap::SetupViewport(int x, int y, int width, int height, int size, int transp, int shrink,
                            int centre) {
    viewportX = x;
    viewportY = y;
    viewportWidth = width;
    viewportHeight = height;
    cellSize = static_cast<uint8_t>(size);
    transparent = static_cast<uint8_t>(transp);
    if (shrink == 0) return;
    int mapWidth = cells.width * cellSize;
    int mapHeight = cells.height * cellSize;
    if (mapWidth < width) viewportWidth = mapWidth;
    if (mapHeight < height) viewportHeight = mapHeight;
    if (centre == 0) return;
    viewportX = x + (width - viewportWidth) / 2;
    viewportY = y + (height - viewportHeight) / 2;
}

int CellMap::SetMapOffset(int x, int y) {
    int changed = (x != mapOffsetX || y != mapOffsetY) ? 1 : 0;
    mapOffsetX = x;
    mapOffsetY = y;
    return changed;
}

int CellMap::SeekToMapOffset(int targetX, int targetY) {
    int64_t tx = targetX;
    int64_t ty = targetY;
    if (tx < 0) tx = 0;
    int64_t maxX = static_cast<int64_t>(cells.width) * cellSize - viewportWidth;
    if (tx > maxX) tx = maxX;
    if (ty < 0) ty = 0;
    int64_t maxY = static_cast<int64_t>(cells.height) * cellSize - viewportHeight;
    if (ty > maxY) ty = maxY;
    // A speed that was never set, or set to 0 or less, jumps like speed 1
    // instead of dividing by zero or running away.
    int64_t speed = seekSpeed < 1 ? 1 : seekSpeed;
    int movedX = SeekAxis(&mapOffsetX, tx, speed);
    int movedY = SeekAxis(&mapOffsetY, ty, speed);
    return (movedX || movedY) ? 1 : 0;
}

void CellMap::SetSeekSpeed(int speed) { seekSpeed = speed; }

void CellMap::RenderThroughViewportTo(Window* destination) {
    RenderBandThroughViewportTo(destination, 0, destination->height);
}

void CellMap::RenderBandThroughViewportTo(Window* destination, int bandTop, int bandBottom) {
    int offsetX = 0;
    int offsetY = 0;
    if (AimViewport(destination, bandTop, bandBottom, &offsetX, &offsetY))
        viewportWindow.Render(this, offsetX, offsetY, cellSize, transparent);
}

int CellMap::AimViewport(Window* destination, int bandTop, int bandBottom, int* offsetX,
                         int* offsetY) {
    // The viewport is clipped to the destination (and to the band); the
    // part that stays is drawn as it would have been, so a left or top cut
    // advances the map offset by the pixels cut away.
    int64_t left = viewportX;
    int64_t top = viewportY;
    int64_t right = left + viewportWidth;
    int64_t bottom = top + viewportHeight;
    const int64_t lowest = bandTop > 0 ? bandTop : 0;
    const int64_t highest = bandBottom < destination->height ? bandBottom : destination->height;
    if (left < 0) left = 0;
    if (top < lowest) top = lowest;
    if (right > destination->width) right = destination->width;
    if (bottom > highest) bottom = highest;
    if (right <= left || bottom <= top) {
        // Nothing of the viewport is on the destination: leave an empty view
        // so that neither the cells nor the sprites draw anything.
        viewportWindow.width = 0;
        viewportWindow.height = 0;
        return 0;
    }
    viewportWindow.RebuildViewport(destination, static_cast<int>(left), static_cast<int>(top),
                                   static_cast<int>(right - left), static_cast<int>(bottom - top));
    *offsetX = ClampToInt32(static_cast<int64_t>(mapOffsetX) + (left - viewportX));
    *offsetY = ClampToInt32(static_cast<int64_t>(mapOffsetY) + (top - viewportY));
    return 1;
}

int CellMap::RenderWholeThroughViewportFrom(Window* destination, Window* sheet) {
    int offsetX = 0;
    int offsetY = 0;
    if (!AimViewport(destination, 0, destination->height, &offsetX, &offsetY)) return 1;
    return RenderCells(&viewportWindow, this, sheet, offsetX, offsetY, cellSize, transparent, true)
               ? 1
               : 0;
}

void Window::Render(CellMap* map, int offsetX, int offsetY, int size, int transp) {
    // A paletted sheet is drawn from its looked-up copy where there is one:
    // the same words, without a colour look-up per pixel per frame.
    Window* sheet = &map->cellImages;
    if (Window* lcd = map->LcdCellImages()) sheet = lcd;
    RenderCells(this, map, sheet, offsetX, offsetY, size, transp, false);
}

namespace {

bool RenderCells(Window* dst, CellMap* map, Window* sheet, int offsetX, int offsetY, int size,
                 int transp, bool wholeOnly) {
    const int columns = map->cells.width;
    const int rows = map->cells.height;
    const int width = dst->width;
    const int height = dst->height;
    if (width <= 0 || height <= 0 || columns <= 0 || rows <= 0) return !wholeOnly;

    CellPainter painter;
    int cellShift;
    if (size == 8) {
        cellShift = 3;
        painter.inner = transp ? Window::Write8Character2YCCNoClipTransparency
                               : Window::Write8Character2YCCNoClip;
        painter.border =
            transp ? Window::Write8Character2YCCClipTransparency : Window::Write8Character2YCCClip;
    } else if (size == 16) {
        cellShift = 4;
        painter.inner = transp ? Window::Write16Character2YCCNoClipTransparency
                               : Window::Write16Character2YCCNoClip;
        painter.border = transp ? Window::Write16Character2YCCClipTransparency
                                : Window::Write16Character2YCCClip;
    } else {
        return !wholeOnly;  // no glyph writers for other sizes
    }
    const int s = size;

    // A sheet that did not load has no images per row: nothing to draw.
    int perRow = sheet->width / s;
    int perColumn = sheet->height / s;
    if (perRow <= 0 || perColumn <= 0) return !wholeOnly;
    painter.nImages = perRow * perColumn;

    painter.colourRows = nullptr;
    if (sheet->dataType == Indexed1 || sheet->dataType == Indexed4 || sheet->dataType == Indexed8) {
        // A paletted sheet without colours cannot be drawn.
        if (map->cellColours.height <= 0 || map->cellColours.rowPointers == nullptr)
            return !wholeOnly;
        painter.colourRows = &map->cellColours;
    }
    painter.dst = dst;
    painter.sheet = sheet;
    painter.mask = map->imageMask;
    painter.shift = map->attributeShift;
    painter.nFound = 0;
    painter.sheetModulo = 0;
    painter.innerFound = nullptr;
    painter.borderFound = nullptr;
    if (s == 16 && sheet->dataType == YCC32 && dst->rowPointers != nullptr &&
        sheet->rowPointers != nullptr) {
        painter.innerFound = transp ? glyphfound::NoClip16Key : glyphfound::NoClip16;
#ifdef QBX_AVX2
        if (!transp && QbxHasAvx2()) painter.innerFound = glyphfound::NoClip16Avx2;
#endif
        painter.borderFound = transp ? glyphfound::Clip16Key : glyphfound::Clip16;
        painter.FindImages(perRow);
    }

    const int fx = offsetX & (s - 1);
    const int fy = offsetY & (s - 1);
    const int c0 = WrapIndex(offsetX, cellShift, columns);
    const int r0 = WrapIndex(offsetY, cellShift, rows);
    const int n = (width - s + fx) / s;
    const int m = (height - s + fy) / s;

    // Map column of the far border; wrapped once per render.
    const int cLast = static_cast<int>((static_cast<int64_t>(c0) + n + 1) % columns);
    const int c1 = c0 + 1 == columns ? 0 : c0 + 1;

    // Grid rows top to bottom, each whole before the next, so that a row's
    // border cells land while its LCD rows are still in the cache. Cells do
    // not overlap, so the order shows nowhere. Inner cells lie wholly inside
    // this Window; the one-cell border around them is clipped. A border that
    // falls on the Window's edge is whole (drawn as inner cells are) or
    // wholly outside (not drawn at all): the same pixels, without the
    // clipping work, which counts when a frame is drawn in bands of rows.
    const int xLast = (n + 1) * s - fx;
    const bool lastColumnShows = xLast < width;
    if (wholeOnly) {
        // Every pixel must be drawn by a cell: an unkeyed map whose visible
        // cells all name an image of the sheet, and a sheet with all rows.
        if (transp != 0 || dst->rowPointers == nullptr) return false;
        for (int32_t i = 0; i < sheet->height; ++i)
            if (sheet->rowPointers[i] == nullptr) return false;
        int rr = r0;
        for (int j = 0; j <= m + 1 && j * s - fy < height; ++j) {
            const uint16_t* cellRow = CellRow(map->cells, rr);
            int c = c0;
            for (int i = 0; i <= n + 1 && i * s - fx < width; ++i) {
                if ((cellRow[c] & painter.mask) >= painter.nImages) return false;
                if (++c == columns) c = 0;
            }
            if (++rr == rows) rr = 0;
        }
    }
    int r = r0;
    for (int j = 0; j <= m + 1; ++j) {
        const int py = j * s - fy;
        if (py >= height) break;
        const uint16_t* cellRow = CellRow(map->cells, r);
        const bool wholeRow = py >= 0 && py + s <= height;
        if (wholeRow && fx == 0 && s <= width)
            painter.DrawInner(0, py, cellRow[c0]);
        else
            painter.DrawBorder(-fx, py, cellRow[c0]);
        int c = c1;
        int px = s - fx;
        if (!wholeRow) {
            for (int i = 1; i <= n; ++i) {
                painter.DrawBorder(px, py, cellRow[c]);
                if (++c == columns) c = 0;
                px += s;
            }
        } else {
            for (int i = 1; i <= n; ++i) {
                painter.DrawInner(px, py, cellRow[c]);
                if (++c == columns) c = 0;
                px += s;
            }
        }
        if (lastColumnShows) painter.DrawBorder(xLast, py, cellRow[cLast]);
        if (++r == rows) r = 0;
    }
    return true;
}

}  // namespace
