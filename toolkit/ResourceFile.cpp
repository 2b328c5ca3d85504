/*
 * Looks up pictures and strings by number in a packed file, read through a descriptor or from a
 * caller's memory block. Opening sets the source and its size, then loads the header, which fixes
 * the table positions that lookups rely on. A lookup goes from id to entry record, checks that the
 * entry's data lies within the file, and then copies and decodes it. Lookups change no members,
 * but opening and closing do, so those must not overlap with lookups on other threads.
 */
#include "toolkit/ResourceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/Log.h"

namespace velto {

namespace {

// Works byte by byte, so p needs no alignment. The bytes 78 56 34 12 give 0x12345678.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

ResourceFile::~ResourceFile() {
    close();
}

void ResourceFile::close() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
    mMemory = nullptr;
    mFileSize = 0;
    mEntryCount = 0;
    mEntryTable = mDataArea = 0;
    mFirstStringId = mLanguages = 0;
}

int ResourceFile::open(const char* path) {
    // The old source goes first, so a failed open also loses the file that was open before.
    close();
    if (!path) return 0;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        VLOGE("Can't open resource file %s \n", path);
        return 0;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        ::close(fd);
        VLOGE("Can't open resource file %s \n", path);
        return 0;
    }
    mFd = fd;
    // The size must be set before loadHeader, because readAt checks against it; it is not
    // refreshed if the file changes later.
    mFileSize = static_cast<uint64_t>(st.st_size);
    if (!loadHeader()) {
        VLOGE("resource file %s has no valid header\n", path);
        close();
        return 0;
    }
    return 1;
}

int ResourceFile::openMemory(const void* bytes, size_t size) {
    close();
    if (!bytes) return 0;
    mMemory = static_cast<const uint8_t*>(bytes);
    mFileSize = size;
    if (!loadHeader()) {
        close();
        return 0;
    }
    return 1;
}

bool ResourceFile::readAt(uint64_t offset, void* out, size_t size) const {
    // Subtracting avoids a sum that could wrap. In a 100-byte file, offset 90 with size 20 fails
    // because 20 exceeds the 10 bytes left.
    if (offset > mFileSize || size > mFileSize - offset) return false;
    if (mMemory) {
        std::memcpy(out, mMemory + offset, size);
        return true;
    }
    if (mFd < 0) return false;
    // pread keeps no shared file position, so list-painting threads and the
    // main thread can read pictures and strings at the same time.
    auto* dst = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(mFd, dst + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended early, for instance because it shrank after opening. Part of
        // out may already be filled.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ResourceFile::loadHeader() {
    uint8_t h[kHeaderSize];
    if (!readAt(0, h, sizeof h)) return false;
    uint32_t count = le32(h + kEntryCountOffset);
    mEntryTable = le32(h + kEntryTableOffset);
    mDataArea = le32(h + kDataAreaOffset);
    mFirstStringId = static_cast<int32_t>(le32(h + kFirstStringIdOffset));
    mLanguages = static_cast<int32_t>(le32(h + kLanguagesOffset));
    // A table that claims more entries than the file can hold is cut to what
    // is really there, so no lookup reads past the end.
    uint64_t room = mEntryTable <= mFileSize ? (mFileSize - mEntryTable) / kEntrySize : 0;
    // With 100 bytes and the table at 40, 60 / 12 leaves room for 5 entries, so a claimed 9
    // becomes 5. A table offset past the end gives 0 entries, yet the header still loads.
    if (count > room) count = static_cast<uint32_t>(room);
    if (count > 0x7fffffffu) count = 0x7fffffffu;
    mEntryCount = static_cast<int>(count);
    return true;
}

bool ResourceFile::entry(int index, Entry* out) const {
    if (!isOpen() || index < 0 || index >= mEntryCount) return false;
    uint8_t raw[kEntrySize];
    if (!readAt(uint64_t(mEntryTable) + uint64_t(index) * kEntrySize, raw, sizeof raw)) return false;
    out->offset = le32(raw);
    out->size = le32(raw + 4);
    out->type = le32(raw + 8);
    return true;
}

bool ResourceFile::entryInFile(const Entry& e) const {
    // Widened to 64 bits, because two 32-bit offsets could wrap around and land back inside the
    // file.
    uint64_t start = uint64_t(mDataArea) + e.offset;
    return start <= mFileSize && e.size <= mFileSize - start;
}

int ResourceFile::stringEntryIndex(int stringId, int language) const {
    if (!isOpen() || stringId < mFirstStringId || language < 0 || mLanguages < 0) return -1;
    // With first id 100 and 3 languages, string 102 in language 1 is entry 100 + 2 * 3 + 1 = 107.
    // The 64-bit arithmetic keeps extreme ids from wrapping before the range check.
    int64_t index =
        int64_t(mFirstStringId) + int64_t(stringId - int64_t(mFirstStringId)) * mLanguages + language;
    if (index < 0 || index >= mEntryCount) return -1;
    return static_cast<int>(index);
}

int ResourceFile::readString(int stringId, int language, char32_t* buffer, int capacity) const {
    if (!buffer || capacity <= 0) return 0;
    int index = stringEntryIndex(stringId, language);
    Entry e;
    if (index < 0 || !entry(index, &e) || e.type != kTypeString || !entryInFile(e)) return 0;
    uint32_t chars = e.size / 4;
    // One place is kept for the terminator, so 9 characters need a capacity of 10. A string that
    // does not fit is refused, not cut, and the buffer stays untouched.
    if (chars > uint32_t(capacity - 1)) return 0;
    uint8_t raw[4];
    uint64_t at = uint64_t(mDataArea) + e.offset;
    if (mMemory) {
        // Reads the block directly, without readAt; the entryInFile check above is what keeps this
        // in bounds.
        for (uint32_t i = 0; i < chars; ++i) buffer[i] = static_cast<char32_t>(le32(mMemory + at + i * 4));
    } else {
        if (!readAt(at, buffer, size_t(chars) * 4)) return 0;
        // The file is little-endian like the board; keep the decode explicit
        // so a big-endian host would still read it right.
        for (uint32_t i = 0; i < chars; ++i) {
            std::memcpy(raw, &buffer[i], 4);
            buffer[i] = static_cast<char32_t>(le32(raw));
        }
    }
    buffer[chars] = 0;
    // A stored empty string also returns 0, but unlike a failed lookup it terminates the buffer.
    return static_cast<int>(chars);
}

bool ResourceFile::pictureEntry(int pictureId, Entry* e, uint32_t header[3]) const {
    if (pictureId < 0 || !entry(pictureId, e) || e->type != kTypePicture || !entryInFile(*e)) return false;
    // Also keeps the subtraction in the last check from wrapping below zero.
    if (e->size < kPictureHeaderSize) return false;
    uint8_t raw[kPictureHeaderSize];
    if (!readAt(uint64_t(mDataArea) + e->offset, raw, sizeof raw)) return false;
    header[0] = le32(raw);
    header[1] = le32(raw + 4);
    header[2] = le32(raw + 8);
    // Callers blit width x height words; a header that promises more pixels
    // than the entry holds would make them read past what was filled.
    uint64_t pixels = uint64_t(header[0]) * header[1];
    // With both sides within 31 bits, pixels * 4 still fits in 64 bits, and pictureSize can cast
    // them to int. A zero width or height is accepted.
    if (header[0] > 0x7fffffffu || header[1] > 0x7fffffffu) return false;
    return pixels * 4 <= uint64_t(e->size) - kPictureHeaderSize;
}

int ResourceFile::readPicture(int pictureId, uint32_t header[3], uint32_t* pixels, int capacityBytes) const {
    Entry e;
    uint32_t h[3];
    if (!pixels || capacityBytes < 0 || !pictureEntry(pictureId, &e, h)) return 0;
    // The limit covers the whole entry, header included: a 10 x 10 picture needs capacityBytes of
    // at least 412, although only 400 bytes go into pixels.
    if (e.size > uint32_t(capacityBytes) || e.size > 0x7fffffffu) return 0;
    size_t count = size_t(h[0]) * h[1];
    if (!readAt(uint64_t(mDataArea) + e.offset + kPictureHeaderSize, pixels, count * 4)) return 0;
    for (size_t i = 0; i < count; ++i) {
        uint8_t raw[4];
        std::memcpy(raw, &pixels[i], 4);
        pixels[i] = le32(raw);
    }
    // Filled last, so a failed read leaves the caller's header alone, though pixels may be partly
    // overwritten.
    if (header) {
        header[0] = h[0];
        header[1] = h[1];
        header[2] = h[2];
    }
    return static_cast<int>(e.size);
}

bool ResourceFile::pictureSize(int pictureId, int* width, int* height) const {
    Entry e;
    uint32_t h[3];
    if (!pictureEntry(pictureId, &e, h)) return false;
    if (width) *width = static_cast<int>(h[0]);
    if (height) *height = static_cast<int>(h[1]);
    return true;
}

}  // namespace velto
