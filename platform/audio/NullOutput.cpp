// Headless playback: takes every format and throws the audio away, at the
// pace of the clock unless asked to run as fast as decoding allows.
#include "platform/audio/Output.h"

namespace platform::audio {
namespace {

class NullOutput final : public Output {
  public:
    explicit NullOutput(bool paced) : mPaced(paced) {}

    int open(const AudioFormat& wanted, AudioFormat* actual) override {
        mFormat = wanted;
        *actual = wanted;
        mPacer.reset();
        return AUDIO_SUCCESS;
    }

    int write(const AudioBuffer& buffer, const std::atomic<bool>& abort) override {
        if (mPaced && !mPacer.wait(mFrames, mFormat.rate, abort)) return AUDIO_SUCCESS;
        mFrames += static_cast<int64_t>(buffer.frames);
        return AUDIO_SUCCESS;
    }

    void drop() override { mPacer.reset(); }

  private:
    bool mPaced;
    AudioFormat mFormat;
    Pacer mPacer;
    int64_t mFrames = 0;
};

}  // namespace

std::unique_ptr<Output> makeNullOutput(bool paced) {
    return std::make_unique<NullOutput>(paced);
}

}  // namespace platform::audio
