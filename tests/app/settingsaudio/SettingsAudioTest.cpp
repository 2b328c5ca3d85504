// What the equaliser and balance screens do to the sound: the player plays
// a sine tone into a captured WAV file while the screens are worked, and
// the captured samples are measured before and after.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <string>

#include "app/BalanceView.h"
#include "app/EqView.h"
#include "app/SettingsFrameView.h"
#include "app/SettingsTrackbars.h"
#include "device/settings/SettingProvider.h"
#include "platform/audio/Equalizer.h"
#include "platform/audio/VirtualCodec.h"
#include "tests/app/support/AppHarness.h"
#include "tests/app/support/Tunes.h"

using namespace velto;
using apptest::AppTest;

namespace {

constexpr int kRate = 44100;
constexpr double kToneHz = 250.0;  // the centre of band 3

std::string capturePath() {
    return testing::TempDir() + "/settings_audio_" + std::to_string(getpid()) + ".wav";
}

// The player plays into a capture file; the library holds the tone.
const bool kConfigured = [] {
    apptest::Harness::options().prepare = [] {
        setenv("VELTO_AUDIO_OUTPUT", ("wav:" + capturePath() + ":realtime").c_str(), 1);
        // The harness's one generated track (a tune of four notes that
        // band 3 raises by four different amounts) becomes the steady tone,
        // so the list's only row plays it.
        apptest::writeToneWav(platform::devicePath("/data/media/0/Music/Album B/track1.wav"), kToneHz, 40,
                              kRate);
    };
    apptest::Harness::options().tracks = 1;
    return true;
}();

// The captured samples so far, as doubles per channel.
struct Capture {
    int channels = 0;
    std::vector<double> left, right;
};

Capture readCapture() {
    Capture c;
    std::ifstream f(capturePath(), std::ios::binary);
    std::vector<char> all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (all.size() < 12) return c;
    size_t pos = 12;
    int format = 0, bits = 0;
    while (pos + 8 <= all.size()) {
        uint32_t size = 0;
        std::memcpy(&size, &all[pos + 4], 4);
        if (std::memcmp(&all[pos], "fmt ", 4) == 0 && pos + 24 <= all.size()) {
            uint16_t f16 = 0, ch = 0, b = 0;
            std::memcpy(&f16, &all[pos + 8], 2);
            std::memcpy(&ch, &all[pos + 10], 2);
            std::memcpy(&b, &all[pos + 22], 2);
            format = f16;
            c.channels = ch;
            bits = b;
        }
        if (std::memcmp(&all[pos], "data", 4) == 0) {
            pos += 8;
            break;
        }
        pos += 8 + size;
    }
    if (c.channels != 2) return c;
    const size_t frameBytes = size_t(bits / 8) * 2;
    for (; pos + frameBytes <= all.size(); pos += frameBytes) {
        double v[2];
        for (int ch = 0; ch < 2; ++ch) {
            const char* p = &all[pos + size_t(ch) * size_t(bits / 8)];
            if (format == 3 && bits == 32) {
                float x;
                std::memcpy(&x, p, 4);
                v[ch] = x;
            } else if (bits == 16) {
                int16_t x;
                std::memcpy(&x, p, 2);
                v[ch] = x / 32768.0;
            } else if (bits == 32) {
                int32_t x;
                std::memcpy(&x, p, 4);
                v[ch] = x / 2147483648.0;
            } else {
                int32_t x = (uint8_t(p[0]) << 8) | (uint8_t(p[1]) << 16) | (int8_t(p[2]) * (1 << 24));
                v[ch] = x / 2147483648.0;
            }
        }
        c.left.push_back(v[0]);
        c.right.push_back(v[1]);
    }
    return c;
}

double rms(const std::vector<double>& s, size_t from, size_t count) {
    double sum = 0;
    for (size_t i = from; i < from + count && i < s.size(); ++i) sum += s[i] * s[i];
    return std::sqrt(sum / double(count));
}

double dB(double ratio) {
    return 20 * std::log10(ratio);
}

class SettingsAudio : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        if (IsSkipped()) return;
        h->call([] {
            gSettingProvider().update(SETTING_EQ_OPEN, 1);
            gSettingProvider().update(SETTING_EQMODE, 0);
            int flat[kEqBandCount] = {};
            gSettingProvider().EqUpdate(0, flat);
            gPlayer().deviceManager().setBalance(0);
        });
        h->fillList();
        h->playFirst();
        h->run([&] { h->waitUntil([&] { return h->list()->isPlaying(); }, 5000); }, 200);
        ASSERT_TRUE(h->list()->isPlaying());
        h->call([] { gPlayer().showSettingsFrameView(); });
    }
    void TearDown() override {
        if (h && !IsSkipped()) h->call([] { gPlayer().playlist()->stop(); });
    }
    // Frames captured so far, once at least `more` new ones have arrived.
    size_t framesAfter(size_t start, size_t more) {
        size_t n = 0;
        h->run([&] {
            h->waitUntil(
                [&] {
                    n = readCapture().left.size();
                    return n >= start + more;
                },
                8000);
        });
        return n;
    }
};

TEST_F(SettingsAudio, BandThreeAtTheTopRaisesItsTone) {
    SettingsFrameView* frame = gPlayer().settingsFrameView();
    h->call([&] { frame->showEqView(); });
    EqView* eq = frame->eqView();
    ASSERT_NE(eq, nullptr);
    ASSERT_TRUE(eq->isOn());
    const size_t before = framesAfter(0, 2 * kRate);
    Rect r = eq->slider(3)->rect();
    h->run([&] { h->drag(r.left + 34, r.top + 312, r.left + 34, r.top + 2, 8, 15); }, 100);
    ASSERT_EQ(eq->band(3), 12);
    const size_t moved = readCapture().left.size();
    const Capture c = readCapture();
    // What the engine had already decoded before the move still drains out
    // first; five seconds later only filtered sound comes, even on a machine
    // busy enough to hold the player's threads back for a while.
    const size_t after = framesAfter(moved, 5 * kRate);
    const Capture d = readCapture();
    ASSERT_GE(d.left.size(), after);
    const size_t window = kRate / 2;
    double quiet = rms(c.left, before - window, window);
    double loud = rms(d.left, after - window, window);
    ASSERT_GT(quiet, 0.0) << "the tone is captured";

    // The peaking filter's gain at the tone's frequency.
    auto k = platform::audio::Equalizer::peaking(kToneHz, 12, kRate);
    const double w = 2 * M_PI * kToneHz / kRate;
    std::complex<double> z = std::polar(1.0, -w);
    double expected = dB(std::abs((k.b0 + k.b1 * z + k.b2 * z * z) / (1.0 + k.a1 * z + k.a2 * z * z)));
    // The tone sits at the band's centre, where the section gives exactly
    // its gain; the chain after it adds nothing.
    const double measured = dB(loud / quiet);
    std::printf("band 3 at +12: tone %.2f dB louder (the filter alone: %.2f dB)\n", measured, expected);
    // On a failure, the rise window by window since the move shows whether
    // the change came late or never.
    std::string trail;
    for (size_t at = moved + window; at <= after; at += window)
        trail += std::to_string(dB(rms(d.left, at - window, window) / quiet)) + " ";
    EXPECT_NEAR(measured, expected, 0.3) << "rise per half second since the move: " << trail;
    h->call([&] { frame->deleteSubScreens(); });
}

TEST_F(SettingsAudio, BalanceTurnsDownTheChannelItSays) {
    SettingsFrameView* frame = gPlayer().settingsFrameView();
    h->call([&] {
        int flat[kEqBandCount] = {};
        gSettingProvider().EqUpdate(0, flat);
        frame->showBalanceView();
    });
    for (int position : {4, -4}) {
        h->call([&] { frame->balanceView()->moveTo(position); });
        const size_t start = readCapture().left.size();
        // The codec is polled every 50 ms; a second later it has the setting.
        const size_t end = framesAfter(start, 3 * kRate);
        const Capture c = readCapture();
        const size_t window = kRate / 2;
        double left = rms(c.left, end - window, window), right = rms(c.right, end - window, window);
        ASSERT_GT(left + right, 0.0);
        double gl = 1, gr = 1;
        platform::audio::codecBalanceGains(position < 0 ? -position * 100 : position, &gl, &gr);
        EXPECT_NEAR(left / right, gl / gr, 0.03) << "balance " << position;
        EXPECT_NE(gl, gr);
    }
    h->call([&] {
        frame->balanceView()->moveTo(0);
        frame->deleteSubScreens();
    });
}

}  // namespace
