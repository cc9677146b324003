// sheetpreview CARD_DIR OUTPUT.png [SCALE]: a picture of the card's two
// bitmaps as the game shows them. The sheets are loaded and drawn by the
// application's own loader and glyph writers into an LCD Window, and the LCD
// words are turned into RGB the way the host's LCD shows them, so the picture
// shows what the camera would, not what an image viewer makes of the files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/Window.h"
#include "host/HostApi.h"
#include "host/Lcd.h"

namespace {

const char* const kFontPath = "/B/system/qbxfont8.bmp";
const char* const kCellsPath = "/B/system/qbxcel16.bmp";

const int kWidth = 336;
const int kHeight = 348;
const uint32_t kBackground = 0x202428;
const uint32_t kPanel = 0x3C4450;
const int kDim = 0x6666;  // the solved level's dimming

const int kFloor = 1;
const bool kIsSprite[9] = {false, false, true, false, true, true, true, true, false};

struct Sheet {
    Window window;
    Palette palette{0};
};

struct Writers {
    GlyphWriter opaque;
    GlyphWriter keyed;
};

Writers WritersFor(int size) {
    if (size == 16)
        return {Window::Write16Character2YCCClip, Window::Write16Character2YCCClipTransparency};
    return {Window::Write8Character2YCCClip, Window::Write8Character2YCCClipTransparency};
}

void FillRect(Window* w, int x, int y, int width, int height, uint32_t rgb) {
    const uint32_t word = RGB2YCC(rgb);
    for (int row = y; row < y + height; ++row) {
        if (row < 0 || row >= w->height) continue;
        uint32_t* p = reinterpret_cast<uint32_t*>(w->rowPointers[row]);
        for (int col = x; col < x + width; ++col)
            if (col >= 0 && col < w->width) p[col] = word;
    }
}

// Text as the no-levels message draws it: opaque, key pixels included.
void WriteOpaque(Window* canvas, Sheet* font, int x, int y, const char* text) {
    for (int i = 0; text[i] != '\0'; ++i)
        Window::Write8Character2YCCClip(canvas, x + 8 * i, y, &font->window, font->palette.colours,
                                        static_cast<unsigned char>(text[i]));
}

// The nine cell images in a row: as stored (the key shows as magenta), and
// below as a level shows them, the sprites keyed over the floor image.
void DrawCells(Window* canvas, Sheet* cells, int size, int x, int y, int pitch) {
    const Writers w = WritersFor(size);
    uint32_t* colours = cells->palette.colours;
    for (int i = 0; i < 9; ++i) {
        const int cx = x + i * pitch;
        w.opaque(canvas, cx, y, &cells->window, colours, i);
        w.opaque(canvas, cx, y + size + 4, &cells->window, colours, kIsSprite[i] ? kFloor : i);
        if (kIsSprite[i]) w.keyed(canvas, cx, y + size + 4, &cells->window, colours, i);
    }
}

// A small level drawn the way the game draws one: map cells opaque, then the
// boxes and the player keyed over them.
void DrawLevel(Window* canvas, Sheet* cells, int size, int x, int y) {
    static const char* const kRows[] = {"#######", "#. $ .#", "# #*# #", "#  @  #", "#######"};
    const Writers w = WritersFor(size);
    uint32_t* colours = cells->palette.colours;
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; kRows[r][c] != '\0'; ++c) {
            const char ch = kRows[r][c];
            const int cell = ch == '#' ? 0 : (ch == '.' || ch == '*') ? 3 : kFloor;
            const int sprite = ch == '$' ? 2 : ch == '*' ? 7 : ch == '@' ? 4 : -1;
            w.opaque(canvas, x + c * size, y + r * size, &cells->window, colours, cell);
            if (sprite >= 0)
                w.keyed(canvas, x + c * size, y + r * size, &cells->window, colours, sprite);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: sheetpreview CARD_DIR OUTPUT.png [SCALE]\n");
        return 2;
    }
    const int scale = argc == 4 ? std::atoi(argv[3]) : 3;
    if (scale < 1 || scale > 8) {
        std::fprintf(stderr, "sheetpreview: SCALE must be 1 to 8\n");
        return 2;
    }
    host::SetCardDir(argv[1]);

    Sheet font;
    Sheet cells;
    Sheet half;
    if (!font.window.LoadBMP(kFontPath, &font.palette, 1) ||
        !cells.window.LoadBMP(kCellsPath, &cells.palette, 1) ||
        !half.window.LoadBMP(kCellsPath, &half.palette, 1)) {
        std::fprintf(stderr, "sheetpreview: cannot load the bitmaps of %s/system\n", argv[1]);
        return 1;
    }
    half.window.ScaleToHalfSize();  // as the level-select preview does

    Window canvas;
    canvas.ReplaceBody(0, 0, kWidth, kHeight, YCC32, 0, nullptr);
    FillRect(&canvas, 0, 0, kWidth, kHeight, kBackground);
    Window* f = &font.window;
    Palette* fp = &font.palette;

    // The character sheet with a pixel between cells: as stored, and
    // colour-keyed over a plain panel.
    canvas.Write8Text(f, fp, 8, 6, "qbxfont8.bmp  stored");
    canvas.Write8Text(f, fp, 176, 6, "colour keyed");
    FillRect(&canvas, 175, 17, 146, 74, kPanel);
    const int nGlyphs = (f->width / 8) * (f->height / 8);
    for (int k = 0; k < nGlyphs && k < 128; ++k) {
        const int gx = (k % 16) * 9;
        const int gy = 18 + (k / 16) * 9;
        Window::Write8Character2YCCClip(&canvas, 8 + gx, gy, f, fp->colours, k);
        Window::Write8Character2YCCClipTransparency(&canvas, 176 + gx, gy, f, fp->colours, k);
    }

    // The cell images at full size and halved.
    canvas.Write8Text(f, fp, 8, 100, "qbxcel16.bmp");
    DrawCells(&canvas, &cells, 16, 8, 112, 20);
    canvas.Write8Text(f, fp, 196, 116, "stored");
    canvas.Write8Text(f, fp, 196, 136, "in play");
    canvas.Write8Text(f, fp, 8, 154, "0 wall 1 floor 2 box 3 goal 4 player");
    canvas.Write8Text(f, fp, 8, 164, "5 6 idle 7 box on goal 8 outside");
    canvas.Write8Text(f, fp, 8, 182, "halved");
    DrawCells(&canvas, &half, 8, 64, 180, 12);

    // In use: a level at full size, the same level solved (dimmed, with its
    // message), and halved under two lines of the level list.
    DrawLevel(&canvas, &cells, 16, 8, 208);
    DrawLevel(&canvas, &cells, 16, 128, 208);
    Window view;
    view.RebuildViewport(&canvas, 128, 208, 112, 80);
    view.AdjustBrightness(kDim);
    canvas.Write8Text(f, fp, 132, 244, "Level Solved!");
    DrawLevel(&canvas, &half, 8, 8, 296);
    canvas.Write8Text(f, fp, 24, 320, "-*LEVELS.QBL.......1");
    canvas.Write8Text(f, fp, 24, 328, "  LEVELS.QBL.......2");

    // The no-levels message draws its text opaque over black.
    FillRect(&canvas, 200, 296, 128, 40, 0x000000);
    WriteOpaque(&canvas, &font, 208, 304, " PROBLEM! ");
    WriteOpaque(&canvas, &font, 208, 312, "----------");

    // Pixel replication so that single pixels can be seen.
    std::vector<uint32_t> words(static_cast<size_t>(kWidth) * scale * kHeight * scale);
    for (int y = 0; y < kHeight * scale; ++y) {
        const uint32_t* src = reinterpret_cast<const uint32_t*>(canvas.rowPointers[y / scale]);
        for (int x = 0; x < kWidth * scale; ++x)
            words[static_cast<size_t>(y) * kWidth * scale + x] = src[x / scale];
    }
    std::string error;
    if (!host::WriteLcdPng(argv[2], words.data(), kWidth * scale, kHeight * scale, &error)) {
        std::fprintf(stderr, "sheetpreview: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
