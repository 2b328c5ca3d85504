#pragma once
// What the user journeys ask of the captured audio, judged against the
// source files decoded here with FFmpeg (not through the player's engine):
// gapless joins sample for sample, the equaliser's effect band by band,
// and playback stopping where the card was pulled.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace journey {

// Interleaved PCM; each sample holds its integer value at its own bit depth.
struct Pcm {
    int rate = 0;
    int channels = 0;
    int bits = 0;
    std::vector<int32_t> samples;
    size_t frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
};

// A PCM WAV file (16, 24 or 32-bit integer).
bool readWav(const std::string& path, Pcm* out, std::string* error);
// Any audio file FFmpeg decodes, at its own rate and channels, as integers
// of the given depth (16, 24 or 32).
bool decodeFile(const std::string& path, int bits, Pcm* out, std::string* error);

// The first frame at or after `from` where `frames` frames of `needle`
// starting at `needleStart` appear exactly; -1 when nowhere.
long findExact(const Pcm& hay, const Pcm& needle, size_t needleStart, size_t frames, long from);

struct Verdict {
    bool ok = false;
    std::string text;  // what was found, or what is wrong and where
};

// The tracks, joined without a gap, appear in the capture frame for frame
// (anything may come before; only silence after).
Verdict checkJoined(const Pcm& capture, const std::vector<Pcm>& tracks);

// The equaliser journey on one source: the capture starts as the source bit
// for bit, then runs at least `minOnSeconds` through the ten gains (dB) with
// every band's energy changed as those peaking sections change it (within
// `toleranceDb`), then is the source bit for bit again (allowing a fixed
// delay of a few milliseconds) to its end.
using Gains = std::array<double, 10>;
Verdict checkEqualiser(const Pcm& capture, const Pcm& source, const Gains& gains, double minOnSeconds,
                       double toleranceDb);
// The energy change (dB) the ten peaking sections make over one band,
// weighted by the source's own spectrum (power per bin).
double expectedBandChangeDb(const Gains& gains, double rate, const std::vector<double>& sourcePower,
                            size_t binLow, size_t binHigh, size_t fftSize);

// The capture ends with the start of the source, bit for bit, cut at least
// `minShortSeconds` before the source's end: playback stopped.
Verdict checkStopped(const Pcm& capture, const Pcm& source, double minShortSeconds);

// The ten band centres the equaliser works at.
extern const std::array<double, 10> kBandCentres;

}  // namespace journey
