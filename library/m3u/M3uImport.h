#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace velto {

class mediaprovider;

// Longest m3u line taken, in bytes; longer lines are skipped whole.
constexpr size_t kMaxM3uLine = 1023;

// The device path an m3u line names, or "" for a line to skip (blank or a
// "#" comment or directive). Backslashes become slashes; a line that does
// not begin with "/" is relative to baseFolder; paths written for the phone
// layout (/storage/emulated/0/..., /storage/XXXX-XXXX/...) are mapped to
// the internal storage and card roots.
std::string m3uLinePath(std::string_view line, std::string_view baseFolder);

struct M3uImportResult {
    bool opened = false;
    std::string name;
    int playlistId = -1;
    std::vector<std::string> members;  // paths added, in order
    std::vector<std::string> skipped;  // lines whose file was missing
};

// Imports an m3u/m3u8 file (device path) into the stored playlist named
// after it, scanning each folder it points into once. 1 when the file was
// read, 0 when it could not be opened.
int importM3u(mediaprovider& provider, const char* path, M3uImportResult* result);

}  // namespace velto
