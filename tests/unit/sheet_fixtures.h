// Small in-memory sheets and targets for the map, sprite and requester
// tests: every pixel of a sheet says which image and which pixel it is, so a
// misplaced copy shows up as a wrong word.
#ifndef QBX_TESTS_UNIT_SHEET_FIXTURES_H
#define QBX_TESTS_UNIT_SHEET_FIXTURES_H

#include <cstdint>
#include <vector>

#include "graphics/Window.h"

namespace fixtures {

// The word of pixel (px, py) of image i on a 32-bit sheet: never the key
// unless keyed is set and the pixel is one of the sheet's see-through ones.
inline bool IsKeyPixel(int image, int px, int py) { return (px + 2 * py + image) % 7 == 0; }

inline uint32_t SheetWord(int image, int px, int py, bool keyed) {
    if (keyed && IsKeyPixel(image, px, py)) return kLCDKey;
    return 0x30000000u | (static_cast<uint32_t>(image) << 12) | (static_cast<uint32_t>(py) << 6) |
           static_cast<uint32_t>(px);
}

// A 32-bit sheet of perRow x perColumn square images of size s.
inline void MakeSheet32(Window* sheet, int s, int perRow, int perColumn, bool keyed) {
    sheet->ReplaceBody(0, 0, s * perRow, s * perColumn, YCC32, 0, nullptr);
    for (int y = 0; y < sheet->height; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(sheet->rowPointers[y]);
        for (int x = 0; x < sheet->width; ++x) {
            int image = (y / s) * perRow + x / s;
            row[x] = SheetWord(image, x % s, y % s, keyed);
        }
    }
}

// Index of pixel (px, py) of image i on an 8-bit sheet; index 5 is the one
// the colour tables of the tests make the key.
inline uint8_t SheetIndex(int image, int px, int py) {
    return static_cast<uint8_t>((image * 37 + py * 16 + px) & 0xFF);
}

inline void MakeSheet8(Window* sheet, int s, int perRow, int perColumn) {
    sheet->ReplaceBody(0, 0, s * perRow, s * perColumn, Indexed8, 0, nullptr);
    for (int y = 0; y < sheet->height; ++y) {
        uint8_t* row = sheet->rowPointers[y];
        for (int x = 0; x < sheet->width; ++x) {
            row[x] = SheetIndex((y / s) * perRow + x / s, x % s, y % s);
        }
    }
}

// Entry k of colour row r; entry 5 of every row is the key.
inline uint32_t TableWord(int r, int k) {
    if (k == 5) return kLCDKey;
    return 0x40000000u | (static_cast<uint32_t>(r) << 16) | static_cast<uint32_t>(k);
}

inline void MakeColourRows(Window* table, int rows) {
    table->ReplaceBody(0, 0, 256, rows, YCC32, 0, nullptr);
    for (int r = 0; r < rows; ++r) {
        uint32_t* row = reinterpret_cast<uint32_t*>(table->rowPointers[r]);
        for (int k = 0; k < 256; ++k) row[k] = TableWord(r, k);
    }
}

// A 32-bit target filled with one word.
inline void MakeTarget(Window* target, int w, int h, uint32_t fill) {
    target->ReplaceBody(0, 0, w, h, YCC32, 0, nullptr);
    target->Fill(fill);
}

inline uint32_t WordAt(Window* w, int x, int y) {
    return reinterpret_cast<uint32_t*>(w->rowPointers[y])[x];
}

inline void SetWord(Window* w, int x, int y, uint32_t v) {
    reinterpret_cast<uint32_t*>(w->rowPointers[y])[x] = v;
}

inline std::vector<uint32_t> Pixels(Window* w) {
    std::vector<uint32_t> out;
    for (int y = 0; y < w->height; ++y) {
        for (int x = 0; x < w->width; ++x) out.push_back(WordAt(w, x, y));
    }
    return out;
}

}  // namespace fixtures

#endif
