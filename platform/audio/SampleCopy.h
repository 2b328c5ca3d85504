#pragma once
// Copies decoded samples into the engine's interleaved formats.
#include <cstddef>
#include <cstdint>

#include "platform/audio/AudioFormat.h"

struct AVFrame;

namespace platform::audio {

// Interleaves (when planar) and widens or narrows to format.sample.
void copyDecodedFrame(const AVFrame* frame, const AudioFormat& format, AudioBuffer& out);

// DSD packet bytes to interleaved, MSB-first bytes. Planar packets hold
// one block per channel, one after another.
void copyDsdPacket(bool planar, bool lsbFirst, const uint8_t* in, size_t frames, int channels, uint8_t* out);

uint8_t reverseBits(uint8_t value);

}  // namespace platform::audio
