/*
 * Sets up the directory tree that stands in for the device's file system while a tool runs. A
 * caller that wants its own root calls name() first; prepare() then uses that one or makes a
 * temporary one, fills it and hands its path to the platform. The destructor deletes only a root
 * that prepare() made itself.
 */
#include "tools/common/ToolRoot.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/os/DeviceRoot.h"

namespace fs = std::filesystem;

namespace tools {

std::string lastError() {
    // Must be called right after the failing call, before anything else can change errno.
    return std::strerror(errno);
}

ToolRoot::~ToolRoot() {
    if (mTemporary && !mPath.empty()) {
        std::error_code ec;
        fs::remove_all(mPath, ec);
    }
}

bool ToolRoot::name(const std::string& dir, std::string& error) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) {
        error = "root " + dir + ": " + lastError();
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = "root " + dir + ": " + std::strerror(ENOTDIR);
        return false;
    }
    // Set only once the directory is known to exist, so named() is true only for a root that
    // passed both checks.
    mNamed = dir;
    return true;
}

static void linkImageData(const fs::path& root) {
    // The device image data is generated at build time; a tool run from the
    // build tree gives the firmware the same files the board would have.
    const char* env = std::getenv("VELTO_IMAGE_DIR");
    fs::path image = env ? fs::path(env) : fs::path(VELTO_BINARY_DIR) / "image" / "system" / "velto";
    std::error_code ec;
    if (!fs::is_directory(image, ec)) return;
    fs::path target = root / "system" / "velto";
    for (auto& entry : fs::recursive_directory_iterator(image, ec)) {
        // The path below image is repeated below target. A file already present in the root is
        // kept, so a named root can hold its own copies.
        fs::path rel = fs::relative(entry.path(), image, ec);
        fs::path dest = target / rel;
        if (entry.is_directory(ec)) {
            fs::create_directories(dest, ec);
        } else if (!fs::exists(dest, ec)) {
            fs::create_directories(dest.parent_path(), ec);
            // The resource file is large; a link costs nothing and the
            // firmware only reads these files.
            fs::create_hard_link(entry.path(), dest, ec);
            // A hard link cannot cross file systems, so a symbolic link is tried next and a copy
            // last. The link target is absolute because a relative one would be resolved from the
            // folder of the link.
            if (ec) fs::create_symlink(fs::absolute(entry.path()), dest, ec);
            if (ec) fs::copy_file(entry.path(), dest, ec);
        }
    }
}

bool ToolRoot::prepare(std::string& error) {
    std::error_code ec;
    if (named()) {
        mPath = fs::absolute(mNamed, ec).lexically_normal().string();
        while (mPath.size() > 1 && mPath.back() == '/') mPath.pop_back();
    } else {
        std::string pattern = (fs::temp_directory_path(ec) / "veltoroot-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
        if (!mkdtemp(pattern.data())) {
            error = "cannot make a temporary root: " + lastError();
            return false;
        }
        mPath = pattern;
        mTemporary = true;
    }
    for (const char* dir : {"data", "data/velto", "data/.album_img", "system/velto"}) {
        fs::create_directories(fs::path(mPath) / dir, ec);
        if (ec) {
            error = "root " + mPath + ": cannot make /" + dir + ": " + ec.message();
            return false;
        }
    }
    linkImageData(mPath);
    platform::setDeviceRoot(mPath);
    return true;
}

}  // namespace tools
