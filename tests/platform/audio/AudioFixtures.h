#pragma once
// Small audio fixtures made in the test: WAV files written and read here,
// other formats made from them with the ffmpeg command-line encoders.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace audiotest {

struct Pcm {
    int rate = 0;
    int channels = 0;
    int bits = 0;  // 16, 24, 32 (integer) or 32 with isFloat
    bool isFloat = false;
    std::vector<int32_t> ints;    // integer samples, right-aligned, interleaved
    std::vector<double> samples;  // the same in -1..1
    size_t frames() const { return channels ? samples.size() / static_cast<size_t>(channels) : 0; }
};

// A temporary folder removed at destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return mPath; }
    std::string file(const std::string& name) const { return mPath + "/" + name; }

  private:
    std::string mPath;
};

// A deterministic, non-periodic test signal (-0.5..0.5), interleaved.
std::vector<double> makeSignal(size_t frames, int rate, int channels, unsigned seed);

// Integer samples for `bits` from a -1..1 signal.
std::vector<int32_t> quantise(const std::vector<double>& signal, int bits);

bool writeWav(const std::string& path, int rate, int channels, int bits, const std::vector<int32_t>& samples);
bool writeFloatWav(const std::string& path, int rate, int channels, const std::vector<float>& samples);
bool readWav(const std::string& path, Pcm* out);

bool haveFfmpeg();
bool haveEncoder(const std::string& name);
// Runs "ffmpeg -v error -y <args>"; true on exit status 0.
bool ffmpeg(const std::string& args);
// The reference decode of any file, as FFmpeg's own tools give it.
bool decodeReference(const std::string& path, const std::string& wavOut, const std::string& sampleFormat,
                     Pcm* out);

// The lag (in frames, channel 0) at which `piece` best matches `reference`
// around `expectedStart`, searched within +-maxLag.
long bestLag(const std::vector<double>& reference, int channels, const std::vector<double>& captured,
             size_t capturedStart, size_t expectedStart, size_t window, long maxLag);

// Amplitude of the sine at `frequency` in channel 0 of [begin, begin+count).
double sineAmplitude(const std::vector<double>& samples, int channels, int rate, double frequency,
                     size_t begin, size_t count);

// Counts and waits for engine events from any thread.
class EventLog {
  public:
    void add(int event);
    int count(int event);
    std::vector<int> all();
    // Waits until `event` has been seen `times` times; false on timeout.
    bool waitFor(int event, int times, int timeoutMs);

  private:
    std::mutex mMutex;
    std::condition_variable mCond;
    std::vector<int> mEvents;
};

}  // namespace audiotest

namespace audiotest {
// The audio stream's length as the container declares it (ffprobe's
// duration_ts in a 1/rate time base), or -1.
long declaredFrames(const std::string& path);
}  // namespace audiotest
