// The 16 x 16 glyph writer of the cell map's renderer for processors with
// 256-bit vectors (glyphfound::NoClip16Avx2): the same pixels as
// glyphfound::NoClip16 of graphics/Text.cpp.
#include <cstdint>

#include "graphics/GlyphFound.h"
#include "graphics/Window.h"
#include "graphics/x86/GlyphRowsAsm.h"
#include "graphics/x86/Wide.h"

#ifdef QBX_AVX2
namespace {

// The same four rows per pointer step for 256-bit vectors: a row is two
// loads and two stores, 4.5 instructions instead of 6.
__attribute__((always_inline)) inline void Whole16Avx2(uint8_t* d, const uint8_t* s, int64_t dm,
                                                       int64_t sm) {
    const int64_t dm3 = 3 * dm;
    const int64_t sm3 = 3 * sm;
#define QBX_ROW(from, to)   \
    "vmovdqu   " from       \
    ", %%ymm0\n\t"          \
    "vmovdqu 32" from       \
    ", %%ymm1\n\t"          \
    "vmovdqu %%ymm0,   " to \
    "\n\t"                  \
    "vmovdqu %%ymm1, 32" to "\n\t"
    __asm__ volatile(QBX_SIXTEEN_ROWS(QBX_ROW) "vzeroupper"
                     : QBX_ROW_OPERANDS
                     : "xmm0", "xmm1", "memory");
#undef QBX_ROW
}

}  // namespace

QBX_AVX2_FUNCTION void glyphfound::NoClip16Avx2(Window* dst, int x, int y, const uint8_t* glyph,
                                                int32_t sheetModulo) {
    Whole16Avx2(dst->rowPointers[y] + 4 * static_cast<int64_t>(x), glyph, dst->modulo, sheetModulo);
}
#endif
