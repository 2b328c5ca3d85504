/*
 * Draws a square cover pixel by pixel and saves it as PNG. The seed fixes the ring layout and the
 * wave first, then the pixel loop layers gradient, wave band and rings as hue, saturation and
 * value, and hsv() packs the result. The same hue, seed and size repeat the picture.
 */
#include "sim/demo/Cover.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "image/lib/Png.h"

namespace velto::demo {
namespace {

// Wraps any hue into one turn, negatives included, then picks one of six sectors: -0.25 becomes
// 0.75, times 6 is 4.5, so sector 4 with f = 0.5. The result is opaque ARGB.
uint32_t hsv(double h, double s, double v) {
    h = std::fmod(std::fmod(h, 1.0) + 1.0, 1.0) * 6;
    int i = int(h);
    double f = h - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    double r, g, b;
    switch (i) {
        case 0:
            r = v, g = t, b = p;
            break;
        case 1:
            r = q, g = v, b = p;
            break;
        case 2:
            r = p, g = v, b = t;
            break;
        case 3:
            r = p, g = q, b = v;
            break;
        case 4:
            r = t, g = p, b = v;
            break;
        default:
            r = v, g = p, b = q;
            break;
    }
    auto c = [](double x) { return uint32_t(std::clamp(x, 0.0, 1.0) * 255 + 0.5); };
    return 0xff000000u | c(r) << 16 | c(g) << 8 | c(b);
}

}  // namespace

bool writeCover(const std::string& path, double hue, uint32_t seed, int size) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    struct Ring {
        double x, y, r, w, h;
    };
    Ring rings[5];
    // Braced initialisers run left to right, so the order of the draws is fixed; a new draw in
    // between changes the later rings and the wave.
    for (Ring& r : rings)
        r = {u(rng), u(rng), 0.1 + 0.35 * u(rng), 0.01 + 0.04 * u(rng), hue + 0.25 * (u(rng) - 0.5)};
    double waveFreq = 3 + 6 * u(rng), wavePhase = 6.28 * u(rng);
    image::Pixels px;
    px.width = px.height = size;
    px.argb.resize(size_t(size) * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double fx = double(x) / size, fy = double(y) / size;
            // A diagonal gradient of the album's colour, darker at the bottom.
            double h = hue + 0.06 * (fx - fy), s = 0.55 + 0.2 * fx, v = 0.85 - 0.45 * fy;
            double wave = std::sin(fx * waveFreq * 6.28 + wavePhase + std::sin(fy * 9) * 0.8);
            // Half-width 0.012 gives a band about 12 pixels thick at size 500.
            if (std::fabs(fy - 0.72 - 0.06 * wave) < 0.012) v = 0.97, s = 0.15;
            for (const Ring& r : rings) {
                double d = std::hypot(fx - r.x, fy - r.y);
                if (std::fabs(d - r.r) < r.w) {
                    // Where rings cross, the later one sets the hue and the brightness adds up.
                    h = r.h;
                    s = 0.35;
                    v = std::min(1.0, v + 0.25);
                }
            }
            px.argb[size_t(y) * size + x] = hsv(h, s, v);
        }
    }
    std::string error;
    return image::writePng(path, px, error);
}

}  // namespace velto::demo
