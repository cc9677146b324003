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

    // The sheet in LCD words: cellImages itself when it holds them, its
    // pixels looked up in colour row 0 when it is paletted and that row is
    // the only one, otherwise null. Valid until the next call or render.
    Window* LcdCellImages();

private:
    // The looked-up copy of a paletted sheet, kept between renders and
    // made again whenever the sheet or colour row 0 is not what it was made
    // from (compared on every use, so no writer of either must say so).
    struct LcdCopy;
    LcdCopy* lcdCopy;
};

#endif
