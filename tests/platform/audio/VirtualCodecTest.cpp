// In the simulator the codec nodes under the device root act on the audio.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/audio/VirtualCodec.h"
#include "platform/os/DeviceRoot.h"
#include "tests/platform/audio/EngineRun.h"

namespace {

using namespace platform::audio;
using audiotest::Pcm;

const int kRate = 44100;
// The source lasts one second, so it holds 1000 whole cycles of the tone.
const double kFreq = 1000.0;

class VirtualCodecFixture : public ::testing::Test {
  protected:
    // Builds a device tree in a temporary directory and points the device root at it before a
    // player is opened, so the nodes the tests write are the ones the codec reads. Both channels
    // carry the same tone, so a difference between them in the output comes from the codec.
    void SetUp() override {
        std::filesystem::create_directories(root.path() + "/sys/class/codec");
        std::filesystem::create_directories(root.path() + "/sys/class/switch/h2w");
        platform::setDeviceRoot(root.path());
        std::vector<double> tone;
        for (int i = 0; i < kRate; ++i) {
            double v = 0.5 * std::sin(2 * M_PI * kFreq * i / kRate);
            tone.push_back(v);
            tone.push_back(v);
        }
        source = files.file("tone.wav");
        samples = audiotest::quantise(tone, 16);
        ASSERT_TRUE(audiotest::writeWav(source, kRate, 2, 16, samples));
    }
    // The root is process-wide and outlives the fixture, so it is put back for the tests that
    // follow.
    void TearDown() override { platform::setDeviceRoot("/"); }

    // The temporary stream replaces the old value and closes at the end of the statement, so the
    // node is complete when this returns.
    void node(const std::string& name, const std::string& value) {
        std::ofstream(root.path() + "/sys/class/codec/" + name) << value;
    }
    // The jack switch: 0 nothing, 1 headphones, 2 or 3 line-out.
    void jack(const std::string& value) {
        std::ofstream(root.path() + "/sys/class/switch/h2w/state") << value;
    }

    // Plays the source through to its end and reads the capture back after the run is closed.
    // during runs on the calling thread once playback has started and before the wait for the end;
    // paced makes the capture take audio at playback speed, so that a change made there lands
    // partway through the sound.
    Pcm play(bool paced = false, std::function<void()> during = {}) {
        audiotest::useWavCapture(files.file("out.wav"), paced);
        audiotest::EngineRun run;
        EXPECT_EQ(run.open(source, {}), AUDIO_SUCCESS);
        run.player->setPlayState(PLAYSTATE_PLAYING);
        if (during) during();
        EXPECT_TRUE(run.events.waitFor(PLAYEVENT_HEADATEND, 1, 10000));
        run.close();
        Pcm out;
        EXPECT_TRUE(audiotest::readWav(files.file("out.wav"), &out));
        return out;
    }

    // Measures the test tone in one channel of a stereo capture; begin and count are in frames,
    // not samples.
    static double channelAmplitude(const Pcm& pcm, int channel, size_t begin, size_t count) {
        std::vector<double> mono;
        for (size_t i = 0; i < pcm.frames(); ++i)
            mono.push_back(pcm.samples[i * 2 + static_cast<size_t>(channel)]);
        return audiotest::sineAmplitude(mono, 1, kRate, kFreq, begin, count);
    }

    audiotest::TempDir root, files;
    std::string source;
    std::vector<int32_t> samples;
};

// A volume step is a quarter of a decibel below 255: 215 is 40 steps down, -10 dB. Balance codes 1
// to 10 lower the left channel by tenths, so 5 leaves half; codes 100 to 1000 lower the right by
// tenths per hundred, so 300 leaves 0.7.
TEST_F(VirtualCodecFixture, NodesSetVolumeBalanceAndMute) {
    struct Row {
        const char* vol;
        const char* diff;
        const char* codecMute;
        const char* lineMute;
        const char* jack;
        double leftDb, rightDb;  // -inf: silent
    } rows[] = {
        {"215", "0", "0", "0", "1", -10.0, -10.0},
        {"255", "5", "0", "0", "1", 20 * std::log10(0.5), 0.0},    // towards the right: left lowered
        {"255", "300", "0", "0", "1", 0.0, 20 * std::log10(0.7)},  // towards the left: right lowered
        {"175", "1000", "0", "0", "1", -20.0, -INFINITY},
        {"255", "0", "1", "0", "1", -INFINITY, -INFINITY},
        {"255", "0", "1", "0", "2", -INFINITY, -INFINITY},
        // The line mute silences the line output only: headphones (or
        // nothing plugged yet, the headphone path) keep playing.
        {"255", "0", "0", "1", "2", -INFINITY, -INFINITY},
        {"255", "0", "0", "1", "3", -INFINITY, -INFINITY},
        {"255", "0", "0", "1", "1", 0.0, 0.0},
        {"255", "0", "0", "1", "0", 0.0, 0.0},
        {"0", "0", "0", "0", "1", -INFINITY, -INFINITY},
    };
    // A row sets all five nodes, so nothing carries over from the row before.
    for (const Row& r : rows) {
        node("codec_vol", r.vol);
        node("codec_diff", r.diff);
        node("codec_mute", r.codecMute);
        node("line_mute", r.lineMute);
        jack(r.jack);
        Pcm out = play();
        // Muted audio still has its full length: silence replaces the samples, it does not drop
        // them.
        ASSERT_EQ(out.frames(), static_cast<size_t>(kRate));
        const double in = 0.5;
        double want[2] = {r.leftDb, r.rightDb};
        for (int ch = 0; ch < 2; ++ch) {
            double a = channelAmplitude(out, ch, 0, kRate);
            // Silence has no finite level in decibels, so it is checked as an amplitude, here
            // about 74 dB below the source.
            if (std::isinf(want[ch])) {
                EXPECT_LT(a, 1e-4) << "vol " << r.vol << " diff " << r.diff << " jack " << r.jack
                                   << " channel " << ch;
            } else {
                EXPECT_NEAR(20 * std::log10(a / in), want[ch], 0.05)
                    << "vol " << r.vol << " diff " << r.diff << " line mute " << r.lineMute << " jack "
                    << r.jack << " channel " << ch;
            }
        }
    }
}

TEST_F(VirtualCodecFixture, NeutralNodesLeaveTheSamplesUntouched) {
    node("codec_vol", "255");
    node("codec_diff", "0");
    node("codec_mute", "0");
    node("line_mute", "0");
    Pcm out = play();
    // Compares the integer samples exactly, so even a rounding step in the neutral path would
    // fail. The jack state is not written here, so that node does not exist.
    EXPECT_TRUE(out.ints == samples);
}

TEST_F(VirtualCodecFixture, AVolumeChangeWhilePlayingTakesEffect) {
    node("codec_vol", "255");
    // Without pacing the whole second could be through before the 300 ms sleep ends.
    Pcm out = play(true, [this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        node("codec_vol", "175");  // -20 dB
    });
    ASSERT_EQ(out.frames(), static_cast<size_t>(kRate));
    // The first window ends at 100 ms, before the change. The second runs from 800 to 900 ms,
    // which leaves half a second for the new volume to come through: 0.5 at -20 dB is 0.05.
    EXPECT_NEAR(channelAmplitude(out, 0, 0, kRate / 10), 0.5, 0.01);
    EXPECT_NEAR(channelAmplitude(out, 0, kRate * 8 / 10, kRate / 10), 0.05, 0.005);
}

TEST(CodecGainTables, VolumeAndBalanceCodes) {
    EXPECT_EQ(codecVolumeGain(255), 1.0);
    EXPECT_EQ(codecVolumeGain(0), 0.0);
    // 255 - 165 = 90 steps of a quarter decibel make 22.5 dB.
    EXPECT_NEAR(20 * std::log10(codecVolumeGain(165)), -22.5, 1e-9);
    double l, r;
    codecBalanceGains(0, &l, &r);
    EXPECT_EQ(l, 1.0);
    EXPECT_EQ(r, 1.0);
    // The two ends of the scales: 10 takes all ten tenths off the left, 100 takes one tenth off
    // the right.
    codecBalanceGains(10, &l, &r);
    EXPECT_EQ(l, 0.0);
    EXPECT_EQ(r, 1.0);
    codecBalanceGains(100, &l, &r);
    EXPECT_EQ(l, 1.0);
    EXPECT_NEAR(r, 0.9, 1e-12);
    codecBalanceGains(77, &l, &r);  // not a code the device manager writes
    EXPECT_EQ(l, 1.0);
    EXPECT_EQ(r, 1.0);
}

}  // namespace
