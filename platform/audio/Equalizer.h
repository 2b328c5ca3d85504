#pragma once
// Ten peaking biquads at the octave centres, in double precision.
#include <array>
#include <cstddef>
#include <vector>

namespace platform::audio {

class Equalizer {
  public:
    static constexpr int kBands = 10;
    static constexpr double kCentres[kBands] = {31.0,   62.0,   125.0,  250.0,  500.0,
                                                1000.0, 2000.0, 4000.0, 8000.0, 16000.0};
    // One octave wide: Q = sqrt(2) / (2^1 - 1).
    static constexpr double kQ = 1.4142135623730951;
    static constexpr int kMinGain = -12;
    static constexpr int kMaxGain = 12;
    // The ten sections run as a pipeline, section k working on the sample
    // section k-1 finished one step earlier: the same arithmetic as running
    // them one after another, but twenty independent recursions per step
    // instead of one, at the price of this many frames of delay.
    static constexpr size_t kLatency = kBands - 1;

    struct Coefficients {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };
    // The peaking filter for one band (gain in dB), normalised so a0 = 1.
    static Coefficients peaking(double centre, double gainDb, double rate);

    void configure(int rate, int channels);
    // Returns true when the gains changed. A band at 0 dB passes samples unchanged.
    bool setGains(const std::array<int, kBands>& gainsDb);
    // True when some band would change the signal.
    bool active() const { return mActive; }
    // In place, interleaved; returns the frames written back to the front
    // (fewer than given while the pipeline fills).
    size_t process(double* samples, size_t frames);
    // The frames still in the pipeline, appended to out.
    void flush(std::vector<double>& out);
    void reset();

  private:
    void rebuild();
    void step(const double* in);
    int mRate = 0;
    int mChannels = 0;
    std::array<int, kBands> mGains{};
    bool mActive = false;
    size_t mFilled = 0;
    // One lane per (section, channel): lane = section * channels + channel.
    // Fixed arrays, so the compiler knows they never overlap and vectorises.
    static constexpr int kMaxChannels = 8;
    static constexpr size_t kMaxLanes = kBands * kMaxChannels;
    size_t mLanes = 0;
    // Bit k: sections 2k and 2k+1 both pass samples unchanged (stereo vector path).
    unsigned mIdentityPairs = 0;
    alignas(64) double mB0[kMaxLanes] = {}, mB1[kMaxLanes] = {}, mB2[kMaxLanes] = {}, mA1[kMaxLanes] = {},
                       mA2[kMaxLanes] = {}, mZ1[kMaxLanes] = {}, mZ2[kMaxLanes] = {};
    // Each step reads the sections' previous outputs from one buffer and
    // writes the new ones to the other.
    alignas(64) double mOut[2][kMaxLanes] = {};
    int mCurrent = 0;
    const double* lastOutput() const { return mOut[mCurrent] + kLatency * static_cast<size_t>(mChannels); }
};

// Keeps processed audio inside full scale without touching audio that is
// already inside it. It looks 2 ms ahead, so a peak is met by a gain that
// is already down when it arrives (the waveform is scaled, never
// flat-topped), and the gain returns smoothly to exactly 1. The look-ahead
// is a delay: frames leave later than they enter, and flush() hands out
// what is still inside at the end of the stream, so no frame is lost.
class Limiter {
  public:
    void configure(int rate, int channels);
    // In place; returns how many frames were written back to the front of
    // `samples` (fewer than `frames` while the delay fills up).
    size_t process(double* samples, size_t frames, double ceiling);
    // The frames still held back; appended to out (interleaved).
    void flush(std::vector<double>& out);
    void reset();
    size_t pending() const { return mFill; }

  private:
    int mChannels = 0;
    size_t mLookahead = 1;
    double mRelease = 0;
    double mGain = 1.0;
    std::vector<double> mDelay;   // mLookahead frames, ring
    std::vector<double> mSpare;   // the next delay contents, for delayBlock
    std::vector<double> mNeeded;  // gain each held frame needs
    size_t mHead = 0;             // oldest held frame
    size_t mFill = 0;
    size_t mLimited = 0;  // held frames that need a gain below 1
    size_t mHoldFrames = 1;
    size_t mHold = 0;
    void nextGain(double windowMin);
    bool idle() const;
    // The block as a pure delay; needs frames >= mLookahead and idle().
    void delayBlock(double* samples, size_t frames);
    // Frame by frame; outputs go to outBase, which may trail samples.
    size_t processSlow(double* samples, size_t frames, double ceiling, double* outBase);
};

}  // namespace platform::audio
