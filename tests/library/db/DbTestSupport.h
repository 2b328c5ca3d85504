#pragma once
// A throw-away device root with the folders the library expects, and small
// helpers shared by the database, scanner and tag reader tests.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/db/mediaprovider.h"
#include "platform/os/DeviceRoot.h"

namespace velto::testing {

class TempDeviceRoot {
  public:
    TempDeviceRoot() {
        char pattern[] = "/tmp/velto-libdb-XXXXXX";
        const char* made = mkdtemp(pattern);
        mPath = made ? made : "/tmp/velto-libdb-fallback";
        for (const char* d :
             {"/data", "/data/.album_img", "/data/media/0", "/mnt/media_rw", "/system/velto", "/dev/block"})
            std::filesystem::create_directories(mPath + d);
        platform::setDeviceRoot(mPath);
    }
    ~TempDeviceRoot() {
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
    }
    TempDeviceRoot(const TempDeviceRoot&) = delete;
    TempDeviceRoot& operator=(const TempDeviceRoot&) = delete;

    const std::string& path() const { return mPath; }
    std::string host(const std::string& devicePath) const { return mPath + devicePath; }

    // Writes a file at a device path, making its folders.
    void write(const std::string& devicePath, const std::string& content = "x") const {
        std::filesystem::create_directories(std::filesystem::path(host(devicePath)).parent_path());
        std::ofstream(host(devicePath), std::ios::binary) << content;
    }
    bool exists(const std::string& devicePath) const { return std::filesystem::exists(host(devicePath)); }

  private:
    std::string mPath;
};

inline std::string corpusDir() {
    if (const char* env = std::getenv("VELTO_CORPUS_DIR")) return env;
    return std::string(VELTO_SOURCE_DIR) + "/../shared/corpus";
}

// Records every notification instead of posting it.
struct NotifyLog {
    std::vector<int> codes;
    std::vector<std::pair<int, int>> all;  // code, argument
    std::vector<int> audiences;
};

}  // namespace velto::testing
