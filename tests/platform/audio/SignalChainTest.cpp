// The signal chain's delays (equaliser pipeline, limiter look-ahead) never
// cost or add a frame, whatever is switched while a stream runs.
#include <gtest/gtest.h>

#include <array>

#include "platform/audio/SignalChain.h"
#include "tests/platform/audio/AudioFixtures.h"

namespace {

using namespace platform::audio;

TEST(SignalChain, SwitchingTheEqualiserMidStreamKeepsEveryFrame) {
    const AudioFormat format{SampleFormat::S16, 44100, 2, 16};
    std::vector<int32_t> source = audiotest::quantise(audiotest::makeSignal(20000, 44100, 2, 4), 16);
    const std::array<int, 10> rock = {-2, 3, 4, 1, -2, -2, 0, 0, 4, 4};
    const std::array<int, 10> flat{};
    struct Step {
        bool on;
        std::array<int, 10> gains;
    } steps[] = {{false, rock}, {true, rock}, {true, flat}, {false, rock}, {true, rock}};

    SignalChain chain;
    chain.configure(format);
    std::vector<int16_t> out;
    size_t fed = 0;
    const size_t block = 4000;
    for (const Step& s : steps) {
        chain.setEq(s.on, s.gains);
        AudioBuffer b;
        b.format = format;
        b.resize(block);
        for (size_t i = 0; i < block * 2; ++i) b.as<int16_t>()[i] = static_cast<int16_t>(source[fed * 2 + i]);
        fed += block;
        chain.process(b);
        out.insert(out.end(), b.as<int16_t>(), b.as<int16_t>() + b.frames * 2);
    }
    AudioBuffer tail;
    chain.flush(tail);
    out.insert(out.end(), tail.as<int16_t>(), tail.as<int16_t>() + tail.frames * 2);
    ASSERT_EQ(out.size(), source.size());
    // Before the equaliser first ran, the samples are untouched.
    for (size_t i = 0; i < block * 2; ++i) ASSERT_EQ(out[i], source[i]) << i;
    // Switched off again later it stays in the path as a pure delay: the
    // frames come out later but unchanged, at the same place in the stream
    // (up to the frames still inside when it is switched on again).
    const size_t inside = Equalizer::kLatency + 44100 / 500;
    for (size_t f = 3 * block + 200; f < 4 * block - inside; ++f)
        for (size_t c = 0; c < 2; ++c) ASSERT_EQ(out[f * 2 + c], source[f * 2 + c]) << f;
    // While the curve was on, the audio did change.
    size_t changed = 0;
    for (size_t f = block + 200; f < 2 * block; ++f) changed += out[f * 2] != source[f * 2];
    EXPECT_GT(changed, block / 2);
}

}  // namespace
