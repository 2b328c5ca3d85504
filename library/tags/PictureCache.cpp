/*
 * Stores pictures for audio files as cache files: embedded pictures as their raw bytes, folder
 * pictures decoded to an eight-byte size header plus pixels. Both kinds are published through one
 * atomic writer, which stamps the source's modification time on the cache file; the validity
 * checks later compare that stamp with the source again. For folder pictures a process-wide table
 * of running jobs, keyed by cache path, lets one thread decode while others receive its job and
 * either wait on it or come back later.
 */
#include "library/tags/PictureCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "library/db/mediaprovider.h"
#include "platform/imaging/ImageCodec.h"
#include "platform/os/DeviceRoot.h"
#include "runtime/Log.h"

namespace velto {

namespace {

// The process id keeps processes apart and the counter keeps threads apart, so two writers of one
// picture get different names, such as x.tmp812-0 and x.tmp812-1. The name stays in the target's
// folder, because rename cannot cross file systems.
std::string tempNameFor(const std::string& host) {
    static std::atomic<unsigned> counter{0};
    return host + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

// A write may take fewer bytes than asked, so the loop advances by what was taken until nothing is
// left.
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
// The source's modification time, stamped on the cache file so that a
// changed source makes its cache file stale.
bool sourceTime(const std::string& sourceDevicePath, struct timespec& out) {
    struct stat st;
    if (::stat(platform::devicePath(sourceDevicePath).c_str(), &st) != 0) return false;
    out = st.st_mtim;
    return true;
}

// Equality down to the nanosecond, not "newer than": a source replaced by an older file also makes
// the cache stale. A source that cannot be examined never matches.
bool stampedLike(const struct stat& cache, const std::string& sourceDevicePath) {
    struct timespec source;
    if (!sourceTime(sourceDevicePath, source)) return false;
    return cache.st_mtim.tv_sec == source.tv_sec && cache.st_mtim.tv_nsec == source.tv_nsec;
}

void stamp(int fd, const std::string& sourceDevicePath) {
    struct timespec times[2];
    // Leaves the access time as it is; just the modification time carries meaning here.
    times[0].tv_nsec = UTIME_OMIT;
    times[0].tv_sec = 0;
    if (!sourceTime(sourceDevicePath, times[1])) return;
    ::futimens(fd, times);
}

// Tries the unnamed file first and falls through to the temporary name when any step of that
// fails. The pieces are written in order, back to back, and both routes stamp the file before it
// gets its final name, so a reader never finds it there with the time of writing.
bool writeAtomically(const std::string& cacheDevicePath, const std::string& sourceDevicePath,
                     const std::vector<std::pair<const uint8_t*, size_t>>& pieces) {
    std::string host = platform::devicePath(cacheDevicePath);
    // An unnamed file is opened by directory, and it must be on the same file system as the name
    // it is later linked to.
    std::string folder = host.substr(0, host.rfind('/'));
#ifdef O_TMPFILE
    int unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (unnamed >= 0) {
        bool ok = writePieces(unnamed, pieces);
        if (ok) stamp(unnamed, sourceDevicePath);
        if (ok) {
            // The descriptor has no path of its own, so the link goes through its /proc entry;
            // AT_SYMLINK_FOLLOW makes linkat link the open file rather than that symbolic link.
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
    // Unlike linkat, rename replaces an existing file in one step, so this route also handles a
    // stale cache file already holding the name.
    std::string temp = tempNameFor(host);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        VLOGE("write file failed: %s", cacheDevicePath.c_str());
        return false;
    }
    bool ok = writePieces(fd, pieces);
    if (ok) stamp(fd, sourceDevicePath);
    // close stands first so that it runs even after a failed write; its own error counts too, as
    // some file systems report a write failure only then.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), host.c_str()) == 0) return true;
    VLOGE("write file failed");
    ::unlink(temp.c_str());
    return false;
}

// The folder pictures being written now, by cache path. A job is listed
// only while its writer works; it is written before it is unlisted, so a
// thread that finds neither a valid file nor a job may write it itself.
struct FolderJobs {
    // Guards the map alone. It is not held while a picture is decoded, nor together with a job's
    // own mutex.
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<FolderPictureJob>> running;
};

FolderJobs& folderJobs() {
    static FolderJobs jobs;
    return jobs;
}

}  // namespace

std::string genImgPath(const std::string& md5) {
    return std::string(mediaprovider::kAlbumImageFolder) + "/" + md5;
}

bool embeddedCacheValid(const std::string& cacheDevicePath, const std::string& sourceDevicePath) {
    struct stat st;
    return ::stat(platform::devicePath(cacheDevicePath).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_size > 0 && stampedLike(st, sourceDevicePath);
}

bool rawCacheValid(const std::string& cacheDevicePath, const std::string& pictureDevicePath) {
    std::string host = platform::devicePath(cacheDevicePath);
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t header[8];
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && ::read(fd, header, 8) == 8;
    ::close(fd);
    if (!ok) return false;
    // The top byte is widened before the shift: as an int, 0x80 << 24 would turn negative and
    // spread ones through the upper half of the 64-bit value.
    uint64_t w = header[0] | header[1] << 8 | header[2] << 16 | static_cast<uint64_t>(header[3]) << 24;
    uint64_t h = header[4] | header[5] << 8 | header[6] << 16 | static_cast<uint64_t>(header[7]) << 24;
    // The limits come before the product, so w * h * 4 cannot overflow. A 219 x 219 picture must
    // be exactly 8 + 219 * 219 * 4 = 191852 bytes long.
    return w > 0 && h > 0 && w <= 4096 && h <= 4096 && static_cast<uint64_t>(st.st_size) == 8 + w * h * 4 &&
           stampedLike(st, pictureDevicePath);
}

bool fitRawFolderPicture(const uint8_t* bytes, size_t size, int width, int height,
                         platform::DecodedPicture* out) {
    out->reset();
    if (!bytes || size < 8 || width <= 0 || height <= 0 || width > 4096 || height > 4096) return false;
    uint64_t w = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint64_t>(bytes[3]) << 24;
    uint64_t h = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint64_t>(bytes[7]) << 24;
    if (w == 0 || h == 0 || w > 4096 || h > 4096 || size != 8 + w * h * 4) return false;
    // Copied into words of its own because the pixels at bytes + 8 need not be aligned for 32-bit
    // access.
    std::vector<uint32_t> source(static_cast<size_t>(w * h));
    std::memcpy(source.data(), bytes + 8, source.size() * sizeof(uint32_t));
    platform::FitRect f = platform::fitRect(int(w), int(h), width, height);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0);
    platform::scalePixels(source.data(), int(w), int(h), int(w), pixels.data(), width, f.x, f.y, f.width,
                          f.height);
    out->width = width;
    out->height = height;
    out->pixels = std::move(pixels);
    return true;
}

bool writeEmbeddedCache(const std::string& cacheDevicePath, const std::string& sourceDevicePath,
                        const uint8_t* bytes, size_t length) {
    // An empty file would never pass embeddedCacheValid, so none is written.
    if (!bytes || length == 0) return false;
    return writeAtomically(cacheDevicePath, sourceDevicePath, {{bytes, length}});
}

bool FolderPictureJob::isDone() {
    std::lock_guard<std::mutex> lock(mutex);
    return done;
}

bool FolderPictureJob::waitResult() {
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is tested before sleeping, so a caller arriving after the job has ended
    // returns at once.
    finished.wait(lock, [this] { return done; });
    return ok;
}

int cachedOrWrittenRawFolderCacheOrBusy(const std::string& cacheDevicePath,
                                        const std::string& pictureDevicePath,
                                        std::shared_ptr<FolderPictureJob>& busy) {
    busy.reset();
    // Checked without the table's lock first, so a picture already cached costs no contention.
    if (rawCacheValid(cacheDevicePath, pictureDevicePath)) return FOLDER_CACHE_READY;
    FolderJobs& jobs = folderJobs();
    std::shared_ptr<FolderPictureJob> mine;
    {
        std::lock_guard<std::mutex> lock(jobs.mutex);
        auto found = jobs.running.find(cacheDevicePath);
        if (found != jobs.running.end()) {
            // The shared pointer keeps the job alive for this caller after the writer has removed
            // it from the table.
            busy = found->second;
            return FOLDER_CACHE_BUSY;
        }
        // Its writer may have finished between the first look and the lock.
        if (rawCacheValid(cacheDevicePath, pictureDevicePath)) return FOLDER_CACHE_READY;
        mine = std::make_shared<FolderPictureJob>();
        mine->cacheDevicePath = cacheDevicePath;
        mine->pictureDevicePath = pictureDevicePath;
        jobs.running.emplace(cacheDevicePath, mine);
    }
    // Runs with no lock held, so other pictures can be looked up and written meanwhile.
    bool ok = writeRawFolderCache(cacheDevicePath, pictureDevicePath);
    {
        std::lock_guard<std::mutex> lock(jobs.mutex);
        // Unlisted before waiters are woken, and after a failure too, so a later request can start
        // a fresh attempt instead of meeting the ended job.
        jobs.running.erase(cacheDevicePath);
    }
    {
        std::lock_guard<std::mutex> lock(mine->mutex);
        mine->done = true;
        mine->ok = ok;
    }
    mine->finished.notify_all();
    return ok ? FOLDER_CACHE_READY : FOLDER_CACHE_FAILED;
}

bool cachedOrWrittenRawFolderCache(const std::string& cacheDevicePath, const std::string& pictureDevicePath) {
    std::shared_ptr<FolderPictureJob> busy;
    int state = cachedOrWrittenRawFolderCacheOrBusy(cacheDevicePath, pictureDevicePath, busy);
    if (state != FOLDER_CACHE_BUSY) return state == FOLDER_CACHE_READY;
    // Takes over the other writer's result; if that writer failed, this call fails too and does
    // not try again.
    return busy->waitResult();
}

bool writeRawFolderCache(const std::string& cacheDevicePath, const std::string& pictureDevicePath) {
    platform::DecodedPicture picture;
    std::string host = platform::devicePath(pictureDevicePath);
    if (!platform::decodeFile(host.c_str(), kFolderPictureSize, kFolderPictureSize, &picture)) return false;
    if (picture.width <= 0 || picture.height <= 0 || picture.pixels.empty()) return false;
    uint8_t header[8];
    uint32_t w = static_cast<uint32_t>(picture.width), h = static_cast<uint32_t>(picture.height);
    // Lowest byte first, whatever the machine's byte order: a width of 219 becomes DB 00 00 00.
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<uint8_t>(w >> (8 * i));
        header[4 + i] = static_cast<uint8_t>(h >> (8 * i));
    }
    // The pixel words are stored in memory order, as the reader maps them back.
    return writeAtomically(cacheDevicePath, pictureDevicePath,
                           {{header, 8},
                            {reinterpret_cast<const uint8_t*>(picture.pixels.data()),
                             picture.pixels.size() * sizeof(uint32_t)}});
}

}  // namespace velto
