// The vector conversions between integer PCM and doubles: rounding to
// nearest with ties to even, limits at the rails, and the odd samples at
// the end of a block that the vector loop leaves to the plain one.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/audio/PcmKernels.h"

namespace {

using namespace platform::audio;

// What every converted sample must equal, computed without the kernels' tricks.
double expectedInteger(double v, double scale) {
    const double r = std::nearbyint(v * scale);  // default mode: nearest, ties to even
    return std::fmax(-scale, std::fmin(scale - 1.0, r));
}

std::vector<double> awkwardValues(double scale) {
    std::vector<double> v = {0.0, -0.0, 1.0, -1.0, 1.5, -1.5, 2.0, 1e-12, -1e-12};
    // Halfway between two steps, both parities, near zero and near the rails.
    for (double k : {0.0, 1.0, 2.0, 3.0, -1.0, -2.0, scale - 2.0, scale - 1.0, -scale, -scale + 1.0})
        v.push_back((k + 0.5) / scale);
    // Just inside and just outside full scale.
    v.push_back((scale - 1.0) / scale);
    v.push_back(std::nextafter(1.0, 0.0));
    v.push_back(std::nextafter(-1.0, -2.0));
    return v;
}

TEST(PcmKernels, DoubleToIntRoundsHalfToEvenAndLimits) {
    struct Case {
        int bits;
    } cases[] = {{16}, {24}, {32}};
    for (const Case& c : cases) {
        const double scale = std::ldexp(1.0, c.bits - 1);
        const std::vector<double> in = awkwardValues(scale);
        // Every length up to a few vectors, so each tail size is covered.
        for (size_t count = 1; count <= in.size(); ++count) {
            if (c.bits == 16) {
                std::vector<int16_t> out(count);
                doubleToInt(in.data(), out.data(), count);
                for (size_t i = 0; i < count; ++i)
                    ASSERT_EQ(out[i], expectedInteger(in[i], scale))
                        << "value " << in[i] << ", count " << count;
            } else {
                std::vector<int32_t> out(count);
                const int shift = 32 - c.bits;
                doubleToInt(in.data(), out.data(), count, scale, shift);
                for (size_t i = 0; i < count; ++i) {
                    const int64_t want =
                        static_cast<int64_t>(expectedInteger(in[i], scale)) * (int64_t{1} << shift);
                    ASSERT_EQ(out[i], want) << c.bits << "-bit value " << in[i] << ", count " << count;
                }
            }
        }
    }
}

TEST(PcmKernels, IntToDoubleIsExactAndRoundTrips) {
    std::vector<int32_t> in = {0, 1, -1, 2147483647, -2147483647 - 1, 256, -256, 12345678, -8388608 * 256};
    for (size_t count = 1; count <= in.size(); ++count) {
        std::vector<double> wide(count);
        intToDouble(in.data(), wide.data(), count, 1.0 / 2147483648.0);
        std::vector<int32_t> back(count);
        doubleToInt(wide.data(), back.data(), count, 2147483648.0, 0);
        for (size_t i = 0; i < count; ++i) {
            ASSERT_EQ(wide[i], std::ldexp(static_cast<double>(in[i]), -31)) << in[i];
            ASSERT_EQ(back[i], in[i]);
        }
    }
}

}  // namespace
