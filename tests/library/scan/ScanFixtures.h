#pragma once
// Small audio files made in the test: a PCM WAV of a given length is enough
// for the container layer to report a real duration.
#include <cstdint>
#include <string>

namespace velto::testing {

inline std::string silentWav(int milliseconds, int rate = 8000) {
    uint32_t samples = static_cast<uint32_t>(static_cast<uint64_t>(rate) * milliseconds / 1000);
    uint32_t dataBytes = samples * 2;
    std::string out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    };
    out += "RIFF";
    u32(36 + dataBytes);
    out += "WAVEfmt ";
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * 2);
    u16(2);
    u16(16);
    out += "data";
    u32(dataBytes);
    out.append(dataBytes, '\0');
    return out;
}

}  // namespace velto::testing
