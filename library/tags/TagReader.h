#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "library/tags/FileView.h"
#include "runtime/Object.h"

struct AVFormatContext;
struct AVInputFormat;
struct AVIOContext;

namespace velto {

enum TagKey {
    TAG_TITLE = 0,
    TAG_ARTIST = 1,
    TAG_ALBUM = 2,
    TAG_DATE = 3,
    TAG_TRACK = 4,
    TAG_GENRE = 5,
    TAG_ALBUM_ARTIST = 6,
    TAG_COMPOSER = 7,
    TAG_DISC = 8,
    TAG_DURATION = 9,
};
inline constexpr int kTagKeyCount = 10;

enum PictureKindCode {
    PICTURE_NONE = -1,
    PICTURE_GIF = 0,
    PICTURE_JPEG = 1,
    PICTURE_PNG = 3,
    PICTURE_TIFF = 4,
    PICTURE_BMP = 5,
    PICTURE_OTHER = 6,
};

// Reads tags, stream parameters and the stored cover picture of one audio
// file through the container layer. Nothing is decoded: the cover is the
// attached picture's packet as stored.
class TagReader : public Object {
  public:
    static constexpr size_t kMaxPictureBytes = 25000000;
    static constexpr int kTagBytes = 256;  // out buffer of GetTags, 255 bytes of text
    // Hostile files can make probing loop or crawl: each open and each probe
    // gets this long before the container layer is told to give up.
    static constexpr int kOpenDeadlineMs = 4000;
    static constexpr int kProbeDeadlineMs = 8000;

    TagReader() = default;
    ~TagReader() override { close(); }
    TagReader(const TagReader&) = delete;
    TagReader& operator=(const TagReader&) = delete;

    // path is a device path. 1 when the file was opened (and, with a full
    // probe, probed with an audio stream found); 0 leaves the reader empty.
    int open(const char* path, bool fullProbe);
    void close();
    bool isOpen() const { return mContext != nullptr; }

    // The tag as text in out (kTagBytes), trailing blanks removed; 1 or 0.
    int GetTags(int key, char* out);
    // PICTURE_NONE, or the kind with pictureBytes() available (not for GIF).
    int getPicture() const;
    const uint8_t* pictureBytes() const { return mPicture.empty() ? nullptr : mPicture.data(); }
    size_t pictureLength() const { return mPicture.size(); }

    int audioStreamIndex() const { return mAudioStream; }
    int pictureStreamIndex() const { return mPictureStream; }
    // Filled by a full probe only.
    int bitDepth() const { return mBitDepth; }
    int bitRate() const { return mBitRate; }
    int sampleRate() const { return mSampleRate; }
    int duration() const { return mDuration; }
    // True when the file's texts come from ID3 frames (their containers).
    bool hasId3Texts() const;
    // The container's short name ("mp3", "flac"), or "" when not open.
    const char* formatName() const;
    // True when the reader gave up on a probe because its deadline passed.
    bool timedOut() const { return mTimedOut; }

    // The interrupt callback's deadline (monotonic ms); public for the callback.
    uint32_t deadlineMs() const { return mDeadline; }
    void markTimedOut() { mTimedOut = true; }

    // Entries of the container's and the audio stream's tag dictionaries.
    size_t tagEntryCount() const;

  private:
    int openContainer(const std::string& host, const AVInputFormat* format);
    void freeIo();
    void examineStreams();
    int fullProbe();
    void takePicture(int streamIndex);
    int streamDurationMs(int streamIndex) const;
    bool durationKnown() const;
    const char* lookup(int key) const;

    AVFormatContext* mContext = nullptr;
    // Only for a file whose tag block was cut: the view and its reader.
    std::unique_ptr<FileView> mView;
    AVIOContext* mIo = nullptr;
    int mAudioStream = -1;
    int mPictureStream = -1;
    int mPictureKind = PICTURE_NONE;
    std::vector<uint8_t> mPicture;
    int mBitDepth = 0;
    int mBitRate = 0;
    int mSampleRate = 0;
    int mDuration = 0;
    uint32_t mDeadline = 0;
    bool mTimedOut = false;
};

struct AudioInfo {
    int bitDepth = 0;
    int sampleRate = 0;
    int bitRate = 0;
    int duration = 0;
};

// Full-probe open, the four values, close. 1 when the file was read.
int getAudioInfo(const char* path, AudioInfo& out);

// Value of a repeated tag ("A;B", as the container layer joins repeats).
std::string removeRepetition(const std::string& text);

}  // namespace velto
