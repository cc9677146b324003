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
#include <cstring>

#include "graphics/GlyphFound.h"
#include "graphics/Window.h"
#include "graphics/x86/GlyphRowsAsm.h"
#include "graphics/x86/Wide.h"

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

// The colour-keyed writers keep the destination's word wherever the glyph
// shows the key. A whole row of LCD words stores that word back rather than
// branch around the store: the result is the same, and a row without
// branches moves as a few wide loads, compares and stores. Single pixels
// (looked up, or at a cut edge) simply skip the store.
template <bool Key>
__attribute__((always_inline)) inline uint32_t Keyed(uint32_t v, uint32_t old) {
    if (!Key) return v;
    const uint32_t keep = 0u - static_cast<uint32_t>(v == kLCDKey);
    return (old & keep) | (v & ~keep);
}

template <bool Key>
__attribute__((always_inline)) inline void Store(uint32_t* __restrict slot, uint32_t v) {
    if (!Key || v != kLCDKey) *slot = v;
}

template <int T, bool Key, int I>
__attribute__((always_inline)) inline void Put(uint32_t* __restrict slot,
                                               const uint8_t* __restrict s,
                                               const uint32_t* __restrict col) {
    Store<Key>(slot, Pixel<T>(s, col, I));
}

// Stores pixel i of the row at d[i].
#define QBX_P(i) Put<T, Key, i>(d + (i), s, col)
// Stores pixel i at e[i - 8]: e is one past the last visible destination
// word of a row cut on the left, so no pointer ever points before the row.
#define QBX_L(i) Put<T, Key, i>(e + ((i)-8), s, col)
// A whole row of LCD words reads all of them (and, colour-keyed, the
// destination's words) before it stores any, so that nothing in between can
// alias and the compiler may move the row as a few wide loads and stores.
// Paletted rows look each pixel up and store it at once: holding a row of
// looked-up words would only run out of registers.
#define QBX_R(i) const uint32_t v##i = Pixel<T>(s, col, i)
#define QBX_O(i) const uint32_t o##i = Key ? d[i] : 0u
#define QBX_W(i) d[i] = Keyed<Key>(v##i, o##i)

template <int T, bool Key>
__attribute__((always_inline)) inline void Row8(uint32_t* __restrict d, const uint8_t* __restrict s,
                                                const uint32_t* __restrict col) {
    if constexpr (T == YCC32) {
        QBX_R(0);
        QBX_R(1);
        QBX_R(2);
        QBX_R(3);
        QBX_R(4);
        QBX_R(5);
        QBX_R(6);
        QBX_R(7);
        QBX_O(0);
        QBX_O(1);
        QBX_O(2);
        QBX_O(3);
        QBX_O(4);
        QBX_O(5);
        QBX_O(6);
        QBX_O(7);
        QBX_W(0);
        QBX_W(1);
        QBX_W(2);
        QBX_W(3);
        QBX_W(4);
        QBX_W(5);
        QBX_W(6);
        QBX_W(7);
    } else {
        QBX_P(0);
        QBX_P(1);
        QBX_P(2);
        QBX_P(3);
        QBX_P(4);
        QBX_P(5);
        QBX_P(6);
        QBX_P(7);
    }
}

template <int T, bool Key>
__attribute__((always_inline)) inline void Row16(uint32_t* __restrict d,
                                                 const uint8_t* __restrict s,
                                                 const uint32_t* __restrict col) {
    if constexpr (T == YCC32) {
        QBX_R(0);
        QBX_R(1);
        QBX_R(2);
        QBX_R(3);
        QBX_R(4);
        QBX_R(5);
        QBX_R(6);
        QBX_R(7);
        QBX_R(8);
        QBX_R(9);
        QBX_R(10);
        QBX_R(11);
        QBX_R(12);
        QBX_R(13);
        QBX_R(14);
        QBX_R(15);
        QBX_O(0);
        QBX_O(1);
        QBX_O(2);
        QBX_O(3);
        QBX_O(4);
        QBX_O(5);
        QBX_O(6);
        QBX_O(7);
        QBX_O(8);
        QBX_O(9);
        QBX_O(10);
        QBX_O(11);
        QBX_O(12);
        QBX_O(13);
        QBX_O(14);
        QBX_O(15);
        QBX_W(0);
        QBX_W(1);
        QBX_W(2);
        QBX_W(3);
        QBX_W(4);
        QBX_W(5);
        QBX_W(6);
        QBX_W(7);
        QBX_W(8);
        QBX_W(9);
        QBX_W(10);
        QBX_W(11);
        QBX_W(12);
        QBX_W(13);
        QBX_W(14);
        QBX_W(15);
    } else {
        QBX_P(0);
        QBX_P(1);
        QBX_P(2);
        QBX_P(3);
        QBX_P(4);
        QBX_P(5);
        QBX_P(6);
        QBX_P(7);
        QBX_P(8);
        QBX_P(9);
        QBX_P(10);
        QBX_P(11);
        QBX_P(12);
        QBX_P(13);
        QBX_P(14);
        QBX_P(15);
    }
}

#undef QBX_R
#undef QBX_O
#undef QBX_W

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

// The first byte of the glyph in cell row r, cell column c of a sheet cut
// into size x size cells, or null when the sheet cannot address it (no
// rows, or a cell past its last row).
__attribute__((always_inline)) inline const uint8_t* GlyphAt(const Window* sheet, int size,
                                                             uint32_t r, uint32_t c) {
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

// The first byte of glyph `character`, or null when the sheet cannot
// address it (also a sheet narrower than a cell).
__attribute__((always_inline)) inline const uint8_t* FindGlyph(const Window* sheet, int size,
                                                               int character) {
    if (sheet == nullptr || sheet->rowPointers == nullptr || sheet->width < size) return nullptr;
    const uint32_t cols = static_cast<uint32_t>(sheet->width / size);
    const uint32_t ch = static_cast<uint32_t>(character);
    const uint32_t r = ch / cols;
    return GlyphAt(sheet, size, r, ch - r * cols);
}

// The part of an 8 x 8 glyph at (x, y) that lies on the destination: glyph
// rows g0 to g1 - 1, n columns from column c0.
struct Visible {
    int g0;
    int g1;
    int c0;
    int n;
};

__attribute__((always_inline)) inline bool Clip(const Window* dst, int x, int y, Visible* v) {
    // 64-bit so that positions near the ends of the int range cannot wrap.
    const int64_t gx = x;
    const int64_t gy = y;
    const int64_t top = gy < 0 ? -gy : 0;
    const int64_t bottom = gy + 8 <= dst->height ? 8 : dst->height - gy;  // exclusive
    const int64_t left = gx < 0 ? -gx : 0;
    const int64_t right = gx + 8 <= dst->width ? 8 : dst->width - gx;  // exclusive
    if (top >= bottom || left >= right) return false;
    v->g0 = static_cast<int>(top);
    v->g1 = static_cast<int>(bottom);
    v->c0 = static_cast<int>(left);
    v->n = static_cast<int>(right - left);
    return true;
}

// The visible rows g0 to g1 - 1 of a clipped 8 x 8 glyph, n columns from
// column c0. How a row is cut is the same for every row, so it is chosen
// once, outside the row loop.
template <int T, bool Key>
QBX_WIDE void Clip8(Window* dst, int x, int y, int g0, int g1, int c0, int n, const uint8_t* s,
                    int32_t sheetModulo, const uint32_t* __restrict col) {
    s += static_cast<int64_t>(g0) * sheetModulo;
    uint8_t* const* rows = dst->rowPointers + (y + g0);
    const int nRows = g1 - g0;
    if (n == 8) {
        for (int g = 0;;) {
            Row8<T, Key>(reinterpret_cast<uint32_t*>(rows[g]) + x, s, col);
            if (++g == nRows) break;
            s += sheetModulo;
        }
    } else if (c0 == 0) {
        for (int g = 0;;) {
            Row8Right<T, Key>(reinterpret_cast<uint32_t*>(rows[g]) + x, s, col, n);
            if (++g == nRows) break;
            s += sheetModulo;
        }
    } else if (c0 + n == 8) {
        for (int g = 0;;) {
            Row8Left<T, Key>(reinterpret_cast<uint32_t*>(rows[g]) + n, s, col, n);
            if (++g == nRows) break;
            s += sheetModulo;
        }
    } else {
        // Cut on both sides: only a destination narrower than a glyph.
        for (int g = 0;;) {
            uint32_t* d = reinterpret_cast<uint32_t*>(rows[g]);
            for (int k = 0; k < n; ++k) Store<Key>(d + k, Pixel<T>(s, col, c0 + k));
            if (++g == nRows) break;
            s += sheetModulo;
        }
    }
}

typedef void (*ClipFn)(Window*, int, int, int, int, int, int, const uint8_t*, int32_t,
                       const uint32_t*);

// The clipped 8 x 8 sequence for a sheet type; null for types that draw
// nothing.
template <bool Key>
__attribute__((always_inline)) inline ClipFn ClipFor(DisplayDataType type) {
    switch (type) {
    case Indexed1: return Clip8<Indexed1, Key>;
    case Indexed4: return Clip8<Indexed4, Key>;
    case Indexed8: return Clip8<Indexed8, Key>;
    case YCC32: return Clip8<YCC32, Key>;
    default: return nullptr;
    }
}

// Sse2Rows: a whole unkeyed 16 x 16 glyph of LCD words by Whole16Sse2, for
// code compiled for the plain processor only.
template <int T, bool Key, int Size, bool Sse2Rows = false>
__attribute__((always_inline)) inline void NoClipRows(Window* dst, int x, int y, const uint8_t* s,
                                                      int32_t sheetModulo,
                                                      const uint32_t* __restrict col) {
    uint8_t* d = dst->rowPointers[y] + 4 * static_cast<int64_t>(x);
    const int32_t dstModulo = dst->modulo;
#ifdef QBX_WHOLE16_SSE2
    if constexpr (Sse2Rows && T == YCC32 && !Key && Size == 16) {
        Whole16Sse2(d, s, dstModulo, sheetModulo);
        return;
    }
#endif
    // Unrolled: the rows' loop would cost as much as the moves of a row of
    // LCD words.
#pragma GCC unroll 16
    for (int g = 0; g < Size; ++g) {
        if constexpr (Size == 8)
            Row8<T, Key>(reinterpret_cast<uint32_t*>(d), s, col);
        else
            Row16<T, Key>(reinterpret_cast<uint32_t*>(d), s, col);
        if (g + 1 == Size) break;
        d += dstModulo;
        s += sheetModulo;
    }
}

template <int T, bool Key, int Size>
QBX_WIDE void NoClip(Window* dst, int x, int y, const uint8_t* s, int32_t sheetModulo,
                     const uint32_t* __restrict col) {
    NoClipRows<T, Key, Size>(dst, x, y, s, sheetModulo, col);
}

// Runs op(destination row, glyph row) over the visible rows from to to - 1
// of a 16-row glyph whose upper quarter rows start at upper and lower ones
// at lower (either null when the sheet does not hold them).
template <typename Op>
__attribute__((always_inline)) inline void Rows16(Window* dst, int y, int from, int to,
                                                  const uint8_t* upper, const uint8_t* lower,
                                                  int32_t sheetModulo, uint32_t skew, Op op) {
    const int split = to < 8 ? to : 8;
    if (upper != nullptr && from < split) {
        uint8_t* const* rows = dst->rowPointers + (y + from);
        const uint8_t* s = upper + skew;
        int64_t offset = static_cast<int64_t>(from) * sheetModulo;
        for (int k = 0, n = split - from; k < n; ++k, offset += sheetModulo)
            op(reinterpret_cast<uint32_t*>(rows[k]), s + offset);
    }
    const int start = from > 8 ? from : 8;
    if (lower != nullptr && start < to) {
        uint8_t* const* rows = dst->rowPointers + (y + start);
        const uint8_t* s = lower + skew;
        int64_t offset = static_cast<int64_t>(start - 8) * sheetModulo;
        for (int k = 0, n = to - start; k < n; ++k, offset += sheetModulo)
            op(reinterpret_cast<uint32_t*>(rows[k]), s + offset);
    }
}

// One 8-pixel-wide column of quarters (left or right) of a clipped 16 x 16
// glyph, its column 0 on destination column x: n pixels from glyph column
// c0 of every visible row. How a row is cut is the same for every row, so
// it is chosen once; only pointers to visible words are formed.
template <int T, bool Key>
__attribute__((always_inline)) inline void Column8(Window* dst, int x, int y, int g0, int g1,
                                                   const uint8_t* upper, const uint8_t* lower,
                                                   int32_t m, uint32_t skew,
                                                   const uint32_t* __restrict col, int c0, int n) {
    if (n == 8) {
        Rows16(
            dst, y, g0, g1, upper, lower, m,
            skew, [&](uint32_t * row, const uint8_t* s) __attribute__((always_inline)) {
                Row8<T, Key>(row + x, s, col);
            });
    } else if (c0 == 0) {
        Rows16(
            dst, y, g0, g1, upper, lower, m,
            skew, [&](uint32_t * row, const uint8_t* s) __attribute__((always_inline)) {
                Row8Right<T, Key>(row + x, s, col, n);
            });
    } else if (c0 + n == 8) {
        Rows16(
            dst, y, g0, g1, upper, lower, m,
            skew, [&](uint32_t * row, const uint8_t* s) __attribute__((always_inline)) {
                Row8Left<T, Key>(row + (x + 8), s, col, n);
            });
    } else {
        // Cut on both sides: only a destination narrower than a glyph.
        Rows16(
            dst, y, g0, g1, upper, lower, m,
            skew, [&](uint32_t * row, const uint8_t* s) __attribute__((always_inline)) {
                uint32_t* d = row + (x + c0);
                for (int k = 0; k < n; ++k) Store<Key>(d + k, Pixel<T>(s, col, c0 + k));
            });
    }
}

// The visible rows g0 to g1 - 1 and columns l to r - 1 of a clipped 16 x 16
// glyph, drawn as its four 8 x 8 quarters would be: upper and lower are the
// first bytes of its two quarter rows on the sheet (null when the sheet
// ends before them), the right quarters bytes8 further. A glyph seen across
// its whole width is drawn a 16-pixel row at a time, otherwise the left
// quarters' visible columns and then the right quarters'.
// Words a to a + W - 1 and b to b + W - 1 of a row of LCD words, all read
// (and, colour-keyed, the destination's words too) before any is stored, so
// that where the two runs overlap both store the same word.
template <int W, bool Key>
__attribute__((always_inline)) inline void Runs(uint32_t* __restrict d,
                                                const uint32_t* __restrict s, int b) {
    uint32_t va[W];
    uint32_t vb[W];
    uint32_t oa[W];
    uint32_t ob[W];
    for (int k = 0; k < W; ++k) va[k] = s[k];
    for (int k = 0; k < W; ++k) vb[k] = s[b + k];
    for (int k = 0; k < W; ++k) oa[k] = Key ? d[k] : 0u;
    for (int k = 0; k < W; ++k) ob[k] = Key ? d[b + k] : 0u;
    for (int k = 0; k < W; ++k) d[k] = Keyed<Key>(va[k], oa[k]);
    for (int k = 0; k < W; ++k) d[b + k] = Keyed<Key>(vb[k], ob[k]);
}

// A sheet of LCD words holds a 16-pixel glyph row as 16 adjacent words, so
// the n visible words of a cut row are one run, moved as memcpy moves a
// short block: the widest run of 8, 4, 2 or 1 words that fits n, once from
// its start and once ending at its end. Which run is chosen once per glyph
// by n; every row is then the same few wide loads and stores.
template <bool Key>
__attribute__((always_inline)) inline void Clip16Rows32(Window* dst, int x, int y, int g0, int g1,
                                                        int l, int r, const uint8_t* upper,
                                                        const uint8_t* lower, int32_t m) {
    const int n = r - l;
    const int at = x + l;
    const auto rows = [&](auto move) __attribute__((always_inline)) {
        if (g0 == 0 && g1 == 16 && upper != nullptr && lower != nullptr) {
            // Cut at the side only (the map's left and right border): all 16
            // rows unrolled, so that no row count is left to branch on.
            uint8_t* const* d = dst->rowPointers + y;
#pragma GCC unroll 16
            for (int k = 0; k < 16; ++k) {
                const uint8_t* s = k < 8 ? upper + static_cast<int64_t>(k) * m
                                         : lower + static_cast<int64_t>(k - 8) * m;
                move(reinterpret_cast<uint32_t*>(d[k]) + at,
                     reinterpret_cast<const uint32_t*>(s) + l);
            }
            return;
        }
        Rows16(
            dst, y, g0, g1, upper, lower, m,
            0, [&](uint32_t * row, const uint8_t* s) __attribute__((always_inline)) {
                move(row + at, reinterpret_cast<const uint32_t*>(s) + l);
            });
    };
    if (n >= 8) {
        rows([n](uint32_t * d, const uint32_t* s)
                 __attribute__((always_inline)) { Runs<8, Key>(d, s, n - 8); });
    } else if (n >= 4) {
        rows([n](uint32_t * d, const uint32_t* s)
                 __attribute__((always_inline)) { Runs<4, Key>(d, s, n - 4); });
    } else if (n >= 2) {
        rows([n](uint32_t * d, const uint32_t* s)
                 __attribute__((always_inline)) { Runs<2, Key>(d, s, n - 2); });
    } else {
        rows([](uint32_t * d, const uint32_t* s)
                 __attribute__((always_inline)) { *d = Keyed<Key>(*s, *d); });
    }
}

template <int T, bool Key>
QBX_WIDE void Clip16Rows(Window* dst, int x, int y, int g0, int g1, int l, int r,
                         const uint8_t* upper, const uint8_t* lower, int32_t m, uint32_t bytes8,
                         const uint32_t* __restrict col) {
    if constexpr (T == YCC32) {
        Clip16Rows32<Key>(dst, x, y, g0, g1, l, r, upper, lower, m);
        return;
    }
    if (l == 0 && r == 16) {
        Rows16(
            dst, y, g0, g1, upper, lower, m,
            0, [&](uint32_t * row, const uint8_t* s) __attribute__((always_inline)) {
                Row16<T, Key>(row + x, s, col);
            });
        return;
    }
    if (l < 8) Column8<T, Key>(dst, x, y, g0, g1, upper, lower, m, 0, col, l, (r < 8 ? r : 8) - l);
    if (r > 8) {
        const int c0 = (l > 8 ? l : 8) - 8;
        Column8<T, Key>(dst, x + 8, y, g0, g1, upper, lower, m, bytes8, col, c0, r - 8 - c0);
    }
}

// A paletted sheet without a colour table draws nothing.
__attribute__((always_inline)) inline bool CanDraw(const Window* sheet, const uint32_t* colours) {
    return sheet->dataType == YCC32 || colours != nullptr;
}

// Whole 8 x 8 glyphs of 4-bit sheets in LCD words, kept from call to call
// for lines of text: a line draws the same few glyphs in every frame, and
// looking up each pixel's colour cost three times the copy of a looked-up
// glyph. An entry is used only while the glyph's bytes and the colours its
// pixels name are what it was made from (compared on every use, so no
// writer of either must say so).
struct LcdGlyph {
    const uint8_t* at = nullptr;  // the glyph's first byte; null: no entry
    int32_t modulo = 0;
    uint32_t bytes[8] = {};  // its rows' 4 bytes each
    int nUsed = 0;
    uint8_t used[16] = {};  // the indexes its pixels name, and their colours
    uint32_t usedColours[16] = {};
    uint32_t words[64] = {};

    bool Matches(const uint8_t* s, int32_t m, const uint32_t* col) const {
        if (s != at || m != modulo) return false;
        uint32_t differ = 0;
        for (int g = 0; g < 8; ++g) {
            uint32_t row;
            std::memcpy(&row, s + static_cast<int64_t>(g) * m, 4);
            differ |= row ^ bytes[g];
        }
        if (differ != 0) return false;
        for (int i = 0; i < nUsed; ++i)
            if (col[used[i]] != usedColours[i]) return false;
        return true;
    }

    void Make(const uint8_t* s, int32_t m, const uint32_t* col) {
        uint32_t seen = 0;
        nUsed = 0;
        for (int g = 0; g < 8; ++g) {
            const uint8_t* row = s + static_cast<int64_t>(g) * m;
            std::memcpy(&bytes[g], row, 4);
            for (int i = 0; i < 8; ++i) {
                const uint32_t index = (row[i >> 1] >> ((i & 1) != 0 ? 0 : 4)) & 0x0Fu;
                words[8 * g + i] = col[index];
                if ((seen & (1u << index)) == 0) {
                    seen |= 1u << index;
                    used[nUsed] = static_cast<uint8_t>(index);
                    usedColours[nUsed] = col[index];
                    ++nUsed;
                }
            }
        }
        at = s;
        modulo = m;
    }
};

// One entry per character code of text (letters, digits and signs each
// their own), so that a line's glyphs do not put each other out.
const int kLcdGlyphs = 128;
LcdGlyph lcdGlyphs[kLcdGlyphs];

// The looked-up words of the whole 4-bit glyph of character at s.
const uint32_t* LcdGlyphAt(int character, const uint8_t* s, int32_t m, const uint32_t* col) {
    LcdGlyph& e = lcdGlyphs[static_cast<uint32_t>(character) % kLcdGlyphs];
    if (!e.Matches(s, m, col)) e.Make(s, m, col);
    return e.words;
}

// Clipped 8 x 8: what is visible is known before the glyph is looked for,
// so a glyph wholly off the destination costs no look-up. Kept: lines of
// text, whose few glyphs come again in every frame, draw whole 4-bit glyphs
// from the kept copies; a single glyph may be any of a sheet's, and a
// sheet's worth of them would only put each other out.
template <bool Key, bool Kept = false>
void DrawClip8(Window* dst, int x, int y, Window* sheet, const uint32_t* colours, int character) {
    if (dst == nullptr || dst->rowPointers == nullptr) return;
    Visible v;
    if (!Clip(dst, x, y, &v)) return;
    const uint8_t* s = FindGlyph(sheet, 8, character);
    if (s == nullptr || !CanDraw(sheet, colours)) return;
    if (Kept && Key && sheet->dataType == Indexed4 && v.n == 8 && v.g0 == 0 && v.g1 == 8) {
        const uint32_t* words = LcdGlyphAt(character, s, sheet->modulo, colours);
        Clip8<YCC32, true>(dst, x, y, 0, 8, 0, 8, reinterpret_cast<const uint8_t*>(words), 32,
                           nullptr);
        return;
    }
    const ClipFn clip = ClipFor<Key>(sheet->dataType);
    if (clip != nullptr) clip(dst, x, y, v.g0, v.g1, v.c0, v.n, s, sheet->modulo, colours);
}

template <bool Key, int Size>
void DrawNoClip(Window* dst, int x, int y, Window* sheet, const uint32_t* colours, int character) {
    if (dst == nullptr || dst->rowPointers == nullptr) return;
    const uint8_t* s = FindGlyph(sheet, Size, character);
    if (s == nullptr || !CanDraw(sheet, colours)) return;
    const int32_t m = sheet->modulo;
    switch (sheet->dataType) {
    case Indexed1: NoClip<Indexed1, Key, Size>(dst, x, y, s, m, colours); break;
    case Indexed4: NoClip<Indexed4, Key, Size>(dst, x, y, s, m, colours); break;
    case Indexed8: NoClip<Indexed8, Key, Size>(dst, x, y, s, m, colours); break;
    case YCC32: NoClip<YCC32, Key, Size>(dst, x, y, s, m, colours); break;
    default: break;
    }
}

// The visible rows g0 to g1 - 1 and columns l to r - 1 of a 16 x 16 glyph
// at (x, y); false when none is.
struct Visible16 {
    int g0;
    int g1;
    int l;
    int r;
};

__attribute__((always_inline)) inline bool ClipBlock(const Window* dst, int x, int y,
                                                     Visible16* v) {
    // 64-bit so that positions near the ends of the int range cannot wrap.
    const int64_t gx = x;
    const int64_t gy = y;
    const int64_t top = gy < 0 ? -gy : 0;
    const int64_t bottom = gy + 16 <= dst->height ? 16 : dst->height - gy;
    const int64_t left = gx < 0 ? -gx : 0;
    const int64_t right = gx + 16 <= dst->width ? 16 : dst->width - gx;
    if (top >= bottom || left >= right) return false;
    v->g0 = static_cast<int>(top);
    v->g1 = static_cast<int>(bottom);
    v->l = static_cast<int>(left);
    v->r = static_cast<int>(right);
    return true;
}

// A clipped 16 x 16 glyph is the four 8 x 8 cells of the same block, each
// clipped on its own. Cell q = (character div cols16) x 2 x cols8 +
// (character mod cols16) x 2 lies in 8 x 8 cell row 2 x (character div
// cols16) and column 2 x (character mod cols16), since 2 x cols16 <= cols8;
// the other three are one cell right, one down, and both. So the block is
// found with one division and clipped once; each quarter then draws the
// part of the block's visible rectangle that falls in it, exactly what the
// 8 x 8 writer would draw of that cell at that place.
template <bool Key>
void Clip16(Window* dst, int x, int y, Window* sheet, uint32_t* colours, int character) {
    if (sheet == nullptr || sheet->width < 16) return;
    const uint32_t cols16 = static_cast<uint32_t>(sheet->width / 16);
    const uint32_t cols8 = static_cast<uint32_t>(sheet->width / 8);
    const uint32_t ch = static_cast<uint32_t>(character);
    const uint32_t r16 = ch / cols16;
    const uint32_t c16 = ch - r16 * cols16;
    const uint64_t q64 = static_cast<uint64_t>(r16) * 2 * cols8 + c16 * 2;
    // A cell number past the int range cannot be on the sheet anyway.
    if (q64 + cols8 + 1 > 0x7FFFFFFFu) return;
    if (dst == nullptr || dst->rowPointers == nullptr || sheet->rowPointers == nullptr) return;
    if (!CanDraw(sheet, colours)) return;
    Visible16 v;
    if (!ClipBlock(dst, x, y, &v)) return;
    const uint8_t* upper = GlyphAt(sheet, 8, 2 * r16, 2 * c16);
    const uint8_t* lower = GlyphAt(sheet, 8, 2 * r16 + 1, 2 * c16);
    const int g0 = v.g0;
    const int g1 = v.g1;
    const int l = v.l;
    const int r = v.r;
    const int32_t m = sheet->modulo;
    const uint32_t* col = colours;
    switch (sheet->dataType) {
    case Indexed1:
        Clip16Rows<Indexed1, Key>(dst, x, y, g0, g1, l, r, upper, lower, m, 1, col);
        break;
    case Indexed4:
        Clip16Rows<Indexed4, Key>(dst, x, y, g0, g1, l, r, upper, lower, m, 4, col);
        break;
    case Indexed8:
        Clip16Rows<Indexed8, Key>(dst, x, y, g0, g1, l, r, upper, lower, m, 8, col);
        break;
    case YCC32: Clip16Rows<YCC32, Key>(dst, x, y, g0, g1, l, r, upper, lower, m, 32, col); break;
    default: break;
    }
}

}  // namespace

#ifdef QBX_WHOLE16_SSE2
// The plain processor's form only: where there are 256-bit vectors the
// renderer takes NoClip16Avx2.
void glyphfound::NoClip16(Window* dst, int x, int y, const uint8_t* glyph, int32_t sheetModulo) {
    NoClipRows<YCC32, false, 16, true>(dst, x, y, glyph, sheetModulo, nullptr);
}
#else
QBX_WIDE void glyphfound::NoClip16(Window* dst, int x, int y, const uint8_t* glyph,
                                   int32_t sheetModulo) {
    NoClipRows<YCC32, false, 16>(dst, x, y, glyph, sheetModulo, nullptr);
}
#endif

QBX_WIDE void glyphfound::NoClip16Key(Window* dst, int x, int y, const uint8_t* glyph,
                                      int32_t sheetModulo) {
    NoClipRows<YCC32, true, 16>(dst, x, y, glyph, sheetModulo, nullptr);
}

QBX_WIDE void glyphfound::Clip16(Window* dst, int x, int y, const uint8_t* upper,
                                 const uint8_t* lower, int32_t sheetModulo) {
    Visible16 v;
    if (ClipBlock(dst, x, y, &v))
        Clip16Rows32<false>(dst, x, y, v.g0, v.g1, v.l, v.r, upper, lower, sheetModulo);
}

QBX_WIDE void glyphfound::Clip16Key(Window* dst, int x, int y, const uint8_t* upper,
                                    const uint8_t* lower, int32_t sheetModulo) {
    Visible16 v;
    if (ClipBlock(dst, x, y, &v))
        Clip16Rows32<true>(dst, x, y, v.g0, v.g1, v.l, v.r, upper, lower, sheetModulo);
}

void Window::Write8Character2YCCClip(Window* dst, int x, int y, Window* sheet, uint32_t* colours,
                                     int character) {
    DrawClip8<false>(dst, x, y, sheet, colours, character);
}

void Window::Write8Character2YCCClipTransparency(Window* dst, int x, int y, Window* sheet,
                                                 uint32_t* colours, int character) {
    DrawClip8<true>(dst, x, y, sheet, colours, character);
}

void Window::Write8Character2YCCNoClip(Window* dst, int x, int y, Window* sheet, uint32_t* colours,
                                       int character) {
    DrawNoClip<false, 8>(dst, x, y, sheet, colours, character);
}

void Window::Write8Character2YCCNoClipTransparency(Window* dst, int x, int y, Window* sheet,
                                                   uint32_t* colours, int character) {
    DrawNoClip<true, 8>(dst, x, y, sheet, colours, character);
}

void Window::Write16Character2YCCClip(Window* dst, int x, int y, Window* sheet, uint32_t* colours,
                                      int character) {
    Clip16<false>(dst, x, y, sheet, colours, character);
}

void Window::Write16Character2YCCClipTransparency(Window* dst, int x, int y, Window* sheet,
                                                  uint32_t* colours, int character) {
    Clip16<true>(dst, x, y, sheet, colours, character);
}

void Window::Write16Character2YCCNoClip(Window* dst, int x, int y, Window* sheet, uint32_t* colours,
                                        int character) {
    DrawNoClip<false, 16>(dst, x, y, sheet, colours, character);
}

void Window::Write16Character2YCCNoClipTransparency(Window* dst, int x, int y, Window* sheet,
                                                    uint32_t* colours, int character) {
    DrawNoClip<true, 16>(dst, x, y, sheet, colours, character);
}

void Window::Write8Text(Window* sheet, Palette* palette, int px, int py, const char* text) {
    if (sheet == nullptr || palette == nullptr || text == nullptr) return;
    const int64_t cells = static_cast<int64_t>(sheet->width / 8) * (sheet->height / 8);
    // A 64-bit pen: a long text must not wrap it back onto the picture.
    int64_t pen = px;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        if (pen >= width) break;  // nothing further right can show
        if (*p < cells && pen > -8)
            DrawClip8<true, true>(this, static_cast<int>(pen), py, sheet, palette->colours, *p);
        pen += 8;
    }
}

int Window::Write8Textf(Window* sheet, Palette* palette, int px, int py, const char* format, ...) {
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
