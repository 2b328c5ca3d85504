// Tracks of SACD images: frames from SacdFrameReader, delivered as raw DSD
// for native and DoP output, or decoded to PCM by FFmpeg (plain DSD and DST).
#include <cstring>

#include "platform/audio/AudioEngine.h"
#include "platform/audio/Decoder.h"
#include "platform/audio/SacdImage.h"
#include "platform/audio/SampleCopy.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace platform::audio {
namespace {

// One byte holds eight one-bit samples, so a channel takes 2822400 / 8 = 352800 bytes a second and
// 4704 in each 1/75 s. Frame counts in this decoder are in such bytes per channel.
constexpr int kFrameBytesPerChannel = 2822400 / 8 / 75;  // 4704

// Each read() gives one block: in raw form the bytes of a disc frame are copied out, otherwise
// they go through mPacket into the codec and come back in mFrame. mReader keeps a reference to
// mImage, so both live and die with this object.
class SacdDecoder final : public Decoder {
  public:
    // The FFmpeg free functions accept null pointers, so this also cleans up after an open() that
    // stopped half-way or that chose raw output.
    ~SacdDecoder() override {
        av_packet_free(&mPacket);
        av_frame_free(&mFrame);
        avcodec_free_context(&mCodec);
    }

    int open(const std::string& path, int track, bool rawDsd) {
        if (mImage.open(path) != 0) return AUDIO_CONTENT_UNSUPPORTED;
        if (track < 0 || static_cast<size_t>(track) >= mImage.tracks().size()) return AUDIO_PARAMETER_INVALID;
        mTrack = mImage.tracks()[static_cast<size_t>(track)];
        mReader = std::make_unique<SacdFrameReader>(mImage, mTrack);
        const int channels = mImage.channels();
        const int byteRate = mImage.dsdRate() / 8;
        mInfo.dsd = true;
        mInfo.sourceRate = mImage.dsdRate();
        mInfo.bitsPerSample = 1;
        // DST is compressed and cannot be handed on as plain DSD, so a raw request for such an
        // image still yields PCM. Callers have to look at format() for the form they got.
        mRaw = rawDsd && !mImage.dstCoded();
        // A 300 s track has 22500 disc frames, giving 105840000 here, which is 300 times the byte
        // rate. Without a duration the total stays -1.
        if (mTrack.audioFrames > 0)
            mTotalFrames = static_cast<int64_t>(mTrack.audioFrames) * kFrameBytesPerChannel;
        if (mRaw) {
            mFormat = AudioFormat{SampleFormat::DSD_U8, byteRate, channels, 1};
            return AUDIO_SUCCESS;
        }
        const AVCodec* codec =
            avcodec_find_decoder(mImage.dstCoded() ? AV_CODEC_ID_DST : AV_CODEC_ID_DSD_MSBF);
        if (!codec) return AUDIO_CONTENT_UNSUPPORTED;
        mCodec = avcodec_alloc_context3(codec);
        mPacket = av_packet_alloc();
        mFrame = av_frame_alloc();
        if (!mCodec || !mPacket || !mFrame) return AUDIO_MEMORY_FAILURE;
        // FFmpeg's DSD decoders put out one PCM sample for each input byte per channel, so the
        // rate they need is the byte rate, 352800, not the bit rate.
        mCodec->sample_rate = byteRate;
        av_channel_layout_default(&mCodec->ch_layout, channels);
        if (avcodec_open2(mCodec, codec, nullptr) < 0) return AUDIO_CONTENT_UNSUPPORTED;
        mFormat = AudioFormat{SampleFormat::F32, mCodec->sample_rate, channels, 32};
        return AUDIO_SUCCESS;
    }

    const AudioFormat& format() const override { return mFormat; }
    const DecoderInfo& info() const override { return mInfo; }
    int64_t totalFrames() const override { return mTotalFrames; }

    // Returns 1 with a block, 0 at the end and a negated error code on failure. The codec is
    // emptied before more input is fetched, since one packet need not give exactly one frame.
    int read(AudioBuffer& out) override {
        out.format = mFormat;
        for (;;) {
            if (!mRaw) {
                int r = avcodec_receive_frame(mCodec, mFrame);
                if (r == 0) {
                    out.resize(static_cast<size_t>(mFrame->nb_samples));
                    copyDecodedFrame(mFrame, mFormat, out);
                    av_frame_unref(mFrame);
                    if (out.frames > 0) return 1;
                    continue;
                }
                // EAGAIN means that the codec wants another packet, so control falls through to
                // the reader. AVERROR_EOF comes once draining is finished.
                if (r != AVERROR(EAGAIN)) return r == AVERROR_EOF ? 0 : -AUDIO_CONTENT_UNSUPPORTED;
            }
            if (!mReader->next(mFrameBytes)) {
                // The null packet puts the codec into draining mode, and the loop then collects
                // what it still holds. mFlushed keeps a second null packet from being sent.
                if (mRaw || mFlushed) return 0;
                avcodec_send_packet(mCodec, nullptr);
                mFlushed = true;
                continue;
            }
            if (mRaw) {
                const size_t frames = mFrameBytes.size() / static_cast<size_t>(mFormat.channels);
                out.resize(frames);
                std::memcpy(out.data.data(), mFrameBytes.data(),
                            frames * static_cast<size_t>(mFormat.channels));
                return 1;
            }
            // av_new_packet adds the zeroed padding that FFmpeg decoders may read past the end,
            // which mFrameBytes does not have.
            if (av_new_packet(mPacket, static_cast<int>(mFrameBytes.size())) < 0)
                return -AUDIO_MEMORY_FAILURE;
            std::memcpy(mPacket->data, mFrameBytes.data(), mFrameBytes.size());
            avcodec_send_packet(mCodec, mPacket);
            av_packet_unref(mPacket);
        }
    }

    // Disc frames carry no index: the sector is estimated from the share of
    // the track, so seeking lands on a frame boundary near the target.
    int seekFrame(int64_t frame) override {
        // With 105840000 frames in 10000 sectors, frame 52920000 gives sector 5000. An unknown
        // total restarts the track from its top, and a target past the end is clamped by
        // restartAt().
        if (frame < 0) frame = 0;
        uint32_t sector = 0;
        if (mTotalFrames > 0)
            sector = static_cast<uint32_t>(static_cast<double>(frame) / static_cast<double>(mTotalFrames) *
                                           mTrack.sectorCount);
        mReader->restartAt(sector);
        // Flushing drops audio from before the seek and also ends draining mode, so a track that
        // was played to its end can be decoded again. mFlushed is cleared with it so that the next
        // end drains too.
        if (mCodec) avcodec_flush_buffers(mCodec);
        mFlushed = false;
        return AUDIO_SUCCESS;
    }

  private:
    SacdImage mImage;
    SacdImage::Track mTrack;
    std::unique_ptr<SacdFrameReader> mReader;
    std::vector<uint8_t> mFrameBytes;
    AVCodecContext* mCodec = nullptr;
    AVPacket* mPacket = nullptr;
    AVFrame* mFrame = nullptr;
    bool mRaw = false;
    bool mFlushed = false;
    int64_t mTotalFrames = -1;
    AudioFormat mFormat;
    DecoderInfo mInfo;
};

}  // namespace

// On failure the result is null and the half-opened decoder is destroyed here; the reason goes to
// result, which may be null.
std::unique_ptr<Decoder> openSacdDecoder(const std::string& path, int track, bool rawDsd, int* result) {
    auto decoder = std::make_unique<SacdDecoder>();
    int r = decoder->open(path, track, rawDsd);
    if (result) *result = r;
    if (r != AUDIO_SUCCESS) return nullptr;
    return decoder;
}

}  // namespace platform::audio
