/*
 * Applies equaliser, limiter and gains to PCM blocks in double precision, with mWork as the shared
 * scratch buffer. configure() has to come first, because the conversions follow mFormat and not
 * the format of the block. process() then changes each block in place, and flush() fetches the
 * held frames at the end of a stream. mDelayEngaged ties these together: it records that frames
 * may be waiting in the look-ahead.
 */
#include "platform/audio/SignalChain.h"

#include "platform/audio/PcmKernels.h"

#include <cmath>
#include <cstring>

namespace platform::audio {
namespace {
// Integer formats reach one step less far above zero than below: 1.0 would scale to 32768, which a
// 16-bit sample cannot hold, so the limiter stops at 32767 / 32768.
double ceilingOf(SampleFormat f) {
    return f == SampleFormat::S16   ? 32767.0 / 32768.0
           : f == SampleFormat::S32 ? 2147483647.0 / 2147483648.0
                                    : 1.0;
}
}  // namespace

void SignalChain::configure(const AudioFormat& format) {
    // An equal format leaves filters and look-ahead running, so a following track of the same
    // format joins on without a gap. For a different one, flush() must be called before this, as
    // it returns nothing once mDelayEngaged is cleared.
    if (format == mFormat) return;
    mFormat = format;
    if (!format.isDsd()) {
        mEq.configure(format.rate, format.channels);
        mLimiter.configure(format.rate, format.channels);
    }
    mDelayEngaged = false;
}

void SignalChain::setEq(bool enabled, const std::array<int, Equalizer::kBands>& gains) {
    mEqEnabled = enabled;
    mGains = gains;
    // Switched off, the sections pass samples unchanged, so a stream that
    // already runs through the pipeline keeps its timing.
    mEq.setGains(enabled ? gains : std::array<int, Equalizer::kBands>{});
}

void SignalChain::setLevel(int millibel) {
    // A hundred millibels make a decibel and 20 dB a factor of ten, hence 2000: -600 gives about
    // 0.501. Zero and above give exactly 1.0, which the bypass in process() compares against.
    mLevel = millibel >= 0 ? 1.0 : std::pow(10.0, millibel / 2000.0);
}

void SignalChain::reset() {
    mEq.reset();
    mLimiter.reset();
    mDelayEngaged = false;
}

// Full scale maps to -1.0 up to just under 1.0, so a 16-bit 16384 becomes 0.5. A double holds
// 32-bit integers exactly, so this step loses nothing.
void SignalChain::toDouble(const AudioBuffer& buffer) {
    const size_t samples = buffer.frames * static_cast<size_t>(mFormat.channels);
    mWork.resize(samples);
    switch (mFormat.sample) {
        case SampleFormat::S16:
            intToDouble(buffer.as<int16_t>(), mWork.data(), samples, 1.0 / 32768.0);
            break;
        case SampleFormat::S32:
            intToDouble(buffer.as<int32_t>(), mWork.data(), samples, 1.0 / 2147483648.0);
            break;
        case SampleFormat::F32: {
            const float* in = buffer.as<float>();
            for (size_t i = 0; i < samples; ++i) mWork[i] = in[i];
            break;
        }
        case SampleFormat::DSD_U8:
            break;
    }
}

void SignalChain::fromDouble(size_t frames, AudioBuffer& buffer) {
    buffer.format = mFormat;
    buffer.resize(frames);
    const size_t samples = frames * static_cast<size_t>(mFormat.channels);
    switch (mFormat.sample) {
        case SampleFormat::S16:
            doubleToInt(mWork.data(), buffer.as<int16_t>(), samples);
            break;
        case SampleFormat::S32: {
            // Keep the significant bits only, so a 24-bit stream stays 24-bit.
            const int bits = mFormat.bits > 0 && mFormat.bits < 32 ? mFormat.bits : 32;
            // For 24 bits the scale is 2^23 and the shift 8. A bit count of 0 or out of range is
            // treated as 32, giving 2^31 and no shift.
            doubleToInt(mWork.data(), buffer.as<int32_t>(), samples, std::ldexp(1.0, bits - 1), 32 - bits);
            break;
        }
        case SampleFormat::F32: {
            float* out = buffer.as<float>();
            for (size_t i = 0; i < samples; ++i) out[i] = static_cast<float>(mWork[i]);
            break;
        }
        case SampleFormat::DSD_U8:
            break;
    }
}

// Channel 1 takes the right gain in stereo. Mono and layouts with more than two channels use the
// left gain throughout.
void SignalChain::applyGains(size_t frames) {
    if (mLevel == 1.0 && mCodec.unity()) return;
    const size_t channels = static_cast<size_t>(mFormat.channels);
    const double left = mCodec.muted ? 0.0 : mLevel * mCodec.left;
    const double right = mCodec.muted ? 0.0 : mLevel * (channels == 2 ? mCodec.right : mCodec.left);
    for (size_t f = 0; f < frames; ++f) {
        double* frame = mWork.data() + f * channels;
        for (size_t c = 0; c < channels; ++c) frame[c] *= (c == 1 ? right : left);
    }
}

void SignalChain::process(AudioBuffer& buffer) {
    if (buffer.frames == 0) return;
    if (mFormat.isDsd()) {
        // Volume cannot scale one-bit audio; muting sends the DSD idle pattern.
        if (mCodec.muted) std::memset(buffer.data.data(), 0x69, buffer.data.size());
        return;
    }
    const bool eq = eqActive();
    // Leaving before the conversion keeps neutral audio bit-exact. An engaged look-ahead rules
    // this out, since new samples would overtake those still held.
    if (!eq && !mDelayEngaged && mLevel == 1.0 && mCodec.unity()) return;
    toDouble(buffer);
    size_t frames = buffer.frames;
    if (eq || mDelayEngaged) {
        mDelayEngaged = true;
        // Both stages may return fewer frames than they were given, so the block can come back
        // empty and callers must accept that.
        frames = mEq.process(mWork.data(), frames);
        frames = mLimiter.process(mWork.data(), frames, ceilingOf(mFormat.sample));
    }
    // Gains come after the limiter, so a level change is not delayed by the look-ahead. Held
    // frames have no gain yet, which is why flush() applies it too.
    applyGains(frames);
    fromDouble(frames, buffer);
}

void SignalChain::flush(AudioBuffer& out) {
    out.format = mFormat;
    out.resize(0);
    if (mFormat.isDsd() || !mDelayEngaged) return;
    mWork.clear();
    // The order matters: the equaliser's remainder has to pass through the limiter before the
    // limiter itself is emptied, or the last frames would come out of sequence.
    mEq.flush(mWork);
    size_t fromEq = mWork.size() / static_cast<size_t>(mFormat.channels);
    size_t limited = mLimiter.process(mWork.data(), fromEq, ceilingOf(mFormat.sample));
    // Trims the buffer to what the limiter handed on, so that the frames from its own flush follow
    // directly.
    mWork.resize(limited * static_cast<size_t>(mFormat.channels));
    mLimiter.flush(mWork);
    size_t frames = mWork.size() / static_cast<size_t>(mFormat.channels);
    applyGains(frames);
    fromDouble(frames, out);
    // A second flush() without new audio therefore returns an empty block.
    mDelayEngaged = false;
}

}  // namespace platform::audio
