// Dimming rows of LCD words with 256-bit vectors, for
// Window::AdjustBrightnessRows of graphics/Palette.cpp: the same words as
// its narrow loop, which also finishes each row.
#include <cstdint>

#include "graphics/x86/Wide.h"

#ifdef QBX_AVX2
#include <immintrin.h>

// The narrow row in 16-bit lanes: one byte shuffle puts the second luma in
// both halves of each word, and a signed high multiply is the product
// shifted right by 16. For factors that fit 16 bits (the game dims by 0.4).
// A factor from 0 up cannot lift a luma past 240, and a luma below black
// scales to black either way, so there the product is taken from the luma
// less 16, saturated at 0, and needs no clamping: seven instructions for
// eight words.
namespace {

QBX_AVX2_FUNCTION __attribute__((always_inline)) inline __m256i DimEight(__m256i word, __m256i both,
                                                                         __m256i black,
                                                                         __m256i scale,
                                                                         __m256i lumas) {
    __m256i v = _mm256_subs_epu16(_mm256_shuffle_epi8(word, both), black);
    v = _mm256_add_epi16(_mm256_mulhi_epi16(v, scale), black);
    return _mm256_blendv_epi8(word, v, lumas);
}

}  // namespace

QBX_AVX2_FUNCTION int32_t DimRowAvx2(uint32_t* p, int32_t n, int16_t factor) {
    const __m256i both =
        _mm256_setr_epi8(0, -128, 0, -128, 4, -128, 4, -128, 8, -128, 8, -128, 12, -128, 12, -128,
                         0, -128, 0, -128, 4, -128, 4, -128, 8, -128, 8, -128, 12, -128, 12, -128);
    const __m256i black = _mm256_set1_epi16(16);
    const __m256i scale = _mm256_set1_epi16(factor);
    const __m256i lumas = _mm256_set1_epi32(0x00800080);
    int32_t i = 0;
    if (factor >= 0) {
        for (; i + 16 <= n; i += 16) {
            __m256i* at = reinterpret_cast<__m256i*>(p + i);
            const __m256i a = _mm256_loadu_si256(at);
            const __m256i b = _mm256_loadu_si256(at + 1);
            _mm256_storeu_si256(at, DimEight(a, both, black, scale, lumas));
            _mm256_storeu_si256(at + 1, DimEight(b, both, black, scale, lumas));
        }
        for (; i + 8 <= n; i += 8) {
            __m256i* at = reinterpret_cast<__m256i*>(p + i);
            _mm256_storeu_si256(at, DimEight(_mm256_loadu_si256(at), both, black, scale, lumas));
        }
    } else {
        const __m256i top = _mm256_set1_epi16(224);
        const __m256i zero = _mm256_setzero_si256();
        for (; i + 8 <= n; i += 8) {
            __m256i* at = reinterpret_cast<__m256i*>(p + i);
            const __m256i word = _mm256_loadu_si256(at);
            __m256i v = _mm256_sub_epi16(_mm256_shuffle_epi8(word, both), black);
            v = _mm256_mulhi_epi16(v, scale);
            v = _mm256_add_epi16(_mm256_max_epi16(_mm256_min_epi16(v, top), zero), black);
            _mm256_storeu_si256(at, _mm256_blendv_epi8(word, v, lumas));
        }
    }
    return i;
}
#endif
