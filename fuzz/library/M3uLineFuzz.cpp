// The m3u line rules in memory: every line of the input through the line
// parser with a few base folders, the way an import meets them. The slow
// end-to-end import (files, database, a 100 ms pause per import) has its
// own target; this one runs the parser at full speed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "library/m3u/M3uImport.h"

namespace {

// What a device path handed to the library must look like: absolute, one
// slash between names, no "." or ".." names, no slash at the end.
void checkPath(const std::string& path) {
    if (path.empty()) return;  // a line to skip
    if (path.front() != '/') std::abort();
    if (path.size() > 1 && path.back() == '/') std::abort();
    if (path.find("//") != std::string::npos) std::abort();
    if (path.find('\\') != std::string::npos) std::abort();
    size_t start = 1;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string_view name(path.data() + start, end - start);
        if (name == "." || name == "..") std::abort();
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    static const std::string_view kBases[] = {"/data/media/0/L", "/mnt/media_rw/Music/", "/", ""};
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start + 1);
        if (line.size() <= velto::kMaxM3uLine + 1)
            for (std::string_view base : kBases) checkPath(velto::m3uLinePath(line, base));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return 0;
}
