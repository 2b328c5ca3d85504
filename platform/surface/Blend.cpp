#include "platform/surface/Blend.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELTO_BLEND_X86 1
#endif

namespace platform {

#if defined(VELTO_BLEND_X86)

namespace {

// Groups of 4 (SSE2) or 8 (AVX2) pixels: an opaque source group is stored,
// a clear one skipped, one over an opaque destination blended in 16-bit
// lanes with the exact division by 255; anything else pixel by pixel.
void compositeRowSse2(uint32_t* dst, const uint32_t* src, int count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i ones = _mm_set1_epi32(-1);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_or_si128(s, colour), ones)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s);
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alpha), zero)) == 0xFFFF) continue;
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_or_si128(d, colour), ones)) != 0xFFFF) {
            for (int k = i; k < i + 4; ++k) dst[k] = compositePixel(dst[k], src[k]);
            continue;
        }
        __m128i sl = _mm_unpacklo_epi8(s, zero), sh = _mm_unpackhi_epi8(s, zero);
        __m128i dl = _mm_unpacklo_epi8(d, zero), dh = _mm_unpackhi_epi8(d, zero);
        __m128i al = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sl, 0xFF), 0xFF);
        __m128i ah = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sh, 0xFF), 0xFF);
        __m128i xl = _mm_add_epi16(_mm_mullo_epi16(dl, _mm_sub_epi16(full, al)), _mm_mullo_epi16(sl, al));
        __m128i xh = _mm_add_epi16(_mm_mullo_epi16(dh, _mm_sub_epi16(full, ah)), _mm_mullo_epi16(sh, ah));
        xl = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(xl, one), _mm_srli_epi16(xl, 8)), 8);
        xh = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(xh, one), _mm_srli_epi16(xh, 8)), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(_mm_packus_epi16(xl, xh), alpha));
    }
    compositeRowPortable(dst + i, src + i, count - i);
}

__attribute__((target("avx2"))) void compositeRowAvx2(uint32_t* dst, const uint32_t* src, int count) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i ones = _mm256_set1_epi32(-1);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_or_si256(s, colour), ones)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), s);
            continue;
        }
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(s, alpha), zero)) == -1) continue;
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_or_si256(d, colour), ones)) != -1) {
            for (int k = i; k < i + 8; ++k) dst[k] = compositePixel(dst[k], src[k]);
            continue;
        }
        // unpack and pack both work within 128-bit halves, so pixel order is kept.
        __m256i sl = _mm256_unpacklo_epi8(s, zero), sh = _mm256_unpackhi_epi8(s, zero);
        __m256i dl = _mm256_unpacklo_epi8(d, zero), dh = _mm256_unpackhi_epi8(d, zero);
        __m256i al = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sl, 0xFF), 0xFF);
        __m256i ah = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sh, 0xFF), 0xFF);
        __m256i xl =
            _mm256_add_epi16(_mm256_mullo_epi16(dl, _mm256_sub_epi16(full, al)), _mm256_mullo_epi16(sl, al));
        __m256i xh =
            _mm256_add_epi16(_mm256_mullo_epi16(dh, _mm256_sub_epi16(full, ah)), _mm256_mullo_epi16(sh, ah));
        xl = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(xl, one), _mm256_srli_epi16(xl, 8)), 8);
        xh = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(xh, one), _mm256_srli_epi16(xh, 8)), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                            _mm256_or_si256(_mm256_packus_epi16(xl, xh), alpha));
    }
    compositeRowSse2(dst + i, src + i, count - i);
}

using RowFunction = void (*)(uint32_t*, const uint32_t*, int);

RowFunction chooseRow() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? compositeRowAvx2 : compositeRowSse2;
}

}  // namespace

void compositeRow(uint32_t* dst, const uint32_t* src, int count) {
    static const RowFunction row = chooseRow();
    row(dst, src, count);
}

#else

void compositeRow(uint32_t* dst, const uint32_t* src, int count) {
    compositeRowPortable(dst, src, count);
}

#endif

}  // namespace platform
