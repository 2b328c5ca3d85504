#pragma once
// The one compositing rule of the display: a source pixel with alpha a over
// a destination pixel with alpha da (0xAARRGGBB words, straight alpha).
//   a = 255: the source;  a = 0: the destination;
//   otherwise A = 255 - (255 - a)(255 - da) / 255, w = min(255, a * 255 / A),
//   each channel = (d * (255 - w) + s * w) / 255, alpha A.
// Integer divisions throughout, so every result is exact and repeatable.
#include <cstdint>
#include <span>

namespace platform {

inline uint32_t compositePixel(uint32_t d, uint32_t s) {
    uint32_t a = s >> 24;
    if (a == 255) return s;
    if (a == 0) return d;
    uint32_t da = d >> 24;
    uint32_t A, w;
    if (da == 255) {
        A = 255;
        w = a;
    } else {
        A = 255 - (255 - a) * (255 - da) / 255;
        w = a * 255 / A;
        if (w > 255) w = 255;
    }
    uint32_t iw = 255 - w;
    uint32_t r = (((d >> 16) & 0xff) * iw + ((s >> 16) & 0xff) * w) / 255;
    uint32_t g = (((d >> 8) & 0xff) * iw + ((s >> 8) & 0xff) * w) / 255;
    uint32_t b = ((d & 0xff) * iw + (s & 0xff) * w) / 255;
    return A << 24 | r << 16 | g << 8 | b;
}

// x / 255 for 0 <= x <= 65535, exact, without a division.
inline uint32_t div255(uint32_t x) {
    return (x + 1 + (x >> 8)) >> 8;
}

// One pixel over an opaque destination: the rule reduces to
// (d * (255 - a) + s * a) / 255 per channel with alpha 255, exact for every
// a including 0 and 255. Red and blue share one multiply in two 16-bit lanes.
inline uint32_t blendOverOpaque(uint32_t d, uint32_t s) {
    uint32_t a = s >> 24, ia = 255 - a;
    uint32_t rb = (d & 0xFF00FFu) * ia + (s & 0xFF00FFu) * a;
    rb = ((rb + 0x10001u + ((rb >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
    uint32_t g = div255(((d >> 8) & 0xFFu) * ia + ((s >> 8) & 0xFFu) * a);
    return 0xFF000000u | rb | g << 8;
}

// A row of composites without vector instructions.
inline void compositeRowPortable(uint32_t* dst, const uint32_t* src, int count) {
    for (int i = 0; i < count; ++i) {
        uint32_t d = dst[i];
        dst[i] = (d >> 24) == 255 ? blendOverOpaque(d, src[i]) : compositePixel(d, src[i]);
    }
}

// A row of composites, the same results as compositePixel per pixel.
// Nearly every destination pixel is opaque (the frame is cleared to opaque
// black and pages are opaque), so groups of such pixels take a vector path
// (SSE2, or AVX2 where the processor has it); groups
// of opaque sources are stored and groups of clear ones skipped outright.
void compositeRow(uint32_t* dst, const uint32_t* src, int count);

// Sets count words to colour, with the widest stores the processor has.
void fillRow(uint32_t* dst, uint32_t colour, int count);

// Every row implementation this processor can run, narrowest first;
// compositeRow uses the last. Tests hold each one to the pixel rule, since
// compositeRow alone would only ever exercise the widest.
struct CompositeRowPath {
    const char* name;
    void (*row)(uint32_t* dst, const uint32_t* src, int count);
};
std::span<const CompositeRowPath> compositeRowPaths();

}  // namespace platform
