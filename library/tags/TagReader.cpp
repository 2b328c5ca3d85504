/*
 * Opens one audio file with libavformat and hands out its tags, stream parameters and stored
 * cover. open() checks the leading bytes through a FileView, tries the one demuxer they suggest,
 * falls back to probing, then fills the members by a quick look at the streams or by a full probe.
 * The tag getters read from the dictionaries of the open context, so they need a successful open()
 * and no close() yet, while the picture bytes are copied. The interrupt callback compares the
 * clock with one shared deadline, which is therefore set before each open or probe call.
 */
#include "library/tags/TagReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "library/scan/FileTypes.h"
#include "platform/os/DeviceRoot.h"
#include "platform/os/LogSink.h"
#include "runtime/Log.h"
#include "runtime/Time.h"

namespace velto {

namespace {

// One row per TagKey in the enum's numeric order, because findIn indexes the table with the key
// itself; a new key needs its row at the same position. Within a row the first spelling present
// wins.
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

// libavformat calls this during blocking work, and a return of 1 makes the running call give up.
// The signed 32-bit difference survives a wrap of the millisecond counter: with now at 4294967290
// and a deadline of 100 it is -106, so time is left.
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

// The returned text belongs to the dictionary and lasts no longer than the open container, so
// GetTags copies it out.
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
    // If the first byte left out is a continuation byte, the cut moves back to that character's
    // lead byte. A three-byte character at offsets 254 to 256 is dropped whole: n goes from 255 to
    // 254.
    if (n > TagReader::kTagBytes - 1) {
        n = TagReader::kTagBytes - 1;
        while (n > 0 && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80) --n;
    }
    while (n > 0 && value[n - 1] == ' ') --n;
    std::memcpy(out, value, n);
    out[n] = '\0';
}

// Length in milliseconds from an ID3 TLEN entry on this stream. -1 stands for absent, so callers
// test for >= 0 and accept 0 as a stated length.
int64_t tlenOf(AVStream* st) {
    if (!st || !st->metadata) return -1;
    const AVDictionaryEntry* e = av_dict_get(st->metadata, "TLEN", nullptr, AV_DICT_MATCH_CASE);
    if (!e || !e->value) return -1;
    return std::strtoll(e->value, nullptr, 10);
}

int readView(void* opaque, uint8_t* buf, int size) {
    int n = static_cast<FileView*>(opaque)->read(buf, size);
    // Zero and negative results both become AVERROR_EOF, because a custom read callback must not
    // return 0; a read error thus looks like the end of the file.
    return n > 0 ? n : AVERROR_EOF;
}

int64_t seekView(void* opaque, int64_t offset, int whence) {
    // whence is passed on unchanged, so the view also receives the AVSEEK_SIZE queries libavformat
    // makes to learn the file's length.
    return static_cast<FileView*>(opaque)->seek(offset, whence);
}

std::string baseNameOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

bool startsWith(const std::string& bytes, size_t at, std::string_view magic) {
    // The length test must come first: compare throws when the offset lies past the end, and a
    // tiny file gives a short string.
    return bytes.size() >= at + magic.size() && bytes.compare(at, magic.size(), magic) == 0;
}

// FF FB 90 passes. FF F1, the start of an ADTS AAC frame, fails because its two layer bits are 0.
bool mpegAudioSync(const std::string& head) {
    if (head.size() < 4) return false;
    auto b0 = static_cast<uint8_t>(head[0]), b1 = static_cast<uint8_t>(head[1]);
    auto b2 = static_cast<uint8_t>(head[2]);
    // Frame sync, a defined version and layer, a bit rate and sample rate
    // index that are not the reserved ones.
    return b0 == 0xFF && (b1 & 0xE0) == 0xE0 && (b1 & 0x18) != 0x08 && (b1 & 0x06) != 0 &&
           (b2 & 0xF0) != 0xF0 && (b2 & 0x0C) != 0x0C;
}

// The demuxer a file's extension names, when its first bytes (after an
// ID3v2 tag) carry that container's signature; nullptr leaves the choice
// to the full probe.
const AVInputFormat* likelyFormat(const std::string& ext, const FileView& view) {
    // mp3, flac, ape and wv are tested on the bytes after an ID3v2 tag, the other extensions from
    // the first byte of the file.
    const std::string& head = view.headAfterId3();
    const std::string& file = view.fileHead();
    const char* name = nullptr;
    if (ext == "mp3") {
        if (mpegAudioSync(head)) name = "mp3";
    } else if (ext == "flac") {
        if (startsWith(head, 0, "fLaC")) name = "flac";
    } else if (ext == "wav") {
        if (startsWith(file, 0, "RIFF") && startsWith(file, 8, "WAVE")) name = "wav";
    } else if (ext == "ogg") {
        if (startsWith(file, 0, "OggS")) name = "ogg";
    } else if (ext == "m4a") {
        // An MP4 file begins with a four-byte box size, so the type mark sits at offset 4.
        if (startsWith(file, 4, "ftyp")) name = "mov";
    } else if (ext == "ape") {
        if (startsWith(head, 0, "MAC ")) name = "ape";
    } else if (ext == "wma") {
        if (startsWith(file, 0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11")) name = "asf";
    } else if (ext == "aif" || ext == "aiff") {
        if (startsWith(file, 0, "FORM") && (startsWith(file, 8, "AIFF") || startsWith(file, 8, "AIFC")))
            name = "aiff";
    } else if (ext == "dsf") {
        if (startsWith(file, 0, "DSD ")) name = "dsf";
    } else if (ext == "dff") {
        if (startsWith(file, 0, "FRM8")) name = "iff";
    } else if (ext == "wv") {
        if (startsWith(head, 0, "wvpk")) name = "wv";
    } else if (ext == "au") {
        if (startsWith(file, 0, ".snd")) name = "au";
    }
    // av_find_input_format also gives nullptr for a demuxer the linked library lacks, and open()
    // then probes as usual.
    return name ? av_find_input_format(name) : nullptr;
}

}  // namespace

// Makes one attempt with its own context and its own deadline. On failure mContext and mIo are
// both null again, so open() can call it a second time without cleaning up.
int TagReader::openContainer(const std::string& host, const AVInputFormat* format) {
    mContext = avformat_alloc_context();
    if (!mContext) return AVERROR(ENOMEM);
    mTimedOut = false;
    mDeadline = monotonicMs() + kOpenDeadlineMs;
    mContext->interrupt_callback.callback = interruptCallback;
    mContext->interrupt_callback.opaque = this;
    // A cut file has to be read through the view, which stays alive as long as mIo refers to it.
    // Other files are opened by name.
    if (mView && mView->isCut()) {
        constexpr int kIoBuffer = 32768;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
        mIo = buffer ? avio_alloc_context(buffer, kIoBuffer, 0, mView.get(), readView, nullptr, seekView)
                     : nullptr;
        if (!mIo) {
            // Reached when either allocation failed; av_free accepts the null buffer of the first
            // case.
            av_free(buffer);
            avformat_free_context(mContext);
            mContext = nullptr;
            return AVERROR(ENOMEM);
        }
        // An earlier attempt with the suggested demuxer may have left the view in the middle of
        // the file.
        mView->seek(0, SEEK_SET);
        mContext->pb = mIo;
        mContext->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    AVDictionary* options = nullptr;
    // Only local files: a hostile playlist-like container must not make the
    // reader open network streams or other protocols.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "probesize", "2000000", 0);
    int rc = avformat_open_input(&mContext, host.c_str(), format, &options);
    // avformat_open_input leaves the options it did not use in the dictionary, so it is freed
    // after success and failure alike.
    av_dict_free(&options);
    if (rc < 0) {
        mContext = nullptr;  // freed by the failed open
        freeIo();
    }
    return rc;
}

void TagReader::freeIo() {
    if (!mIo) return;
    // The buffer is freed through mIo and not through the pointer first allocated, since
    // libavformat may have replaced it meanwhile. avio_context_free does not release it.
    av_freep(&mIo->buffer);
    avio_context_free(&mIo);
    mIo = nullptr;
}

int TagReader::open(const char* path, bool fullProbeWanted) {
    // Closing first lets one reader serve several files in turn, and leaves it empty if this open
    // fails.
    close();
    if (!path) return 0;
    std::string host = platform::devicePath(path);
    mView = std::make_unique<FileView>();
    int rc;
    if (!mView->open(host)) {
        // Also what keeps a FIFO or a device named like a song from
        // blocking the open for ever.
        rc = AVERROR(errno == 0 ? EINVAL : errno);
        struct stat st;
        if (::stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) rc = AVERROR(EINVAL);
    } else {
        // The demuxer the name and the first bytes point to opens the file
        // without probing every demuxer over a large tag; a file that does
        // not open that way is probed in full, as any other.
        const AVInputFormat* likely = likelyFormat(fileExtension(baseNameOf(path)), *mView);
        // The -1 stands for "not tried" and sends files without a suggestion to the probing
        // attempt. A failed suggestion is followed by a second attempt with a fresh 4000 ms, so
        // opening can take up to both spans.
        rc = likely ? openContainer(host, likely) : -1;
        if (rc < 0) rc = openContainer(host, nullptr);
    }
    if (!mView->isCut()) mView.reset();  // the container layer reads the file itself
    if (rc < 0) {
        char err[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(rc, err, sizeof err);
        char line[1200];
        snprintf(line, sizeof line, "%s: %s\n", path, err);
        platform::logWrite(platform::LOG_PRIO_ERROR, "ID3INFO", line);
        mView.reset();
        return 0;
    }
    if (fullProbeWanted) return fullProbe();
    examineStreams();
    // Without an audio stream no length is needed, so the costly look at the packets is skipped.
    if (mAudioStream >= 0 && !durationKnown()) {
        // Many containers (MP3 without a Xing header, DSF, ASF) learn their
        // length only from a look at the packets; without it every such file
        // would be stored 0 ms long.
        mDeadline = monotonicMs() + kProbeDeadlineMs;
        if (avformat_find_stream_info(mContext, nullptr) >= 0) {
            // The probe may have found more streams or better lengths, so the first results are
            // cleared before the second pass. If the probe fails, those first results stand and
            // the open still succeeds.
            mAudioStream = -1;
            mPictureStream = -1;
            mPictureKind = PICTURE_NONE;
            mPicture.clear();
            examineStreams();
        }
    }
    return 1;
}

// The order matters: the context may use mIo until it is closed, and mIo points at the view.
// mTimedOut is left alone, so timedOut() still answers after a failed full probe has closed the
// reader.
void TagReader::close() {
    if (mContext) avformat_close_input(&mContext);
    mContext = nullptr;
    freeIo();
    mView.reset();
    mAudioStream = -1;
    mPictureStream = -1;
    mPictureKind = PICTURE_NONE;
    mPicture.clear();
    // clear() alone would keep the capacity, which can be as large as the biggest accepted
    // picture.
    mPicture.shrink_to_fit();
    mBitDepth = mBitRate = mSampleRate = mDuration = 0;
}

// True if the container or the audio stream states a positive length; streamDurationMs looks at
// the same two sources.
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
        // Stream lengths count time_base units. 441000 units of 1/44100 s give 441000 * 1000 /
        // 44100 = 10000 ms, and av_rescale avoids overflow in the product.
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
    // The stream index and kind stay set although no bytes are copied, so a caller has to check
    // pictureLength() as well as getPicture().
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
            // The loop goes on after a hit, so with several audio streams the last one is kept;
            // fullProbe() asks libavformat for the best one instead.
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
    // The deadline set for opening may be nearly used up, so the probe gets its own.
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
    // Bits per sample and channel, rounded down: 1411200 / 44100 / 2 = 16. The zero tests prevent
    // a division by zero, and a raw of 0 ends in the lowest depth of the cases below.
    int raw = (mSampleRate > 0 && channels > 0) ? mBitRate / mSampleRate / channels : 0;

    // The container's length comes first here, whereas streamDurationMs prefers the stream's. A
    // TLEN entry then overrides either.
    mDuration = mContext->duration != AV_NOPTS_VALUE && mContext->duration > 0
                    ? static_cast<int>(mContext->duration / 1000)
                    : streamDurationMs(audio);
    int64_t tlen = tlenOf(st);
    if (tlen >= 0) mDuration = static_cast<int>(tlen);

    // The decoder's sample format alone does not tell the stored depth, so raw decides. A 24-bit
    // stereo file at 96000 Hz has 4608000 / 96000 / 2 = 24 and is reported as 24, though its
    // samples are 32 bits wide.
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
                // For DSD at 2822400 Hz in stereo, sample_rate is 352800 and the bit rate 5644800,
                // so raw is 8. The rate then becomes 5644800 / 2 = 2822400. A lossy file at 320000
                // bit/s and 44100 Hz gives 3 and falls through to 16.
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
    // A missing cover is no failure; the audio values are already filled.
    if (video < 0) {
        VLOGD("The file named %s does not contain an cover image !!!\n", mContext->url ? mContext->url : "");
        return 1;
    }
    if (mContext->streams[video]->codecpar->codec_id == AV_CODEC_ID_NONE) return 1;
    takePicture(video);
    return 1;
}

// The audio stream's tags win over the container's; Ogg files, for one, keep their comments on the
// stream. Needs an open context, which GetTags checks.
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
    // Emptied before the remaining checks, so a missing tag leaves a valid empty string in out.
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
    // A duration that could not be computed is still looked up as an ordinary tag here.
    const char* v = lookup(key);
    if (!v) return 0;
    copyTag(v, out);
    return 1;
}

// A tag present in both dictionaries counts twice.
size_t TagReader::tagEntryCount() const {
    if (!mContext) return 0;
    size_t n = static_cast<size_t>(av_dict_count(mContext->metadata));
    if (mAudioStream >= 0) n += static_cast<size_t>(av_dict_count(mContext->streams[mAudioStream]->metadata));
    return n;
}

int TagReader::getPicture() const {
    if (mPictureStream < 0) return PICTURE_NONE;
    return mPictureKind;
}

const char* TagReader::formatName() const {
    return mContext && mContext->iformat && mContext->iformat->name ? mContext->iformat->name : "";
}

// Whole names are compared, so a demuxer with a comma-separated name list would need its full list
// here. A closed reader gives "" and so false.
bool TagReader::hasId3Texts() const {
    std::string_view name = formatName();
    return name == "mp3" || name == "wav" || name == "aiff" || name == "dsf" || name == "aac" ||
           name == "w64" || name == "tta";
}

int getAudioInfo(const char* path, AudioInfo& out) {
    TagReader reader;
    // Cleared before opening, so a failed call leaves zeros and not the values of an earlier file.
    out = AudioInfo{};
    if (!reader.open(path, true)) return 0;
    out.bitDepth = reader.bitDepth();
    out.sampleRate = reader.sampleRate();
    out.bitRate = reader.bitRate();
    out.duration = reader.duration();
    reader.close();
    return 1;
}

// Splits at the first semicolon. The second part is returned only if it has at least two bytes and
// is shorter than the first; equal parts collapse to one. "Rock;Pop" has t = 4 and l / 2 = 4 and
// gives "Pop", "Pop;Rock" has t = 5 and gives "Pop" too, and "A;B" has t = 2 and gives "A".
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
