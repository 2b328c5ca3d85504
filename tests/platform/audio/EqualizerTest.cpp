// The equaliser measured through the engine: each preset's gain at a set of
// frequencies, taken from a stepped sine sweep, must match the response of
// ten peaking biquads; switched off it must not change a single bit.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "tests/platform/audio/EngineRun.h"

namespace {

using audiotest::Pcm;

const int kRate = 48000;
// Each row holds ten gains in dB, in the order of kCentres. Tests pick a row by index, so moving a
// row changes what they measure.
const std::array<int, 10> kPresets[] = {
    {3, 1, 0, -2, -4, -4, -2, 0, 1, 2},  // Classic
    {-2, 0, 2, 4, -2, -2, 0, 0, 4, 4},   // POP
    {0, 8, 8, 4, 0, 0, 0, 0, 2, 2},      // Dance
    {-2, 3, 4, 1, -2, -2, 0, 0, 4, 4},   // Rock
    {1, 1, 4, -2, -2, -4, 0, 0, 3, 6},   // Bass
};
const double kCentres[10] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

// |H| of the cascade, from the textbook peaking filter (bandwidth one octave).
double cascadeGainDb(const std::array<int, 10>& gains, double f, double rate) {
    // One sample of delay at frequency f, as a point on the unit circle; its square below is two
    // samples of delay.
    std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f / rate);
    std::complex<double> z2 = z1 * z1;
    std::complex<double> h = 1.0;
    for (int i = 0; i < 10; ++i) {
        // At 0 dB, a is 1 and numerator and denominator are equal, so the section would only
        // multiply by one.
        if (gains[static_cast<size_t>(i)] == 0) continue;
        // Dividing by 40 gives the square root of the linear gain, because a acts once in the
        // numerator and once in the denominator. For +8 dB a is about 1.585, and at the centre the
        // section yields a * a, about 2.512, which is 8 dB again.
        double a = std::pow(10.0, gains[static_cast<size_t>(i)] / 40.0);
        double w0 = 2 * M_PI * kCentres[i] / rate;
        double q = std::sqrt(2.0);
        double alpha = std::sin(w0) / (2 * q);
        std::complex<double> num = (1 + alpha * a) - 2 * std::cos(w0) * z1 + (1 - alpha * a) * z2;
        std::complex<double> den = (1 + alpha / a) - 2 * std::cos(w0) * z1 + (1 - alpha / a) * z2;
        h *= num / den;
    }
    return 20 * std::log10(std::abs(h));
}

struct Sweep {
    std::vector<double> frequencies;
    size_t stepFrames = 0;
    std::vector<int32_t> samples;  // 24-bit stereo
};

Sweep makeSweep() {
    Sweep s;
    // Steps of a third of an octave: 25 Hz, 31.5 Hz and so on, 29 tones in all, the last near
    // 16127 Hz.
    for (double f = 25; f < 20000; f *= std::pow(2.0, 1.0 / 3.0)) s.frequencies.push_back(f);
    s.stepFrames = kRate / 2;
    std::vector<double> signal;
    for (double f : s.frequencies)
        for (size_t i = 0; i < s.stepFrames; ++i) {
            // The phase restarts at zero in each step. A peak of 0.1 is 20 dB below full scale,
            // which leaves room for the boosts, and the inverted right channel makes the two sides
            // differ.
            double v = 0.1 * std::sin(2 * M_PI * f * static_cast<double>(i) / kRate);
            signal.push_back(v);
            signal.push_back(-v);
        }
    s.samples = audiotest::quantise(signal, 24);
    return s;
}

// Amplitude in one sweep step over a whole number of periods after settling.
double stepAmplitude(const Pcm& pcm, const Sweep& sweep, size_t step, int channel) {
    double f = sweep.frequencies[step];
    // The first third of the step, 8000 of 24000 frames, is left out while the filters settle. The
    // window is at most 12000 frames, so it ends by frame 20000 and never reaches the next tone.
    size_t begin = step * sweep.stepFrames + sweep.stepFrames / 3;
    // Whole periods keep the sine and cosine sums independent of each other. At 25 Hz half a step
    // holds 6.25 periods, so 6 are used and count becomes 11520 frames.
    size_t periods = std::max<size_t>(1, static_cast<size_t>(std::floor(0.5 * sweep.stepFrames * f / kRate)));
    size_t count = static_cast<size_t>(std::llround(periods * kRate / f));
    if (count > sweep.stepFrames / 2) count = sweep.stepFrames / 2;
    std::vector<double> mono(count);
    double sc = 0, ss = 0;
    for (size_t i = 0; i < count; ++i) {
        double x = pcm.samples[(begin + i) * 2 + static_cast<size_t>(channel)];
        double w = 2 * M_PI * f * static_cast<double>(begin - step * sweep.stepFrames + i) / kRate;
        // Correlating with both sine and cosine gives the amplitude whatever phase shift the
        // filters added.
        ss += x * std::sin(w);
        sc += x * std::cos(w);
    }
    return 2 * std::sqrt(ss * ss + sc * sc) / static_cast<double>(count);
}

Pcm playThroughEngine(const std::string& source, const std::string& capture, bool eqOn,
                      const std::array<int, 10>& bands) {
    audiotest::useWavCapture(capture);
    audiotest::EngineRun run;
    audiotest::EngineRun::Settings settings;
    settings.eqEnabled = eqOn;
    settings.bands = bands;
    // Fatal ASSERT macros need a function returning void, so this helper uses EXPECT and carries
    // on after a failure.
    EXPECT_EQ(run.open(source, settings), 0);
    EXPECT_TRUE(run.playToEnd());
    run.close();
    Pcm out;
    EXPECT_TRUE(audiotest::readWav(capture, &out));
    return out;
}

class EqualizerPreset : public ::testing::TestWithParam<int> {};

TEST_P(EqualizerPreset, MeasuredResponseMatchesBiquadCascade) {
    const std::array<int, 10>& preset = kPresets[GetParam()];
    audiotest::TempDir dir;
    Sweep sweep = makeSweep();
    std::string source = dir.file("sweep.wav");
    ASSERT_TRUE(audiotest::writeWav(source, kRate, 2, 24, sweep.samples));
    Pcm in, out;
    ASSERT_TRUE(audiotest::readWav(source, &in));
    out = playThroughEngine(source, dir.file("eq.wav"), true, preset);
    // Both files are measured at the same frame offsets, so the lengths must agree before any step
    // is compared.
    ASSERT_EQ(out.frames(), in.frames());
    double worst = 0;
    for (size_t step = 0; step < sweep.frequencies.size(); ++step) {
        for (int ch = 0; ch < 2; ++ch) {
            // Measuring the source in the same window and dividing by it leaves only the gain the
            // engine added.
            double measured =
                20 * std::log10(stepAmplitude(out, sweep, step, ch) / stepAmplitude(in, sweep, step, ch));
            double expected = cascadeGainDb(preset, sweep.frequencies[step], kRate);
            worst = std::max(worst, std::fabs(measured - expected));
            EXPECT_NEAR(measured, expected, 0.1) << "at " << sweep.frequencies[step] << " Hz, channel " << ch;
        }
    }
    // Stored in hundredths of a dB and truncated: an error of 0.034 dB is recorded as 3.
    RecordProperty("worst_error_millibel", static_cast<int>(worst * 100));
}

// The end of the range is exclusive, so this runs rows 0 to 4 of kPresets. A new row needs a
// larger end value.
INSTANTIATE_TEST_SUITE_P(Presets, EqualizerPreset, ::testing::Range(0, 5));

TEST(Equalizer, OffLeavesEveryBitAsDecoded) {
    audiotest::TempDir dir;
    struct Format {
        int bits;
        int rate;
    } formats[] = {{16, 44100}, {24, 96000}};
    for (const Format& f : formats) {
        std::vector<int32_t> samples =
            audiotest::quantise(audiotest::makeSignal(f.rate / 2, f.rate, 2, 3), f.bits);
        std::string source = dir.file("src" + std::to_string(f.bits) + ".wav");
        ASSERT_TRUE(audiotest::writeWav(source, f.rate, 2, f.bits, samples));
        // The bands carry the Dance gains on purpose: with flat bands the test would pass even if
        // the switch were ignored.
        Pcm out = playThroughEngine(source, dir.file("off.wav"), false, kPresets[2]);
        EXPECT_EQ(out.bits, f.bits);
        EXPECT_TRUE(out.ints == samples) << f.bits << "-bit audio changed with the equaliser off";
    }
}

TEST(Equalizer, BoostNearFullScaleIsLimitedNotClipped) {
    audiotest::TempDir dir;
    // 0.9 of full scale at 62 Hz under the Dance preset (+8 dB there) would
    // reach about 2.3 times full scale.
    const double f = 62.0;
    std::vector<double> signal;
    for (int i = 0; i < kRate; ++i) {
        double v = 0.9 * std::sin(2 * M_PI * f * i / kRate);
        signal.push_back(v);
        signal.push_back(v);
    }
    std::string source = dir.file("loud.wav");
    ASSERT_TRUE(audiotest::writeWav(source, kRate, 2, 16, audiotest::quantise(signal, 16)));
    Pcm out = playThroughEngine(source, dir.file("loud-eq.wav"), true, kPresets[2]);
    ASSERT_EQ(out.frames(), static_cast<size_t>(kRate));
    // A hard clip flattens the tops: many samples at the rail in a row.
    size_t atRail = 0, longestRun = 0, run = 0;
    for (size_t i = 0; i < out.frames(); ++i) {
        // Taking the magnitude catches both rails, 32767 and -32768.
        bool rail = std::abs(out.ints[i * 2]) >= 32767;
        atRail += rail;
        run = rail ? run + 1 : 0;
        longestRun = std::max(longestRun, run);
    }
    EXPECT_LE(longestRun, 2u) << "flat-topped (clipped) waveform";
    // Still a clean 62 Hz tone of nearly full level once the limiter has
    // settled: what is left after removing the tone is small (a hard clip
    // of this overload leaves over a fifth of the level).
    const size_t begin = kRate / 2, count = kRate / 2;
    // Half a second at 62 Hz is exactly 31 periods, so the two sums separate cleanly into the sine
    // and cosine parts of the tone.
    double ss = 0, sc = 0;
    for (size_t i = 0; i < count; ++i) {
        double w = 2 * M_PI * f * static_cast<double>(begin + i) / kRate;
        ss += out.samples[(begin + i) * 2] * std::sin(w);
        sc += out.samples[(begin + i) * 2] * std::cos(w);
    }
    double a = 2 * ss / count, b = 2 * sc / count;
    double residual = 0;
    for (size_t i = 0; i < count; ++i) {
        double w = 2 * M_PI * f * static_cast<double>(begin + i) / kRate;
        double e = out.samples[(begin + i) * 2] - a * std::sin(w) - b * std::cos(w);
        residual += e * e;
    }
    double amplitude = std::sqrt(a * a + b * b);
    double residualRms = std::sqrt(residual / count);
    EXPECT_GT(amplitude, 0.8);
    // The tone's RMS is its amplitude over the square root of two. At an amplitude of 0.8 that is
    // about 0.566, so the remainder must stay below about 0.028.
    EXPECT_LT(residualRms / (amplitude / std::sqrt(2.0)), 0.05);
}

}  // namespace
