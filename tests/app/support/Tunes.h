#pragma once
// Short generated music for the application's tests: no file of anyone
// else's, made in a few milliseconds.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace apptest {

// A 16-bit stereo WAV of `frames` frames, both channels sample(i).
template <typename Sample>
inline bool writeStereoWav(const std::string& hostPath, int rate, uint32_t frames, Sample sample) {
    std::ofstream f(hostPath, std::ios::binary);
    if (!f) return false;
    const uint32_t dataBytes = frames * 4;
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    u32(36 + dataBytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(uint32_t(rate));
    u32(uint32_t(rate) * 4);
    u16(4);
    u16(16);
    f.write("data", 4);
    u32(dataBytes);
    std::vector<int16_t> buffer;
    buffer.reserve(size_t(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        int16_t s = sample(i);
        buffer.push_back(s);
        buffer.push_back(s);
    }
    f.write(reinterpret_cast<const char*>(buffer.data()), std::streamsize(buffer.size() * 2));
    return bool(f);
}

// A 16-bit stereo WAV of a few seconds: a short tune of square-ish notes.
inline bool writeTuneWav(const std::string& hostPath, int seconds, int rate = 44100) {
    const double notes[] = {261.6, 329.6, 392.0, 523.3};
    return writeStereoWav(hostPath, rate, uint32_t(seconds * rate), [&](uint32_t i) {
        double hz = notes[(i / (rate / 4)) % 4];
        return int16_t(std::sin(2 * M_PI * hz * i / rate) * 6000);
    });
}

// A steady sine at `hz`, quiet enough (amplitude 1500) for an equaliser boost to stay clear of clipping.
inline bool writeToneWav(const std::string& hostPath, double hz, int seconds, int rate = 44100) {
    return writeStereoWav(hostPath, rate, uint32_t(seconds * rate), [&](uint32_t i) {
        return int16_t(std::lround(std::sin(2 * M_PI * hz * i / rate) * 1500));
    });
}

}  // namespace apptest
