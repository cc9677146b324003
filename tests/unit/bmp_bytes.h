// BMP files made in the tests: uncompressed, bottom-up, of 1, 4, 8 or 24
// bits a pixel.
#ifndef QBX_TESTS_UNIT_BMP_BYTES_H
#define QBX_TESTS_UNIT_BMP_BYTES_H

#include <cstdint>
#include <vector>

// pixels[y][x] is a palette index (1, 4 and 8 bits) or an RGB word (24).
inline std::vector<uint8_t> BmpBytes(int bits, int w, int h, const std::vector<uint32_t>& colours,
                                     const std::vector<std::vector<uint32_t>>& pixels) {
    std::vector<uint8_t> out;
    auto put16 = [&](uint32_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    // Both helpers store the low byte first, the byte order of a BMP: put32(40) appends 28 00 00
    // 00 in hex.
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    // Each row is rounded up to a multiple of four bytes. Three 24-bit pixels are 72 bits: (72 +
    // 31) / 32 * 4 = 12, which is nine pixel bytes and three of padding.
    const uint32_t rowBytes = static_cast<uint32_t>((w * bits + 31) / 32 * 4);
    const uint32_t offset = 14 + 40 + static_cast<uint32_t>(colours.size()) * 4;
    out.push_back('B');
    out.push_back('M');
    put32(offset + rowBytes * static_cast<uint32_t>(h));
    put32(0);
    put32(offset);
    put32(40);
    put32(static_cast<uint32_t>(w));
    put32(static_cast<uint32_t>(h));
    put16(1);
    put16(static_cast<uint32_t>(bits));
    put32(0);
    put32(rowBytes * static_cast<uint32_t>(h));
    put32(2835);
    put32(2835);
    put32(static_cast<uint32_t>(colours.size()));
    put32(0);
    // The mask clears the top byte, so an entry is stored as blue, green, red, 0.
    for (uint32_t c : colours) put32(c & 0xFFFFFF);
    for (int y = h - 1; y >= 0; --y) {
        // Zeroed because the 1- and 4-bit cases OR their pixels in, and so that the padding is 0.
        std::vector<uint8_t> row(rowBytes, 0);
        for (int x = 0; x < w; ++x) {
            const uint32_t p = pixels[y][x];
            switch (bits) {
            // The leftmost pixel takes the highest bit. At x = 9 that is byte 1, shift 6.
            case 1: row[x / 8] |= static_cast<uint8_t>((p & 1) << (7 - x % 8)); break;
            case 4: row[x / 2] |= static_cast<uint8_t>((p & 0x0F) << (x % 2 == 0 ? 4 : 0)); break;
            case 8: row[x] = static_cast<uint8_t>(p); break;
            default:
                row[3 * x] = static_cast<uint8_t>(p);
                row[3 * x + 1] = static_cast<uint8_t>(p >> 8);
                row[3 * x + 2] = static_cast<uint8_t>(p >> 16);
                break;
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

#endif
