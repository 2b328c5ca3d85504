#include "platform/audio/Equalizer.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace platform::audio {

Equalizer::Coefficients Equalizer::peaking(double centre, double gainDb, double rate) {
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * M_PI * centre / rate;
    const double alpha = std::sin(w0) / (2.0 * kQ);
    const double cosw = std::cos(w0);
    const double a0 = 1.0 + alpha / a;
    Coefficients c;
    c.b0 = (1.0 + alpha * a) / a0;
    c.b1 = (-2.0 * cosw) / a0;
    c.b2 = (1.0 - alpha * a) / a0;
    c.a1 = (-2.0 * cosw) / a0;
    c.a2 = (1.0 - alpha / a) / a0;
    return c;
}

void Equalizer::configure(int rate, int channels) {
    if (rate == mRate && channels == mChannels) return;
    mRate = rate;
    // More channels than the lanes hold pass through unequalised.
    mChannels = channels > 0 && channels <= kMaxChannels ? channels : 0;
    mLanes = static_cast<size_t>(kBands * mChannels);
    rebuild();
    reset();
}

bool Equalizer::setGains(const std::array<int, kBands>& gainsDb) {
    std::array<int, kBands> clamped;
    for (int i = 0; i < kBands; ++i) clamped[i] = std::clamp(gainsDb[i], kMinGain, kMaxGain);
    if (clamped == mGains) return false;
    mGains = clamped;
    rebuild();
    return true;
}

void Equalizer::rebuild() {
    mActive = false;
    mIdentityPairs = 0;
    if (mRate <= 0 || mChannels <= 0) return;
    const size_t channels = static_cast<size_t>(mChannels);
    for (int i = 0; i < kBands; ++i) {
        Coefficients c;  // identity
        // A band at or above 0.45 of the rate has no room below Nyquist.
        if (mGains[i] != 0 && kCentres[i] < 0.45 * mRate) {
            c = peaking(kCentres[i], mGains[i], mRate);
            mActive = true;
        }
        const bool identity = c.b0 == 1 && c.b1 == 0 && c.b2 == 0 && c.a1 == 0 && c.a2 == 0;
        for (size_t ch = 0; ch < channels; ++ch) {
            size_t lane = static_cast<size_t>(i) * channels + ch;
            // A section switched to 0 dB passes samples unchanged from now
            // on, rather than ringing out what its old curve left behind.
            if (identity) mZ1[lane] = mZ2[lane] = 0.0;
            mB0[lane] = c.b0;
            mB1[lane] = c.b1;
            mB2[lane] = c.b2;
            mA1[lane] = c.a1;
            mA2[lane] = c.a2;
        }
    }
    for (int k = 0; k < kBands / 2; ++k) {
        bool pair = true;
        for (int i = 2 * k; i < 2 * k + 2; ++i)
            pair = pair && (mGains[i] == 0 || kCentres[i] >= 0.45 * mRate);
        if (pair) mIdentityPairs |= 1u << k;
    }
}

void Equalizer::reset() {
    std::fill(std::begin(mZ1), std::end(mZ1), 0.0);
    std::fill(std::begin(mZ2), std::end(mZ2), 0.0);
    for (auto& buffer : mOut) std::fill(std::begin(buffer), std::end(buffer), 0.0);
    mCurrent = 0;
    mFilled = 0;
}

inline void Equalizer::step(const double* __restrict in) {
    const size_t channels = static_cast<size_t>(mChannels);
    const size_t lanes = mLanes;
    const double* __restrict prev = mOut[mCurrent];
    double* __restrict out = mOut[mCurrent ^ 1];
    mCurrent ^= 1;
    // Transposed direct form II, every lane at once: the first section
    // takes the new frame, each later one what the section before it gave
    // one step earlier.
    for (size_t j = 0; j < channels; ++j) {
        const double x = in[j];
        const double y = mB0[j] * x + mZ1[j];
        mZ1[j] = mB1[j] * x - mA1[j] * y + mZ2[j];
        mZ2[j] = mB2[j] * x - mA2[j] * y;
        out[j] = y;
    }
    for (size_t j = channels; j < lanes; ++j) {
        const double x = prev[j - channels];
        const double y = mB0[j] * x + mZ1[j];
        mZ1[j] = mB1[j] * x - mA1[j] * y + mZ2[j];
        mZ2[j] = mB2[j] * x - mA2[j] * y;
        out[j] = y;
    }
}

namespace {

// The pipeline with the channel count known at compile time: the lane
// state lives in locals the compiler can keep in vector registers.
template <size_t C>
__attribute__((always_inline)) inline size_t runPipeline(double* samples, size_t frames, const double* b0,
                                                         const double* b1, const double* b2, const double* a1,
                                                         const double* a2, double* z1State, double* z2State,
                                                         double* outState, size_t& filled, size_t latency) {
    constexpr size_t L = Equalizer::kBands * C;
    double z1[L], z2[L], y[L], cb0[L], cb1[L], cb2[L], ca1[L], ca2[L];
    for (size_t j = 0; j < L; ++j) {
        z1[j] = z1State[j];
        z2[j] = z2State[j];
        y[j] = outState[j];
        cb0[j] = b0[j];
        cb1[j] = b1[j];
        cb2[j] = b2[j];
        ca1[j] = a1[j];
        ca2[j] = a2[j];
    }
    size_t written = 0;
    for (size_t n = 0; n < frames; ++n) {
        double x[L];
        for (size_t c = 0; c < C; ++c) x[c] = samples[n * C + c];
        for (size_t j = C; j < L; ++j) x[j] = y[j - C];
        for (size_t j = 0; j < L; ++j) {
            const double out = cb0[j] * x[j] + z1[j];
            z1[j] = cb1[j] * x[j] - ca1[j] * out + z2[j];
            z2[j] = cb2[j] * x[j] - ca2[j] * out;
            y[j] = out;
        }
        if (filled < latency) {
            ++filled;
            continue;
        }
        for (size_t c = 0; c < C; ++c) samples[written * C + c] = y[(Equalizer::kBands - 1) * C + c];
        ++written;
    }
    for (size_t j = 0; j < L; ++j) {
        z1State[j] = z1[j];
        z2State[j] = z2[j];
        outState[j] = y[j];
    }
    return written;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Stereo on processors with AVX and FMA: the twenty lanes are five vectors
// of two sections by two channels, kept in registers. A section's input is
// the previous section's output of the step before: a shift by one
// half-vector, done with one permute per vector. Pairs of sections at 0 dB
// are a template argument, so the loop carries no test for them and
// spends no arithmetic on them.
constexpr int kStereoVectors = Equalizer::kBands / 2;
constexpr unsigned kPairMasks = 1u << kStereoVectors;

struct StereoLanes {
    const double *b0, *b1, *b2, *a1, *a2;
    double *z1, *z2, *y;
};

using StereoVectors = __m256d[kStereoVectors];
struct StereoCoefficients {
    const StereoVectors &b0, &b1, &b2, &a1, &a2;
};

template <unsigned IdentityPairs>
__attribute__((target("avx,fma"), always_inline)) inline void stereoStep(const double* in,
                                                                         const StereoCoefficients& c,
                                                                         StereoVectors& z1, StereoVectors& z2,
                                                                         StereoVectors& y) {
    constexpr int V = kStereoVectors;
    const __m256d frame = _mm256_castpd128_pd256(_mm_loadu_pd(in));
    __m256d x[V];
    x[0] = _mm256_permute2f128_pd(frame, y[0], 0x20);
    for (int k = 1; k < V; ++k) x[k] = _mm256_permute2f128_pd(y[k - 1], y[k], 0x21);
    for (int k = 0; k < V; ++k) {
        if constexpr (IdentityPairs != 0) {
            if (IdentityPairs & (1u << k)) {
                y[k] = x[k];  // two sections at 0 dB: state stays zero
                continue;
            }
        }
        const __m256d out = _mm256_fmadd_pd(c.b0[k], x[k], z1[k]);
        z1[k] = _mm256_fnmadd_pd(c.a1[k], out, _mm256_fmadd_pd(c.b1[k], x[k], z2[k]));
        z2[k] = _mm256_fnmadd_pd(c.a2[k], out, _mm256_mul_pd(c.b2[k], x[k]));
        y[k] = out;
    }
}

template <unsigned IdentityPairs>
__attribute__((target("avx,fma"), always_inline)) inline size_t stereoBody(double* samples, size_t frames,
                                                                           const StereoLanes& lanes,
                                                                           size_t& filled, size_t latency) {
    constexpr int V = kStereoVectors;
    __m256d z1[V], z2[V], y[V], b0[V], b1[V], b2[V], a1[V], a2[V];
    for (int k = 0; k < V; ++k) {
        z1[k] = _mm256_loadu_pd(lanes.z1 + 4 * k);
        z2[k] = _mm256_loadu_pd(lanes.z2 + 4 * k);
        y[k] = _mm256_loadu_pd(lanes.y + 4 * k);
        b0[k] = _mm256_loadu_pd(lanes.b0 + 4 * k);
        b1[k] = _mm256_loadu_pd(lanes.b1 + 4 * k);
        b2[k] = _mm256_loadu_pd(lanes.b2 + 4 * k);
        a1[k] = _mm256_loadu_pd(lanes.a1 + 4 * k);
        a2[k] = _mm256_loadu_pd(lanes.a2 + 4 * k);
    }
    const StereoCoefficients c{b0, b1, b2, a1, a2};
    size_t n = 0;
    // While the pipeline fills, the last section has nothing to give yet.
    for (; n < frames && filled < latency; ++n, ++filled)
        stereoStep<IdentityPairs>(samples + 2 * n, c, z1, z2, y);
    size_t written = 0;
    for (; n < frames; ++n) {
        stereoStep<IdentityPairs>(samples + 2 * n, c, z1, z2, y);
        _mm_storeu_pd(samples + 2 * written, _mm256_extractf128_pd(y[V - 1], 1));
        ++written;
    }
    for (int k = 0; k < V; ++k) {
        _mm256_storeu_pd(lanes.z1 + 4 * k, z1[k]);
        _mm256_storeu_pd(lanes.z2 + 4 * k, z2[k]);
        _mm256_storeu_pd(lanes.y + 4 * k, y[k]);
    }
    return written;
}

using StereoKernel = size_t (*)(double*, size_t, const StereoLanes&, size_t&, size_t);

template <unsigned IdentityPairs>
__attribute__((target("avx,fma"))) size_t stereoFma(double* samples, size_t frames, const StereoLanes& lanes,
                                                    size_t& filled, size_t latency) {
    return stereoBody<IdentityPairs>(samples, frames, lanes, filled, latency);
}

// With AVX-512 the same loop gets sixteen more vector registers, enough to
// keep the coefficients in registers instead of reloading them every frame.
template <unsigned IdentityPairs>
__attribute__((target("avx,fma,avx512f,avx512vl"))) size_t stereoAvx512(double* samples, size_t frames,
                                                                        const StereoLanes& lanes,
                                                                        size_t& filled, size_t latency) {
    return stereoBody<IdentityPairs>(samples, frames, lanes, filled, latency);
}

template <template <unsigned> class Pick, size_t... I>
constexpr std::array<StereoKernel, kPairMasks> kernelTable(std::index_sequence<I...>) {
    return {Pick<I>::kernel...};
}
template <unsigned M>
struct PickFma {
    static constexpr StereoKernel kernel = &stereoFma<M>;
};
template <unsigned M>
struct PickAvx512 {
    static constexpr StereoKernel kernel = &stereoAvx512<M>;
};

// The fastest stereo kernel this processor runs, or none.
const StereoKernel* stereoKernels() {
    static constexpr auto fma = kernelTable<PickFma>(std::make_index_sequence<kPairMasks>{});
    static constexpr auto avx512 = kernelTable<PickAvx512>(std::make_index_sequence<kPairMasks>{});
    static const StereoKernel* best = [] {
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")) return avx512.data();
        if (__builtin_cpu_supports("avx") && __builtin_cpu_supports("fma")) return fma.data();
        return static_cast<const StereoKernel*>(nullptr);
    }();
    return best;
}
#endif

}  // namespace

size_t Equalizer::process(double* samples, size_t frames) {
    const size_t channels = static_cast<size_t>(mChannels);
    if (channels == 0) return frames;
    if (channels == 2) {
        // Keep the double-buffer convention: the result is the current buffer.
        double* state = mOut[mCurrent];
#if defined(__x86_64__) && defined(__GNUC__)
        if (const StereoKernel* kernels = stereoKernels()) {
            const StereoLanes lanes{mB0, mB1, mB2, mA1, mA2, mZ1, mZ2, state};
            return kernels[mIdentityPairs](samples, frames, lanes, mFilled, kLatency);
        }
#endif
        return runPipeline<2>(samples, frames, mB0, mB1, mB2, mA1, mA2, mZ1, mZ2, state, mFilled, kLatency);
    }
    if (channels == 1)
        return runPipeline<1>(samples, frames, mB0, mB1, mB2, mA1, mA2, mZ1, mZ2, mOut[mCurrent], mFilled,
                              kLatency);
    size_t written = 0;
    for (size_t n = 0; n < frames; ++n) {
        step(samples + n * channels);
        if (mFilled < kLatency) {
            ++mFilled;
            continue;
        }
        // Output trails input by kLatency frames, so this never overwrites
        // a frame not yet read.
        const double* last = lastOutput();
        double* out = samples + written * channels;
        for (size_t c = 0; c < channels; ++c) out[c] = last[c];
        ++written;
    }
    return written;
}

void Equalizer::flush(std::vector<double>& out) {
    const size_t channels = static_cast<size_t>(mChannels);
    if (channels == 0) return;
    std::vector<double> silence(channels, 0.0);
    // The last section emits the frame that entered kLatency steps ago; a
    // stream shorter than that has fewer frames inside.
    for (size_t k = 0; k < kLatency; ++k) {
        step(silence.data());
        if (k + mFilled < kLatency) continue;
        const double* last = lastOutput();
        for (size_t c = 0; c < channels; ++c) out.push_back(last[c]);
    }
    reset();
}

void Limiter::configure(int rate, int channels) {
    mChannels = channels;
    mLookahead = static_cast<size_t>(std::max(1, rate / 500));
    // Held for 20 ms after the last reduction, so the crest keeps its
    // shape, then back to unity with a 100 ms time constant.
    mHoldFrames = static_cast<size_t>(std::max(1, rate / 50));
    mRelease = 1.0 - std::exp(-1.0 / (0.1 * std::max(rate, 1)));
    mDelay.assign(mLookahead * static_cast<size_t>(std::max(channels, 1)), 0.0);
    mSpare.assign(mDelay.size(), 0.0);
    mNeeded.assign(mLookahead, 1.0);
    reset();
}

void Limiter::reset() {
    mHead = 0;
    mFill = 0;
    mLimited = 0;
    mGain = 1.0;
    mHold = 0;
}

void Limiter::nextGain(double windowMin) {
    if (windowMin < mGain) {
        mGain = windowMin;
        mHold = mHoldFrames;
        return;
    }
    if (mGain == 1.0) return;
    if (mHold > 0) {
        --mHold;
        return;
    }
    double target = mGain + (1.0 - mGain) * mRelease;
    if (1.0 - target < 1e-9) target = 1.0;
    mGain = std::min(windowMin, target);
}

namespace {
// Whether any sample lies above the ceiling. NaN counts as inside, as it
// does frame by frame.
bool anyAbovePlain(const double* samples, size_t count, double ceiling) {
    for (size_t i = 0; i < count; ++i)
        if (std::fabs(samples[i]) > ceiling) return true;
    return false;
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx"))) bool anyAboveAvx(const double* samples, size_t count, double ceiling) {
    const __m256d limit = _mm256_set1_pd(ceiling);
    const __m256d sign = _mm256_set1_pd(-0.0);
    __m256d above = _mm256_setzero_pd();
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256d p = _mm256_andnot_pd(sign, _mm256_loadu_pd(samples + i));
        const __m256d q = _mm256_andnot_pd(sign, _mm256_loadu_pd(samples + i + 4));
        above = _mm256_or_pd(above, _mm256_cmp_pd(_mm256_max_pd(p, q), limit, _CMP_GT_OQ));
    }
    return _mm256_movemask_pd(above) != 0 || anyAbovePlain(samples + i, count - i, ceiling);
}
#endif

bool anyAbove(const double* samples, size_t count, double ceiling) {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) return anyAboveAvx(samples, count, ceiling);
#endif
    return anyAbovePlain(samples, count, ceiling);
}
}  // namespace

bool Limiter::idle() const {
    return mFill == mLookahead && mLimited == 0 && mGain == 1.0;
}

void Limiter::delayBlock(double* samples, size_t frames) {
    const size_t channels = static_cast<size_t>(mChannels);
    const size_t held = mLookahead * channels;
    const size_t kept = (frames - mLookahead) * channels;
    // The block's last frames become the new delay contents, oldest first;
    // every frame in the window needs gain 1, so mNeeded stays as it is.
    std::copy(samples + kept, samples + kept + held, mSpare.begin());
    std::memmove(samples + held, samples, kept * sizeof(double));
    const size_t older = (mLookahead - mHead) * channels;
    std::copy(mDelay.begin() + static_cast<ptrdiff_t>(mHead * channels), mDelay.end(), samples);
    std::copy(mDelay.begin(), mDelay.begin() + static_cast<ptrdiff_t>(mHead * channels), samples + older);
    mDelay.swap(mSpare);
    mHead = 0;
}

size_t Limiter::process(double* samples, size_t frames, double ceiling) {
    const size_t channels = static_cast<size_t>(mChannels);
    // A whole block inside full scale, with the gain at rest and nothing in
    // the window needing less: every frame would pass as a plain delay, so
    // move the block in one go instead of frame by frame.
    if (channels > 0 && frames >= mLookahead && idle() && !anyAbove(samples, frames * channels, ceiling)) {
        delayBlock(samples, frames);
        return frames;
    }
    size_t written = 0;
    if (channels == 2) {
        // The common case, two channels well inside full scale: a plain
        // delay, without the per-channel loops below.
        size_t i = 0;
        for (; i < frames; ++i) {
            double* frame = samples + i * 2;
            const double l = frame[0], r = frame[1];
            if (mFill != mLookahead || mLimited != 0 || mGain != 1.0 || std::fabs(l) > ceiling ||
                std::fabs(r) > ceiling)
                break;
            double* held = mDelay.data() + mHead * 2;
            double* out = samples + written * 2;
            out[0] = held[0];
            out[1] = held[1];
            held[0] = l;
            held[1] = r;
            ++written;
            if (++mHead == mLookahead) mHead = 0;
        }
        if (i == frames) return written;
        // Continue frame by frame from where the fast path stopped.
        const size_t rest = frames - i;
        double* tail = samples + i * 2;
        size_t more = processSlow(tail, rest, ceiling, samples + written * 2);
        return written + more;
    }
    return written + processSlow(samples, frames, ceiling, samples);
}

size_t Limiter::processSlow(double* samples, size_t frames, double ceiling, double* outBase) {
    const size_t channels = static_cast<size_t>(mChannels);
    size_t written = 0;
    for (size_t i = 0; i < frames; ++i) {
        double* frame = samples + i * channels;
        double peak = 0;
        for (size_t c = 0; c < channels; ++c) peak = std::max(peak, std::fabs(frame[c]));
        const double needed = peak > ceiling ? ceiling / peak : 1.0;
        if (mFill == mLookahead && mLimited == 0 && mGain == 1.0 && needed == 1.0) {
            // Nothing near full scale anywhere in the window: a plain delay.
            double* held = mDelay.data() + mHead * channels;
            double* out = outBase + written * channels;
            for (size_t c = 0; c < channels; ++c) {
                const double incoming = frame[c];
                out[c] = held[c];
                held[c] = incoming;
            }
            ++written;
            if (++mHead == mLookahead) mHead = 0;
            continue;
        }
        if (mFill == mLookahead) {
            // The oldest frame leaves with the smallest gain any frame in the
            // window needs, so the gain is down before the peak arrives.
            double windowMin = needed;
            if (mLimited > 0)
                for (size_t k = 0; k < mLookahead; ++k) windowMin = std::min(windowMin, mNeeded[k]);
            nextGain(windowMin);
            double* held = mDelay.data() + mHead * channels;
            double* out = outBase + written * channels;
            // out may be this very frame: swap through the held slot.
            for (size_t c = 0; c < channels; ++c) {
                const double incoming = frame[c];
                out[c] = mGain == 1.0 ? held[c] : held[c] * mGain;
                held[c] = incoming;
            }
            ++written;
            mLimited -= mNeeded[mHead] < 1.0;
            mLimited += needed < 1.0;
            mNeeded[mHead] = needed;
            if (++mHead == mLookahead) mHead = 0;
        } else {
            size_t slot = mHead + mFill;
            if (slot >= mLookahead) slot -= mLookahead;
            for (size_t c = 0; c < channels; ++c) mDelay[slot * channels + c] = frame[c];
            mNeeded[slot] = needed;
            mLimited += needed < 1.0;
            ++mFill;
        }
    }
    return written;
}

void Limiter::flush(std::vector<double>& out) {
    const size_t channels = static_cast<size_t>(mChannels);
    while (mFill > 0) {
        double windowMin = 1.0;
        for (size_t k = 0; k < mFill; ++k) windowMin = std::min(windowMin, mNeeded[(mHead + k) % mLookahead]);
        nextGain(windowMin);
        const double* held = mDelay.data() + mHead * channels;
        for (size_t c = 0; c < channels; ++c) out.push_back(mGain == 1.0 ? held[c] : held[c] * mGain);
        mHead = (mHead + 1) % mLookahead;
        --mFill;
    }
    mHead = 0;
    mLimited = 0;
}

}  // namespace platform::audio
