/*
 * Turns the codec's integer nodes into a left gain, a right gain and a mute flag for the audio
 * path. poll() limits how often the files are read and refresh() does the reading, multiplying the
 * balance factors by the volume gain. While disabled, neither touches a node and the gains keep
 * their unity defaults.
 */
#include "platform/audio/VirtualCodec.h"

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/os/DeviceRoot.h"

namespace platform::audio {
namespace {

int64_t nowUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The node's integer, or fallback when it is missing or not a number.
int readNode(const char* node, int fallback) {
    FILE* f = std::fopen(devicePath(node).c_str(), "r");
    if (!f) return fallback;
    char text[32] = {};
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    if (n == 0) return fallback;
    char* end = nullptr;
    // Parsing stops at the first non-digit, so a trailing newline is harmless; end stays at text
    // only when no number was found.
    long v = std::strtol(text, &end, 10);
    return end == text ? fallback : static_cast<int>(v);
}

}  // namespace

double codecVolumeGain(int volume) {
    if (volume >= 255) return 1.0;
    if (volume <= 0) return 0.0;
    // Volume 215 is 40 steps down, so -10 dB and a gain of about 0.316.
    return std::pow(10.0, (volume - 255) * 0.25 / 20.0);
}

void codecBalanceGains(int code, double* left, double* right) {
    *left = 1.0;
    *right = 1.0;
    // Integer division keeps the hundreds: 300 gives right 0.7 and 1000 gives 0. Codes 11 to 99
    // leave both channels at 1.
    if (code >= 100 && code <= 1000) {
        *right = (10 - code / 100) / 10.0;
    } else if (code > 0 && code <= 10) {
        *left = (10 - code) / 10.0;
    }
}

VirtualCodec::VirtualCodec(bool enabled) : mEnabled(enabled) {}

const CodecGains& VirtualCodec::poll() {
    if (!mEnabled) return mGains;
    int64_t now = nowUs();
    // The initial -1 makes the first call read at once.
    if (mLastPollUs < 0 || now - mLastPollUs >= 50000) {
        mLastPollUs = now;
        refresh();
    }
    return mGains;
}

void VirtualCodec::refresh() {
    if (!mEnabled) return;
    int volume = readNode("/sys/class/codec/codec_vol", 255);
    int codecMute = readNode("/sys/class/codec/codec_mute", 0);
    int lineMute = readNode("/sys/class/codec/line_mute", 0);
    // The jack switch tells the paths apart: 2 and 3 are the line output;
    // headphones (and nothing plugged) are the headphone path.
    int jack = readNode("/sys/class/switch/h2w/state", 0);
    bool lineOut = jack == 2 || jack == 3;
    int diff = readNode("/sys/class/codec/codec_diff", 0);
    double left, right;
    codecBalanceGains(diff, &left, &right);
    double gain = codecVolumeGain(volume);
    // Line mute counts only while the jack reports the line output.
    mGains.muted = codecMute == 1 || (lineMute == 1 && lineOut) || gain == 0.0;
    mGains.left = left * gain;
    mGains.right = right * gain;
}

}  // namespace platform::audio
