#include "library/tags/TagReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/os/DeviceRoot.h"
#include "platform/os/LogSink.h"
#include "runtime/Log.h"
#include "runtime/Time.h"

namespace velto {

namespace {

const char* const kSpellings[kTagKeyCount][3] = {
    {"title", "TITLE", "Title"},
    {"artist", "ARTIST", "Artist"},
    {"album", "ALBUM", "Album"},
    {"date", "DATE", "Date"},
    {"track", "TRACK", "Track"},
    {"genre", "GENRE", "Genre"},
    {"album_artist", "ALBUM_ARTIST", "Album_artist"},
    {"composer", "COMPOSER", "Composer"},
    {"disc", "DISC", "Disc"},
    {"duration", "DURATION", "Duration"},
};

int interruptCallback(void* opaque) {
    auto* reader = static_cast<TagReader*>(opaque);
    if (static_cast<int32_t>(monotonicMs() - reader->deadlineMs()) < 0) return 0;
    reader->markTimedOut();
    return 1;
}

int pictureKindOf(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_NONE:
            return PICTURE_NONE;
        case AV_CODEC_ID_GIF:
            return PICTURE_GIF;
        case AV_CODEC_ID_MJPEG:
        case AV_CODEC_ID_JPEG2000:
            return PICTURE_JPEG;
        case AV_CODEC_ID_PNG:
            return PICTURE_PNG;
        case AV_CODEC_ID_TIFF:
            return PICTURE_TIFF;
        case AV_CODEC_ID_BMP:
            return PICTURE_BMP;
        default:
            return PICTURE_OTHER;
    }
}

const char* findIn(AVDictionary* dict, int key) {
    if (!dict) return nullptr;
    // Metadata keys are matched exactly, hence the three spellings.
    for (const char* spelling : kSpellings[key]) {
        const AVDictionaryEntry* e = av_dict_get(dict, spelling, nullptr, AV_DICT_MATCH_CASE);
        if (e && e->value) return e->value;
    }
    return nullptr;
}

// Copies at most 255 bytes without splitting a UTF-8 sequence, then drops
// trailing blanks.
void copyTag(const char* value, char* out) {
    size_t n = std::strlen(value);
    if (n > TagReader::kTagBytes - 1) {
        n = TagReader::kTagBytes - 1;
        while (n > 0 && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80) --n;
    }
    while (n > 0 && value[n - 1] == ' ') --n;
    std::memcpy(out, value, n);
    out[n] = '\0';
}

int64_t tlenOf(AVStream* st) {
    if (!st || !st->metadata) return -1;
    const AVDictionaryEntry* e = av_dict_get(st->metadata, "TLEN", nullptr, AV_DICT_MATCH_CASE);
    if (!e || !e->value) return -1;
    return std::strtoll(e->value, nullptr, 10);
}

}  // namespace

int TagReader::open(const char* path, bool fullProbeWanted) {
    close();
    if (!path) return 0;
    std::string host = platform::devicePath(path);
    mContext = avformat_alloc_context();
    if (!mContext) return 0;
    mTimedOut = false;
    mDeadline = monotonicMs() + kOpenDeadlineMs;
    mContext->interrupt_callback.callback = interruptCallback;
    mContext->interrupt_callback.opaque = this;
    AVDictionary* options = nullptr;
    // Only local files: a hostile playlist-like container must not make the
    // reader open network streams or other protocols.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "probesize", "2000000", 0);
    int rc = avformat_open_input(&mContext, host.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        char err[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(rc, err, sizeof err);
        char line[1200];
        snprintf(line, sizeof line, "%s: %s\n", path, err);
        platform::logWrite(platform::LOG_PRIO_ERROR, "ID3INFO", line);
        mContext = nullptr;  // freed by the failed open
        return 0;
    }
    if (fullProbeWanted) return fullProbe();
    examineStreams();
    if (mAudioStream >= 0 && !durationKnown()) {
        // Many containers (MP3 without a Xing header, DSF, ASF) learn their
        // length only from a look at the packets; without it every such file
        // would be stored 0 ms long.
        mDeadline = monotonicMs() + kProbeDeadlineMs;
        if (avformat_find_stream_info(mContext, nullptr) >= 0) {
            mAudioStream = -1;
            mPictureStream = -1;
            mPictureKind = PICTURE_NONE;
            mPicture.clear();
            examineStreams();
        }
    }
    return 1;
}

void TagReader::close() {
    if (mContext) avformat_close_input(&mContext);
    mContext = nullptr;
    mAudioStream = -1;
    mPictureStream = -1;
    mPictureKind = PICTURE_NONE;
    mPicture.clear();
    mPicture.shrink_to_fit();
    mBitDepth = mBitRate = mSampleRate = mDuration = 0;
}

bool TagReader::durationKnown() const {
    if (!mContext) return false;
    if (mContext->duration != AV_NOPTS_VALUE && mContext->duration > 0) return true;
    if (mAudioStream < 0) return false;
    const AVStream* st = mContext->streams[mAudioStream];
    return st->duration != AV_NOPTS_VALUE && st->duration > 0 && st->time_base.den > 0;
}

int TagReader::streamDurationMs(int index) const {
    if (!mContext) return 0;
    if (index >= 0 && index < static_cast<int>(mContext->nb_streams)) {
        AVStream* st = mContext->streams[index];
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0 && st->time_base.den > 0)
            return static_cast<int>(av_rescale(st->duration, 1000LL * st->time_base.num, st->time_base.den));
    }
    // Streams whose length the container layer does not know take the container's.
    if (mContext->duration != AV_NOPTS_VALUE && mContext->duration > 0)
        return static_cast<int>(mContext->duration / 1000);
    return 0;
}

void TagReader::takePicture(int index) {
    AVStream* st = mContext->streams[index];
    mPictureStream = index;
    mPictureKind = pictureKindOf(st->codecpar->codec_id);
    mPicture.clear();
    const AVPacket& pkt = st->attached_pic;
    if (pkt.size <= 0 || !pkt.data || mPictureKind == PICTURE_GIF) return;
    if (static_cast<size_t>(pkt.size) > kMaxPictureBytes) {
        mPictureStream = -1;
        mPictureKind = PICTURE_NONE;
        return;
    }
    mPicture.assign(pkt.data, pkt.data + pkt.size);
}

void TagReader::examineStreams() {
    for (unsigned i = 0; i < mContext->nb_streams; ++i) {
        AVStream* st = mContext->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            mAudioStream = static_cast<int>(i);
            mDuration = streamDurationMs(static_cast<int>(i));
        } else if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                   (st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            if (st->attached_pic.size > 0 && static_cast<size_t>(st->attached_pic.size) > kMaxPictureBytes) {
                mPictureStream = -1;
                mPictureKind = PICTURE_NONE;
                mPicture.clear();
                break;
            }
            takePicture(static_cast<int>(i));
        }
    }
}

int TagReader::fullProbe() {
    mDeadline = monotonicMs() + kProbeDeadlineMs;
    if (avformat_find_stream_info(mContext, nullptr) < 0) {
        close();
        return 0;
    }
    int audio = av_find_best_stream(mContext, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audio < 0) {
        close();
        return 0;
    }
    mAudioStream = audio;
    AVStream* st = mContext->streams[audio];
    const AVCodecParameters* par = st->codecpar;
    mSampleRate = par->sample_rate;
    int channels = par->ch_layout.nb_channels;
    mBitRate = mContext->bit_rate > INT32_MAX ? INT32_MAX : static_cast<int>(mContext->bit_rate);
    int raw = (mSampleRate > 0 && channels > 0) ? mBitRate / mSampleRate / channels : 0;

    mDuration = mContext->duration != AV_NOPTS_VALUE && mContext->duration > 0
                    ? static_cast<int>(mContext->duration / 1000)
                    : streamDurationMs(audio);
    int64_t tlen = tlenOf(st);
    if (tlen >= 0) mDuration = static_cast<int>(tlen);

    switch (par->format) {
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P:
            mBitDepth = raw > 31 ? 32 : 24;
            break;
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP:
            if (raw > 31) {
                mBitDepth = 32;
            } else if (raw == 24) {
                mBitDepth = 24;
            } else if (raw == 8) {
                // One-bit audio: the container's rate counts bytes of eight samples.
                // The stream's own rate is exact; the container's includes
                // its headers and is used only when the stream has none.
                mBitDepth = 1;
                if (channels > 0)
                    mSampleRate = static_cast<int>((par->bit_rate > 0 ? par->bit_rate : mBitRate) / channels);
            } else {
                mBitDepth = 16;
            }
            break;
        default:
            mBitDepth = raw > 31 ? 32 : 16;
            break;
    }

    int video = av_find_best_stream(mContext, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) {
        VLOGD("The file named %s does not contain an cover image !!!\n", mContext->url ? mContext->url : "");
        return 1;
    }
    if (mContext->streams[video]->codecpar->codec_id == AV_CODEC_ID_NONE) return 1;
    takePicture(video);
    return 1;
}

const char* TagReader::lookup(int key) const {
    if (mAudioStream >= 0) {
        if (const char* v = findIn(mContext->streams[mAudioStream]->metadata, key)) return v;
    }
    return findIn(mContext->metadata, key);
}

int TagReader::GetTags(int key, char* out) {
    if (key < 0 || key >= kTagKeyCount) {
        VLOGE("invalid id3_key\n");
        return 0;
    }
    if (!out) {
        VLOGE("invalid value || length!\n");
        return 0;
    }
    out[0] = '\0';
    if (!mContext) return 0;
    // The container's length is known only after a probe; the stream's
    // often at open time. Either will do.
    if (key == TAG_DURATION && mAudioStream >= 0 && durationKnown()) {
        int64_t ms = streamDurationMs(mAudioStream);
        int64_t tlen = tlenOf(mContext->streams[mAudioStream]);
        if (tlen >= 0) ms = tlen;
        snprintf(out, kTagBytes, "%d", static_cast<int>(ms));
        return 1;
    }
    const char* v = lookup(key);
    if (!v) return 0;
    copyTag(v, out);
    return 1;
}

int TagReader::getPicture() const {
    if (mPictureStream < 0) return PICTURE_NONE;
    return mPictureKind;
}

const char* TagReader::formatName() const {
    return mContext && mContext->iformat && mContext->iformat->name ? mContext->iformat->name : "";
}

bool TagReader::hasId3Texts() const {
    std::string_view name = formatName();
    return name == "mp3" || name == "wav" || name == "aiff" || name == "dsf" || name == "aac" ||
           name == "w64" || name == "tta";
}

int getAudioInfo(const char* path, AudioInfo& out) {
    TagReader reader;
    out = AudioInfo{};
    if (!reader.open(path, true)) return 0;
    out.bitDepth = reader.bitDepth();
    out.sampleRate = reader.sampleRate();
    out.bitRate = reader.bitRate();
    out.duration = reader.duration();
    reader.close();
    return 1;
}

std::string removeRepetition(const std::string& text) {
    size_t semi = text.find(';');
    if (semi == std::string::npos) return text;
    std::string a = text.substr(0, semi);
    std::string b = text.substr(semi + 1);
    size_t t = 1 + b.size();
    size_t l = text.size();
    if (a == b) return b;
    if (t < 3 || t > l / 2) return a;
    return b;
}

}  // namespace velto
