// Palettes, single-pixel writes with format conversion, LCD word to RGB,
// dimming and halving.
#include <cstdint>
#include <new>

#include "graphics/Window.h"
#include "graphics/x86/Wide.h"

const uint8_t mask1bit[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
const uint8_t mask1mask[8] = {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE};
const uint8_t mask4shift[2] = {4, 0};
const uint8_t mask4bit[2] = {0xF0, 0x0F};
const uint8_t mask4mask[2] = {0x0F, 0xF0};

// ------------------------------------------------------------------ Palette

Palette::Palette(int n) { Init(n); }

Palette::~Palette() { delete[] colours; }

void Palette::Init(int n) {
    // The count is one byte: a size is taken modulo 256.
    count = static_cast<uint8_t>(n & 0xFF);
    colours = count != 0 ? new (std::nothrow) uint32_t[count] : nullptr;
    // Without memory the palette has no colours rather than a count that
    // promises some.
    if (colours == nullptr) count = 0;
}

void Palette::Resize(int n) {
    // Compared with the whole of n, so 256 against an empty palette still
    // reallocates (and again gives none).
    if (static_cast<int>(count) == n) return;
    delete[] colours;
    colours = nullptr;
    Init(n);
}

// -------------------------------------------------------------- conversions

namespace {

int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

}  // namespace

uint32_t YCC2RGB(uint32_t word) {
    const int32_t yy = static_cast<int32_t>(word & 0xFF);
    const int32_t cr = static_cast<int32_t>((word >> 8) & 0xFF);
    const int32_t cb = static_cast<int32_t>(word >> 24);
    const int32_t py = 1391 * yy;
    const int32_t pr = 1865 * (cr - 137);
    const int32_t pb = 2271 * (cb - 156);
    // The two divisions truncate toward zero; the shifts floor.
    const int32_t r = Clamp255((py + pr) >> 10);
    const int32_t g = Clamp255((py - (198 * pb) / 1024 - (521 * pr) / 1024) >> 10);
    const int32_t b = Clamp255((py + pb) >> 10);
    return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
           static_cast<uint32_t>(b);
}

// ------------------------------------------------------------ pixel writes

void Window::PixelWriteClip(int px, int py, DisplayDataType sourceType, void* value,
                            Palette* palette) {
    // 64-bit sums: a Window placed near the end of the int range must not
    // wrap its right or bottom edge.
    if (px < x || static_cast<int64_t>(px) >= static_cast<int64_t>(x) + width) return;
    if (py < y || static_cast<int64_t>(py) >= static_cast<int64_t>(y) + height) return;
    PixelWriteNoClip(px, py, sourceType, value, palette);
}

void Window::PixelWriteNoClip(int px, int py, DisplayDataType sourceType, void* value,
                              Palette* palette) {
    if (value == nullptr || rowPointers == nullptr) return;
    const int c = px - x;
    uint8_t* row = rowPointers[py - y];
    if (row == nullptr) return;
    const bool isIndex = sourceType == Indexed1 || sourceType == Indexed4 || sourceType == Indexed8;
    switch (dataType) {
    case Indexed1:
        if (sourceType == Indexed1) {
            const uint8_t v = *static_cast<const uint8_t*>(value);
            uint8_t& b = row[c / 8];
            b = static_cast<uint8_t>((b & mask1mask[c % 8]) | ((v & 1) ? mask1bit[c % 8] : 0));
        }
        break;
    case Indexed4:
        // An 8- or 1-bit index goes in as its low nibble, like a 4-bit one.
        if (isIndex) {
            const uint8_t v = *static_cast<const uint8_t*>(value);
            uint8_t& b = row[c / 2];
            b = static_cast<uint8_t>((b & mask4mask[c % 2]) | ((v & 0x0F) << mask4shift[c % 2]));
        }
        break;
    case Indexed8:
        if (isIndex) row[c] = *static_cast<const uint8_t*>(value);
        break;
    case YCC32: {
        uint32_t* w = reinterpret_cast<uint32_t*>(row) + c;
        if (isIndex) {
            // An index without a colour writes nothing rather than
            // reading past the palette.
            const uint8_t i = *static_cast<const uint8_t*>(value);
            if (palette != nullptr && palette->colours != nullptr && i < palette->count)
                *w = palette->colours[i];
        } else if (sourceType == YCC32) {
            *w = *static_cast<const uint32_t*>(value);
        } else if (sourceType == RGB32) {
            *w = RGB2YCC(*static_cast<const uint32_t*>(value));
        }
        break;
    }
    case RGB32: {
        uint32_t* w = reinterpret_cast<uint32_t*>(row) + c;
        if (sourceType == YCC32)
            *w = YCC2RGB(*static_cast<const uint32_t*>(value));
        else if (sourceType == RGB32)
            *w = *static_cast<const uint32_t*>(value);
        break;
    }
    case Value16:
        if (sourceType == Value16)
            reinterpret_cast<uint16_t*>(row)[c] = *static_cast<const uint16_t*>(value);
        break;
    default: break;
    }
}

// ------------------------------------------------------ picture adjustments

namespace {

// Both lumas of a word become one from its second luma, scaled by
// factor / 65536 about black (16) and kept within 16 to 240.
// Narrow: every product (luma - 16) * factor fits 32 bits, so the row is a
// straight run of 32-bit lanes the compiler moves as vectors; the solved
// screen dims every pixel of every frame.
QBX_WIDE void DimRowNarrow(uint32_t* __restrict p, int32_t n, int32_t factor) {
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t word = p[i];
        int32_t v = (static_cast<int32_t>(word & 0xFF) - 16) * factor >> 16;
        v = v < 0 ? 0 : (v > 224 ? 224 : v);
        const uint32_t luma = static_cast<uint32_t>(v) + 16;
        p[i] = (word & 0xFF00FF00u) | (luma << 16) | luma;
    }
}

// Any factor: a 64-bit product, since the 32-bit one would overflow for
// factors beyond about 140x.
void DimRowWide(uint32_t* p, int32_t n, int factor) {
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t word = p[i];
        int64_t v = (static_cast<int64_t>(word & 0xFF) - 16) * factor >> 16;
        v = v < 0 ? 0 : (v > 224 ? 224 : v);
        const uint32_t luma = static_cast<uint32_t>(v) + 16;
        p[i] = (word & 0xFF00FF00u) | (luma << 16) | luma;
    }
}

// (luma - 16) lies in -16 .. 239, so |factor| up to 2^31 / 240 keeps the
// product within 32 bits.
const int kNarrowFactor = 8947848;

}  // namespace

void Window::AdjustBrightness(int factor) { AdjustBrightnessRows(0, height, factor); }

void Window::AdjustBrightnessRows(int top, int bottom, int factor) {
    if (rowPointers == nullptr) return;
    if (top < 0) top = 0;
    if (bottom > height) bottom = height;
    const bool narrow = factor >= -kNarrowFactor && factor <= kNarrowFactor;
#ifdef QBX_AVX2
    if (factor >= INT16_MIN && factor <= INT16_MAX && QbxHasAvx2()) {
        // Rows that follow one another without a gap are one run.
        for (int32_t i = top; i < bottom;) {
            uint32_t* p = reinterpret_cast<uint32_t*>(rowPointers[i]);
            int32_t rows = 1;
            if (p == nullptr) {
                ++i;
                continue;
            }
            while (i + rows < bottom &&
                   rowPointers[i + rows] == rowPointers[i] + static_cast<int64_t>(rows) * 4 * width)
                ++rows;
            const int32_t n = rows * width;
            const int32_t done = DimRowAvx2(p, n, static_cast<int16_t>(factor));
            if (done < n) DimRowNarrow(p + done, n - done, factor);
            i += rows;
        }
        return;
    }
#endif
    for (int32_t i = top; i < bottom; ++i) {
        uint32_t* p = reinterpret_cast<uint32_t*>(rowPointers[i]);
        if (p == nullptr) continue;
        if (narrow)
            DimRowNarrow(p, width, factor);
        else
            DimRowWide(p, width, factor);
    }
}

void Window::ScaleToHalfSize() {
    const int32_t newWidth = width / 2;
    const int32_t newHeight = height / 2;
    if (rowPointers != nullptr) {
        // Row 2j lies at or below row j and column 2k at or right of column
        // k, so working forwards never overwrites a pixel still to be read.
        if (dataType == Indexed8) {
            for (int32_t j = 0; j < newHeight; ++j) {
                uint8_t* d = rowPointers[j];
                const uint8_t* s = rowPointers[2 * j];
                if (d == nullptr || s == nullptr) continue;
                for (int32_t k = 0; k < newWidth; ++k) d[k] = s[2 * k];
            }
        } else if (dataType == Indexed1 || dataType == Indexed4) {
            // The same for pixels packed in bytes: each new pixel is written
            // alone into its byte, so the old pixels beside it that are
            // still to be read keep their bits.
            const int bits = dataType == Indexed1 ? 1 : 4;
            const int perByte = 8 / bits;
            const uint8_t ones = static_cast<uint8_t>((1u << bits) - 1);
            for (int32_t j = 0; j < newHeight; ++j) {
                uint8_t* d = rowPointers[j];
                const uint8_t* s = rowPointers[2 * j];
                if (d == nullptr || s == nullptr) continue;
                for (int32_t k = 0; k < newWidth; ++k) {
                    const int32_t from = 2 * k;
                    const int fromShift = 8 - bits - (from % perByte) * bits;
                    const int toShift = 8 - bits - (k % perByte) * bits;
                    const uint8_t value =
                        static_cast<uint8_t>((s[from / perByte] >> fromShift) & ones);
                    uint8_t& to = d[k / perByte];
                    to = static_cast<uint8_t>((to & ~(ones << toShift)) | (value << toShift));
                }
            }
        } else if (dataType == YCC32 || dataType == RGB32) {
            for (int32_t j = 0; j < newHeight; ++j) {
                uint32_t* d = reinterpret_cast<uint32_t*>(rowPointers[j]);
                const uint32_t* s = reinterpret_cast<const uint32_t*>(rowPointers[2 * j]);
                if (d == nullptr || s == nullptr) continue;
                for (int32_t k = 0; k < newWidth; ++k) d[k] = s[2 * k];
            }
        }
    }
    width = newWidth;
    height = newHeight;
    // The array keeps its old length; only the first newHeight entries count.
    RecalculateRowPointers();
}
