// Tile maps of 16-bit cells drawn through a scrolling viewport.
#ifndef QBX_GRAPHICS_CELLMAP_H
#define QBX_GRAPHICS_CELLMAP_H

#include <cstdint>

#include "graphics/Window.h"

class CellMap {
public:
    uint16_t imageMask;
    uint16_t attributeShift;
    Window viewportWindow;
    Window cellImages;
    Window cellColours;
    int32_t viewportX;
    int32_t viewportY;
    int32_t viewportWidth;
    int32_t viewportHeight;
    int32_t mapOffsetX;
    int32_t mapOffsetY;
    int32_t seekSpeed;
    uint8_t cellSize;
    uint8_t transparent;
    Window cells;

    CellMap(int columns, int rows, int attributeShift, int unused);
    ~CellMap();
    CellMap(const CellMap&) = delete;
    CellMap& operator=(const CellMap&) = delete;

    void Init(int columns, int rows, int attributeShift, int unused);
    int LoadCellImages(const char* path);
    void GetImageCoordinatesOfCell(uint16_t value, Rect* rect);
    uint16_t ReadFromCell(int column, int row);
    void ReadFromCell(int column, int row, uint16_t* image, uint16_t* attribute);
    void WriteToCell(int column, int row, uint16_t value);
    void WriteToCell(int column, int row, uint16_t image, uint16_t attribute);
    void SetupViewport(int x, int y, int width, int height, int cellSize, int transparent,
                       int shrink, int centre);
    int SetMapOffset(int x, int y);
    int SeekToMapOffset(int targetX, int targetY);
    void SetSeekSpeed(int speed);
    void RenderThroughViewportTo(Window* destination);
    // The same for the destination's rows bandTop to bandBottom - 1 only:
    // the viewport's part in them, drawn exactly as the whole render draws
    // it there; viewportWindow is left on that part.
    void RenderBandThroughViewportTo(Window* destination, int bandTop, int bandBottom);

    // The sheet in LCD words: cellImages itself when it holds them, its
    // pixels looked up in colour row 0 when it is paletted and that row is
    // the only one, otherwise null. Valid until the next call or render.
    Window* LcdCellImages();
    // How many times the looked-up copy has been made: a picture drawn from
    // it is drawn from the same words while this and the pointer stay.
    uint32_t LcdCellImagesMade() const;

    // LcdCellImages dimmed by factor as AdjustBrightness dims; null where
    // there is no such sheet. With keyKept its key pixels stay the key (for
    // colour-keyed copies), and it is null where a dimmed word would read as
    // the key. Valid until the next call or render.
    Window* DimmedCellImages(int factor, int keyKept);
    // Both of them after one comparison with the LCD sheet: the copy for
    // the cells into *whole and the one that keeps the key into *keyed,
    // each null where DimmedCellImages gives null.
    void DimmedCellImages(int factor, Window** whole, Window** keyed);
    // The viewport drawn from sheet (of the LCD sheet's layout) in place of
    // the map's own, only if every pixel of it is drawn by a cell (an
    // unkeyed map whose visible cells all show an image); returns 1 when it
    // drew, 0 when it drew nothing.
    int RenderWholeThroughViewportFrom(Window* destination, Window* sheet);

private:
    // Points viewportWindow at the viewport's part in the destination's
    // rows bandTop to bandBottom - 1 and gives the map offset of its
    // corner; 0 (an empty view) when no part of it is there.
    int AimViewport(Window* destination, int bandTop, int bandBottom, int* offsetX, int* offsetY);

    // The looked-up copy of a paletted sheet, kept between renders and
    // made again whenever the sheet or colour row 0 is not what it was made
    // from (compared on every use, so no writer of either must say so).
    struct LcdCopy;
    LcdCopy* lcdCopy;
    // The dimmed copy of the LCD sheet, made again whenever that sheet's
    // words or the factor are not what it was made from (compared on every
    // use, like the looked-up copy).
    struct DimCopy;
    DimCopy* dimCopy;
};

#endif
