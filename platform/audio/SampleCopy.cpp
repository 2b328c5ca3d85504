/*
 * Turns FFmpeg sample layouts and DSD packets into the engine's interleaved blocks.
 * copyDecodedFrame() copies packed 16-bit, 32-bit and float audio in one go and sends other
 * layouts through interleave() with a small conversion per sample. copyDsdPacket() reorders DSD
 * bytes and, where needed, their bits. Nothing here allocates, so the caller must size the output
 * first, as SacdDecoder::read() does with resize().
 */
#include "platform/audio/SampleCopy.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace platform::audio {
namespace {

// Works through one channel at a time, writing to every channels-th slot of out. For packed 16-bit
// stereo, channel 1 starts at byte 2 with a stride of 4; for planar data it starts at byte 0 of
// its own plane with a stride of 2. The channel count is the frame's own, so out needs room for
// that many.
template <typename Out, typename Convert>
void interleave(const AVFrame* frame, bool planar, size_t inBytes, Out* out, Convert convert) {
    const size_t frames = static_cast<size_t>(frame->nb_samples);
    const int channels = frame->ch_layout.nb_channels;
    for (int c = 0; c < channels; ++c) {
        const uint8_t* plane = planar ? frame->extended_data[c] : frame->extended_data[0];
        size_t stride = planar ? inBytes : inBytes * static_cast<size_t>(channels);
        const uint8_t* p = plane + (planar ? 0 : inBytes * static_cast<size_t>(c));
        Out* o = out + c;
        for (size_t i = 0; i < frames; ++i, p += stride, o += channels) *o = convert(p);
    }
}

}  // namespace

// Swaps nibbles, then pairs, then single bits: 0x01 becomes 0x10, 0x40 and finally 0x80.
uint8_t reverseBits(uint8_t v) {
    v = static_cast<uint8_t>((v & 0xF0) >> 4 | (v & 0x0F) << 4);
    v = static_cast<uint8_t>((v & 0xCC) >> 2 | (v & 0x33) << 2);
    v = static_cast<uint8_t>((v & 0xAA) >> 1 | (v & 0x55) << 1);
    return v;
}

void copyDecodedFrame(const AVFrame* frame, const AudioFormat& format, AudioBuffer& out) {
    const AVSampleFormat fmt = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    const AVSampleFormat packed = av_get_packed_sample_fmt(fmt);
    const size_t frames = static_cast<size_t>(frame->nb_samples);
    const int channels = format.channels;

    if (!planar &&
        (packed == AV_SAMPLE_FMT_S16 || packed == AV_SAMPLE_FMT_S32 || packed == AV_SAMPLE_FMT_FLT)) {
        // The length comes from format while the bytes are taken as they are, so format.sample has
        // to match the frame's sample type here.
        std::memcpy(out.data.data(), frame->extended_data[0], frames * format.bytesPerFrame());
        return;
    }
    switch (format.sample) {
        case SampleFormat::S16:
            // Unsigned 8-bit audio has its zero at 128: 0 becomes -32768, 128 becomes 0 and 255
            // becomes 32512.
            if (packed == AV_SAMPLE_FMT_U8)
                interleave(frame, planar, 1, out.as<int16_t>(),
                           [](const uint8_t* p) { return static_cast<int16_t>((*p - 128) << 8); });
            else
                interleave(frame, planar, 2, out.as<int16_t>(), [](const uint8_t* p) {
                    int16_t v;
                    // memcpy reads the value without relying on the alignment of the byte pointer.
                    std::memcpy(&v, p, 2);
                    return v;
                });
            break;
        case SampleFormat::S32:
            if (packed == AV_SAMPLE_FMT_S64)
                interleave(frame, planar, 8, out.as<int32_t>(), [](const uint8_t* p) {
                    int64_t v;
                    std::memcpy(&v, p, 8);
                    // Keeps the upper 32 bits; the lower half is cut off, not rounded.
                    return static_cast<int32_t>(v >> 32);
                });
            else
                interleave(frame, planar, 4, out.as<int32_t>(), [](const uint8_t* p) {
                    int32_t v;
                    std::memcpy(&v, p, 4);
                    return v;
                });
            break;
        case SampleFormat::F32:
            if (packed == AV_SAMPLE_FMT_DBL)
                interleave(frame, planar, 8, out.as<float>(), [](const uint8_t* p) {
                    double v;
                    std::memcpy(&v, p, 8);
                    return static_cast<float>(v);
                });
            else
                interleave(frame, planar, 4, out.as<float>(), [](const uint8_t* p) {
                    float v;
                    std::memcpy(&v, p, 4);
                    return v;
                });
            break;
        // DSD bytes are not samples to convert, so out is left as it was.
        case SampleFormat::DSD_U8:
            break;
    }
    (void)channels;
}

// Here frames counts bytes per channel. With 4 frames in planar stereo, byte 2 of channel 1 is
// read from in[6] and written to out[5]. The buffers must not overlap, since reordering in place
// would overwrite bytes still to be read.
void copyDsdPacket(bool planar, bool lsbFirst, const uint8_t* in, size_t frames, int channels, uint8_t* out) {
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            uint8_t v =
                planar ? in[static_cast<size_t>(c) * frames + i] : in[i * static_cast<size_t>(channels) + c];
            out[i * static_cast<size_t>(channels) + c] = lsbFirst ? reverseBits(v) : v;
        }
    }
}

}  // namespace platform::audio
