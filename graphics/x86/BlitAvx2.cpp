// Colour-keyed copies of 16-word rows with 256-bit vectors, for the block
// copies of graphics/Blit.cpp: the same words as its plain loop.
#include <cstdint>

#include "graphics/Window.h"
#include "graphics/x86/Wide.h"

#ifdef QBX_AVX2
#include <immintrin.h>

// The game's sprites, 16 words a row colour-keyed, with 256-bit vectors:
// two groups a row and no loop over groups, which cost as much as the
// groups themselves; the key's test selects each word in one blend.
QBX_AVX2_FUNCTION void KeyedRows16Avx2(uint8_t* const* dstRows, int dx, uint8_t* const* srcRows,
                                       int first, int h) {
    const __m256i key = _mm256_set1_epi32(static_cast<int>(kLCDKey));
    for (int i = 0; i < h; ++i) {
        __m256i* d = reinterpret_cast<__m256i*>(reinterpret_cast<uint32_t*>(dstRows[i]) + dx);
        const __m256i* s =
            reinterpret_cast<const __m256i*>(reinterpret_cast<const uint32_t*>(srcRows[i]) + first);
        const __m256i a = _mm256_loadu_si256(s);
        const __m256i b = _mm256_loadu_si256(s + 1);
        const __m256i keepA = _mm256_cmpeq_epi32(a, key);
        const __m256i keepB = _mm256_cmpeq_epi32(b, key);
        _mm256_storeu_si256(d, _mm256_blendv_epi8(a, _mm256_loadu_si256(d), keepA));
        _mm256_storeu_si256(d + 1, _mm256_blendv_epi8(b, _mm256_loadu_si256(d + 1), keepB));
    }
}
#endif
