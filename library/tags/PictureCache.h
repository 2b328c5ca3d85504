#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace velto {

// Side of the square the raw folder pictures are fitted into.
inline constexpr int kFolderPictureSize = 219;

// "/data/.album_img/<md5>".
std::string genImgPath(const std::string& md5);

// A cached embedded picture: the stored bytes. Present when non-empty.
bool embeddedCacheValid(const std::string& cacheDevicePath);
// A cached raw folder picture: width, height (little-endian 32-bit), then
// width x height 4-byte pixels. Present only when its size says so.
bool rawCacheValid(const std::string& cacheDevicePath);

// Both writers go through a temporary name and a rename, so a reader (or a
// second scanner thread) never sees half a file; on failure nothing stays.
bool writeEmbeddedCache(const std::string& cacheDevicePath, const uint8_t* bytes, size_t length);
// Decodes the picture file fitted to 219 x 219 and stores it raw.
bool writeRawFolderCache(const std::string& cacheDevicePath, const std::string& pictureDevicePath);
// The valid cache file, or a new one written by exactly one of the threads
// asking for it at the same time.
bool cachedOrWrittenRawFolderCache(const std::string& cacheDevicePath, const std::string& pictureDevicePath);

}  // namespace velto
