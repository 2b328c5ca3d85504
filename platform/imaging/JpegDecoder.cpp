// JPEG through libjpeg-turbo. Big covers are decoded with the DCT scaled by
// 1/2, 1/4 or 1/8, which is several times faster than a full decode and
// still leaves more pixels than the fit rectangle needs.
#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/imaging/Decoders.h"

namespace platform::imaging {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
    bool truncated;
};

[[noreturn]] void onError(j_common_ptr info) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    longjmp(err->jump, 1);
}

// Corrupt-data warnings are not worth a log line per picture; only running
// out of data matters, because the rest of the picture would be made up.
void onMessage(j_common_ptr info, int level) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    if (level < 0 && err->base.msg_code == JWRN_JPEG_EOF) err->truncated = true;
}

struct Decompressor {
    jpeg_decompress_struct info{};
    ErrorManager err{};
    std::vector<uint8_t> cmykRow;  // here, not on the stack, so the error jump cannot skip its destructor
    Decompressor() {
        info.err = jpeg_std_error(&err.base);
        err.base.error_exit = onError;
        err.base.emit_message = onMessage;
    }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
};

// Largest reduction that keeps both sides at least the fit size.
int chooseDenominator(int width, int height, int fitWidth, int fitHeight) {
    if (fitWidth <= 0 || fitHeight <= 0) return 1;
    // The fit rectangle is limited by one side; use what that implies for the
    // decoded picture, so a wide picture in a square box is not over-decoded.
    double scale = std::min(double(fitWidth) / width, double(fitHeight) / height);
    for (int d : {8, 4, 2}) {
        if (scale * d <= 1.0) return d;
    }
    return 1;
}

uint32_t fromCmyk(const uint8_t* p, bool inverted) {
    int c = p[0], m = p[1], y = p[2], k = p[3];
    if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
    }
    uint32_t r = uint32_t(c * k / 255), g = uint32_t(m * k / 255), b = uint32_t(y * k / 255);
    return 0xff000000u | r << 16 | g << 8 | b;
}

}  // namespace

bool probeJpeg(const uint8_t* bytes, size_t size, int* width, int* height) {
    Decompressor d;
    if (setjmp(d.err.jump)) return false;
    jpeg_create_decompress(&d.info);
    jpeg_mem_src(&d.info, bytes, static_cast<unsigned long>(size));
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK) return false;
    *width = int(d.info.image_width);
    *height = int(d.info.image_height);
    return true;
}

bool decodeJpeg(const uint8_t* bytes, size_t size, int fitWidth, int fitHeight, SourceImage* out) {
    Decompressor d;
    // Everything the jump can skip past must live outside this frame's
    // locals or be trivially destructible; the pixels live in *out.
    if (setjmp(d.err.jump)) {
        out->pixels.clear();
        out->width = out->height = 0;
        return false;
    }
    jpeg_create_decompress(&d.info);
    // Progressive pictures keep every coefficient in memory; cap it.
    d.info.mem->max_memory_to_use = 256L << 20;
    jpeg_mem_src(&d.info, bytes, static_cast<unsigned long>(size));
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK) return false;
    if (!pixelCountAllowed(d.info.image_width, d.info.image_height)) return false;

    bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
    d.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    d.info.scale_num = 1;
    d.info.scale_denom =
        unsigned(chooseDenominator(int(d.info.image_width), int(d.info.image_height), fitWidth, fitHeight));
    d.info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&d.info);

    int w = int(d.info.output_width), h = int(d.info.output_height);
    if (!pixelCountAllowed(w, h) || d.info.output_components != 4) return false;
    bool adobeInverted = d.info.saw_Adobe_marker;
    out->width = w;
    out->height = h;
    out->pixels.assign(size_t(w) * h, 0);
    if (cmyk) d.cmykRow.assign(size_t(w) * 4, 0);
    while (d.info.output_scanline < d.info.output_height) {
        uint32_t* row = out->pixels.data() + size_t(d.info.output_scanline) * w;
        JSAMPROW target = cmyk ? d.cmykRow.data() : reinterpret_cast<JSAMPROW>(row);
        if (jpeg_read_scanlines(&d.info, &target, 1) != 1) break;
        if (cmyk) {
            for (int x = 0; x < w; ++x) row[x] = fromCmyk(&d.cmykRow[size_t(x) * 4], adobeInverted);
        }
    }
    jpeg_abort_decompress(&d.info);
    if (d.err.truncated) {
        out->pixels.clear();
        out->width = out->height = 0;
        return false;
    }
    return true;
}

}  // namespace platform::imaging
