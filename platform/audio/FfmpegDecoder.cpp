// Every file kind goes through libavformat; PCM comes from libavcodec, and
// raw DSD (for native and DoP output) straight from the demuxed packets.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "platform/audio/AudioEngine.h"
#include "platform/audio/Decoder.h"
#include "platform/audio/Mp4Timing.h"
#include "platform/audio/SampleCopy.h"
#include "platform/os/LogSink.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace platform::audio {
namespace {

// DST counts as DSD here although it is compressed. open() uses the answer for the reported info
// and excludes DST separately from raw output, because its packets have to go through a decoder
// first.
bool isDsdCodec(AVCodecID id) {
    return id == AV_CODEC_ID_DSD_LSBF || id == AV_CODEC_ID_DSD_MSBF || id == AV_CODEC_ID_DSD_LSBF_PLANAR ||
           id == AV_CODEC_ID_DSD_MSBF_PLANAR || id == AV_CODEC_ID_DST;
}

// FFmpeg's own messages go to the platform log instead of bare stderr.
void ffmpegLog(void* avcl, int level, const char* format, va_list args) {
    // libavutil levels grow as messages get less severe, so this drops info, verbose and debug
    // output.
    if (level > AV_LOG_WARNING) return;
    char line[512];
    int prefix = 1;
    av_log_format_line2(avcl, level, format, args, line, sizeof line, &prefix);
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    if (n > 0) logWrite(level <= AV_LOG_ERROR ? LOG_PRIO_ERROR : LOG_PRIO_WARN, "ffmpeg", line);
}

// The callback is global to the process, so it is installed once however many decoders are opened,
// also when several threads open files together.
void routeFfmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(ffmpegLog); });
}

void logLine(const char* text, const std::string& path) {
    std::string line = std::string(text) + path;
    logWrite(LOG_PRIO_WARN, "audio", line.c_str());
}

// open() must succeed before anything else is called. After that, read() pulls buffers from one of
// two sources, raw DSD packets or decoded frames, and trims both in the same way. Frame positions
// inside the class include the priming (mLeadFrames), while totalFrames() and the argument of
// seekFrame() do not.
class FfmpegDecoder final : public Decoder {
  public:
    // The FFmpeg free functions accept pointers that are still null, so this also cleans up after
    // an open() that stopped halfway. mStream is not freed here because it belongs to the format
    // context.
    ~FfmpegDecoder() override {
        av_packet_free(&mPacket);
        av_frame_free(&mFrame);
        avcodec_free_context(&mCodec);
        avformat_close_input(&mFormatContext);
    }

    int open(const std::string& path, const DecoderOptions& options) {
        routeFfmpegLog();
        if (avformat_open_input(&mFormatContext, path.c_str(), nullptr, nullptr) < 0) {
            logLine("audio: cannot open ", path);
            return AUDIO_CONTENT_NOT_FOUND;
        }
        if (avformat_find_stream_info(mFormatContext, nullptr) < 0) return AUDIO_CONTENT_UNSUPPORTED;
        mStreamIndex = av_find_best_stream(mFormatContext, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (mStreamIndex < 0) {
            logLine("audio: no audio stream in ", path);
            return AUDIO_CONTENT_UNSUPPORTED;
        }
        // The demuxer may now skip packets of other streams, such as cover art. The read loops
        // still compare stream_index, since discarding is a hint and not a promise.
        for (unsigned i = 0; i < mFormatContext->nb_streams; ++i)
            if (static_cast<int>(i) != mStreamIndex) mFormatContext->streams[i]->discard = AVDISCARD_ALL;
        mStream = mFormatContext->streams[mStreamIndex];
        AVCodecParameters* par = mStream->codecpar;
        int channels = par->ch_layout.nb_channels;
        // Both values are divisors later: the channel count in nextRawPacket(), the rate in the
        // time base conversions.
        if (channels <= 0 || par->sample_rate <= 0) return AUDIO_CONTENT_UNSUPPORTED;

        mInfo.dsd = isDsdCodec(par->codec_id);
        // The stream's own bit rate is preferred, with the whole container's as fallback; 320000
        // bit/s is reported as 320.
        mInfo.bitRateKbps =
            static_cast<int>((par->bit_rate > 0 ? par->bit_rate : mFormatContext->bit_rate) / 1000);
        mRawDsd = options.rawDsd && mInfo.dsd && par->codec_id != AV_CODEC_ID_DST;
        mPacket = av_packet_alloc();
        mFrame = av_frame_alloc();
        if (!mPacket || !mFrame) return AUDIO_MEMORY_FAILURE;

        if (mRawDsd) {
            // A raw DSD frame is one byte per channel, eight one-bit samples, and FFmpeg gives DSD
            // rates in bytes. A rate of 352800 therefore stands for a source rate of 352800 * 8 =
            // 2822400.
            mFormat = AudioFormat{SampleFormat::DSD_U8, par->sample_rate, channels, 1};
            mInfo.sourceRate = par->sample_rate * 8;
            mInfo.bitsPerSample = 1;
        } else {
            const AVCodec* codec = avcodec_find_decoder(par->codec_id);
            if (!codec) {
                logLine("audio: no decoder for ", path);
                return AUDIO_CONTENT_UNSUPPORTED;
            }
            mCodec = avcodec_alloc_context3(codec);
            if (!mCodec || avcodec_parameters_to_context(mCodec, par) < 0) return AUDIO_MEMORY_FAILURE;
            // The decoder needs the packets' time base to interpret their timestamps, and
            // placeFrame() relies on the frame timestamps that come out of it.
            mCodec->pkt_timebase = mStream->time_base;
            if (avcodec_open2(mCodec, codec, nullptr) < 0) {
                logLine("audio: decoder refused ", path);
                return AUDIO_CONTENT_UNSUPPORTED;
            }
            AudioFormat format;
            format.rate = mCodec->sample_rate;
            format.channels = channels;
            // Planar sample formats are folded into their packed counterparts, so each case covers
            // both layouts.
            switch (av_get_packed_sample_fmt(mCodec->sample_fmt)) {
                case AV_SAMPLE_FMT_U8:
                case AV_SAMPLE_FMT_S16:
                    format.sample = SampleFormat::S16;
                    format.bits = 16;
                    break;
                case AV_SAMPLE_FMT_S32:
                case AV_SAMPLE_FMT_S64: {
                    format.sample = SampleFormat::S32;
                    // Some decoders only tell the container's parameters.
                    int raw = mCodec->bits_per_raw_sample > 0 ? mCodec->bits_per_raw_sample
                                                              : par->bits_per_raw_sample;
                    // A 24-bit source is reported as 24 bits in a 32-bit sample. An unknown depth
                    // (0), or one outside 17 to 31, becomes 32.
                    format.bits = raw > 16 && raw < 32 ? raw : 32;
                    break;
                }
                default:
                    format.sample = SampleFormat::F32;
                    format.bits = 32;
                    break;
            }
            mFormat = format;
            mInfo.sourceRate = mInfo.dsd ? par->sample_rate * 8 : format.rate;
            // In order of preference: one bit for DSD, the depth the container states, then the
            // depth of the output format.
            mInfo.bitsPerSample = mInfo.dsd                            ? 1
                                  : par->bits_per_raw_sample > 0       ? par->bits_per_raw_sample
                                  : format.sample == SampleFormat::S16 ? 16
                                                                       : format.bits;
        }

        // The demuxer's name is a comma-separated list that starts with "mov" for the whole MP4
        // family, hence the prefix comparison.
        const bool mp4 = std::strncmp(mFormatContext->iformat->name, "mov", 3) == 0;
        if (mStream->duration > 0 && mStream->duration != AV_NOPTS_VALUE) {
            mTotalFrames = av_rescale_q(mStream->duration, mStream->time_base, AVRational{1, mFormat.rate});
            // The decoder still delivers the encoder's padding of the last frame.
            mTrimToLength = mRawDsd || mp4;
        } else if (mFormatContext->duration > 0) {
            // This fallback is in microseconds for the whole container: 3000000 at 48000 Hz gives
            // 144000 frames. mTrimToLength stays false, so the figure is reported but never used
            // to cut audio.
            mTotalFrames = av_rescale(mFormatContext->duration, mFormat.rate, AV_TIME_BASE);
        }
        // Must come after the estimate above, which it replaces when it finds an exact length, and
        // before the two lines below, which use the mLeadFrames it may set.
        if (mp4 && !mRawDsd) takeExactMp4Length(path);
        // With 2112 priming frames and a length of 100000, the first 2112 decoded frames are
        // dropped, counting starts at 2112 and the end lies at 102112.
        mNextFrame = mLeadFrames;
        mDiscardFrames = mLeadFrames;
        return AUDIO_SUCCESS;
    }

    // The stream length libavformat gives an MP4 track is its edit's
    // duration in the movie time scale, a millisecond for files from
    // FFmpeg's own muxer: the track loses up to a millisecond at its end,
    // and gapless joins slip by as much. The exact length is the iTunSMPB
    // tag's when there is one, else the media duration less the edit's start.
    void takeExactMp4Length(const std::string& path) {
        Mp4Timing timing;
        // The stream id is used as the MP4 track id, so the timing comes from the same track that
        // is being decoded.
        const bool haveTiming =
            mStream->id > 0 && readMp4Timing(path, static_cast<uint32_t>(mStream->id), &timing);
        const bool editCutsPriming = haveTiming && timing.hasEdit && timing.editMediaTime > 0;
        // The tag may sit on the container or on the stream; the container's is taken first.
        const AVDictionaryEntry* tag = av_dict_get(mFormatContext->metadata, "iTunSMPB", nullptr, 0);
        if (!tag) tag = av_dict_get(mStream->metadata, "iTunSMPB", nullptr, 0);
        ItunesGapless gapless;
        int64_t length = -1;
        if (tag && parseItunSmpb(tag->value, &gapless)) {
            length = gapless.length;
            // libavformat cuts the priming only where an edit says so; a
            // file with both must lose it once.
            mLeadFrames = editCutsPriming ? 0 : gapless.priming;
        } else if (haveTiming) {
            length = mp4ExactFrames(timing, mFormat.rate);
        }
        // Without a usable exact length, the total and the trim flag set by open() stay as they
        // are.
        if (length > 0) {
            mTotalFrames = length;
            mTrimToLength = true;
        }
    }

    const AudioFormat& format() const override { return mFormat; }
    const DecoderInfo& info() const override { return mInfo; }
    // -1 means the length is unknown. The priming is not counted.
    int64_t totalFrames() const override { return mTotalFrames; }

    // Returns 1 with at least one frame in out, 0 at the end, or a negated error code. Both
    // sources fill out from its start, and the trimming below works on whole frames.
    int read(AudioBuffer& out) override {
        out.format = mFormat;
        for (;;) {
            int got = mRawDsd ? nextRawPacket(out) : nextDecodedFrame(out);
            if (got <= 0) return got;
            // Trim what lies before a seek target, frame-exact.
            if (mDiscardFrames > 0) {
                // The discard can span several buffers: 2112 frames against buffers of 1024 drop
                // two of them whole and 64 frames of the third, leaving 960.
                size_t drop =
                    static_cast<size_t>(std::min<int64_t>(mDiscardFrames, static_cast<int64_t>(out.frames)));
                mDiscardFrames -= static_cast<int64_t>(drop);
                size_t frameBytes = mFormat.bytesPerFrame();
                // Source and destination overlap whenever less than half the buffer is dropped, so
                // memcpy would not do.
                std::memmove(out.data.data(), out.data.data() + drop * frameBytes,
                             (out.frames - drop) * frameBytes);
                out.resize(out.frames - drop);
                // An entirely dropped buffer must not be returned, as the caller would get a
                // success without audio.
                if (out.frames == 0) continue;
            }
            // Raw DSD files pad their last block; the header knows the real length.
            const int64_t end = mTotalFrames + mLeadFrames;
            if (mTrimToLength && mTotalFrames > 0 && mNextFrame + static_cast<int64_t>(out.frames) > end) {
                // With the end at 102112 and the next frame at 101312, a buffer of 1024 is cut to
                // 800. The following call starts exactly at the end, keeps 0 and reports the end
                // of the stream.
                int64_t keep = std::max<int64_t>(0, end - mNextFrame);
                out.resize(static_cast<size_t>(keep));
                if (keep == 0) return 0;
            }
            mNextFrame += static_cast<int64_t>(out.frames);
            return 1;
        }
    }

    // Only moves the demuxer and notes the target. Where it really landed is known when the next
    // packet or frame arrives, and placeFrame() then works out how much to drop.
    int seekFrame(int64_t frame) override {
        if (frame < 0) frame = 0;
        frame += mLeadFrames;  // the decoder's timeline still holds the priming
        // Converts frames to the stream's ticks and adds the stream's start time, which
        // placeFrame() subtracts again. The backward flag asks for a point at or before the
        // target, so the surplus can be decoded and discarded.
        int64_t ts = av_rescale_q(frame, AVRational{1, mFormat.rate}, mStream->time_base);
        if (mStream->start_time != AV_NOPTS_VALUE) ts += mStream->start_time;
        if (av_seek_frame(mFormatContext, mStreamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0) {
            // Containers without an index: start over and decode up to the target.
            if (av_seek_frame(mFormatContext, mStreamIndex, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE) < 0)
                return AUDIO_IO_ERROR;
        }
        // Drops frames buffered from the old position and takes the decoder out of its drained
        // state. The two end flags are cleared with it, so that seeking works after the end was
        // reached.
        if (mCodec) avcodec_flush_buffers(mCodec);
        mEof = false;
        mDrained = false;
        mSeekTarget = frame;
        mPendingSeek = true;
        return AUDIO_SUCCESS;
    }

  private:
    // Called with the first frame's start after a seek (or the stream start).
    void placeFrame(int64_t pts, size_t frames) {
        // Acts once per seek; later frames simply follow on from mNextFrame.
        if (!mPendingSeek) return;
        mPendingSeek = false;
        int64_t start = mSeekTarget;
        if (pts != AV_NOPTS_VALUE) {
            int64_t base = mStream->start_time != AV_NOPTS_VALUE ? mStream->start_time : 0;
            start = av_rescale_q(pts - base, mStream->time_base, AVRational{1, mFormat.rate});
        }
        if (start > mSeekTarget) start = mSeekTarget;  // never skip forward past the target
        // For a target of 50000 and a frame that starts at 49152, 848 frames are discarded and
        // counting resumes at 50000.
        mDiscardFrames = mSeekTarget - start;
        mNextFrame = mSeekTarget - 0;
        mNextFrame = start + mDiscardFrames;
        (void)frames;
    }

    int nextRawPacket(AudioBuffer& out) {
        for (;;) {
            // The packet is reused, so its previous data has to be released before the next read.
            av_packet_unref(mPacket);
            int r = av_read_frame(mFormatContext, mPacket);
            if (r == AVERROR_EOF) return 0;
            if (r < 0) return -AUDIO_IO_ERROR;
            if (mPacket->stream_index != mStreamIndex || mPacket->size <= 0) continue;
            int channels = mFormat.channels;
            // One byte per channel makes a frame: a stereo packet of 8192 bytes holds 4096 frames.
            size_t frames = static_cast<size_t>(mPacket->size) / static_cast<size_t>(channels);
            out.resize(frames);
            // The first flag says the channels are stored in separate planes, the second that the
            // earliest sample is in the lowest bit.
            copyDsdPacket(mStream->codecpar->codec_id == AV_CODEC_ID_DSD_LSBF_PLANAR ||
                              mStream->codecpar->codec_id == AV_CODEC_ID_DSD_MSBF_PLANAR,
                          mStream->codecpar->codec_id == AV_CODEC_ID_DSD_LSBF ||
                              mStream->codecpar->codec_id == AV_CODEC_ID_DSD_LSBF_PLANAR,
                          mPacket->data, frames, channels, out.as<uint8_t>());
            if (mPendingSeek) {
                placeFrame(mPacket->pts, frames);
            }
            return 1;
        }
    }

    // Asks the decoder for output first and feeds it a packet only when it wants more, because one
    // packet can yield several frames and some packets yield none.
    int nextDecodedFrame(AudioBuffer& out) {
        for (;;) {
            int r = avcodec_receive_frame(mCodec, mFrame);
            if (r == 0) {
                size_t frames = static_cast<size_t>(mFrame->nb_samples);
                if (frames == 0) continue;
                out.resize(frames);
                copyDecodedFrame(mFrame, mFormat, out);
                // Must run before the unref below, which resets the frame and its timestamp.
                if (mPendingSeek) placeFrame(mFrame->best_effort_timestamp, frames);
                av_frame_unref(mFrame);
                return 1;
            }
            if (r == AVERROR_EOF) return 0;
            if (r != AVERROR(EAGAIN)) return -AUDIO_CONTENT_UNSUPPORTED;
            if (mEof) {
                if (mDrained) return 0;
                // A null packet starts draining: the decoder hands out the frames it still holds,
                // then answers AVERROR_EOF. mDrained keeps this from being sent twice.
                avcodec_send_packet(mCodec, nullptr);
                mDrained = true;
                continue;
            }
            av_packet_unref(mPacket);
            r = av_read_frame(mFormatContext, mPacket);
            if (r < 0) {
                mEof = true;
                continue;
            }
            if (mPacket->stream_index != mStreamIndex) continue;
            // A damaged packet costs its own samples, not the rest of the file.
            avcodec_send_packet(mCodec, mPacket);
        }
    }

    AVFormatContext* mFormatContext = nullptr;
    AVCodecContext* mCodec = nullptr;
    // Borrowed from mFormatContext and valid as long as that is open.
    AVStream* mStream = nullptr;
    AVPacket* mPacket = nullptr;
    AVFrame* mFrame = nullptr;
    int mStreamIndex = -1;
    bool mRawDsd = false;
    bool mTrimToLength = false;
    bool mEof = false;
    bool mDrained = false;
    bool mPendingSeek = false;
    // Includes the priming, like mNextFrame.
    int64_t mSeekTarget = 0;
    // Frames read() still has to drop before it returns any; set at open and again after each
    // seek.
    int64_t mDiscardFrames = 0;
    // Position of the next frame read() will return, used to find the cut at the end.
    int64_t mNextFrame = 0;
    int64_t mTotalFrames = -1;
    int64_t mLeadFrames = 0;  // priming this decoder drops itself (libavformat did not)
    AudioFormat mFormat;
    DecoderInfo mInfo;
};

}  // namespace

// The code goes to result, if given, on success and failure alike. A decoder that failed to open
// is destroyed here and the caller gets null.
std::unique_ptr<Decoder> openDecoder(const std::string& path, const DecoderOptions& options, int* result) {
    auto decoder = std::make_unique<FfmpegDecoder>();
    int r = decoder->open(path, options);
    if (result) *result = r;
    if (r != AUDIO_SUCCESS) return nullptr;
    return decoder;
}

}  // namespace platform::audio
