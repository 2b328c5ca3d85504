/*
 * makePixels fills a row-major vector from a function of x and y, and each encoder turns such a
 * vector into a complete file in memory. The encoders read w * h words without checking, so the
 * vector must hold that many. PNG and JPEG are told the bytes lie as B, G, R, A, which fits these
 * words on a little-endian machine only; the BMP writer takes the channels out by shifting.
 */
#pragma once
// Encoders for test pictures, so fixtures are made in the test and not
// stored: 0xAARRGGBB words in, file bytes out.
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace fixtures {

using Pixels = std::vector<uint32_t>;

inline Pixels makePixels(int w, int h, const std::function<uint32_t(int, int)>& f) {
    Pixels p(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[size_t(y) * w + x] = f(x, y);
    return p;
}

inline std::vector<uint8_t> encodePng(const Pixels& px, int w, int h) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    // With no buffer this call only reports the size needed; the second call writes the file. The
    // stride counts 8-bit components, four per pixel.
    png_image_write_to_memory(&img, nullptr, &size, 0, px.data(), w * 4, nullptr);
    std::vector<uint8_t> out(size);
    png_image_write_to_memory(&img, out.data(), &size, 0, px.data(), w * 4, nullptr);
    out.resize(size);
    return out;
}

inline std::vector<uint8_t> encodeJpeg(const Pixels& px, int w, int h, int quality = 95) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 4;
    c.in_color_space = JCS_EXT_BGRA;
    // Derives its settings from the input colour space, so that must be set first.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = (JSAMPROW)(px.data() + size_t(c.next_scanline) * w);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    // mem and size are final only after jpeg_finish_compress; jpeg_mem_dest took the buffer from
    // malloc, so it is copied and then freed here.
    std::vector<uint8_t> out(mem, mem + size);
    jpeg_destroy_compress(&c);
    free(mem);
    return out;
}

// 24-bit bottom-up BMP, the common kind.
inline std::vector<uint8_t> encodeBmp(const Pixels& px, int w, int h) {
    // Rows are padded to a multiple of four bytes: w = 6 gives 18, rounded up to 20.
    int rowBytes = (w * 3 + 3) & ~3;
    std::vector<uint8_t> out;
    auto put16 = [&](uint32_t v) {
        out.push_back(v & 0xff);
        out.push_back((v >> 8) & 0xff);
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xffff);
        put16(v >> 16);
    };
    out.push_back('B');
    out.push_back('M');
    // 54 is the 14-byte file header plus the 40-byte info header; the pixels follow directly.
    put32(54 + rowBytes * h);
    put32(0);
    put32(54);
    put32(40);
    put32(w);
    put32(h);
    put16(1);
    put16(24);
    put32(0);
    put32(rowBytes * h);
    put32(2835);
    put32(2835);
    put32(0);
    put32(0);
    for (int y = h - 1; y >= 0; --y) {
        size_t start = out.size();
        for (int x = 0; x < w; ++x) {
            uint32_t p = px[size_t(y) * w + x];
            out.push_back(p & 0xff);
            out.push_back((p >> 8) & 0xff);
            out.push_back((p >> 16) & 0xff);
        }
        while (out.size() - start < size_t(rowBytes)) out.push_back(0);
    }
    return out;
}

}  // namespace fixtures
