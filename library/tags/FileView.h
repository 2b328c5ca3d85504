#pragma once
// The head of an audio file as the tag reader sees it before the container
// layer does: whether it is a regular file, where a leading ID3v2 tag ends,
// the first bytes after it, and, for a tag block with more entries than any
// real file carries (a leading ID3v2 tag, a FLAC comment block, an APEv2
// tag at the end, an MP4 metadata list), a view of the file with that
// block cut to its first kMaxTagEntries entries (the MP4 list is dropped). The container layer parses tag
// blocks entry by entry with a cost that grows with the square of their number (100 000 entries took 10 to 29
// s); a cut block keeps the first, real tags.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velto {

class FileView {
  public:
    static constexpr size_t kMaxTagEntries = 1024;
    static constexpr size_t kHeadBytes = 64;

    FileView() = default;
    ~FileView();
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    // Opens without blocking (a FIFO or device never hangs the caller) and
    // inspects the head; false for anything but a readable regular file.
    bool open(const std::string& hostPath);
    void close();

    int64_t fileSize() const { return mFileSize; }
    // End of the ID3v2 tag at the start of the file (0 when none).
    int64_t id3v2End() const { return mId3v2End; }
    // Up to kHeadBytes bytes from id3v2End() on.
    const std::string& headAfterId3() const { return mHead; }
    // The first bytes of the file itself.
    const std::string& fileHead() const { return mFileHead; }

    // True when the file must be presented through read() and seek()
    // because a tag block was cut.
    bool isCut() const { return !mPieces.empty(); }
    // The presented bytes (the cut view); at most size bytes at the position.
    int read(uint8_t* out, int size);
    // As lseek, plus whence 0x10000 (the container layer's size query).
    int64_t seek(int64_t offset, int whence);

  private:
    struct Piece {
        int64_t fileOffset;  // -1: bytes below
        int64_t length;
        std::string bytes;
    };
    bool readAt(int64_t offset, void* out, size_t size) const;
    void inspectId3v2();
    void inspectFlac(int64_t start);
    void inspectApeFooter();
    void inspectMp4();
    void cutRange(int64_t from, int64_t to, std::vector<Piece> replacement);
    void buildPieces();

    struct Edit {
        int64_t from, to;
        std::vector<Piece> replacement;
    };
    std::vector<Edit> mEdits;

    int mFd = -1;
    int64_t mFileSize = 0;
    int64_t mId3v2End = 0;
    std::string mHead;
    std::string mFileHead;
    std::vector<Piece> mPieces;
    int64_t mViewSize = 0;
    int64_t mPos = 0;
};

}  // namespace velto
