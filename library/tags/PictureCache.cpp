#include "library/tags/PictureCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

#include "library/db/mediaprovider.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/os/DeviceRoot.h"
#include "runtime/Log.h"

#include <chrono>
namespace velto {
std::atomic<long> gXWaitUs{0};

namespace {

std::string tempNameFor(const std::string& host) {
    static std::atomic<unsigned> counter{0};
    return host + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool writePieces(int fd, const std::vector<std::pair<const uint8_t*, size_t>>& pieces) {
    for (const auto& piece : pieces)
        if (!writeAll(fd, piece.first, piece.second)) return false;
    return true;
}

// The file appears under its name only once complete: written unnamed and
// linked into place (one directory update, so eight writers in one cache
// folder do not queue for it twice), or, where the file system cannot make
// unnamed files, written to a temporary name and renamed.
bool writeAtomically(const std::string& cacheDevicePath,
                     const std::vector<std::pair<const uint8_t*, size_t>>& pieces) {
    std::string host = platform::devicePath(cacheDevicePath);
    std::string folder = host.substr(0, host.rfind('/'));
#ifdef O_TMPFILE
    int unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (unnamed >= 0) {
        bool ok = writePieces(unnamed, pieces);
        if (ok) {
            std::string self = "/proc/self/fd/" + std::to_string(unnamed);
            ok = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, host.c_str(), AT_SYMLINK_FOLLOW) == 0;
            if (!ok && errno == EEXIST) {
                // A stale or damaged file of that name: replace it the slow way.
                ok = false;
            }
        }
        ::close(unnamed);
        if (ok) return true;
    }
#endif
    std::string temp = tempNameFor(host);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        VLOGE("write file failed: %s", cacheDevicePath.c_str());
        return false;
    }
    bool ok = writePieces(fd, pieces);
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), host.c_str()) == 0) return true;
    VLOGE("write file failed");
    ::unlink(temp.c_str());
    return false;
}

// Files of one folder share its picture and are scanned side by side: the
// first to come decodes it, the others wait and then find the cache.
std::mutex& pictureLock(const std::string& cacheDevicePath) {
    static std::mutex stripes[32];
    return stripes[std::hash<std::string>{}(cacheDevicePath) % 32];
}

}  // namespace

std::string genImgPath(const std::string& md5) {
    return std::string(mediaprovider::kAlbumImageFolder) + "/" + md5;
}

bool embeddedCacheValid(const std::string& cacheDevicePath) {
    struct stat st;
    return ::stat(platform::devicePath(cacheDevicePath).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_size > 0;
}

bool rawCacheValid(const std::string& cacheDevicePath) {
    std::string host = platform::devicePath(cacheDevicePath);
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t header[8];
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && ::read(fd, header, 8) == 8;
    ::close(fd);
    if (!ok) return false;
    uint64_t w = header[0] | header[1] << 8 | header[2] << 16 | static_cast<uint64_t>(header[3]) << 24;
    uint64_t h = header[4] | header[5] << 8 | header[6] << 16 | static_cast<uint64_t>(header[7]) << 24;
    return w > 0 && h > 0 && w <= 4096 && h <= 4096 && static_cast<uint64_t>(st.st_size) == 8 + w * h * 4;
}

bool writeEmbeddedCache(const std::string& cacheDevicePath, const uint8_t* bytes, size_t length) {
    if (!bytes || length == 0) return false;
    return writeAtomically(cacheDevicePath, {{bytes, length}});
}

bool cachedOrWrittenRawFolderCache(const std::string& cacheDevicePath, const std::string& pictureDevicePath) {
    if (rawCacheValid(cacheDevicePath)) return true;
    auto t0 = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(pictureLock(cacheDevicePath));
    gXWaitUs += std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    return rawCacheValid(cacheDevicePath) || writeRawFolderCache(cacheDevicePath, pictureDevicePath);
}

bool writeRawFolderCache(const std::string& cacheDevicePath, const std::string& pictureDevicePath) {
    platform::DecodedPicture picture;
    std::string host = platform::devicePath(pictureDevicePath);
    if (!platform::decodeFile(host.c_str(), kFolderPictureSize, kFolderPictureSize, &picture)) return false;
    if (picture.width <= 0 || picture.height <= 0 || picture.pixels.empty()) return false;
    uint8_t header[8];
    uint32_t w = static_cast<uint32_t>(picture.width), h = static_cast<uint32_t>(picture.height);
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<uint8_t>(w >> (8 * i));
        header[4 + i] = static_cast<uint8_t>(h >> (8 * i));
    }
    // The pixel words are stored in memory order, as the reader maps them back.
    return writeAtomically(cacheDevicePath, {{header, 8},
                                             {reinterpret_cast<const uint8_t*>(picture.pixels.data()),
                                              picture.pixels.size() * sizeof(uint32_t)}});
}

}  // namespace velto
