// Pixel buffers, pixel formats, palettes and the LCD colour model.
#ifndef QBX_GRAPHICS_WINDOW_H
#define QBX_GRAPHICS_WINDOW_H

#include <cstdint>

class CellMap;
class Playfield;

// The pixel format of a Window.
enum DisplayDataType : int32_t {
    Indexed1 = 0,  // 1 bit, palette index; leftmost pixel in the top bit
    Indexed4 = 1,  // 4 bits, palette index; even pixel in the high nibble
    Indexed8 = 2,  // 8 bits, palette index
    YCC32 = 3,     // LCD word: Cb, Y, Cr, Y from the top byte down
    RGB32 = 4,     // 0x00RRGGBB
    Value16 = 5    // unsigned 16-bit value (cell grids)
};

// Bit 31 of Window::flags: the body belongs to someone else (a view).
const uint32_t kWindowNotOwner = 0x80000000u;

// The LCD words of black and of the transparent key (RGB 0xFF00FF).
const uint32_t kLCDBlack = 0x80108010u;
const uint32_t kLCDKey = 0xD469EA69u;

// Inclusive rectangle.
struct Rect {
    int32_t top;
    int32_t bottom;
    int32_t left;
    int32_t right;
};

// Bit tables locating a pixel inside a byte.
extern const uint8_t mask1bit[8];
extern const uint8_t mask1mask[8];
extern const uint8_t mask4shift[2];
extern const uint8_t mask4bit[2];
extern const uint8_t mask4mask[2];

// Colour table of LCD words; count is 8 bits wide, so a size is taken
// modulo 256.
class Palette {
public:
    uint8_t count;
    uint32_t* colours;

    explicit Palette(int n);
    ~Palette();
    void Init(int n);
    void Resize(int n);

    Palette(const Palette&) = delete;
    Palette& operator=(const Palette&) = delete;
};

class Window {
public:
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t modulo;
    uint32_t flags;
    DisplayDataType dataType;
    uint8_t* body;
    uint8_t** rowPointers;

    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // ---- shape and memory
    void Init();
    void ReplaceBody(int x, int y, int width, int height, DisplayDataType dataType, int modulo,
                     void* body);
    int FigureModulo();
    void FreeBody();
    void AllocAndGenerateRowPointers();
    void RecalculateRowPointers();
    void FreeRowPointers();
    void Fill(uint16_t value);
    void Fill(uint32_t value);

    // ---- single pixels and picture adjustments
    void PixelWriteClip(int x, int y, DisplayDataType sourceType, void* value, Palette* palette);
    void PixelWriteNoClip(int x, int y, DisplayDataType sourceType, void* value, Palette* palette);
    void AdjustBrightness(int factor);
    // The same for rows top to bottom - 1 only, so that a caller drawing a
    // frame in bands can dim each band while it is still in the cache.
    void AdjustBrightnessRows(int top, int bottom, int factor);
    void ScaleToHalfSize();

    // ---- BMP files
    int LoadBMP(const char* path, Palette* palette, int replace);

    // ---- views and copies (this Window is the destination)
    void RebuildViewport(Window* source, int x, int y, int width, int height);
    void CopyClip(Window* source, Palette* palette);
    void CopyClipTransparency(Window* source, Palette* palette);
    void CopyNoClip(Window* source, Palette* palette);
    void CopyNoClipTransparency(Window* source, Palette* palette);

    // ---- glyphs and text
    static void Write8Character2YCCClip(Window* dst, int x, int y, Window* sheet, uint32_t* colours,
                                        int character);
    static void Write8Character2YCCClipTransparency(Window* dst, int x, int y, Window* sheet,
                                                    uint32_t* colours, int character);
    static void Write8Character2YCCNoClip(Window* dst, int x, int y, Window* sheet,
                                          uint32_t* colours, int character);
    static void Write8Character2YCCNoClipTransparency(Window* dst, int x, int y, Window* sheet,
                                                      uint32_t* colours, int character);
    static void Write16Character2YCCClip(Window* dst, int x, int y, Window* sheet,
                                         uint32_t* colours, int character);
    static void Write16Character2YCCClipTransparency(Window* dst, int x, int y, Window* sheet,
                                                     uint32_t* colours, int character);
    static void Write16Character2YCCNoClip(Window* dst, int x, int y, Window* sheet,
                                           uint32_t* colours, int character);
    static void Write16Character2YCCNoClipTransparency(Window* dst, int x, int y, Window* sheet,
                                                       uint32_t* colours, int character);
    void Write8Text(Window* sheet, Palette* palette, int x, int y, const char* text);
    int Write8Textf(Window* sheet, Palette* palette, int x, int y, const char* format, ...)
        __attribute__((format(printf, 6, 7)));

    // ---- maps and sprites
    void Render(CellMap* map, int offsetX, int offsetY, int cellSize, int transparent);
    void Render(Playfield* playfield, int offsetX, int offsetY, int unused);
};

// Glyph writer signature, shared by the eight writers.
typedef void (*GlyphWriter)(Window* dst, int x, int y, Window* sheet, uint32_t* colours,
                            int character);

uint32_t RGB2YCC(uint32_t rgb);
uint32_t YCC2RGB(uint32_t word);

#endif
