#pragma once
// Picture decoding for covers, thumbnails and the wallpaper: a file or a
// buffer (JPEG, PNG, BMP, GIF, TIFF, WebP, told apart by their first bytes)
// becomes exactly width x height 32-bit pixels (0xAARRGGBB words). The
// picture is scaled to fit with its aspect ratio kept, centred on the axis
// where it is smaller, and the margins are 0 (transparent black).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // width * height words, rows of width pixels

    void reset() {
        width = height = 0;
        pixels.clear();
        pixels.shrink_to_fit();
    }
};

// Pictures whose decoded pixel count would pass this are refused before
// anything is allocated for them (the board has little memory to spare).
constexpr uint64_t kMaxDecodePixels = 1ull << 26;  // 64 Mpx
// Files larger than this are not read at all.
constexpr uint64_t kMaxPictureFileBytes = 64ull << 20;

enum class PictureKind { Unknown, Jpeg, Png, Bmp, Gif, Tiff, WebP };
PictureKind detectPictureKind(const uint8_t* bytes, size_t size);

// 1 on success. On any failure (missing file, the path text "(null)", an
// empty buffer, a damaged or hostile picture, a target size out of range)
// the result is 0 and out becomes 0 x 0 with no pixels.
int decodeFile(const char* path, int width, int height, DecodedPicture* out);
int decodeBuffer(const uint8_t* bytes, size_t size, int width, int height, DecodedPicture* out);

// Source size without decoding the pixels; 1 on success.
int probePictureSize(const uint8_t* bytes, size_t size, int* width, int* height);

// The fit rectangle of a source inside a width x height target.
struct FitRect {
    int x = 0, y = 0, width = 0, height = 0;
};
FitRect fitRect(int sourceWidth, int sourceHeight, int width, int height);

// Scales a source picture (sw x sh words) into the rectangle (dx, dy, dw,
// dh) of a destination of dstStride words per row: area averaging when
// shrinking, bilinear when enlarging; alpha-weighted so transparent pixels
// do not darken their neighbours.
void scalePixels(const uint32_t* src, int sw, int sh, int srcStride, uint32_t* dst, int dstStride, int dx,
                 int dy, int dw, int dh);

}  // namespace platform
