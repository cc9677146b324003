// Glyph writers (8 x 8 and 16 x 16 cells of a sheet into an LCD Window) and
// the two text operations built on them.
//
// The writers are the innermost work of every frame, so each sheet type has
// one straight-line sequence of pixel stores per glyph row. A clipped row
// enters that sequence at its first visible column or leaves it after its
// last one, chosen by a switch on the number of visible columns; no store
// tests its own position.
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "graphics/Window.h"

namespace {

// Pixel i of a glyph row that starts at s. With a constant i (every call
// from the sequences below) this folds to one load and a shift.
template <int T>
__attribute__((always_inline)) inline uint32_t Pixel(const uint8_t* __restrict s,
                                                     const uint32_t* __restrict col, int i) {
    if constexpr (T == Indexed1) {
        return col[(s[i >> 3] >> (7 - (i & 7))) & 1];
    } else if constexpr (T == Indexed4) {
        return col[(s[i >> 1] >> ((i & 1) != 0 ? 0 : 4)) & 0x0F];
    } else if constexpr (T == Indexed8) {
        return col[s[i]];
    } else {
        return reinterpret_cast<const uint32_t*>(s)[i];
    }
}

template <int T, bool Key, int I>
__attribute__((always_inline)) inline void Put(uint32_t* __restrict slot,
                                               const uint8_t* __restrict s,
                                               const uint32_t* __restrict col) {
    const uint32_t v = Pixel<T>(s, col, I);
    if (!Key || v != kLCDKey) *slot = v;
}

// Stores pixel i of the row at d[i].
#define QBX_P(i) Put<T, Key, i>(d + (i), s, col)
// Stores pixel i at e[i - 8]: e is one past the last visible destination
// word of a row cut on the left, so no pointer ever points before the row.
#define QBX_L(i) Put<T, Key, i>(e + ((i) - 8), s, col)

template <int T, bool Key>
__attribute__((always_inline)) inline void Row8(uint32_t* __restrict d,
                                                const uint8_t* __restrict s,
                                                const uint32_t* __restrict col) {
    QBX_P(0); QBX_P(1); QBX_P(2); QBX_P(3); QBX_P(4); QBX_P(5); QBX_P(6); QBX_P(7);
}

template <int T, bool Key>
__attribute__((always_inline)) inline void Row16(uint32_t* __restrict d,
                                                 const uint8_t* __restrict s,
                                                 const uint32_t* __restrict col) {
    QBX_P(0); QBX_P(1); QBX_P(2); QBX_P(3); QBX_P(4); QBX_P(5); QBX_P(6); QBX_P(7);
    QBX_P(8); QBX_P(9); QBX_P(10); QBX_P(11); QBX_P(12); QBX_P(13); QBX_P(14); QBX_P(15);
}

// Cut on the left: the last n pixels (8 - n to 7) land on e[-n] to e[-1].
template <int T, bool Key>
__attribute__((always_inline)) inline void Row8Left(uint32_t* __restrict e,
                                                    const uint8_t* __restrict s,
                                                    const uint32_t* __restrict col, int n) {
    switch (n) {
        case 7: QBX_L(1); [[fallthrough]];
        case 6: QBX_L(2); [[fallthrough]];
        case 5: QBX_L(3); [[fallthrough]];
        case 4: QBX_L(4); [[fallthrough]];
        case 3: QBX_L(5); [[fallthrough]];
        case 2: QBX_L(6); [[fallthrough]];
        case 1: QBX_L(7); break;
        default: break;
    }
}

// Cut on the right: the first n pixels (0 to n - 1) land on d[0] to d[n - 1].
template <int T, bool Key>
__attribute__((always_inline)) inline void Row8Right(uint32_t* __restrict d,
                                                     const uint8_t* __restrict s,
                                                     const uint32_t* __restrict col, int n) {
    switch (n) {
        case 7: QBX_P(6); [[fallthrough]];
        case 6: QBX_P(5); [[fallthrough]];
        case 5: QBX_P(4); [[fallthrough]];
        case 4: QBX_P(3); [[fallthrough]];
        case 3: QBX_P(2); [[fallthrough]];
        case 2: QBX_P(1); [[fallthrough]];
        case 1: QBX_P(0); break;
        default: break;
    }
}

#undef QBX_P
#undef QBX_L

// The first byte of glyph `character` of a sheet cut into size x size cells,
// or null when the sheet cannot address it (no rows, narrower than a cell,
// or a cell past its last row).
const uint8_t* FindGlyph(const Window* sheet, int size, int character) {
    if (sheet == nullptr || sheet->rowPointers == nullptr || sheet->width < size) return nullptr;
    const uint32_t cols = static_cast<uint32_t>(sheet->width / size);
    const uint32_t ch = static_cast<uint32_t>(character);
    const uint32_t r = ch / cols;
    const uint32_t c = ch - r * cols;
    if (static_cast<int64_t>(r) * size + size > sheet->height) return nullptr;
    const uint8_t* row = sheet->rowPointers[r * static_cast<uint32_t>(size)];
    if (row == nullptr) return nullptr;
    // Bytes of one glyph row of this width and type.
    switch (sheet->dataType) {
        case Indexed1: return row + c * static_cast<uint32_t>(size / 8);
        case Indexed4: return row + c * static_cast<uint32_t>(size / 2);
        case Indexed8: return row + c * static_cast<uint32_t>(size);
        case YCC32: return row + c * static_cast<uint32_t>(size * 4);
        default: return nullptr;
    }
}

template <int T, bool Key>
void Clip8(Window* dst, int x, int y, const uint8_t* s, int32_t sheetModulo,
           const uint32_t* __restrict col) {
    // 64-bit so that positions near the ends of the int range cannot wrap.
    const int64_t gx = x;
    const int64_t gy = y;
    const int64_t top = gy < 0 ? -gy : 0;
    const int64_t bottom = gy + 8 <= dst->height ? 8 : dst->height - gy;  // exclusive
    const int64_t left = gx < 0 ? -gx : 0;
    const int64_t right = gx + 8 <= dst->width ? 8 : dst->width - gx;  // exclusive
    if (top >= bottom || left >= right) return;
    const int g0 = static_cast<int>(top);
    const int g1 = static_cast<int>(bottom);
    const int c0 = static_cast<int>(left);
    const int n = static_cast<int>(right - left);
    s += static_cast<int64_t>(g0) * sheetModulo;
    uint8_t* const* rows = dst->rowPointers + (y + g0);
    for (int g = g0;;) {
        uint32_t* d = reinterpret_cast<uint32_t*>(*rows++);
        if (n == 8) {
            Row8<T, Key>(d + x, s, col);
        } else if (c0 == 0) {
            Row8Right<T, Key>(d + x, s, col, n);
        } else if (c0 + n == 8) {
            Row8Left<T, Key>(d + n, s, col, n);
        } else {
            // Cut on both sides: only a destination narrower than a glyph.
            for (int k = 0; k < n; ++k) {
                const uint32_t v = Pixel<T>(s, col, c0 + k);
                if (!Key || v != kLCDKey) d[k] = v;
            }
        }
        if (++g == g1) break;
        s += sheetModulo;
    }
}

template <int T, bool Key, int Size>
void NoClip(Window* dst, int x, int y, const uint8_t* s, int32_t sheetModulo,
            const uint32_t* __restrict col) {
    uint8_t* d = dst->rowPointers[y] + 4 * static_cast<int64_t>(x);
    const int32_t dstModulo = dst->modulo;
    for (int g = 0;;) {
        if constexpr (Size == 8)
            Row8<T, Key>(reinterpret_cast<uint32_t*>(d), s, col);
        else
            Row16<T, Key>(reinterpret_cast<uint32_t*>(d), s, col);
        if (++g == Size) break;
        d += dstModulo;
        s += sheetModulo;
    }
}

enum class Mode { Clip, NoClip8, NoClip16 };

template <Mode M, bool Key, int T>
void Run(Window* dst, int x, int y, const uint8_t* s, int32_t sheetModulo, const uint32_t* col) {
    if constexpr (M == Mode::Clip)
        Clip8<T, Key>(dst, x, y, s, sheetModulo, col);
    else if constexpr (M == Mode::NoClip8)
        NoClip<T, Key, 8>(dst, x, y, s, sheetModulo, col);
    else
        NoClip<T, Key, 16>(dst, x, y, s, sheetModulo, col);
}

// Finds the glyph and hands it to the sequence of the sheet's type. A
// paletted sheet without a colour table draws nothing.
template <Mode M, bool Key>
void Draw(Window* dst, int x, int y, Window* sheet, const uint32_t* colours, int character) {
    if (dst == nullptr || dst->rowPointers == nullptr) return;
    const uint8_t* s = FindGlyph(sheet, M == Mode::NoClip16 ? 16 : 8, character);
    if (s == nullptr) return;
    if (sheet->dataType != YCC32 && colours == nullptr) return;
    switch (sheet->dataType) {
        case Indexed1: Run<M, Key, Indexed1>(dst, x, y, s, sheet->modulo, colours); break;
        case Indexed4: Run<M, Key, Indexed4>(dst, x, y, s, sheet->modulo, colours); break;
        case Indexed8: Run<M, Key, Indexed8>(dst, x, y, s, sheet->modulo, colours); break;
        case YCC32: Run<M, Key, YCC32>(dst, x, y, s, sheet->modulo, colours); break;
        default: break;
    }
}

// A clipped 16 x 16 glyph is the four 8 x 8 cells of the same block, each
// clipped on its own.
template <bool Key>
void Clip16(Window* dst, int x, int y, Window* sheet, uint32_t* colours, int character) {
    if (sheet == nullptr || sheet->width < 16) return;
    const uint32_t cols16 = static_cast<uint32_t>(sheet->width / 16);
    const uint32_t cols8 = static_cast<uint32_t>(sheet->width / 8);
    const uint32_t ch = static_cast<uint32_t>(character);
    const uint64_t q64 = static_cast<uint64_t>(ch / cols16) * 2 * cols8 + (ch % cols16) * 2;
    // A cell number past the int range cannot be on the sheet anyway.
    if (q64 + cols8 + 1 > 0x7FFFFFFFu) return;
    const int q = static_cast<int>(q64);
    const int c8 = static_cast<int>(cols8);
    const int64_t x8 = static_cast<int64_t>(x) + 8;
    const int64_t y8 = static_cast<int64_t>(y) + 8;
    const int xr = x8 > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(x8);
    const int yb = y8 > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(y8);
    Draw<Mode::Clip, Key>(dst, x, y, sheet, colours, q);
    Draw<Mode::Clip, Key>(dst, xr, y, sheet, colours, q + 1);
    Draw<Mode::Clip, Key>(dst, x, yb, sheet, colours, q + c8);
    Draw<Mode::Clip, Key>(dst, xr, yb, sheet, colours, q + c8 + 1);
}

}  // namespace

void Window::Write8Character2YCCClip(Window* dst, int x, int y, Window* sheet,
                                     uint32_t* colours, int character) {
    Draw<Mode::Clip, false>(dst, x, y, sheet, colours, character);
}

void Window::Write8Character2YCCClipTransparency(Window* dst, int x, int y, Window* sheet,
                                                 uint32_t* colours, int character) {
    Draw<Mode::Clip, true>(dst, x, y, sheet, colours, character);
}

void Window::Write8Character2YCCNoClip(Window* dst, int x, int y, Window* sheet,
                                       uint32_t* colours, int character) {
    Draw<Mode::NoClip8, false>(dst, x, y, sheet, colours, character);
}

void Window::Write8Character2YCCNoClipTransparency(Window* dst, int x, int y, Window* sheet,
                                                   uint32_t* colours, int character) {
    Draw<Mode::NoClip8, true>(dst, x, y, sheet, colours, character);
}

void Window::Write16Character2YCCClip(Window* dst, int x, int y, Window* sheet,
                                      uint32_t* colours, int character) {
    Clip16<false>(dst, x, y, sheet, colours, character);
}

void Window::Write16Character2YCCClipTransparency(Window* dst, int x, int y, Window* sheet,
                                                  uint32_t* colours, int character) {
    Clip16<true>(dst, x, y, sheet, colours, character);
}

void Window::Write16Character2YCCNoClip(Window* dst, int x, int y, Window* sheet,
                                        uint32_t* colours, int character) {
    Draw<Mode::NoClip16, false>(dst, x, y, sheet, colours, character);
}

void Window::Write16Character2YCCNoClipTransparency(Window* dst, int x, int y, Window* sheet,
                                                    uint32_t* colours, int character) {
    Draw<Mode::NoClip16, true>(dst, x, y, sheet, colours, character);
}

void Window::Write8Text(Window* sheet, Palette* palette, int px, int py, const char* text) {
    if (sheet == nullptr || palette == nullptr || text == nullptr) return;
    const int64_t cells = static_cast<int64_t>(sheet->width / 8) * (sheet->height / 8);
    // A 64-bit pen: a long text must not wrap it back onto the picture.
    int64_t pen = px;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        if (pen >= width) break;  // nothing further right can show
        if (*p < cells && pen > -8)
            Write8Character2YCCClipTransparency(this, static_cast<int>(pen), py, sheet,
                                                palette->colours, *p);
        pen += 8;
    }
}

int Window::Write8Textf(Window* sheet, Palette* palette, int px, int py, const char* format,
                        ...) {
    // One line of text; anything longer than the buffer is cut at 255
    // characters.
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return 0;
    Write8Text(sheet, palette, px, py, buffer);
    return n < static_cast<int>(sizeof buffer) ? n : static_cast<int>(sizeof buffer) - 1;
}
