// The x86-64 wide code of the drawing, kept in this folder so that the rest
// of graphics/ stays the plain code the camera runs, and the reference: the
// plain loops give the same pixels, and the PowerPC build, the sanitizer
// build and the build with QBX_WIDE=OFF test them alone.
//
// Compiling the innermost drawing code twice: once for the plain processor
// and once for one with 256-bit vectors, the better picked at load time. The
// code and its results are the same; only how many pixels one instruction
// moves differs. Only where the tool chain can pick at load time (GCC on
// x86-64 Linux) and not under the sanitizers, which run best on plain code;
// cmake -DQBX_WIDE=OFF (QBX_NO_WIDE and QBX_NO_X86_ASM) leaves only the
// plain code on x86-64 too, the code the camera's processor runs.
#ifndef QBX_GRAPHICS_X86_WIDE_H
#define QBX_GRAPHICS_X86_WIDE_H

#include <cstdint>

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && \
    !defined(QBX_SANITIZE) && !defined(QBX_NO_WIDE)
#define QBX_WIDE __attribute__((target_clones("avx2", "default")))
// Where a loop needs instructions the compiler does not find on its own,
// it is written for 256-bit vectors by hand and taken when the processor
// has them (QbxHasAvx2()); the plain loop stays for every other case.
#define QBX_AVX2 1
#define QBX_AVX2_FUNCTION __attribute__((target("avx2")))
inline bool QbxHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#else
#define QBX_WIDE
#endif

// Hand-written x86-64 assembly for whole glyphs (graphics/Text.cpp), with
// GCC or clang, off under the sanitizers and with QBX_NO_X86_ASM. QBX_NO_WIDE
// alone keeps it: bench/callgrind measures that build as the x86-64 without
// 256-bit vectors.
#if defined(__x86_64__) && defined(__SSE2__) && defined(__GNUC__) && !defined(QBX_SANITIZE) && \
    !defined(QBX_NO_X86_ASM)
#define QBX_X86_ASM 1
#endif

#ifdef QBX_AVX2
// The hand-written 256-bit loops of this folder, each taken by the plain
// code only when QbxHasAvx2(), and each giving what the plain loop gives.
// graphics/x86/BlitAvx2.cpp: h rows of 16 colour-keyed LCD words.
QBX_AVX2_FUNCTION void KeyedRows16Avx2(uint8_t* const* dstRows, int dx, uint8_t* const* srcRows,
                                       int first, int h);
// graphics/x86/PaletteAvx2.cpp: dims the first of n words by factor and
// returns how many it did (a multiple of 8); the caller does the rest.
QBX_AVX2_FUNCTION int32_t DimRowAvx2(uint32_t* p, int32_t n, int16_t factor);
#endif

#endif
