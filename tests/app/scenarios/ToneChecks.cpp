/*
 * Measures how loud one frequency is in a captured recording and judges the figure against limits
 * given on the command line. The entry point turns the words into numbers, loads the capture and
 * hands it to the gain or the ratio measurement. Both of these first turn second offsets into
 * frame ranges anchored at the first sound, then fit a sine to each channel. Failures travel back
 * as text and are printed in one place, so a recognised check that could not be measured counts as
 * failed, not as unknown.
 */
#include "tests/app/scenarios/ToneChecks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tests/app/scenarios/CheckSupport.h"
#include "tests/app/scenarios/JourneyAudio.h"

namespace tone {
namespace {

// A sample this far from zero (of full scale) starts the tone: far above
// dither or rounding, far below any tone a test plays.
constexpr double kStartFraction = 1.0 / 1000;

// The whole text has to parse: "1.5x" stops at the x and is refused, as are an empty word, "nan"
// and "inf".
bool number(const std::string& text, double* out) {
    char* end = nullptr;
    *out = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(*out);
}

std::string outPath(const std::string& path) {
    return path.empty() || path[0] == '/' ? path : scenario::outDir() + "/" + path;
}

// The first frame where any channel leaves silence; -1 when none does.
long toneStart(const journey::Pcm& pcm) {
    // For 16 bits full scale is 32768, so the threshold is 32.768: a sample of 32 is still silence
    // and 33 starts the tone.
    const double threshold = kStartFraction * std::ldexp(1.0, pcm.bits - 1);
    // Samples are interleaved, so the index is divided by the channel count: sample 7 of a stereo
    // capture belongs to frame 3.
    for (size_t i = 0; i < pcm.samples.size(); ++i)
        if (std::abs(double(pcm.samples[i])) > threshold) return long(i / size_t(pcm.channels));
    return -1;
}

// Writes *out only on success; on failure *error says why.
bool resolveWindow(const journey::Pcm& pcm, double fromS, double toS, Window* out, std::string* error) {
    const long start = toneStart(pcm);
    if (start < 0) {
        *error = "the capture holds no tone";
        return false;
    }
    auto frameAt = [&](double s) {
        // With a 44100 Hz capture of 8 s whose tone starts at 2 s, 0.5 becomes frame 110250 and
        // -0.5 becomes frame 330750. Zero counts from the tone's start, not from the capture's
        // end.
        return s < 0 ? double(pcm.frames()) + s * pcm.rate : double(start) + s * pcm.rate;
    };
    const double from = frameAt(fromS), to = frameAt(toS);
    char text[160];
    // Compared as doubles, before the casts below, so a negative frame is never turned into a
    // size_t. A reversed window has a negative length and fails the last test. Passing all three
    // keeps the loop in toneLevel inside the samples.
    if (from < double(start) || to > double(pcm.frames()) || to - from < 0.1 * pcm.rate) {
        std::snprintf(text, sizeof text,
                      "window %g..%g s is not a tenth of a second or more of the tone (%.2f s from %.2f s)",
                      fromS, toS, double(pcm.frames() - size_t(start)) / pcm.rate, double(start) / pcm.rate);
        *error = text;
        return false;
    }
    out->from = size_t(from);
    out->to = size_t(to);
    return true;
}

bool load(const std::string& path, journey::Pcm* pcm, std::string* error) {
    if (!journey::readWav(outPath(path), pcm, error)) return false;
    // The measurements read channels 0 and 1 and divide by the rate, so anything else is refused
    // here.
    if (pcm->channels != 2 || pcm->rate <= 0) {
        *error = path + " is not a stereo capture";
        return false;
    }
    return true;
}

bool report(const std::vector<std::string>& a, bool ok, const std::string& text) {
    std::fprintf(ok ? stdout : stderr, "check %s %s: %s\n", a[0].c_str(), ok ? "passed" : "failed",
                 text.c_str());
    return ok;
}

}  // namespace

// The sums below are the normal equations of the fit. The phase runs from the capture's first
// frame, not the window's, which does not matter because only the amplitude is returned.
double toneLevel(const journey::Pcm& pcm, int channel, double hz, Window w) {
    // Least squares fit of a cos + b sin at hz: exact for a steady tone
    // whatever the window's length, and blind to everything else in it.
    double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0;
    const double step = 2 * M_PI * hz / pcm.rate;
    const size_t channels = size_t(pcm.channels);
    for (size_t i = w.from; i < w.to; ++i) {
        const double c = std::cos(step * double(i)), s = std::sin(step * double(i));
        const double x = pcm.samples[i * channels + size_t(channel)];
        cc += c * c;
        ss += s * s;
        cs += c * s;
        xc += x * c;
        xs += x * s;
    }
    const double det = cc * ss - cs * cs;
    // At 0 Hz, for instance, every sine is zero and so is the determinant; the level is then 0
    // instead of a division by zero.
    if (det <= 0) return 0;
    const double a = (xc * ss - xs * cs) / det, b = (xs * cc - xc * cs) / det;
    // Joining both parts removes the phase, and the division gives a fraction of full scale: an
    // amplitude of 16384 in 16 bits is 0.5.
    return std::hypot(a, b) / std::ldexp(1.0, pcm.bits - 1);
}

bool toneGain(const journey::Pcm& pcm, double hz, double from1, double to1, double from2, double to2,
              double* db, std::string* error) {
    Window before, after;
    if (!resolveWindow(pcm, from1, to1, &before, error) || !resolveWindow(pcm, from2, to2, &after, error))
        return false;
    // Root of the summed squares of both channels, so a change on either side counts. Twice the
    // level in the second window gives about +6.02 dB.
    auto level = [&](Window w) { return std::hypot(toneLevel(pcm, 0, hz, w), toneLevel(pcm, 1, hz, w)); };
    const double first = level(before), second = level(after);
    if (first <= 0 || second <= 0) {
        *error = "no tone at " + std::to_string(hz) + " Hz in a window";
        return false;
    }
    *db = 20 * std::log10(second / first);
    return true;
}

bool channelRatio(const journey::Pcm& pcm, double hz, double from, double to, double* ratio,
                  std::string* error) {
    Window w;
    if (!resolveWindow(pcm, from, to, &w, error)) return false;
    const double left = toneLevel(pcm, 0, hz, w), right = toneLevel(pcm, 1, hz, w);
    // Only the right side is a divisor; a silent left side is a valid ratio of 0.
    if (right <= 0) {
        *error = "no tone at " + std::to_string(hz) + " Hz on the right";
        return false;
    }
    *ratio = left / right;
    return true;
}

bool check(const std::vector<std::string>& a, bool* passed) {
    std::vector<double> n(a.size(), 0.0);
    // Parsed before the name is looked at, with n sharing the indices of a. A word that is not a
    // number returns false and leaves *passed alone, so the caller goes on to report an unknown
    // check.
    for (size_t i = 2; i < a.size(); ++i)
        if (!number(a[i], &n[i])) return false;
    std::string error;
    journey::Pcm pcm;
    char text[200];
    if (a[0] == "tone-gain" && a.size() == 9) {
        double db = 0;
        // The comma stores the failed verdict and still returns true: the check was recognised, it
        // just did not hold.
        if (!load(a[1], &pcm, &error) || !toneGain(pcm, n[2], n[3], n[4], n[5], n[6], &db, &error))
            return *passed = report(a, false, error), true;
        std::snprintf(text, sizeof text, "the %g Hz tone moved by %+.2f dB (allowed %+g..%+g)", n[2], db,
                      n[7], n[8]);
        *passed = report(a, db >= n[7] && db <= n[8], text);
        return true;
    }
    if (a[0] == "channel-ratio" && a.size() == 7) {
        double ratio = 0;
        if (!load(a[1], &pcm, &error) || !channelRatio(pcm, n[2], n[3], n[4], &ratio, &error))
            return *passed = report(a, false, error), true;
        std::snprintf(text, sizeof text, "left/right of the %g Hz tone %.3f (allowed %g..%g)", n[2], ratio,
                      n[5], n[6]);
        *passed = report(a, ratio >= n[5] && ratio <= n[6], text);
        return true;
    }
    return false;
}

}  // namespace tone
