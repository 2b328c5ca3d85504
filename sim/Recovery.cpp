#include "sim/Recovery.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/os/DeviceRoot.h"
#include "platform/os/Shell.h"

namespace sim {

namespace fs = std::filesystem;

namespace {

constexpr const char* kWipeAll = "--wipe_all";
constexpr const char* kWipeData = "--wipe_data";
constexpr const char* kUpdatePrefix = "--update_rkimage=";

void note(const std::string& line) {
    std::fprintf(stderr, "veltosim: %s\n", line.c_str());
    std::ofstream log(platform::devicePath("/data/log/veltoplayer.log"), std::ios::app);
    log << "recovery: " << line << "\n";
}

// Empties a device folder, keeping the entries named in keep. Links are
// removed, never followed, so nothing outside the root is touched.
size_t emptyFolder(const char* devicePath, const std::vector<std::string>& keep) {
    std::error_code ec;
    size_t removed = 0;
    fs::path folder = platform::devicePath(devicePath);
    if (!fs::is_directory(folder, ec)) return 0;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        bool kept = false;
        for (const std::string& k : keep) kept = kept || e.path().filename() == k;
        if (kept) continue;
        removed += fs::remove_all(e.path(), ec);
    }
    return removed;
}

// Recovery starts from a board that has just gone down: nothing of the
// player's is mounted any more (the internal storage volume goes back to
// its own folder and is not part of the wipe).
void unmountEverything() {
    std::vector<std::string> directories;
    std::ifstream in(platform::devicePath("/sim/mounts"));
    for (std::string line; std::getline(in, line);) {
        std::stringstream fields(line);
        std::string dev, dir;
        if (std::getline(fields, dev, '\t') && std::getline(fields, dir, '\t')) directories.push_back(dir);
    }
    for (auto it = directories.rbegin(); it != directories.rend(); ++it)
        platform::simshell::run("umount " + platform::shellQuote(*it), false);
}

// The image path as recovery reads it: absolute, and inside the device
// (no "..", which would reach the host around the root).
bool usableDevicePath(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    for (const fs::path& part : fs::path(path))
        if (part == "..") return false;
    return true;
}

RecoveryOutcome update(const std::string& image) {
    RecoveryOutcome out;
    std::error_code ec;
    if (!usableDevicePath(image)) {
        out.kind = RecoveryOutcome::UpdateRefused;
        out.message = "firmware update refused: \"" + image + "\" is not a path on the device";
        return out;
    }
    fs::path host = platform::devicePath(image);
    if (!fs::is_regular_file(host, ec)) {
        out.kind = RecoveryOutcome::UpdateRefused;
        out.message = "firmware update refused: " + image + " is missing";
        return out;
    }
    uintmax_t size = fs::file_size(host, ec);
    if (ec || size == 0) {
        out.kind = RecoveryOutcome::UpdateRefused;
        out.message = "firmware update refused: " + image + " is empty";
        return out;
    }
    out.kind = RecoveryOutcome::Update;
    out.message = "would install the firmware image " + image + " (" + std::to_string(size) + " bytes)";
    return out;
}

}  // namespace

RecoveryOutcome runRecovery() {
    RecoveryOutcome out;
    std::error_code ec;
    fs::path commandFile = platform::devicePath(kRecoveryCommand);
    std::ifstream in(commandFile);
    if (!in) {
        out.message = "recovery started without a command; booting normally";
        note(out.message);
        return out;
    }
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    // The command is consumed whatever it says: a second boot into
    // recovery must not repeat a wipe.
    fs::remove(commandFile, ec);

    std::vector<std::string> words;
    for (std::string w; text >> w;) words.push_back(w);
    out.kind = RecoveryOutcome::Unknown;
    out.message = "unknown recovery command \"" + text.str() + "\"; nothing done";
    for (const std::string& w : words) {
        if (w == kWipeAll || w == kWipeData) {
            unmountEverything();
            size_t removed = emptyFolder("/data", {"log"});
            removed += emptyFolder("/cache", {"recovery"});
            out.kind = RecoveryOutcome::FactoryReset;
            out.message = "factory reset: wiped the user data (" + std::to_string(removed) + " entries)";
            break;
        }
        if (w.rfind(kUpdatePrefix, 0) == 0) {
            // The card is still as the player left it: recovery mounts it
            // the same way to read the image.
            out = update(w.substr(std::char_traits<char>::length(kUpdatePrefix)));
            break;
        }
    }
    note(out.message);
    return out;
}

}  // namespace sim
