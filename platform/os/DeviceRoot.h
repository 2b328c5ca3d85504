#pragma once
// The device root: the directory that stands for "/" of the board. On the
// board it is "/" itself; in the simulator and in tests it is a folder.
// This is the only place that knows it; everything else asks devicePath().
#include <string>
#include <string_view>

namespace platform {

// Chosen once at start-up, before any thread starts. An empty or "/" root
// selects the board's own backends.
void setDeviceRoot(std::string_view root);

// The root as set (or from VELTO_DEVICE_ROOT in the environment, or "/").
const std::string& deviceRoot();

// True when running on the board (root "/").
bool isBoard();

// Maps an absolute device path ("/data/velto.db") to the host path.
// Relative paths are returned unchanged.
std::string devicePath(std::string_view absolute);

// Maps a host path inside the root back to the device path; paths outside
// the root are returned unchanged.
std::string toDevicePath(std::string_view host);

}  // namespace platform
