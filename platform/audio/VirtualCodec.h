#pragma once
// The simulator's stand-in for the board's codec: the volume, mute and
// balance nodes the device manager writes under the device root take effect
// on the audio. On the board the real codec does this and gains stay unity.
#include <cstdint>
#include <string>

namespace platform::audio {

struct CodecGains {
    double left = 1.0;
    double right = 1.0;
    bool muted = false;
    bool unity() const { return !muted && left == 1.0 && right == 1.0; }
};

// Volume 0..255: 255 is unity, each step below is 0.25 dB, 0 is silence.
double codecVolumeGain(int volume);
// Balance code as written to codec_diff: 100..1000 = left by 1..10
// (right channel lowered), 0..10 = right by 0..10 (left lowered).
void codecBalanceGains(int code, double* left, double* right);

class VirtualCodec {
  public:
    explicit VirtualCodec(bool enabled);
    // Re-reads the nodes at most every 50 ms; cheap to call per block.
    const CodecGains& poll();
    // Reads the nodes now.
    void refresh();

  private:
    bool mEnabled;
    int64_t mLastPollUs = -1;
    CodecGains mGains;
};

}  // namespace platform::audio
