/*
 * Composes a short tune from a seed and renders it to interleaved stereo floats. synthesize()
 * first writes note lists for melody, chords and bass, using scale degrees that scaleNote() turns
 * into MIDI pitches. It then adds each note's waveform into two double buffers, adds percussion if
 * wanted, and finally scales and fades the sum. The voice functions depend only on the time since
 * the note began and return 0 outside their span.
 */
#include "sim/demo/Synth.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace velto::demo {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Note 69 is 440 Hz and twelve semitones double the frequency, so note 57 gives 220 Hz.
double midiHz(double note) {
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

// Scale steps of the major and natural minor scales.
constexpr int kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int kMinor[7] = {0, 2, 3, 5, 7, 8, 10};

// Progressions as scale degrees (0-based), four bars each.
constexpr int kProgressions[][4] = {{0, 4, 5, 3}, {0, 5, 3, 4}, {5, 3, 0, 4}, {0, 3, 4, 4}, {0, 5, 1, 4}};

// start and length are in seconds, midi is a pitch in semitones, and velocity multiplies the
// channel gain.
struct Note {
    double start, length, midi, velocity;
};

// Degrees may lie outside 0 to 6. Plain division rounds toward zero, so negative ones are handled
// apart: degree -1 gives octave -1 and step 6, which in C major (root 60) is 60 - 12 + 11 = 59,
// the B just below.
int scaleNote(const TuneSpec& s, int degree) {
    const int* steps = s.minor ? kMinor : kMajor;
    int octave = degree >= 0 ? degree / 7 : -((6 - degree) / 7);
    int d = degree - octave * 7;
    return s.rootMidi + 12 * octave + steps[d];
}

// One voice: decaying harmonics, brighter when asked, with a little vibrato.
double pluck(double t, double hz, double length, double brightness) {
    // The note rings for 0.4 s past its length. The tail handed to render() has to cover that, or
    // the release is cut off with a click; pad and bass follow the same rule with 0.8 and 0.05.
    if (t < 0 || t > length + 0.4) return 0;
    double attack = std::min(1.0, t / 0.01);
    double release = t > length ? std::max(0.0, 1.0 - (t - length) / 0.4) : 1.0;
    double env = attack * release * std::exp(-t * 2.2);
    double vibrato = 1.0 + 0.003 * std::sin(2 * kPi * 5.5 * t) * std::min(1.0, t / 0.3);
    double phase = 2 * kPi * hz * vibrato * t;
    double v = 0;
    // Each harmonic is weaker than the one before. At brightness 0.3 the factor is 0.4, so the
    // second harmonic has weight 0.4 / 2 = 0.2.
    for (int h = 1; h <= 6; ++h) v += std::sin(phase * h) * std::pow(0.25 + 0.5 * brightness, h - 1) / h;
    return v * env;
}

double pad(double t, double hz, double length, double detune) {
    if (t < 0 || t > length + 0.8) return 0;
    double attack = std::min(1.0, t / 0.6);
    double release = t > length ? std::max(0.0, 1.0 - (t - length) / 0.8) : 1.0;
    double phase = 2 * kPi * hz * (1.0 + detune) * t;
    return (std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.12 * std::sin(3 * phase)) * attack * release;
}

double bass(double t, double hz, double length) {
    if (t < 0 || t > length + 0.05) return 0;
    double env = std::min(1.0, t / 0.005) * std::exp(-t * 3.0) *
                 (t > length ? std::max(0.0, 1 - (t - length) / 0.05) : 1);
    double phase = 2 * kPi * hz * t;
    return (std::sin(phase) + 0.25 * std::sin(2 * phase)) * env;
}

// The pitch term starts at 135 Hz and falls toward 45.
double kick(double t) {
    if (t < 0 || t > 0.35) return 0;
    double hz = 45 + 90 * std::exp(-t * 30);
    return std::sin(2 * kPi * hz * t) * std::exp(-t * 9);
}

}  // namespace

std::vector<float> synthesize(const TuneSpec& s, int rate) {
    // One generator serves the melody first and the hi-hat noise last, so turning percussion off
    // leaves the melody as it was.
    std::mt19937 rng(s.seed);
    const double beat = 60.0 / s.bpm;
    const double bar = 4 * beat;
    const int* progression = kProgressions[s.seed % (sizeof kProgressions / sizeof kProgressions[0])];

    // The melody: eighth notes and longer, chord tones on the strong beats,
    // a walk over the scale in between, phrases of two bars.
    std::vector<Note> melody, chords, basses;
    int degree = 7;
    // Stops adding notes 1.5 s before the end, where the final fade starts.
    for (double t = 0.5; t < s.seconds - 1.5;) {
        int barIndex = int(t / bar);
        int chordDegree = progression[barIndex % 4];
        double inBar = std::fmod(t, bar);
        bool strong = std::fmod(inBar, beat * 2) < 1e-6;
        if (strong) {
            int tones[3] = {chordDegree, chordDegree + 2, chordDegree + 4};
            int best = tones[0] + 7;
            for (int tone : tones)
                for (int o : {7, 14})
                    if (std::abs(tone + o - degree) < std::abs(best - degree)) best = tone + o;
            degree = best;
        } else {
            std::uniform_int_distribution<int> step(-2, 2);
            degree = std::clamp(degree + step(rng), 4, 16);
        }
        std::uniform_int_distribution<int> lengthPick(0, 9);
        int pick = lengthPick(rng);
        // Half of the picks give half a beat, three in ten a whole beat, two in ten one and a
        // half.
        double length = pick < 5 ? beat / 2 : pick < 8 ? beat : beat * 1.5;
        bool rest = std::fmod(t, bar * 2) > bar * 2 - beat * 0.75;  // breathe at the phrase end
        // A rest still uses up its length, so the notes after it keep their place.
        if (!rest)
            melody.push_back({t, length * 0.9, double(scaleNote(s, degree)), 0.8 + 0.2 * (pick % 3) / 2});
        t += length;
    }
    // The last bar may run past the end; render() cuts it off there.
    for (int b = 0; b * bar < s.seconds; ++b) {
        int d = progression[b % 4];
        // Every second scale step makes a triad. Degree 5 over a major root of 60 gives 69, 72 and
        // 76, an octave lower 57, 60 and 64.
        for (int tone : {d, d + 2, d + 4})
            chords.push_back({b * bar, bar, double(scaleNote(s, tone) - 12), 1});
        for (int k = 0; k < 4; ++k)
            basses.push_back({b * bar + k * beat, beat * 0.8, double(scaleNote(s, d) - 24), 1});
    }

    const size_t frames = size_t(s.seconds * rate);
    std::vector<float> out(frames * 2, 0.f);
    std::vector<double> left(frames, 0), right(frames, 0);
    // Adds notes into both channels, so overlapping ones mix. The voice's fourth argument is 0 for
    // left and 1 for right; only the pad uses it, to detune the sides in opposite directions for
    // width.
    auto render = [&](const std::vector<Note>& notes, double tail, auto voice, double gainL, double gainR) {
        for (const Note& n : notes) {
            size_t from = size_t(std::max(0.0, n.start) * rate);
            size_t to = std::min(frames, size_t((n.start + n.length + tail) * rate));
            double hz = midiHz(n.midi);
            for (size_t i = from; i < to; ++i) {
                double t = double(i) / rate - n.start;
                double l = voice(t, hz, n.length, 0.0), r = voice(t, hz, n.length, 1.0);
                left[i] += l * gainL * n.velocity;
                right[i] += r * gainR * n.velocity;
            }
        }
    };
    render(
        melody, 0.4, [&](double t, double hz, double len, double) { return pluck(t, hz, len, s.brightness); },
        0.30, 0.42);
    render(
        chords, 0.8,
        [](double t, double hz, double len, double side) { return pad(t, hz, len, side ? 0.004 : -0.004); },
        0.07, 0.07);
    render(
        basses, 0.05, [](double t, double hz, double len, double) { return bass(t, hz, len); }, 0.30, 0.30);
    if (s.percussion) {
        std::uniform_real_distribution<double> noise(-1, 1);
        for (double t = 0; t < s.seconds; t += beat / 2) {
            size_t from = size_t(t * rate);
            bool downBeat = std::fmod(t, beat * 2) < 1e-6;
            // The window is as long as kick() sounds. Noise is drawn only during the first 0.05 s
            // of it.
            for (size_t i = from; i < std::min(frames, from + size_t(0.35 * rate)); ++i) {
                double u = double(i - from) / rate;
                double hat = u < 0.05 ? noise(rng) * std::exp(-u * 90) * 0.05 : 0;
                double k = downBeat ? kick(u) * 0.45 : 0;
                left[i] += k + hat * 0.8;
                right[i] += k + hat;
            }
        }
    }
    // The tiny start value keeps the division defined for silence. One gain for both channels
    // preserves the stereo balance.
    double peak = 1e-9;
    for (size_t i = 0; i < frames; ++i) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    const double gain = 0.89 / peak;  // -1 dBFS
    for (size_t i = 0; i < frames; ++i) {
        double t = double(i) / rate;
        // Fades in over 0.3 s and out over the last 1.5 s: in a 4-second tune the factor at 3.25 s
        // is 0.5.
        double fade = std::min({1.0, t / 0.3, (s.seconds - t) / 1.5});
        out[2 * i] = float(left[i] * gain * std::max(0.0, fade));
        out[2 * i + 1] = float(right[i] * gain * std::max(0.0, fade));
    }
    return out;
}

}  // namespace velto::demo
