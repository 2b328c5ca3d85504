#pragma once
// The per-format decoders behind ImageCodec: each turns a whole encoded
// picture into unscaled 0xAARRGGBB pixels, or fails without throwing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/imaging/ImageCodec.h"

namespace platform::imaging {

struct SourceImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

inline bool pixelCountAllowed(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width <= 65535 && height <= 65535 && width * height <= kMaxDecodePixels;
}

// fitWidth/fitHeight: the size the picture will be shown at, so the decoder
// may use the format's cheap reduced-size decode (JPEG DCT scaling) as long
// as the result stays at least that big. 0 asks for the full size.
bool decodeJpeg(const uint8_t* bytes, size_t size, int fitWidth, int fitHeight, SourceImage* out);
bool probeJpeg(const uint8_t* bytes, size_t size, int* width, int* height);
bool decodePng(const uint8_t* bytes, size_t size, SourceImage* out);
bool probePng(const uint8_t* bytes, size_t size, int* width, int* height);
bool decodeWithFfmpeg(PictureKind kind, const uint8_t* bytes, size_t size, SourceImage* out);

}  // namespace platform::imaging
