/*
 * Recognises a picture by its leading bytes, decodes it and places it centred in a target of the
 * requested size. decodeFile() loads the bytes and hands them to decodeBuffer(), which probes the
 * source size, picks a decoder, fits the result and scales it into a zeroed canvas. The caller's
 * picture is filled only at the end, and failures on the way empty it.
 */
#include "platform/imaging/ImageCodec.h"

#include <cstdio>
#include <cstring>

#include "platform/imaging/Decoders.h"

namespace platform {

using imaging::SourceImage;

PictureKind detectPictureKind(const uint8_t* b, size_t n) {
    if (!b) return PictureKind::Unknown;
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return PictureKind::Jpeg;
    if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) return PictureKind::Png;
    if (n >= 2 && b[0] == 'B' && b[1] == 'M') return PictureKind::Bmp;
    if (n >= 6 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0))
        return PictureKind::Gif;
    // The two TIFF byte orders. The signatures contain a zero byte, so they need memcmp rather
    // than a string compare.
    if (n >= 4 && (std::memcmp(b, "II*\0", 4) == 0 || std::memcmp(b, "MM\0*", 4) == 0))
        return PictureKind::Tiff;
    // RIFF is a container shared with WAV, so the form type at offset 8 must match too.
    if (n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0)
        return PictureKind::WebP;
    return PictureKind::Unknown;
}

FitRect fitRect(int sw, int sh, int width, int height) {
    FitRect r;
    if (sw <= 0 || sh <= 0 || width <= 0 || height <= 0) return r;
    // Compare width/sw with height/sh without rounding: width * sh vs height * sw.
    if (int64_t(width) * sh <= int64_t(height) * sw) {
        r.width = width;
        // Doubling both sides of the division rounds to nearest: 300 x 200 in 100 x 100 gives
        // 40300 / 600 = 67 rows, with y = 16.
        r.height = int((int64_t(sh) * width * 2 + sw) / (int64_t(sw) * 2));
        // Very flat pictures would round to nothing: 1000 x 1 in 100 x 100 gives 0 and is raised
        // to 1.
        if (r.height < 1) r.height = 1;
        r.y = (height - r.height) / 2;
    } else {
        r.height = height;
        r.width = int((int64_t(sw) * height * 2 + sh) / (int64_t(sh) * 2));
        if (r.width < 1) r.width = 1;
        r.x = (width - r.width) / 2;
    }
    return r;
}

namespace {

// The fit size reaches only the JPEG decoder; the others decode at full size.
bool decodeSource(const uint8_t* bytes, size_t size, int fitW, int fitH, SourceImage* src) {
    switch (detectPictureKind(bytes, size)) {
        case PictureKind::Jpeg:
            return imaging::decodeJpeg(bytes, size, fitW, fitH, src);
        case PictureKind::Png:
            return imaging::decodePng(bytes, size, src);
        case PictureKind::Bmp:
            return imaging::decodeWithFfmpeg(PictureKind::Bmp, bytes, size, src);
        case PictureKind::Gif:
            return imaging::decodeWithFfmpeg(PictureKind::Gif, bytes, size, src);
        case PictureKind::Tiff:
            return imaging::decodeWithFfmpeg(PictureKind::Tiff, bytes, size, src);
        case PictureKind::WebP:
            return imaging::decodeWithFfmpeg(PictureKind::WebP, bytes, size, src);
        default:
            return false;
    }
}

int fail(DecodedPicture* out) {
    out->reset();
    return 0;
}

}  // namespace

int decodeBuffer(const uint8_t* bytes, size_t size, int width, int height, DecodedPicture* out) {
    if (!out) return 0;
    if (!bytes || size == 0 || size > kMaxPictureFileBytes) return fail(out);
    // Negative sizes become 0 and are refused, and the pixel limit also bounds the canvas
    // allocated below.
    if (!imaging::pixelCountAllowed(width > 0 ? width : 0, height > 0 ? height : 0)) return fail(out);
    // Fit size of the picture inside the target, for the decoder's reduced decode.
    SourceImage src;
    {
        int pw = 0, ph = 0;
        int fitW = width, fitH = height;
        // Only JPEG and PNG can be probed. A failed probe is not an error here: the whole target
        // then serves as the fit size.
        if (probePictureSize(bytes, size, &pw, &ph)) {
            FitRect f = fitRect(pw, ph, width, height);
            fitW = f.width;
            fitH = f.height;
        }
        if (!decodeSource(bytes, size, fitW, fitH, &src) || src.width <= 0 || src.height <= 0)
            return fail(out);
    }
    // Fitted again from the decoded size, which may be smaller than the probed one after a reduced
    // JPEG decode.
    FitRect f = fitRect(src.width, src.height, width, height);
    // Zero filled, because scaling writes only inside the fit rectangle and the rest becomes the
    // margins.
    std::vector<uint32_t> pixels(size_t(width) * height, 0);
    scalePixels(src.pixels.data(), src.width, src.height, src.width, pixels.data(), width, f.x, f.y, f.width,
                f.height);
    out->width = width;
    out->height = height;
    out->pixels = std::move(pixels);
    return 1;
}

int decodeFile(const char* path, int width, int height, DecodedPicture* out) {
    if (!out) return 0;
    if (!path || std::strcmp(path, "(null)") == 0) return fail(out);
    FILE* f = std::fopen(path, "rb");
    if (!f) return fail(out);
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    bool tooBig = false;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        // Checked before appending, so the vector never holds more than the limit. An empty file
        // passes through and is refused by decodeBuffer().
        if (bytes.size() + n > kMaxPictureFileBytes) {
            tooBig = true;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    std::fclose(f);
    if (tooBig) return fail(out);
    return decodeBuffer(bytes.data(), bytes.size(), width, height, out);
}

// Returns 0 for the kinds without a probe as well as for damaged data. The outputs are then left
// untouched, and either pointer may be null.
int probePictureSize(const uint8_t* bytes, size_t size, int* width, int* height) {
    int w = 0, h = 0;
    bool ok = false;
    switch (detectPictureKind(bytes, size)) {
        case PictureKind::Jpeg:
            ok = imaging::probeJpeg(bytes, size, &w, &h);
            break;
        case PictureKind::Png:
            ok = imaging::probePng(bytes, size, &w, &h);
            break;
        default:
            break;
    }
    if (!ok) return 0;
    if (width) *width = w;
    if (height) *height = h;
    return 1;
}

}  // namespace platform
