#pragma once
// What happens to PCM between decoder and output: equaliser, limiter,
// player level and the virtual codec. With all of them neutral the samples
// pass untouched (bit for bit).
#include <array>
#include <vector>

#include "platform/audio/AudioFormat.h"
#include "platform/audio/Equalizer.h"
#include "platform/audio/VirtualCodec.h"

namespace platform::audio {

class SignalChain {
  public:
    void configure(const AudioFormat& format);
    void setEq(bool enabled, const std::array<int, Equalizer::kBands>& gains);
    // Player level in millibels (0 = unity, negative attenuates).
    void setLevel(int millibel);
    void setCodec(const CodecGains& gains) { mCodec = gains; }
    // In place; the block may come back shorter while the limiter's
    // look-ahead fills (flush() returns those frames at the end).
    void process(AudioBuffer& buffer);
    // What the limiter still holds; out gets the chain's format.
    void flush(AudioBuffer& out);
    // Forgets filter and look-ahead state (seek, new stream).
    void reset();

  private:
    bool eqActive() const { return mEqEnabled && mEq.active(); }
    void toDouble(const AudioBuffer& buffer);
    void fromDouble(size_t frames, AudioBuffer& buffer);
    void applyGains(size_t frames);

    AudioFormat mFormat;
    bool mEqEnabled = false;
    std::array<int, Equalizer::kBands> mGains{};
    Equalizer mEq;
    Limiter mLimiter;
    // Once the equaliser has run, the look-ahead stays in the path until the
    // next reset, so switching it off mid-stream neither drops nor repeats frames.
    bool mDelayEngaged = false;
    double mLevel = 1.0;
    CodecGains mCodec;
    std::vector<double> mWork;
};

}  // namespace platform::audio
