#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/imaging/ImageCodec.h"

namespace velto {

// Side of the square the raw folder pictures are fitted into.
inline constexpr int kFolderPictureSize = 219;

// "/data/.album_img/<md5>".
std::string genImgPath(const std::string& md5);

// Cache files carry the modification time of the file they were made from;
// one whose source has changed since (a retagged song, a replaced folder
// picture) counts as absent and is written again.
//
// A cached embedded picture: the stored bytes. Present when non-empty.
bool embeddedCacheValid(const std::string& cacheDevicePath, const std::string& sourceDevicePath);
// A cached raw folder picture: width, height (little-endian 32-bit), then
// width x height 4-byte pixels. Present only when its size says so.
bool rawCacheValid(const std::string& cacheDevicePath, const std::string& pictureDevicePath);

// Both writers go through a temporary name and a rename, so a reader (or a
// second scanner thread) never sees half a file; on failure nothing stays.
bool writeEmbeddedCache(const std::string& cacheDevicePath, const std::string& sourceDevicePath,
                        const uint8_t* bytes, size_t length);
// Decodes the picture file fitted to 219 x 219 and stores it raw.
bool writeRawFolderCache(const std::string& cacheDevicePath, const std::string& pictureDevicePath);
// The valid cache file, or a new one written by exactly one of the threads
// asking for it at the same time.
bool cachedOrWrittenRawFolderCache(const std::string& cacheDevicePath, const std::string& pictureDevicePath);

// Reads a raw folder picture's bytes (as the writer above stores them) fitted
// into a width x height block, centred on 0, like decoding an encoded
// picture; false, with out emptied, when the bytes are not exactly one.
bool fitRawFolderPicture(const uint8_t* bytes, size_t size, int width, int height,
                         platform::DecodedPicture* out);

// A folder picture one thread is writing to the cache right now.
struct FolderPictureJob {
    std::string cacheDevicePath;
    std::string pictureDevicePath;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool ok = false;

    bool isDone();
    // Waits until the writer is through; true when the cache file was written.
    bool waitResult();
};

enum FolderCacheState { FOLDER_CACHE_READY, FOLDER_CACHE_FAILED, FOLDER_CACHE_BUSY };

// As cachedOrWrittenRawFolderCache, but when another thread is writing that
// cache file it returns FOLDER_CACHE_BUSY and the job to look at later
// instead of waiting: decoding a picture takes as long as reading a dozen
// files' tags, and the files of a folder are read side by side.
int cachedOrWrittenRawFolderCacheOrBusy(const std::string& cacheDevicePath,
                                        const std::string& pictureDevicePath,
                                        std::shared_ptr<FolderPictureJob>& busy);

}  // namespace velto
