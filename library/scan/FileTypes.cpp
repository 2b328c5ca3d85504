/*
 * Sorts file names by extension, by exact match against fixed lists, and cuts device paths down to
 * their storage root. The lists hold lower-case text only, so the extension tests expect what
 * fileExtension returns.
 */
#include "library/scan/FileTypes.h"

#include <array>

namespace velto {

namespace {

// "opus" beside the classic list: Ogg Opus files are common and FFmpeg reads them.
constexpr std::array<std::string_view, 15> kAudio = {"mp3", "wav",  "flac", "aac", "ogg", "ape", "m4a", "wma",
                                                     "aif", "aiff", "dsf",  "dff", "wv",  "au",  "opus"};
constexpr std::array<std::string_view, 3> kPicture = {"jpg", "png", "bmp"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view ext) {
    for (auto e : list)
        if (e == ext) return true;
    return false;
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string fileExtension(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::string();
    std::string_view ext = name.substr(dot + 1);
    // No listed extension is longer than four characters, so "x.backup" gives an empty string, as
    // does a name ending in a dot.
    if (ext.empty() || ext.size() > 4) return std::string();
    std::string out;
    for (char c : ext) out.push_back(lowerAscii(c));
    return out;
}

bool isAudioExtension(std::string_view ext) {
    return !ext.empty() && contains(kAudio, ext);
}
bool isPictureExtension(std::string_view ext) {
    return !ext.empty() && contains(kPicture, ext);
}
bool isCueExtension(std::string_view ext) {
    return ext == "cue";
}

std::string storageRootOf(std::string_view path) {
    std::string out;
    int slashes = 0;
    for (char c : path) {
        // Breaks before the third slash is appended: "/mnt/media_rw/card/a.mp3" gives
        // "/mnt/media_rw".
        if (c == '/' && ++slashes == 3) break;
        if (out.size() >= 16) break;
        out.push_back(lowerAscii(c));
    }
    return out;
}

}  // namespace velto
