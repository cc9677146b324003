// Whole 16 x 16 glyphs of LCD words in x86-64 assembly, for the glyph
// writers of graphics/Text.cpp: the rows moved with addressing the compiler
// does not choose on its own. Empty without QBX_X86_ASM (graphics/x86/Wide.h),
// where graphics/Text.cpp's plain loops draw the same pixels.
#ifndef QBX_GRAPHICS_X86_GLYPHROWSASM_H
#define QBX_GRAPHICS_X86_GLYPHROWSASM_H

#include <cstdint>

#include "graphics/x86/Wide.h"

#ifdef QBX_X86_ASM
// The sixteen rows of a whole glyph as ROW(from, to) each: four rows per
// pointer step, rows 1 to 3 of each four reached by the addressing itself
// (base + index x 1 or 2, and a register holding three rows), which the
// compiler will not choose on its own. For an asm statement with the
// operands of QBX_ROW_OPERANDS.
#define QBX_FOUR_ROWS(ROW)                  \
    ROW("(%[s])", "(%[d])")                 \
    ROW("(%[s],%[sm])", "(%[d],%[dm])")     \
    ROW("(%[s],%[sm],2)", "(%[d],%[dm],2)") \
    ROW("(%[s],%[sm3])", "(%[d],%[dm3])")
#define QBX_FOUR_DOWN              \
    "lea (%[s],%[sm],4), %[s]\n\t" \
    "lea (%[d],%[dm],4), %[d]\n\t"
#define QBX_SIXTEEN_ROWS(ROW)                           \
    QBX_FOUR_ROWS(ROW) QBX_FOUR_DOWN QBX_FOUR_ROWS(ROW) \
    QBX_FOUR_DOWN                                       \
    QBX_FOUR_ROWS(ROW) QBX_FOUR_DOWN QBX_FOUR_ROWS(ROW)
#define QBX_ROW_OPERANDS \
    [d] "+r"(d), [s] "+r"(s) : [dm] "r"(dm), [sm] "r"(sm), [dm3] "r"(dm3), [sm3] "r"(sm3)
#endif

#ifdef QBX_X86_ASM
// A whole 16 x 16 glyph of LCD words on a processor without 256-bit
// vectors, four rows per pointer step: 8.5 instructions a row instead of
// 10.
__attribute__((always_inline)) inline void Whole16Sse2(uint8_t* d, const uint8_t* s, int64_t dm,
                                                       int64_t sm) {
    const int64_t dm3 = 3 * dm;
    const int64_t sm3 = 3 * sm;
#define QBX_ROW(from, to)  \
    "movdqu   " from       \
    ", %%xmm0\n\t"         \
    "movdqu 16" from       \
    ", %%xmm1\n\t"         \
    "movdqu 32" from       \
    ", %%xmm2\n\t"         \
    "movdqu 48" from       \
    ", %%xmm3\n\t"         \
    "movdqu %%xmm0,   " to \
    "\n\t"                 \
    "movdqu %%xmm1, 16" to \
    "\n\t"                 \
    "movdqu %%xmm2, 32" to \
    "\n\t"                 \
    "movdqu %%xmm3, 48" to "\n\t"
    __asm__ volatile(QBX_SIXTEEN_ROWS(QBX_ROW)
                     : QBX_ROW_OPERANDS
                     : "xmm0", "xmm1", "xmm2", "xmm3", "memory");
#undef QBX_ROW
}
#define QBX_WHOLE16_SSE2 1
#endif

#endif
