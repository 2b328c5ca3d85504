/*
 * Converts sample blocks between integers and doubles. Where the build and the processor both have
 * AVX2, the exported functions choose a vector loop at run time, except for 16-bit input, which
 * has the plain loop alone. The vector loops take whole groups and hand the remainder to the plain
 * ones, so one block can pass through both and their arithmetic has to stay identical. The only
 * shared state is the cached processor check, and buffers need no vector alignment.
 */
#include "platform/audio/PcmKernels.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VELTO_PCM_AVX2 1
#endif

namespace platform::audio {
namespace {

// Adding and taking away 1.5 * 2^52 rounds to the nearest integer (ties to
// even) in plain IEEE arithmetic, for every value a sample can take.
constexpr double kRound = 6755399441055744.0;

// Rounds before limiting, because rounding can carry a value past the top. At scale 32768 an input
// of 1.0 gives 32768 and is held at 32767, while -1.0 gives -32768 and passes.
inline double roundAndLimit(double v, double scale) {
    // Compiler options that reorder floating-point sums would cancel the constant and leave v
    // unrounded.
    v = (v * scale + kRound) - kRound;
    const double top = scale - 1.0;
    return v > top ? top : v < -scale ? -scale : v;
}

template <typename In>
void intToDoublePlain(const In* in, double* out, size_t count, double scale) {
    for (size_t i = 0; i < count; ++i) out[i] = in[i] * scale;
}

// The shift is done on the unsigned value, since samples can be negative. With scale 8388608 and
// shift 8, -1.0 becomes -8388608 and is stored as -2147483648.
void doubleToS32Plain(const double* in, int32_t* out, size_t count, double scale, int shift) {
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(roundAndLimit(in[i], scale)))
                                      << shift);
}

void doubleToS16Plain(const double* in, int16_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>(roundAndLimit(in[i], 32768.0));
}

#ifdef VELTO_PCM_AVX2
bool haveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

__attribute__((target("avx2"))) inline __m128i roundLimitConvert(const double* in, __m256d scale, __m256d top,
                                                                 __m256d bottom) {
    const __m256d round = _mm256_set1_pd(kRound);
    __m256d v = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(in), scale), round), round);
    v = _mm256_max_pd(_mm256_min_pd(v, top), bottom);
    // Truncation is exact here, since v is already a whole number within the limits.
    return _mm256_cvttpd_epi32(v);
}

__attribute__((target("avx2"))) void s32ToDoubleAvx2(const int32_t* in, double* out, size_t count,
                                                     double scale) {
    const __m256d s = _mm256_set1_pd(scale);
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
        _mm256_storeu_pd(
            out + i,
            _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))), s));
    // The last 0 to 3 samples: a count of 10 leaves i at 8 and two samples for the plain loop.
    intToDoublePlain(in + i, out + i, count - i, scale);
}

__attribute__((target("avx2"))) void doubleToS32Avx2(const double* in, int32_t* out, size_t count,
                                                     double scale, int shift) {
    const __m256d s = _mm256_set1_pd(scale), top = _mm256_set1_pd(scale - 1.0),
                  bottom = _mm256_set1_pd(-scale);
    const __m128i by = _mm_cvtsi32_si128(shift);
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_sll_epi32(roundLimitConvert(in + i, s, top, bottom), by));
    doubleToS32Plain(in + i, out + i, count - i, scale, shift);
}

__attribute__((target("avx2"))) void doubleToS16Avx2(const double* in, int16_t* out, size_t count) {
    const __m256d s = _mm256_set1_pd(32768.0), top = _mm256_set1_pd(32767.0),
                  bottom = _mm256_set1_pd(-32768.0);
    size_t i = 0;
    // Two groups of four fill one 16-bit vector, lo first, so the sample order is kept.
    for (; i + 8 <= count; i += 8) {
        const __m128i lo = roundLimitConvert(in + i, s, top, bottom);
        const __m128i hi = roundLimitConvert(in + i + 4, s, top, bottom);
        // Already inside the 16-bit range, so the saturating pack only narrows.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(lo, hi));
    }
    doubleToS16Plain(in + i, out + i, count - i);
}
#endif

}  // namespace

void intToDouble(const int32_t* in, double* out, size_t count, double scale) {
#ifdef VELTO_PCM_AVX2
    if (haveAvx2()) return s32ToDoubleAvx2(in, out, count, scale);
#endif
    intToDoublePlain(in, out, count, scale);
}

void intToDouble(const int16_t* in, double* out, size_t count, double scale) {
    intToDoublePlain(in, out, count, scale);
}

void doubleToInt(const double* in, int32_t* out, size_t count, double scale, int shift) {
#ifdef VELTO_PCM_AVX2
    if (haveAvx2()) return doubleToS32Avx2(in, out, count, scale, shift);
#endif
    doubleToS32Plain(in, out, count, scale, shift);
}

void doubleToInt(const double* in, int16_t* out, size_t count) {
#ifdef VELTO_PCM_AVX2
    if (haveAvx2()) return doubleToS16Avx2(in, out, count);
#endif
    doubleToS16Plain(in, out, count);
}

}  // namespace platform::audio
