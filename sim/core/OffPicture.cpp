/*
 * Draws ARGB frames pixel by pixel: an opaque black one, and the same with a grey power symbol
 * sized by the shorter side.
 */
#include "sim/core/OffPicture.h"

#include <cmath>

namespace velto::sim {

FrameImage blackPicture(int width, int height) {
    FrameImage f;
    f.width = width;
    f.height = height;
    f.argb.assign(size_t(width) * height, 0xff000000u);
    return f;
}

FrameImage offPicture(int width, int height) {
    FrameImage f = blackPicture(width, height);
    const double cx = width / 2.0, cy = height / 2.0;
    // For 768 by 1280 the radius is 92.16 and the stroke about 14.7 pixels.
    const double radius = std::min(width, height) * 0.12, stroke = radius * 0.16;
    constexpr double kPi = 3.14159265358979323846;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            double d = std::hypot(dx, dy);
            // The ring, open at the top where the bar stands.
            double angle = std::atan2(dx, -dy);
            // The angle is 0 straight up, so the ring leaves 36 degrees free on either side of the
            // top.
            bool ring = std::fabs(d - radius) < stroke / 2 && std::fabs(angle) > kPi / 5;
            bool bar = std::fabs(dx) < stroke / 2 && dy < -radius * 0.2 && dy > -radius * 1.25;
            if (ring || bar) f.argb[size_t(y) * width + x] = 0xff5a5a5au;
        }
    }
    return f;
}

}  // namespace velto::sim
