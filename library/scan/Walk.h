#pragma once
#include <atomic>
#include <string>

#include "library/scan/AudioFileArray.h"

namespace velto {

// Longest device path the scanner stores. Longer ones are skipped (and
// logged), never cut: a cut path names another file or none.
constexpr size_t kMaxScanPath = 1023;

struct WalkResult {
    size_t folders = 0;
    size_t skippedLongPaths = 0;
    size_t cueSheets = 0;
};

// Appends the audio files under a device folder to out: files of a
// subfolder come before those of the folder holding it, in directory
// order. Hidden files and folders are skipped; directory symlinks are not
// followed and a folder reached twice (bind mounts) is walked once. The
// walk ends early when *stop becomes true.
WalkResult listFile(const std::string& folder, bool recursive, const std::atomic<bool>* stop,
                    AudioFileArray& out);

}  // namespace velto
