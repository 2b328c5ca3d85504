#pragma once
// Integer PCM to and from the double samples the signal chain works in,
// with the widest vectors the processor has. Results are bit for bit those
// of the plain loops: the same scaling, rounding and limits.
#include <cstddef>
#include <cstdint>

namespace platform::audio {

// in[i] * scale (scale a power of two, so the product is exact).
void intToDouble(const int32_t* in, double* out, size_t count, double scale);
void intToDouble(const int16_t* in, double* out, size_t count, double scale);

// Rounds in[i] * scale to the nearest integer (ties to even), limits it to
// [-scale, scale - 1] and shifts it left by `shift` bits.
void doubleToInt(const double* in, int32_t* out, size_t count, double scale, int shift);
void doubleToInt(const double* in, int16_t* out, size_t count);

}  // namespace platform::audio
