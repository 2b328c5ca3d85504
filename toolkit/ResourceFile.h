#pragma once
// Reader of the resource file (/system/velto/apps/player.data): stock
// pictures and the translated strings of every language.
//
// Layout (little-endian 32-bit words):
//   header   : [0..7] unused, [8] entry count, [12..15] unused, [16] entry table offset,
//              [20] data area offset, [24] first string id, [28] languages per string
//   entry    : {data offset relative to the data area, size in bytes, type}, 12 bytes each
//   type 2   : picture = {width, height, unused} then width x height 32-bit pixels
//   type 6   : string  = size / 4 UTF-32 characters, not terminated
// Picture n is entry n; string s in language L is entry
// first + (s - first) * languagesPerString + L.
#include <cstddef>
#include <cstdint>

namespace velto {

class ResourceFile {
  public:
    static constexpr int kHeaderSize = 32;
    static constexpr int kEntrySize = 12;
    static constexpr int kPictureHeaderSize = 12;
    static constexpr uint32_t kTypePicture = 2;
    static constexpr uint32_t kTypeString = 6;

    // Byte offsets of the header words.
    static constexpr int kEntryCountOffset = 8;
    static constexpr int kEntryTableOffset = 16;
    static constexpr int kDataAreaOffset = 20;
    static constexpr int kFirstStringIdOffset = 24;
    static constexpr int kLanguagesOffset = 28;

    struct Entry {
        uint32_t offset = 0;  // relative to the data area
        uint32_t size = 0;
        uint32_t type = 0;
    };

    ResourceFile() = default;
    ~ResourceFile();
    ResourceFile(const ResourceFile&) = delete;
    ResourceFile& operator=(const ResourceFile&) = delete;

    // Opens a host path (callers map device paths with platform::devicePath)
    // and reads the header. Returns 1 on success, 0 on failure (logged);
    // a failed open leaves the reader closed, so every lookup fails.
    int open(const char* path);
    // Reads from a caller-owned buffer that must outlive the reader (tools, fuzzing).
    int openMemory(const void* bytes, size_t size);
    void close();
    bool isOpen() const { return mFd >= 0 || mMemory != nullptr; }

    int entryCount() const { return mEntryCount; }
    int firstStringId() const { return mFirstStringId; }
    int languagesPerString() const { return mLanguages; }
    uint64_t fileSize() const { return mFileSize; }

    // Entry record by index; false when closed or out of range.
    bool entry(int index, Entry* out) const;
    // Entry index of a string in a language, or -1 when the id is below the
    // first string id or the index falls outside the table.
    int stringEntryIndex(int stringId, int language) const;

    // Characters read (terminated with 0), or 0 when the file is closed, the
    // id is out of range, the entry is not a string or has capacity
    // characters or more.
    int readString(int stringId, int language, char32_t* buffer, int capacity) const;

    // Entry size, or 0 when the file is closed, the id is out of range, the
    // entry is not a well-formed picture or is larger than capacityBytes.
    // header gets {width, height, unused}; pixels get width x height words.
    int readPicture(int pictureId, uint32_t header[3], uint32_t* pixels, int capacityBytes) const;

    // Just the size of a picture (no pixels read); false when it is not one.
    bool pictureSize(int pictureId, int* width, int* height) const;

    // Raw bytes at an absolute file offset; false on a short read.
    bool readAt(uint64_t offset, void* out, size_t size) const;

  private:
    bool loadHeader();
    bool entryInFile(const Entry& e) const;
    bool pictureEntry(int pictureId, Entry* e, uint32_t header[3]) const;

    int mFd = -1;
    const uint8_t* mMemory = nullptr;
    uint64_t mFileSize = 0;
    int mEntryCount = 0;
    uint32_t mEntryTable = 0;
    uint32_t mDataArea = 0;
    int mFirstStringId = 0;
    int mLanguages = 0;
};

}  // namespace velto
