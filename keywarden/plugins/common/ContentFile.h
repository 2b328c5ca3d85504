#pragma once
// How an engine opens a file a client names. Any local process can name
// any path, so a path is resolved inside the device root only (".." and
// links stop at the root, as "/" does on the board), the open never waits
// (a FIFO or a device would hold the daemon), and only a regular file is
// kept.
#include <string>

namespace velto {

// A read-only descriptor of the regular file at the absolute device path,
// or -1 (with errno set) when there is none there.
int openContentFile(const std::string& devicePath);

// Whether a descriptor a client handed over is a regular file.
bool isRegularFile(int fd);

}  // namespace velto
