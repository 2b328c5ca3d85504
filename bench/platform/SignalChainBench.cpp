// Where the equaliser's cost goes, per frame of 24-bit stereo at 96 kHz:
// the whole chain with the Rock curve, against copying the same blocks
// (the least any pass over the audio costs), in the same run.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>

#include "platform/audio/SignalChain.h"

namespace {

using namespace platform::audio;

constexpr size_t kBlock = 4608;  // what the FLAC decoder hands out at 96 kHz
const AudioFormat kFormat{SampleFormat::S32, 96000, 2, 24};

// Noise under a tone, as in the file the engine benchmark plays.
std::vector<int32_t> makeSource(size_t frames) {
    std::vector<int32_t> s(frames * 2);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> noise(-0.1, 0.1);
    for (size_t i = 0; i < frames; ++i) {
        double tone = 0.5 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 96000.0);
        for (size_t c = 0; c < 2; ++c)
            s[i * 2 + c] = static_cast<int32_t>(std::lround((tone + noise(rng)) * 8388607.0)) * 256;
    }
    return s;
}

void fill(AudioBuffer& b, const std::vector<int32_t>& source, size_t block) {
    b.format = kFormat;
    b.resize(kBlock);
    std::memcpy(b.data.data(), source.data() + (block % 16) * kBlock * 2, kBlock * 8);
}

void BM_ChainRockPerBlock(benchmark::State& state) {
    const auto source = makeSource(16 * kBlock);
    SignalChain chain;
    chain.configure(kFormat);
    chain.setEq(state.range(0) != 0, {-2, 3, 4, 1, -2, -2, 0, 0, 4, 4});
    AudioBuffer b;
    size_t block = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fill(b, source, block++);
        state.ResumeTiming();
        chain.process(b);
        benchmark::DoNotOptimize(b.data.data());
    }
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChainRockPerBlock)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The same blocks copied once more: the floor for one pass.
void BM_CopyPerBlock(benchmark::State& state) {
    const auto source = makeSource(16 * kBlock);
    AudioBuffer b, c;
    c.format = kFormat;
    c.resize(kBlock);
    size_t block = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fill(b, source, block++);
        state.ResumeTiming();
        std::memcpy(c.data.data(), b.data.data(), kBlock * 8);
        benchmark::DoNotOptimize(c.data.data());
    }
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CopyPerBlock)->Unit(benchmark::kMicrosecond);

}  // namespace
