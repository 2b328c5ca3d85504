// From the touch record of an equaliser slider move to the first output
// sample that carries the new gain. The player plays a 250 Hz tone into a
// WAV capture paced in real time; the capture's length when the move is
// written to the touch device marks the moment, and the first 5 ms block
// after it whose level moved by more than 1 dB marks the change. Goal: 50 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/EqView.h"
#include "app/SettingsFrameView.h"
#include "app/SettingsTrackbars.h"
#include "device/settings/SettingProvider.h"
#include "tests/app/support/AppHarness.h"
#include "tests/app/support/Tunes.h"

using namespace velto;

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = kRate / 200;  // 5 ms

std::string capturePath() {
    return "/tmp/bench_settings_" + std::to_string(getpid()) + ".wav";
}

// Left channel of the capture (16-bit or 32-bit float stereo).
std::vector<double> readLeft() {
    std::vector<double> out;
    std::ifstream f(capturePath(), std::ios::binary);
    std::vector<char> all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t pos = 12;
    int format = 0, bits = 0;
    while (pos + 8 <= all.size()) {
        uint32_t size = 0;
        std::memcpy(&size, &all[pos + 4], 4);
        if (std::memcmp(&all[pos], "fmt ", 4) == 0) {
            uint16_t v = 0;
            std::memcpy(&v, &all[pos + 8], 2);
            format = v;
            std::memcpy(&v, &all[pos + 22], 2);
            bits = v;
        }
        if (std::memcmp(&all[pos], "data", 4) == 0) {
            pos += 8;
            break;
        }
        pos += 8 + size;
    }
    const size_t frame = size_t(bits / 8) * 2;
    for (; frame && pos + frame <= all.size(); pos += frame) {
        if (format == 3) {
            float x;
            std::memcpy(&x, &all[pos], 4);
            out.push_back(x);
        } else if (bits == 16) {
            int16_t x;
            std::memcpy(&x, &all[pos], 2);
            out.push_back(x / 32768.0);
        } else {
            int32_t x;
            std::memcpy(&x, &all[pos], 4);
            out.push_back(x / 2147483648.0);
        }
    }
    return out;
}

double blockRms(const std::vector<double>& s, size_t from) {
    double sum = 0;
    for (size_t i = from; i < from + kBlock && i < s.size(); ++i) sum += s[i] * s[i];
    return std::sqrt(sum / kBlock);
}

const bool kConfigured = [] {
    apptest::Harness::options().prepare = [] {
        setenv("VELTO_AUDIO_OUTPUT", ("wav:" + capturePath() + ":realtime").c_str(), 1);
        std::string dir = platform::devicePath("/data/media/0/Music/Tone");
        std::filesystem::create_directories(dir);
        apptest::writeToneWav(dir + "/tone.wav", 250.0, 600, kRate);
    };
    apptest::Harness::options().tracks = 1;
    return true;
}();

void BM_EqSliderMoveToSound(benchmark::State& state) {
    apptest::Harness& h = apptest::Harness::get();
    if (h.system.empty() || h.startResult != 0) {
        state.SkipWithError("no device image or the player did not start");
        return;
    }
    h.call([] {
        gSettingProvider().update(SETTING_EQ_OPEN, 1);
        gSettingProvider().update(SETTING_EQMODE, 0);
        int flat[kEqBandCount] = {};
        gSettingProvider().EqUpdate(0, flat);
    });
    h.fillList();
    h.playFirst();
    h.call([] {
        gPlayer().showSettingsFrameView();
        gPlayer().settingsFrameView()->showEqView();
    });
    EqView* eq = gPlayer().settingsFrameView()->eqView();
    const Rect r = eq->slider(3)->rect();
    const int middle = r.top + 312, top = r.top + 2;
    bool up = false;
    double worst = 0, total = 0;
    int samples = 0;
    for (auto _ : state) {
        // Let the level settle, then move the thumb to the other end.
        h.run([] {}, 1500);
        size_t at = 0;
        h.run([&] {
            // Down on the thumb where it stands: no change yet.
            h.touch(r.left + 34, up ? top : middle);
            velto::sleepMs(30);
            at = readLeft().size();
            h.touch(r.left + 34, up ? middle : top);
            velto::sleepMs(30);
            h.release();
            velto::sleepMs(1200);
        });
        up = !up;
        std::vector<double> s = readLeft();
        if (at < size_t(kBlock) * 4 || s.size() < at + kBlock) {
            state.SkipWithError("no captured sound");
            return;
        }
        const double base = blockRms(s, at - size_t(kBlock) * 2);
        size_t change = 0;
        for (size_t i = at; i + kBlock <= s.size(); i += kBlock) {
            double level = blockRms(s, i);
            if (base > 0 && std::fabs(20 * std::log10(level / base)) > 1.0) {
                change = i;
                break;
            }
        }
        if (!change) {
            state.SkipWithError("the move never reached the sound");
            return;
        }
        double ms = double(change - at) * 1000.0 / kRate;
        worst = std::max(worst, ms);
        total += ms;
        ++samples;
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["mean_ms"] = samples ? total / samples : 0;
    state.counters["worst_ms"] = worst;
    state.counters["goal_ms"] = 50;
    h.call([] { gPlayer().playlist()->stop(); });
}
BENCHMARK(BM_EqSliderMoveToSound)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    std::_Exit(0);
}
