// BMP, GIF, TIFF and WebP through FFmpeg's image decoders. Each of them
// accepts a whole file as one packet; GIF and WebP give their first frame.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <mutex>

#include "platform/imaging/Decoders.h"

namespace platform::imaging {

namespace {

AVCodecID codecFor(PictureKind kind) {
    switch (kind) {
        case PictureKind::Bmp:
            return AV_CODEC_ID_BMP;
        case PictureKind::Gif:
            return AV_CODEC_ID_GIF;
        case PictureKind::Tiff:
            return AV_CODEC_ID_TIFF;
        case PictureKind::WebP:
            return AV_CODEC_ID_WEBP;
        default:
            return AV_CODEC_ID_NONE;
    }
}

struct CodecContext {
    AVCodecContext* ctx = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* sws = nullptr;
    ~CodecContext() {
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&ctx);
    }
};

}  // namespace

bool decodeWithFfmpeg(PictureKind kind, const uint8_t* bytes, size_t size, SourceImage* out) {
    // FFmpeg's own log would print a line for every damaged picture found
    // during a scan; errors reach the caller as a failed decode instead.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });

    const AVCodec* codec = avcodec_find_decoder(codecFor(kind));
    if (!codec || size == 0 || size > kMaxPictureFileBytes) return false;
    CodecContext c;
    c.ctx = avcodec_alloc_context3(codec);
    c.packet = av_packet_alloc();
    c.frame = av_frame_alloc();
    if (!c.ctx || !c.packet || !c.frame) return false;
    c.ctx->thread_count = 1;
    // The decoder refuses larger pictures before allocating their frame.
    c.ctx->max_pixels = kMaxDecodePixels;
    if (avcodec_open2(c.ctx, codec, nullptr) < 0) return false;

    // Decoders may read up to the padding size past the data.
    if (av_new_packet(c.packet, int(size)) < 0) return false;
    memcpy(c.packet->data, bytes, size);
    if (avcodec_send_packet(c.ctx, c.packet) < 0) return false;
    int rc = avcodec_receive_frame(c.ctx, c.frame);
    if (rc == AVERROR(EAGAIN)) {
        avcodec_send_packet(c.ctx, nullptr);
        rc = avcodec_receive_frame(c.ctx, c.frame);
    }
    if (rc < 0) return false;

    int w = c.frame->width, h = c.frame->height;
    if (!pixelCountAllowed(w, h)) return false;
    auto format = static_cast<AVPixelFormat>(c.frame->format);
    c.sws = sws_getContext(w, h, format, w, h, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    if (!c.sws) return false;
    out->pixels.assign(size_t(w) * h, 0);
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(out->pixels.data()), nullptr, nullptr, nullptr};
    int dstStride[4] = {w * 4, 0, 0, 0};
    if (sws_scale(c.sws, c.frame->data, c.frame->linesize, 0, h, dst, dstStride) != h) {
        out->pixels.clear();
        return false;
    }
    // Formats without alpha come out with 0 in the alpha byte from some
    // conversions; a picture that has no alpha channel is opaque.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    bool hasAlpha = desc && ((desc->flags & AV_PIX_FMT_FLAG_ALPHA) || (desc->flags & AV_PIX_FMT_FLAG_PAL));
    if (!hasAlpha) {
        for (uint32_t& p : out->pixels) p |= 0xff000000u;
    }
    out->width = w;
    out->height = h;
    return true;
}

}  // namespace platform::imaging
