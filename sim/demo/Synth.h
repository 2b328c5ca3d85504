#pragma once
// Short synthesized tunes for the demo library: a melody over a chord
// progression with pad, bass and a light beat, all made from a seed, so
// every track sounds different and the same seed always sounds the same.
#include <cstdint>
#include <vector>

namespace velto::demo {

struct TuneSpec {
    uint32_t seed = 1;
    double seconds = 20;
    int bpm = 112;
    int rootMidi = 57;  // key centre (A3)
    bool minor = false;
    bool percussion = true;
    double brightness = 0.5;  // 0 soft .. 1 bright melody timbre
};

// Interleaved stereo in -1..1, peaking just below full scale, with a short
// fade in and a longer fade out.
std::vector<float> synthesize(const TuneSpec& spec, int sampleRate);

}  // namespace velto::demo
