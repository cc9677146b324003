// Views into other Windows and the four block copies into LCD Windows.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "graphics/Window.h"
#include "graphics/x86/Wide.h"

// --------------------------------------------------------------- views

namespace {

// How far apart the source's rows really are. For a Window that owns its
// body this is its modulo, which is more than the bytes per row of its width
// after halving or when it was given a wider modulo; a view's rows keep the
// spacing of the Window it looks into.
int32_t RowSpacing(Window* source) {
    if (source->rowPointers != nullptr && source->height >= 2 && source->rowPointers[0] != nullptr)
        return static_cast<int32_t>(source->rowPointers[1] - source->rowPointers[0]);
    return source->modulo != 0 ? source->modulo : source->FigureModulo();
}

}  // namespace

// A view keeps its own row-pointer array from one rebuild to the next and
// replaces it only when it must grow, so re-aiming a view costs no
// allocation in the frame loop.
void Window::RebuildViewport(Window* source, int vx, int vy, int vwidth, int vheight) {
    const bool newArray = vheight > height || rowPointers == nullptr;
    modulo = RowSpacing(source);
    width = vwidth;
    height = vheight;
    x = 0;
    y = 0;
    FreeBody();
    uint8_t* row = source->rowPointers != nullptr ? source->rowPointers[vy] : nullptr;
    if (row != nullptr) {
        switch (source->dataType) {
        case Indexed1: body = row + vx / 8; break;
        case Indexed4: body = row + vx / 2; break;
        case Indexed8: body = row + vx; break;
        // RGB words and cell values start at their pixel too, though no
        // copy draws them.
        case YCC32:
        case RGB32: body = row + 4 * vx; break;
        case Value16: body = row + 2 * vx; break;
        default: body = nullptr; break;
        }
    }
    flags |= kWindowNotOwner;
    dataType = source->dataType;
    if (newArray) {
        FreeRowPointers();
        AllocAndGenerateRowPointers();
    } else {
        RecalculateRowPointers();
    }
}

// --------------------------------------------------------------- copies

namespace {

// Every row loop of the copies: 'first' is the source pixel (counted from
// the start of the row's first byte) that lands on destination column dx.
// A clipped copy of a 1- or 4-bit source cut on the left passes the pixel's
// place inside its byte here, since a view can only start on a byte.
template <bool Key>
inline void Store(uint32_t* __restrict d, uint32_t v) {
    if (!Key || v != kLCDKey) *d = v;
}

template <bool Key>
void CopyRows1(uint8_t* const* dstRows, int dx, uint8_t* const* srcRows, int first, int w, int h,
               const uint32_t* __restrict pal) {
    for (int i = 0; i < h; ++i) {
        uint32_t* __restrict d = reinterpret_cast<uint32_t*>(dstRows[i]) + dx;
        const uint8_t* __restrict s = srcRows[i] + first / 8;
        int bit = first % 8;
        int n = w;
        // The partial first byte, then whole bytes of eight pixels.
        if (bit != 0) {
            const unsigned b = *s++;
            for (; bit < 8 && n > 0; ++bit, --n) Store<Key>(d++, pal[(b >> (7 - bit)) & 1]);
        }
        for (; n >= 8; n -= 8, d += 8) {
            const unsigned b = *s++;
            Store<Key>(d + 0, pal[(b >> 7) & 1]);
            Store<Key>(d + 1, pal[(b >> 6) & 1]);
            Store<Key>(d + 2, pal[(b >> 5) & 1]);
            Store<Key>(d + 3, pal[(b >> 4) & 1]);
            Store<Key>(d + 4, pal[(b >> 3) & 1]);
            Store<Key>(d + 5, pal[(b >> 2) & 1]);
            Store<Key>(d + 6, pal[(b >> 1) & 1]);
            Store<Key>(d + 7, pal[b & 1]);
        }
        if (n > 0) {
            const unsigned b = *s;
            for (int k = 0; k < n; ++k) Store<Key>(d + k, pal[(b >> (7 - k)) & 1]);
        }
    }
}

template <bool Key>
void CopyRows4(uint8_t* const* dstRows, int dx, uint8_t* const* srcRows, int first, int w, int h,
               const uint32_t* __restrict pal) {
    for (int i = 0; i < h; ++i) {
        uint32_t* __restrict d = reinterpret_cast<uint32_t*>(dstRows[i]) + dx;
        const uint8_t* __restrict s = srcRows[i] + first / 2;
        int n = w;
        if ((first & 1) != 0 && n > 0) {
            Store<Key>(d++, pal[*s++ & 0x0F]);
            --n;
        }
        for (; n >= 2; n -= 2, d += 2) {
            const unsigned b = *s++;
            Store<Key>(d, pal[b >> 4]);
            Store<Key>(d + 1, pal[b & 0x0F]);
        }
        if (n > 0) Store<Key>(d, pal[*s >> 4]);
    }
}

template <bool Key>
void CopyRows8(uint8_t* const* dstRows, int dx, uint8_t* const* srcRows, int first, int w, int h,
               const uint32_t* __restrict pal) {
    for (int i = 0; i < h; ++i) {
        uint32_t* __restrict d = reinterpret_cast<uint32_t*>(dstRows[i]) + dx;
        const uint8_t* __restrict s = srcRows[i] + first;
        for (int j = 0; j < w; ++j) Store<Key>(d + j, pal[s[j]]);
    }
}

template <bool Key>
QBX_WIDE void CopyRows32(uint8_t* const* dstRows, int dx, uint8_t* const* srcRows, int first, int w,
                         int h) {
#ifdef QBX_AVX2
    if (Key && w == 16 && QbxHasAvx2()) {
        KeyedRows16Avx2(dstRows, dx, srcRows, first, h);
        return;
    }
#endif
    for (int i = 0; i < h; ++i) {
        uint32_t* __restrict d = reinterpret_cast<uint32_t*>(dstRows[i]) + dx;
        const uint32_t* __restrict s = reinterpret_cast<const uint32_t*>(srcRows[i]) + first;
        if (Key) {
            // Eight words at a time, each group read whole before any is
            // stored, so that the compiler needs no overlap test per row.
            // The key keeps the destination's word by storing it back rather
            // than branching around the store: the same result, and a group
            // without branches moves as a few vector instructions.
            // A row of 8 words or more ends with a group that ends at its
            // last word, overlapping the one before: a word stored twice gets
            // the same value both times, and no single words are left over.
            if (w < 8) {
                for (int j = 0; j < w; ++j) Store<Key>(d + j, s[j]);
                continue;
            }
            for (int j = 0;;) {
                uint32_t v[8];
                uint32_t o[8];
                for (int k = 0; k < 8; ++k) v[k] = s[j + k];
                for (int k = 0; k < 8; ++k) o[k] = d[j + k];
                for (int k = 0; k < 8; ++k) {
                    const uint32_t keep = 0u - static_cast<uint32_t>(v[k] == kLCDKey);
                    d[j + k] = (o[k] & keep) | (v[k] & ~keep);
                }
                if (j == w - 8) break;
                j = j + 16 <= w ? j + 8 : w - 8;
            }
        } else {
            std::memcpy(d, s, sizeof(uint32_t) * static_cast<size_t>(w));
        }
    }
}

// Copies pixels [first, first + w) of source rows srcRows[0 .. h - 1] (of
// the source's type) to destination rows dstRows[0 .. h - 1] from column dx.
template <bool Key>
void CopyRows(DisplayDataType type, uint8_t* const* dstRows, int dx, uint8_t* const* srcRows,
              int first, int w, int h, Palette* palette) {
    const uint32_t* pal = nullptr;
    if (type == Indexed1 || type == Indexed4 || type == Indexed8) {
        if (palette == nullptr || palette->colours == nullptr) return;
        pal = palette->colours;
    }
    switch (type) {
    case Indexed1: CopyRows1<Key>(dstRows, dx, srcRows, first, w, h, pal); break;
    case Indexed4: CopyRows4<Key>(dstRows, dx, srcRows, first, w, h, pal); break;
    case Indexed8: CopyRows8<Key>(dstRows, dx, srcRows, first, w, h, pal); break;
    case YCC32: CopyRows32<Key>(dstRows, dx, srcRows, first, w, h); break;
    default: break;  // RGB words and cell values are not pictures to copy
    }
}

// Copies source pixels [first, first + width) of every source row to the
// destination at (source.x, source.y); the caller has checked the rectangle.
template <bool Key>
void CopyRectangle(Window* dst, Window* src, Palette* palette, int first) {
    if (dst->dataType != YCC32 || dst->rowPointers == nullptr) return;
    if (src->rowPointers == nullptr || src->body == nullptr) return;
    if (src->width <= 0 || src->height <= 0) return;
    CopyRows<Key>(src->dataType, dst->rowPointers + src->y, src->x, src->rowPointers, first,
                  src->width, src->height, palette);
}

// Whether rows top to top + h - 1 of w are its row top and those after it
// at the spacing a view of w keeps: then they are the rows a view aimed
// there would have.
bool EvenRows(Window* w, int top, int h) {
    uint8_t* const* rows = w->rowPointers + top;
    if (rows[0] == nullptr) return false;
    const int64_t spacing = RowSpacing(w);
    for (int i = 1; i < h; ++i)
        if (rows[i] != rows[0] + spacing * i) return false;
    return true;
}

// The clipped copies: intersect, aim the two views, copy unclipped. Each
// operation has its own pair of views, made on first use and kept so that
// no later call allocates (unless a view must grow taller).
template <bool Key>
void CopyClipped(Window* dst, Window* src, Palette* palette, Window*& srcView, Window*& dstView) {
    if (srcView == nullptr) srcView = new Window;
    if (dstView == nullptr) dstView = new Window;
    if (src->rowPointers == nullptr || src->body == nullptr || dst->rowPointers == nullptr) return;
    // 64-bit: a source placed near the end of the int range must not wrap.
    const int64_t sx = src->x;
    const int64_t sy = src->y;
    const int64_t left = sx >= 0 ? sx : 0;
    const int64_t top = sy >= 0 ? sy : 0;
    const int64_t right = sx + src->width - 1 < dst->width ? sx + src->width - 1 : dst->width - 1;
    const int64_t bottom =
        sy + src->height - 1 < dst->height ? sy + src->height - 1 : dst->height - 1;
    if (right < left || bottom < top) return;
    const int w = static_cast<int>(right - left + 1);
    const int h = static_cast<int>(bottom - top + 1);
    const int srcLeft = static_cast<int>(left - sx);
    const int srcTop = static_cast<int>(top - sy);
    // Rows evenly spaced (a view's always are) are copied straight from the
    // two Windows' own rows, without aiming views at them first: the views'
    // rows would be the same, and aiming them cost more than copying a
    // sprite.
    if (dst->dataType == YCC32 && EvenRows(dst, static_cast<int>(top), h) &&
        EvenRows(src, srcTop, h)) {
        CopyRows<Key>(src->dataType, dst->rowPointers + top, static_cast<int>(left),
                      src->rowPointers + srcTop, srcLeft, w, h, palette);
        return;
    }
    dstView->RebuildViewport(dst, static_cast<int>(left), static_cast<int>(top), w, h);
    srcView->RebuildViewport(src, srcLeft, srcTop, w, h);
    // The source view starts at the byte holding pixel srcLeft; for 1- and
    // 4-bit sources the copy starts that many pixels into the byte.
    int first = 0;
    if (src->dataType == Indexed1) first = srcLeft % 8;
    if (src->dataType == Indexed4) first = srcLeft % 2;
    CopyRectangle<Key>(dstView, srcView, palette, first);
}

}  // namespace

void Window::CopyNoClip(Window* source, Palette* palette) {
    CopyRectangle<false>(this, source, palette, 0);
}

void Window::CopyNoClipTransparency(Window* source, Palette* palette) {
    CopyRectangle<true>(this, source, palette, 0);
}

void Window::CopyClip(Window* source, Palette* palette) {
    static Window* srcViewport = nullptr;
    static Window* dstViewport = nullptr;
    CopyClipped<false>(this, source, palette, srcViewport, dstViewport);
}

void Window::CopyClipTransparency(Window* source, Palette* palette) {
    static Window* srcViewport = nullptr;
    static Window* dstViewport = nullptr;
    CopyClipped<true>(this, source, palette, srcViewport, dstViewport);
}
