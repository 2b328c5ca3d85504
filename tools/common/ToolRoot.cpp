#include "tools/common/ToolRoot.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/os/DeviceRoot.h"

namespace fs = std::filesystem;

namespace tools {

bool takeValueOption(std::vector<std::string>& args, const std::string& name, std::string& value) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == name) {
            if (i + 1 >= args.size()) return false;
            value = args[i + 1];
            args.erase(args.begin() + i, args.begin() + i + 2);
            return true;
        }
        if (args[i].rfind(name + "=", 0) == 0) {
            value = args[i].substr(name.size() + 1);
            args.erase(args.begin() + i);
            return true;
        }
    }
    return false;
}

bool takeFlag(std::vector<std::string>& args, const std::string& name) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == name) {
            args.erase(args.begin() + i);
            return true;
        }
    }
    return false;
}

ToolRoot::~ToolRoot() {
    if (mTemporary && !mPath.empty()) {
        std::error_code ec;
        fs::remove_all(mPath, ec);
    }
}

bool ToolRoot::takeOption(std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--root" && i + 1 >= args.size()) {
            std::fprintf(stderr, "--root needs a directory\n");
            return false;
        }
    }
    takeValueOption(args, "--root", mNamed);
    return true;
}

static void copyImageData(const fs::path& root) {
    // The device image data is generated at build time; a tool run from the
    // build tree gives the firmware the same files the board would have.
    const char* env = std::getenv("VELTO_IMAGE_DIR");
    fs::path image = env ? fs::path(env) : fs::path(VELTO_BINARY_DIR) / "image" / "system" / "velto";
    std::error_code ec;
    if (!fs::is_directory(image, ec)) return;
    fs::path target = root / "system" / "velto";
    for (auto& entry : fs::recursive_directory_iterator(image, ec)) {
        fs::path rel = fs::relative(entry.path(), image, ec);
        fs::path dest = target / rel;
        if (entry.is_directory(ec)) {
            fs::create_directories(dest, ec);
        } else if (!fs::exists(dest, ec)) {
            fs::create_directories(dest.parent_path(), ec);
            // The resource file is large; a link costs nothing and the
            // firmware only reads these files.
            fs::create_hard_link(entry.path(), dest, ec);
            if (ec) fs::create_symlink(fs::absolute(entry.path()), dest, ec);
            if (ec) fs::copy_file(entry.path(), dest, ec);
        }
    }
}

bool ToolRoot::prepare() {
    std::error_code ec;
    if (named()) {
        mPath = fs::absolute(mNamed, ec).lexically_normal().string();
        while (mPath.size() > 1 && mPath.back() == '/') mPath.pop_back();
        fs::create_directories(mPath, ec);
        if (!fs::is_directory(mPath, ec)) {
            std::fprintf(stderr, "cannot use %s as the device root\n", mNamed.c_str());
            return false;
        }
    } else {
        std::string pattern = (fs::temp_directory_path(ec) / "veltoroot-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            return false;
        }
        mPath = pattern;
        mTemporary = true;
    }
    for (const char* dir : {"data", "data/velto", "data/.album_img", "system/velto"})
        fs::create_directories(fs::path(mPath) / dir, ec);
    copyImageData(mPath);
    platform::setDeviceRoot(mPath);
    return true;
}

}  // namespace tools
