// PNG through libpng's simplified reader, which handles every bit depth,
// palette, grey and transparency case and converts to BGRA for us.
#include <png.h>

#include <cstring>

#include "platform/imaging/Decoders.h"

namespace platform::imaging {

namespace {

struct PngImage {
    png_image image;
    PngImage() {
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
    }
    ~PngImage() { png_image_free(&image); }
};

}  // namespace

bool probePng(const uint8_t* bytes, size_t size, int* width, int* height) {
    PngImage png;
    if (!png_image_begin_read_from_memory(&png.image, bytes, size)) return false;
    *width = int(png.image.width);
    *height = int(png.image.height);
    return true;
}

bool decodePng(const uint8_t* bytes, size_t size, SourceImage* out) {
    PngImage png;
    if (!png_image_begin_read_from_memory(&png.image, bytes, size)) return false;
    if (!pixelCountAllowed(png.image.width, png.image.height)) return false;
    png.image.format = PNG_FORMAT_BGRA;  // in memory B, G, R, A: the word 0xAARRGGBB
    int w = int(png.image.width), h = int(png.image.height);
    out->pixels.assign(size_t(w) * h, 0);
    if (!png_image_finish_read(&png.image, nullptr, out->pixels.data(), w * 4, nullptr)) {
        out->pixels.clear();
        return false;
    }
    out->width = w;
    out->height = h;
    return true;
}

}  // namespace platform::imaging
