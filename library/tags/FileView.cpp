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
    mEdits.clear();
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
    if (mFileHead.size() >= 8 && mFileHead.compare(4, 4, "ftyp") == 0) inspectMp4();
    inspectApeFooter();
    buildPieces();
    return true;
}

// Replaces the file's bytes [from, to) in the view by the given pieces;
// edits never overlap (each one is inside its own tag block).
void FileView::cutRange(int64_t from, int64_t to, std::vector<Piece> replacement) {
    mEdits.push_back(Edit{from, to, std::move(replacement)});
}

void FileView::buildPieces() {
    mPieces.clear();
    mViewSize = mFileSize;
    if (mEdits.empty()) return;
    std::sort(mEdits.begin(), mEdits.end(), [](const Edit& a, const Edit& b) { return a.from < b.from; });
    int64_t at = 0;
    for (Edit& e : mEdits) {
        if (e.from < at) continue;
        if (e.from > at) mPieces.push_back(Piece{at, e.from - at, {}});
        for (Piece& p : e.replacement) mPieces.push_back(std::move(p));
        at = e.to;
    }
    if (at < mFileSize) mPieces.push_back(Piece{at, mFileSize - at, {}});
    mViewSize = 0;
    for (const Piece& p : mPieces) mViewSize += p.length;
    mEdits.clear();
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

// An APEv2 tag at the end of the file (MP3, APE, WavPack): the container
// layer reads as many items as its footer counts, so the count is lowered.
void FileView::inspectApeFooter() {
    constexpr int64_t kFooter = 32;
    if (mFileSize < kFooter) return;
    uint8_t f[kFooter];
    int64_t at = mFileSize - kFooter;
    if (!readAt(at, f, sizeof f) || std::memcmp(f, "APETAGEX", 8) != 0) return;
    if (le32(f + 16) <= kMaxTagEntries) return;
    cutRange(at + 16, at + 20, {Piece{-1, 4, le32Bytes(static_cast<uint32_t>(kMaxTagEntries))}});
}

// MP4: a metadata list (moov/udta/meta/ilst) with more items than any real
// file carries is shown as free space; the file keeps its streams.
void FileView::inspectMp4() {
    struct Box {
        int64_t at, size;
        char type[5];
    };
    auto boxAt = [&](int64_t at, int64_t end, Box& b) {
        uint8_t h[16];
        if (at + 8 > end || !readAt(at, h, 8)) return false;
        b.at = at;
        b.size = be32(h);
        std::memcpy(b.type, h + 4, 4);
        b.type[4] = '\0';
        if (b.size == 1) {
            if (at + 16 > end || !readAt(at, h, 16)) return false;
            b.size = static_cast<int64_t>(uint64_t{be32(h + 8)} << 32 | be32(h + 12));
        } else if (b.size == 0) {
            b.size = end - at;
        }
        return b.size >= 8 && at + b.size <= end;
    };
    auto child = [&](int64_t from, int64_t end, const char* type, Box& out) {
        Box b;
        int boxes = 0;
        for (int64_t at = from; boxAt(at, end, b) && boxes++ < 100000; at += b.size)
            if (std::strcmp(b.type, type) == 0) {
                out = b;
                return true;
            }
        return false;
    };
    Box moov, udta, meta, ilst;
    if (!child(0, mFileSize, "moov", moov) || !child(moov.at + 8, moov.at + moov.size, "udta", udta) ||
        !child(udta.at + 8, udta.at + udta.size, "meta", meta))
        return;
    // A full box: four bytes of version and flags before its children.
    if (!child(meta.at + 12, meta.at + meta.size, "ilst", ilst)) return;
    Box item;
    size_t items = 0;
    for (int64_t at = ilst.at + 8; boxAt(at, ilst.at + ilst.size, item); at += item.size)
        if (++items > kMaxTagEntries) {
            cutRange(ilst.at + 4, ilst.at + 8, {Piece{-1, 4, "free"}});
            return;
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
