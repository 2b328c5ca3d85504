/*
 * Gives a test a private folder in place of the device's file system. Constructing the object
 * points the platform code at that folder, and the test reaches the same files through helpers
 * that take device paths and map them with host(). The selected root belongs to the process, not
 * to the object, so the root set last is the one in force.
 */
#pragma once
// A fresh device root per test: made under /tmp, selected as the platform's
// root, removed again when the test ends.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/DeviceRoot.h"

namespace velto::testing {

class TempDeviceRoot {
  public:
    TempDeviceRoot() {
        char pattern[] = "/tmp/velto-device-XXXXXX";
        char* made = mkdtemp(pattern);
        mPath = made ? made : "/tmp";
        std::filesystem::create_directories(mPath + "/data/velto");
        platform::setDeviceRoot(mPath);
    }
    ~TempDeviceRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    // A copy would remove the folder while the other object still uses it.
    TempDeviceRoot(const TempDeviceRoot&) = delete;
    TempDeviceRoot& operator=(const TempDeviceRoot&) = delete;

    const std::string& path() const { return mPath; }
    // Plain joining, so the device path must begin with a slash; the path operator "/" would drop
    // the root before an absolute path.
    std::string host(const std::string& devicePath) const { return mPath + devicePath; }

    void write(const std::string& devicePath, const std::string& content) const {
        std::filesystem::create_directories(std::filesystem::path(host(devicePath)).parent_path());
        std::ofstream(host(devicePath), std::ios::binary) << content;
    }
    std::string read(const std::string& devicePath) const {
        // A missing file reads as an empty string; exists() tells the two apart.
        std::ifstream in(host(devicePath), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(const std::string& devicePath) const { return std::filesystem::exists(host(devicePath)); }
    void remove(const std::string& devicePath) const {
        std::error_code ignored;
        std::filesystem::remove(host(devicePath), ignored);
    }

  private:
    std::string mPath;
};

}  // namespace velto::testing
