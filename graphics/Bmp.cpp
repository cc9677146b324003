// BMP files (uncompressed, 1, 4, 8 or 24 bits per pixel) into Windows.
//
// A file is outside data: everything it says is checked, and the whole
// pixel array is read and checked in memory of the loader's own before the
// Window or the palette is touched. A refused file (result 0) leaves both
// exactly as they were.
//
// What the loader accepts beyond the plain 40-byte form, and what it refuses:
// - longer information headers (V4, V5, ...): the colour table follows the
//   header, whatever its length; headers shorter than 40 bytes (the old
//   12-byte form and the like) lay out their fields differently: refused;
// - the pixel array starts at bfOffBits; a bfOffBits of 0 or inside the
//   headers or the colour table means "right after the colour table";
// - a negative height means rows stored top-down: read top-down;
// - widths and heights of 0 or less, or above 4096, are refused;
// - biClrUsed 0 means the format's full table: 2 or 16 colours are loaded,
//   an 8-bit file would need 256 and is refused, since a palette counts up
//   to 255; more than 255 colours are refused;
// - a pixel index at or above the number of colours read refuses the file;
// - a file that ends before its last pixel is refused (only the padding
//   after the last row may be missing).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "graphics/Bmp.h"
#include "shell/CameraServices.h"

namespace {

const int32_t kMaxSide = 4096;
const uint32_t kMaxColours = 255;

uint32_t Le16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool ReadAt(CamFile* file, uint64_t offset, void* data, size_t size) {
    if (camFseek(file, static_cast<long>(offset), SEEK_SET) != 0) return false;
    return camFread(data, 1, size, file) == size;
}

// Palette index of pixel col of a 1-, 4- or 8-bit file row.
uint8_t IndexAt(const uint8_t* row, int32_t col, uint32_t bits) {
    switch (bits) {
    case 1: return static_cast<uint8_t>((row[col / 8] >> (7 - col % 8)) & 1);
    case 4: return static_cast<uint8_t>((col % 2 == 0 ? row[col / 2] >> 4 : row[col / 2]) & 0x0F);
    default: return row[col];
    }
}

struct Header {
    int32_t width;
    int32_t rows;
    bool topDown;
    uint32_t bits;
    uint32_t colours;  // entries of the colour table (0 for 24 bits)
    uint64_t tableStart;
    uint64_t pixelStart;
    uint64_t rowBytes;    // a file row with its padding
    uint64_t pixelBytes;  // bytes to read: every row, but the last one's padding
};

bool ParseHeader(CamFile* file, Header* h) {
    uint8_t b[54];
    if (camFread(b, 1, sizeof b, file) != sizeof b) return false;
    const uint32_t offBits = Le32(b + 10);
    const uint32_t infoSize = Le32(b + 14);
    const int32_t width = static_cast<int32_t>(Le32(b + 18));
    const int64_t height = static_cast<int32_t>(Le32(b + 22));
    const uint32_t bits = Le16(b + 28);
    const uint32_t compression = Le32(b + 30);
    const uint32_t clrUsed = Le32(b + 46);
    if (Le16(b) != 0x4D42 || compression != 0) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return false;
    if (infoSize < 40) return false;
    if (width <= 0 || width > kMaxSide) return false;
    const int64_t rows = height < 0 ? -height : height;
    if (rows == 0 || rows > kMaxSide) return false;
    uint32_t colours = 0;
    if (bits != 24) {
        colours = clrUsed != 0 ? clrUsed : (1u << bits);
        if (colours > kMaxColours) return false;
    }

    if (camFseek(file, 0, SEEK_END) != 0) return false;
    const long size = camFtell(file);
    if (size < 0) return false;
    const uint64_t fileSize = static_cast<uint64_t>(size);

    h->width = width;
    h->rows = static_cast<int32_t>(rows);
    h->topDown = height < 0;
    h->bits = bits;
    h->colours = colours;
    h->tableStart = 14 + static_cast<uint64_t>(infoSize);
    const uint64_t tableEnd = h->tableStart + 4ull * colours;
    h->pixelStart = offBits >= tableEnd ? offBits : tableEnd;
    h->rowBytes = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    h->pixelBytes = h->rowBytes * static_cast<uint64_t>(rows - 1) +
                    (static_cast<uint64_t>(width) * bits + 7) / 8;
    return tableEnd <= fileSize && h->pixelStart + h->pixelBytes <= fileSize;
}

// Every index of the picture has a colour in the table.
bool IndicesFit(const Header& h, const uint8_t* pixels) {
    if (h.bits == 24 || h.colours >= (1u << h.bits)) return true;
    for (int32_t r = 0; r < h.rows; ++r) {
        const uint8_t* row = pixels + h.rowBytes * static_cast<uint64_t>(r);
        for (int32_t c = 0; c < h.width; ++c)
            if (IndexAt(row, c, h.bits) >= h.colours) return false;
    }
    return true;
}

int Load(CamFile* file, Window* window, Palette* callerPalette, int replace) {
    Header h;
    if (!ParseHeader(file, &h)) return 0;
    uint8_t table[4 * kMaxColours];
    if (h.colours != 0 && !ReadAt(file, h.tableStart, table, 4 * h.colours)) return 0;
    uint8_t* pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(h.pixelBytes)));
    if (pixels == nullptr) return 0;
    if (!ReadAt(file, h.pixelStart, pixels, static_cast<size_t>(h.pixelBytes)) ||
        !IndicesFit(h, pixels)) {
        std::free(pixels);
        return 0;
    }

    // Everything is known to be good: commit.
    if (replace != 0) {
        const DisplayDataType type = h.bits == 1   ? Indexed1
                                     : h.bits == 4 ? Indexed4
                                     : h.bits == 8 ? Indexed8
                                                   : YCC32;
        window->ReplaceBody(0, 0, h.width, h.rows, type, 0, nullptr);
        if (window->body == nullptr) {
            std::free(pixels);
            return 0;
        }
    }
    // Without a palette of the caller's, the colours serve only this load.
    Palette temporary(0);
    Palette* palette = callerPalette != nullptr ? callerPalette : &temporary;
    if (h.bits != 24) {
        palette->Resize(static_cast<int>(h.colours));
        for (uint32_t i = 0; i < palette->count; ++i)
            palette->colours[i] = RGB2YCC(Le32(table + 4 * i));
    }

    const DisplayDataType sourceType = h.bits == 1   ? Indexed1
                                       : h.bits == 4 ? Indexed4
                                       : h.bits == 8 ? Indexed8
                                                     : RGB32;
    for (int32_t r = 0; r < h.rows; ++r) {
        const uint8_t* row = pixels + h.rowBytes * static_cast<uint64_t>(r);
        const int32_t pictureRow = h.topDown ? r : h.rows - 1 - r;
        for (int32_t c = 0; c < h.width; ++c) {
            if (h.bits == 24) {
                const uint8_t* p = row + 3 * static_cast<int64_t>(c);
                uint32_t rgb =
                    (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
                window->PixelWriteClip(c, pictureRow, sourceType, &rgb, nullptr);
            } else {
                uint8_t index = IndexAt(row, c, h.bits);
                window->PixelWriteClip(c, pictureRow, sourceType, &index, palette);
            }
        }
    }
    std::free(pixels);
    return 1;
}

}  // namespace

int LoadBMP(const char* path, Window* window, Palette* palette, int replace) {
    if (path == nullptr || window == nullptr) return 0;
    CamFile* file = camFopen(path, "rb");
    if (file == nullptr) return 0;
    const int result = Load(file, window, palette, replace);
    camFclose(file);
    return result;
}

int Window::LoadBMP(const char* path, Palette* palette, int replace) {
    return ::LoadBMP(path, this, palette, replace);
}
