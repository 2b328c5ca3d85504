#pragma once
// Rate, channel and sample-format conversion with libswresample, used only
// when an output cannot take what the decoder gives.
#include "platform/audio/AudioFormat.h"

struct SwrContext;

namespace platform::audio {

class Converter {
  public:
    ~Converter();
    int open(const AudioFormat& from, const AudioFormat& to);
    bool isOpen() const { return mSwr != nullptr; }
    const AudioFormat& from() const { return mFrom; }
    const AudioFormat& to() const { return mTo; }
    int convert(const AudioBuffer& in, AudioBuffer& out);
    // What the resampler still holds at the end of the stream.
    int flush(AudioBuffer& out);
    void close();

  private:
    SwrContext* mSwr = nullptr;
    AudioFormat mFrom, mTo;
};

}  // namespace platform::audio
