#pragma once
// An output takes interleaved frames in the format it agreed to at open().
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioFormat.h"

namespace platform::audio {

class Output {
  public:
    virtual ~Output() = default;
    // Opens for `wanted`; *actual receives what the output will take, which
    // may differ (the player converts). DSD is refused by outputs that cannot
    // carry it natively (actual then is PCM).
    virtual int open(const AudioFormat& wanted, AudioFormat* actual) = 0;
    // Blocks until the frames are accepted or *abort becomes true.
    virtual int write(const AudioBuffer& buffer, const std::atomic<bool>& abort) = 0;
    // Plays out what is buffered.
    virtual void drain() {}
    // Throws away what is buffered (stop, seek).
    virtual void drop() {}
    // Frames accepted but not yet heard.
    virtual int64_t delayFrames() { return 0; }
};

struct OutputRequest {
    int outputMode = 0;
    int outputInterface = 0;
    int bufferMs = 0;  // 0: the output's default
};

std::unique_ptr<Output> makeOutput(const OutputConfig& config, const OutputRequest& request);

// The ALSA device an output mode plays on, on the board.
std::string boardAlsaDevice(const OutputRequest& request);

std::unique_ptr<Output> makeAlsaOutput(const std::string& device, int bufferMs);
std::unique_ptr<Output> makeWavOutput(const std::string& path, bool paced);
std::unique_ptr<Output> makeNullOutput(bool paced);

// Keeps a writer at real time: sleeps until the frames written so far are due.
class Pacer {
  public:
    void reset();
    // Returns false when abort was raised while waiting.
    bool wait(int64_t framesWritten, int rate, const std::atomic<bool>& abort);

  private:
    int64_t mStartUs = -1;
    int64_t mFramesAtStart = 0;
};

}  // namespace platform::audio
