// The tone checks measure the tone, not the capture's loudness, with
// windows anchored where the tone starts: a capture that opens with
// silence, a second tone mixed in or a window past the end must not pass
// for a level change.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/app/scenarios/JourneyAudio.h"
#include "tests/app/scenarios/ToneChecks.h"

using journey::Pcm;

namespace {

constexpr int kRate = 44100;

// Two seconds of silence, then three of the tone at `first` (left) and
// first * ratio (right), then three at `second`, with a louder 523 Hz note
// mixed into the second half.
Pcm capture(double first, double second, double ratio) {
    Pcm p;
    p.rate = kRate;
    p.channels = 2;
    p.bits = 16;
    const size_t silence = 2 * kRate, half = 3 * kRate;
    p.samples.assign((silence + 2 * half) * 2, 0);
    for (size_t i = silence; i < silence + 2 * half; ++i) {
        const bool late = i >= silence + half;
        const double t = double(i) / kRate;
        double left = (late ? second : first) * std::sin(2 * M_PI * 250 * t);
        double right = left * ratio;
        if (late) {
            left += 0.3 * std::sin(2 * M_PI * 523.3 * t);
            right += 0.3 * std::sin(2 * M_PI * 523.3 * t);
        }
        p.samples[2 * i] = int32_t(std::lround(left * 32767));
        p.samples[2 * i + 1] = int32_t(std::lround(right * 32767));
    }
    return p;
}

TEST(ToneChecks, GainIsTheTonesOwnFromWhereItStarts) {
    const Pcm p = capture(0.01, 0.01 * std::pow(10, 12 / 20.0), 1.0);
    double db = 0;
    std::string error;
    ASSERT_TRUE(tone::toneGain(p, 250, 0.5, 2.5, -2.5, -0.5, &db, &error)) << error;
    // The louder note mixed into the second window is not the tone.
    EXPECT_NEAR(db, 12.0, 0.05);
}

TEST(ToneChecks, RatioComparesTheChannelsInTheWindow) {
    const Pcm p = capture(0.05, 0.05, 0.6);
    double ratio = 0;
    std::string error;
    ASSERT_TRUE(tone::channelRatio(p, 250, 0.5, 2.5, &ratio, &error)) << error;
    EXPECT_NEAR(ratio, 1 / 0.6, 0.005);
}

TEST(ToneChecks, WindowsOutsideTheToneAreRefused) {
    const Pcm p = capture(0.05, 0.05, 1.0);
    double value = 0;
    std::string error;
    for (auto [from, to] : {std::pair{0.5, 7.0}, {-7.0, -1.0}, {1.0, 1.05}, {2.0, 1.0}}) {
        EXPECT_FALSE(tone::channelRatio(p, 250, from, to, &value, &error)) << from << ".." << to;
        EXPECT_FALSE(error.empty());
    }
    Pcm silent = capture(0, 0, 1.0);
    silent.samples.assign(silent.samples.size(), 0);
    EXPECT_FALSE(tone::channelRatio(silent, 250, 0.5, 1.5, &value, &error));
    EXPECT_NE(error.find("no tone"), std::string::npos) << error;
}

}  // namespace
