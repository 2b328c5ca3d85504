#pragma once
// DSD over PCM: two DSD bytes per channel ride in the low 16 of 24 bits of
// a PCM word whose top byte alternates 0x05 / 0xFA, so that a PCM link
// (S/PDIF, USB) carries DSD untouched.
#include <cstdint>

#include "platform/audio/AudioFormat.h"

namespace platform::audio {

class DopEncoder {
  public:
    static AudioFormat pcmFormatFor(const AudioFormat& dsd) {
        return AudioFormat{SampleFormat::S32, dsd.rate / 2, dsd.channels, 24};
    }
    // DSD_U8 in, S32 (24 significant bits) out. An odd byte left over is
    // kept for the next block.
    void encode(const AudioBuffer& dsd, AudioBuffer& pcm);
    void reset();

  private:
    bool mMarkerFlip = false;
    bool mHavePending = false;
    uint8_t mPending[16] = {};
};

}  // namespace platform::audio
