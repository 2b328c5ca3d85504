/*
 * Moves pictures between PNG files and Pixels buffers through libpng's simplified API. Both
 * directions use the same format, so pixels that are read and written back keep their channels in
 * place. Failures return false with the path and libpng's message in error.
 */
#include "image/lib/Png.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace velto::image {

namespace {
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;
}  // namespace

bool readPng(const std::string& path, Pixels& out, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = path + ": " + image.message;
        return false;
    }
    image.format = PNG_FORMAT_BGRA;  // little-endian words read back as 0xAARRGGBB
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    // libpng is given no length, so the buffer must hold width * height words beforehand; stride 0
    // means packed rows. The cast makes the product size_t.
    out.argb.assign(static_cast<size_t>(out.width) * out.height, 0);
    if (!png_image_finish_read(&image, nullptr, out.argb.data(), 0, nullptr)) {
        error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

bool writePng(const std::string& path, const Pixels& pixels, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(pixels.width);
    image.height = static_cast<png_uint_32>(pixels.height);
    image.format = PNG_FORMAT_BGRA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, pixels.argb.data(), 0, nullptr)) {
        error = path + ": " + image.message;
        return false;
    }
    return true;
}

}  // namespace velto::image
