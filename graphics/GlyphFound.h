// The 16 x 16 glyph writers' own entries for a sheet of LCD words, for a
// caller that has already found the glyph: the cell map's renderer finds
// each image once per frame instead of once per cell. They draw exactly what
// the public writers draw for that glyph.
#ifndef QBX_GRAPHICS_GLYPHFOUND_H
#define QBX_GRAPHICS_GLYPHFOUND_H

#include <cstdint>

#include "graphics/x86/Wide.h"
#include "graphics/Window.h"

namespace glyphfound {

// glyph: the glyph's first byte; sheetModulo: the sheet's bytes per row. The
// destination must have row pointers, and the glyph must lie wholly on it.
typedef void (*Whole16)(Window* dst, int x, int y, const uint8_t* glyph, int32_t sheetModulo);
// upper and lower: the first bytes of glyph rows 0 and 8 (either null when
// the sheet does not hold them). Clipped to the destination.
typedef void (*Cut16)(Window* dst, int x, int y, const uint8_t* upper, const uint8_t* lower,
                      int32_t sheetModulo);

void NoClip16(Window* dst, int x, int y, const uint8_t* glyph, int32_t sheetModulo);
#ifdef QBX_AVX2
// The same for processors with 256-bit vectors (QbxHasAvx2()).
void NoClip16Avx2(Window* dst, int x, int y, const uint8_t* glyph, int32_t sheetModulo);
#endif
void NoClip16Key(Window* dst, int x, int y, const uint8_t* glyph, int32_t sheetModulo);
void Clip16(Window* dst, int x, int y, const uint8_t* upper, const uint8_t* lower,
            int32_t sheetModulo);
void Clip16Key(Window* dst, int x, int y, const uint8_t* upper, const uint8_t* lower,
               int32_t sheetModulo);

}  // namespace glyphfound

#endif
