#include "platform/surface/Blend.h"

#include <algorithm>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELTO_BLEND_X86 1
#endif

// How the vector paths blend a source over an opaque destination, exactly:
//   x = d * (255 - a) + s * a  (0 <= x <= 65025),  result = x / 255.
// The wide paths form x with one multiply-add of byte pairs: weights
// (255 - a, a) as unsigned bytes against (d - 128, s - 128) as signed ones.
// That gives x - 128 * 255, which always fits a signed 16-bit lane, so the
// add cannot saturate; adding 32640 back restores x. Then
// x / 255 = (x * 0x8081) >> 23 for every 16-bit x, which is one high-half
// multiply and one shift.

namespace platform {

namespace {

void fillRowPortable(uint32_t* dst, uint32_t colour, int count) {
    std::fill_n(dst, count, colour);
}

#if defined(VELTO_BLEND_X86)

// Groups of 4: an opaque source group is stored, a clear one skipped, one
// over an opaque destination blended in 16-bit lanes; anything else pixel
// by pixel. Plain SSE2, so it runs on every x86-64 processor.
void compositeRowSse2(uint32_t* dst, const uint32_t* src, int count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i reciprocal = _mm_set1_epi16(short(0x8081));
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
        xl = _mm_srli_epi16(_mm_mulhi_epu16(xl, reciprocal), 7);
        xh = _mm_srli_epi16(_mm_mulhi_epu16(xh, reciprocal), 7);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(_mm_packus_epi16(xl, xh), alpha));
    }
    compositeRowPortable(dst + i, src + i, count - i);
}

void fillRowSse2(uint32_t* dst, uint32_t colour, int count) {
    const __m128i c = _mm_set1_epi32(int(colour));
    int i = 0;
    for (; i + 4 <= count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), c);
    fillRowPortable(dst + i, colour, count - i);
}

// Eight pixels over eight opaque ones (see the note at the top).
__attribute__((target("avx2"))) inline __m256i blendOverOpaque8(__m256i d, __m256i s) {
    // Each pixel's alpha byte repeated into the byte pairs of its four channels.
    const __m256i alphaLow = _mm256_setr_epi8(3, 3, 3, 3, 3, 3, 3, 3, 7, 7, 7, 7, 7, 7, 7, 7,  //
                                              3, 3, 3, 3, 3, 3, 3, 3, 7, 7, 7, 7, 7, 7, 7, 7);
    const __m256i alphaHigh =
        _mm256_setr_epi8(11, 11, 11, 11, 11, 11, 11, 11, 15, 15, 15, 15, 15, 15, 15, 15, 11, 11, 11, 11, 11,
                         11, 11, 11, 15, 15, 15, 15, 15, 15, 15, 15);
    const __m256i lowByte = _mm256_set1_epi16(0x00FF);
    const __m256i bias = _mm256_set1_epi8(char(0x80));
    const __m256i restore = _mm256_set1_epi16(32640);
    const __m256i reciprocal = _mm256_set1_epi16(short(0x8081));
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
    __m256i wl = _mm256_xor_si256(_mm256_shuffle_epi8(s, alphaLow), lowByte);  // (255 - a, a)
    __m256i wh = _mm256_xor_si256(_mm256_shuffle_epi8(s, alphaHigh), lowByte);
    __m256i sb = _mm256_xor_si256(s, bias), db = _mm256_xor_si256(d, bias);
    // unpack and pack both work within 128-bit halves, so pixel order is kept.
    __m256i xl = _mm256_add_epi16(_mm256_maddubs_epi16(wl, _mm256_unpacklo_epi8(db, sb)), restore);
    __m256i xh = _mm256_add_epi16(_mm256_maddubs_epi16(wh, _mm256_unpackhi_epi8(db, sb)), restore);
    xl = _mm256_srli_epi16(_mm256_mulhi_epu16(xl, reciprocal), 7);
    xh = _mm256_srli_epi16(_mm256_mulhi_epu16(xh, reciprocal), 7);
    return _mm256_or_si256(_mm256_packus_epi16(xl, xh), alpha);
}

// One group of eight: an opaque source group is stored, a clear one
// skipped, one over an opaque destination blended; anything else pixel by
// pixel.
__attribute__((target("avx2"))) inline void compositeGroup8(uint32_t* dst, const uint32_t* src, __m256i s) {
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
    if (_mm256_testc_si256(s, alpha)) {  // every alpha byte 255
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), s);
        return;
    }
    if (_mm256_testz_si256(s, alpha)) return;  // every alpha byte 0
    __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
    if (!_mm256_testc_si256(d, alpha)) {
        for (int k = 0; k < 8; ++k) dst[k] = compositePixel(dst[k], src[k]);
        return;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), blendOverOpaque8(d, s));
}

// Sixteen pixels at a time, so that the three tests (sources opaque, clear,
// destinations opaque) are paid once for two groups in the common cases.
__attribute__((target("avx2"))) void compositeRowAvx2(uint32_t* dst, const uint32_t* src, int count) {
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 8));
        if (_mm256_testc_si256(_mm256_and_si256(s0, s1), alpha)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), s0);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 8), s1);
            continue;
        }
        if (_mm256_testz_si256(_mm256_or_si256(s0, s1), alpha)) continue;
        __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        __m256i d1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i + 8));
        if (_mm256_testc_si256(_mm256_and_si256(d0, d1), alpha)) {
            // Over opaque pixels the blend is exact for opaque and clear sources too.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), blendOverOpaque8(d0, s0));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 8), blendOverOpaque8(d1, s1));
            continue;
        }
        compositeGroup8(dst + i, src + i, s0);
        compositeGroup8(dst + i + 8, src + i + 8, s1);
    }
    if (i + 8 <= count) {
        compositeGroup8(dst + i, src + i, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
        i += 8;
    }
    compositeRowSse2(dst + i, src + i, count - i);
}

__attribute__((target("avx2"))) void fillRowAvx2(uint32_t* dst, uint32_t colour, int count) {
    const __m256i c = _mm256_set1_epi32(int(colour));
    int i = 0;
    for (; i + 8 <= count; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), c);
    fillRowSse2(dst + i, colour, count - i);
}

#endif  // VELTO_BLEND_X86

using FillFunction = void (*)(uint32_t*, uint32_t, int);

struct Paths {
    std::vector<CompositeRowPath> rows;
    FillFunction fill = fillRowPortable;
};

const Paths& paths() {
    static const Paths p = [] {
        Paths p;
        p.rows.push_back({"portable", compositeRowPortable});
#if defined(VELTO_BLEND_X86)
        __builtin_cpu_init();
        p.rows.push_back({"sse2", compositeRowSse2});
        p.fill = fillRowSse2;
        if (__builtin_cpu_supports("avx2")) {
            p.rows.push_back({"avx2", compositeRowAvx2});
            p.fill = fillRowAvx2;
        }
#endif
        return p;
    }();
    return p;
}

}  // namespace

std::span<const CompositeRowPath> compositeRowPaths() {
    return paths().rows;
}

void compositeRow(uint32_t* dst, const uint32_t* src, int count) {
    static const auto row = paths().rows.back().row;
    row(dst, src, count);
}

void fillRow(uint32_t* dst, uint32_t colour, int count) {
    static const FillFunction fill = paths().fill;
    fill(dst, colour, count);
}

}  // namespace platform
