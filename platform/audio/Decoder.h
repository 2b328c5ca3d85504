#pragma once
// A decoder turns one file into a stream of AudioBuffers, with a known
// frame count where the container allows it and frame-exact seeking.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/AudioFormat.h"

namespace platform::audio {

struct DecoderInfo {
    int sourceRate = 0;  // the file's own sample rate (DSD: bit rate)
    int bitsPerSample = 0;
    int bitRateKbps = 0;
    bool dsd = false;  // the file holds DSD, whatever this decoder delivers
};

class Decoder {
  public:
    virtual ~Decoder() = default;
    virtual const AudioFormat& format() const = 0;
    virtual const DecoderInfo& info() const = 0;
    // Frames from start to end, or -1 when the container does not say.
    virtual int64_t totalFrames() const = 0;
    // Fills out with the next frames: 1 data, 0 end of stream, <0 an AudioResult (negated).
    virtual int read(AudioBuffer& out) = 0;
    // Positions so that the next read starts exactly at this frame.
    virtual int seekFrame(int64_t frame) = 0;
};

struct DecoderOptions {
    bool rawDsd = false;     // deliver DSD as DSD_U8 instead of converting to PCM
    int64_t startByte = -1;  // a byte range inside the file (disc images)
    int64_t lengthBytes = -1;
};

// Opens path with the decoder that suits it; *result gets an AudioResult.
std::unique_ptr<Decoder> openDecoder(const std::string& path, const DecoderOptions& options, int* result);

// One track (0-based) of the two-channel area of an SACD image.
std::unique_ptr<Decoder> openSacdDecoder(const std::string& path, int track, bool rawDsd, int* result);

}  // namespace platform::audio
