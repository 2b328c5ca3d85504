#include "library/tags/FileView.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace velto {

namespace {

constexpr int kSizeQuery = 0x10000;  // AVSEEK_SIZE
// A whole tag block is read to count its entries only up to this size;
// larger ones (a FLAC block is at most 16 MB) are read in one go as well,
// an ID3v2 tag beyond it is left to the container layer's own limits.
constexpr size_t kMaxBlockRead = 16u << 20;

uint32_t synchsafe(const uint8_t* p) {
    return (uint32_t{p[0]} & 0x7F) << 21 | (uint32_t{p[1]} & 0x7F) << 14 | (uint32_t{p[2]} & 0x7F) << 7 |
           (uint32_t{p[3]} & 0x7F);
}

uint32_t be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

uint32_t le32(const uint8_t* p) {
    return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

std::string le32Bytes(uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return out;
}

}  // namespace

FileView::~FileView() {
    close();
}

void FileView::close() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
    mPieces.clear();
    mHead.clear();
    mFileHead.clear();
    mFileSize = mId3v2End = mViewSize = mPos = 0;
}

bool FileView::readAt(int64_t offset, void* out, size_t size) const {
    auto* p = static_cast<char*>(out);
    while (size > 0) {
        ssize_t n = ::pread(mFd, p, size, offset);
        if (n <= 0) return false;
        p += n;
        offset += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool FileView::open(const std::string& hostPath) {
    close();
    mFd = ::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (mFd < 0) return false;
    struct stat st;
    if (::fstat(mFd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close();
        return false;
    }
    // Regular files never block; reads are plain from here on.
    ::fcntl(mFd, F_SETFL, ::fcntl(mFd, F_GETFL) & ~O_NONBLOCK);
    mFileSize = st.st_size;
    mViewSize = mFileSize;
    size_t headSize = static_cast<size_t>(std::min<int64_t>(mFileSize, kHeadBytes));
    mFileHead.resize(headSize);
    if (headSize && !readAt(0, mFileHead.data(), headSize)) mFileHead.clear();
    inspectId3v2();
    headSize = static_cast<size_t>(std::clamp<int64_t>(mFileSize - mId3v2End, 0, kHeadBytes));
    mHead.resize(headSize);
    if (headSize && !readAt(mId3v2End, mHead.data(), headSize)) mHead.clear();
    if (mHead.size() >= 4 && mHead.compare(0, 4, "fLaC") == 0) inspectFlac(mId3v2End);
    return true;
}

// Replaces the file's bytes [from, to) in the view by the given pieces.
void FileView::cutRange(int64_t from, int64_t to, std::vector<Piece> replacement) {
    mPieces.clear();
    if (from > 0) mPieces.push_back(Piece{0, from, {}});
    for (Piece& p : replacement) mPieces.push_back(std::move(p));
    if (to < mFileSize) mPieces.push_back(Piece{to, mFileSize - to, {}});
    mViewSize = 0;
    for (const Piece& p : mPieces) mViewSize += p.length;
}

void FileView::inspectId3v2() {
    if (mFileHead.size() < 10 || mFileHead.compare(0, 3, "ID3") != 0) return;
    const auto* h = reinterpret_cast<const uint8_t*>(mFileHead.data());
    uint8_t version = h[3];
    uint8_t flags = h[5];
    uint32_t size = synchsafe(h + 6);
    int64_t end = 10 + int64_t{size} + ((version >= 4 && (flags & 0x10)) ? 10 : 0);
    if (end > mFileSize) end = mFileSize;
    mId3v2End = end;
    // Frames are counted only where they can be walked as they stand:
    // not through a whole-tag unsynchronisation or an extended header.
    if (version < 2 || version > 4 || (flags & 0xC0) || size > kMaxBlockRead) return;
    std::string tag(size, '\0');
    if (!readAt(10, tag.data(), size)) return;
    const auto* t = reinterpret_cast<const uint8_t*>(tag.data());
    const size_t frameHeader = version == 2 ? 6 : 10;
    size_t pos = 0, frames = 0;
    while (pos + frameHeader <= size && t[pos] != 0) {
        uint32_t length = version == 2 ? (uint32_t{t[pos + 3]} << 16 | uint32_t{t[pos + 4]} << 8 | t[pos + 5])
                          : version == 4 ? synchsafe(t + pos + 4)
                                         : be32(t + pos + 4);
        if (length > size - pos - frameHeader) break;
        if (frames == kMaxTagEntries) {
            // The first frames stay, the rest of the tag becomes padding's
            // absence: a new header says where the kept frames end.
            std::string header(mFileHead, 0, 10);
            uint32_t kept = static_cast<uint32_t>(pos);
            header[5] = static_cast<char>(flags & ~0x10);
            for (int i = 0; i < 4; ++i) header[6 + i] = static_cast<char>((kept >> (7 * (3 - i))) & 0x7F);
            std::vector<Piece> replacement;
            replacement.push_back(Piece{-1, 10, header});
            replacement.push_back(Piece{10, kept, {}});
            cutRange(0, mId3v2End, std::move(replacement));
            return;
        }
        ++frames;
        pos += frameHeader + length;
    }
}

void FileView::inspectFlac(int64_t start) {
    if (isCut()) return;  // one cut per file is enough to bound it
    int64_t pos = start + 4;
    for (int blocks = 0; blocks < 1024 && pos + 4 <= mFileSize; ++blocks) {
        uint8_t h[4];
        if (!readAt(pos, h, 4)) return;
        bool last = h[0] & 0x80;
        int type = h[0] & 0x7F;
        uint32_t length = uint32_t{h[1]} << 16 | uint32_t{h[2]} << 8 | h[3];
        int64_t body = pos + 4;
        if (body + length > mFileSize) return;
        if (type == 4 && length >= 8 && length <= kMaxBlockRead) {
            std::string block(length, '\0');
            if (!readAt(body, block.data(), length)) return;
            const auto* b = reinterpret_cast<const uint8_t*>(block.data());
            uint32_t vendor = le32(b);
            if (uint64_t{vendor} + 8 > length) return;
            size_t countAt = 4 + vendor;
            uint32_t count = le32(b + countAt);
            if (count > kMaxTagEntries) {
                size_t at = countAt + 4;
                for (size_t i = 0; i < kMaxTagEntries; ++i) {
                    if (at + 4 > length) return;
                    uint32_t n = le32(b + at);
                    if (n > length - at - 4) return;
                    at += 4 + n;
                }
                // The block keeps its vendor and its first comments; its
                // header and count are rewritten to say so.
                uint32_t newLength = static_cast<uint32_t>(at);
                std::string header(4, '\0');
                header[0] = static_cast<char>(h[0]);
                header[1] = static_cast<char>(newLength >> 16);
                header[2] = static_cast<char>(newLength >> 8);
                header[3] = static_cast<char>(newLength);
                std::vector<Piece> replacement;
                replacement.push_back(Piece{-1, 4, header});
                replacement.push_back(Piece{body, static_cast<int64_t>(countAt), {}});
                replacement.push_back(Piece{-1, 4, le32Bytes(static_cast<uint32_t>(kMaxTagEntries))});
                replacement.push_back(Piece{
                    body + static_cast<int64_t>(countAt) + 4, static_cast<int64_t>(at - countAt - 4), {}});
                cutRange(pos, body + length, std::move(replacement));
                return;
            }
        }
        if (last) return;
        pos = body + length;
    }
}

int FileView::read(uint8_t* out, int size) {
    if (size <= 0) return 0;
    int done = 0;
    int64_t base = 0;
    for (const Piece& p : mPieces) {
        if (done == size) break;
        int64_t end = base + p.length;
        if (mPos < end && mPos >= base) {
            int64_t within = mPos - base;
            int64_t n = std::min<int64_t>(end - mPos, size - done);
            if (p.fileOffset < 0) {
                std::memcpy(out + done, p.bytes.data() + within, static_cast<size_t>(n));
            } else {
                ssize_t got = ::pread(mFd, out + done, static_cast<size_t>(n), p.fileOffset + within);
                if (got <= 0) break;
                n = got;
            }
            done += static_cast<int>(n);
            mPos += n;
        }
        base = end;
    }
    return done;
}

int64_t FileView::seek(int64_t offset, int whence) {
    if (whence == kSizeQuery) return mViewSize;
    int64_t target;
    switch (whence & ~0x20000) {  // AVSEEK_FORCE is only a hint
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = mPos + offset;
            break;
        case SEEK_END:
            target = mViewSize + offset;
            break;
        default:
            return -1;
    }
    if (target < 0) return -1;
    mPos = target;
    return mPos;
}

}  // namespace velto
