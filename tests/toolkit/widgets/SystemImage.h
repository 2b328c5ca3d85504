#pragma once
// Where a build of the device image keeps its system folder (fonts, width
// tables, resource file), for the widget tests and benchmarks.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace loop {

// The device image's system folder, or "" when no build has made one.
inline std::string findSystemImage() {
    namespace fs = std::filesystem;
    std::vector<fs::path> candidates{fs::path(VELTO_BINARY_DIR) / "image/system"};
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(VELTO_SOURCE_DIR, ec))
        if (e.is_directory(ec) && e.path().filename().string().rfind("build", 0) == 0)
            candidates.push_back(e.path() / "image/system");
    for (const auto& c : candidates)
        if (fs::exists(c / "velto/apps/player.data", ec) && fs::exists(c / "velto/font", ec))
            return c.string();
    return "";
}

}  // namespace loop
