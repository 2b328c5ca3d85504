/*
 * Wraps one libswresample context that turns blocks of interleaved PCM from one format into
 * another. open() builds the context and stores both formats, convert() runs one block at a time,
 * and flush() takes out the tail the resampler holds at the end. Both need a successful open()
 * first, since neither checks the context.
 */
#include "platform/audio/Converter.h"

#include "platform/audio/AudioEngine.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace platform::audio {
namespace {
// Only the interleaved variants are used, which is why convert() passes a single plane pointer
// whatever the channel count.
AVSampleFormat avFormat(SampleFormat f) {
    switch (f) {
        case SampleFormat::S16:
            return AV_SAMPLE_FMT_S16;
        case SampleFormat::S32:
            return AV_SAMPLE_FMT_S32;
        case SampleFormat::F32:
            return AV_SAMPLE_FMT_FLT;
        default:
            return AV_SAMPLE_FMT_NONE;
    }
}
}  // namespace

Converter::~Converter() {
    close();
}

void Converter::close() {
    // swr_free also nulls mSwr, so isOpen() turns false and a second close() does nothing.
    swr_free(&mSwr);
}

int Converter::open(const AudioFormat& from, const AudioFormat& to) {
    close();
    if (from.isDsd() || to.isDsd()) return AUDIO_PARAMETER_INVALID;
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, from.channels);
    av_channel_layout_default(&outLayout, to.channels);
    int r = swr_alloc_set_opts2(&mSwr, &outLayout, avFormat(to.sample), to.rate, &inLayout,
                                avFormat(from.sample), from.rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (r < 0 || !mSwr) return AUDIO_MEMORY_FAILURE;
    // These options take effect in swr_init, so they must be set before it.
    if (from.rate != to.rate) {
        av_opt_set_int(mSwr, "filter_size", 32, 0);
        av_opt_set_int(mSwr, "phase_shift", 10, 0);
    }
    if (swr_init(mSwr) < 0) {
        close();
        return AUDIO_CONTENT_UNSUPPORTED;
    }
    mFrom = from;
    mTo = to;
    return AUDIO_SUCCESS;
}

int Converter::convert(const AudioBuffer& in, AudioBuffer& out) {
    out.format = mTo;
    // An upper bound that counts input held from earlier calls; the buffer shrinks to the real
    // count afterwards.
    int capacity = swr_get_out_samples(mSwr, static_cast<int>(in.frames));
    if (capacity < 0) return AUDIO_IO_ERROR;
    out.resize(static_cast<size_t>(capacity));
    uint8_t* outPlanes[1] = {out.data.data()};
    const uint8_t* inPlanes[1] = {in.data.data()};
    int n = swr_convert(mSwr, outPlanes, capacity, inPlanes, static_cast<int>(in.frames));
    if (n < 0) return AUDIO_IO_ERROR;
    out.resize(static_cast<size_t>(n));
    return AUDIO_SUCCESS;
}

int Converter::flush(AudioBuffer& out) {
    out.format = mTo;
    int capacity = swr_get_out_samples(mSwr, 0);
    if (capacity <= 0) {
        out.resize(0);
        return AUDIO_SUCCESS;
    }
    out.resize(static_cast<size_t>(capacity));
    uint8_t* outPlanes[1] = {out.data.data()};
    // Null input marks the end of the stream, so the resampler releases its delayed frames.
    int n = swr_convert(mSwr, outPlanes, capacity, nullptr, 0);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return AUDIO_SUCCESS;
}

}  // namespace platform::audio
