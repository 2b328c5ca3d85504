// The signal chain's delays (equaliser pipeline, limiter look-ahead) never
// cost or add a frame, whatever is switched while a stream runs.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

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

// The limiter moves quiet blocks in one go and goes frame by frame only
// around peaks: the result must not depend on how the stream is cut into
// blocks, and a peak arriving after a long quiet stretch is still limited.
TEST(Limiter, SameOutputWhateverTheBlockSize) {
    const int rate = 48000;
    const size_t frames = 24000;
    const double ceiling = 32767.0 / 32768.0;
    // Quiet, then a burst well over full scale, then quiet again, so the
    // gain falls, holds, releases and comes back to rest.
    std::vector<double> source(frames * 2);
    for (size_t f = 0; f < frames; ++f) {
        const double level = f >= 9000 && f < 9600 ? 1.8 : 0.4;
        for (size_t c = 0; c < 2; ++c)
            source[f * 2 + c] =
                level * std::sin(2 * M_PI * (220.0 + 110.0 * c) * static_cast<double>(f) / rate);
    }
    auto run = [&](size_t block) {
        Limiter limiter;
        limiter.configure(rate, 2);
        std::vector<double> out, work;
        for (size_t at = 0; at < frames; at += block) {
            const size_t n = std::min(block, frames - at);
            work.assign(source.begin() + static_cast<ptrdiff_t>(at * 2),
                        source.begin() + static_cast<ptrdiff_t>((at + n) * 2));
            const size_t written = limiter.process(work.data(), n, ceiling);
            out.insert(out.end(), work.begin(), work.begin() + static_cast<ptrdiff_t>(written * 2));
        }
        limiter.flush(out);
        return out;
    };
    const std::vector<double> frameByFrame = run(1);
    ASSERT_EQ(frameByFrame.size(), source.size());
    double peak = 0;
    for (double v : frameByFrame) peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, ceiling);
    // Quiet audio before the burst leaves exactly as it came.
    for (size_t i = 0; i < 8000 * 2; ++i) ASSERT_EQ(frameByFrame[i], source[i]) << i;
    // The burst itself was scaled down, not passed through.
    EXPECT_LT(std::fabs(frameByFrame[9300 * 2]), 0.9 * std::fabs(source[9300 * 2]) + 1e-9);
    const size_t lookahead = rate / 500;
    for (size_t block : {lookahead - 1, lookahead, lookahead + 1, size_t{1000}, size_t{4096}, frames}) {
        const std::vector<double> blocked = run(block);
        ASSERT_EQ(blocked.size(), frameByFrame.size()) << block;
        size_t differing = 0;
        for (size_t i = 0; i < blocked.size(); ++i) differing += blocked[i] != frameByFrame[i];
        EXPECT_EQ(differing, 0u) << "blocks of " << block;
    }
}

}  // namespace
