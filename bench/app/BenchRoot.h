#pragma once
// A device root for the application benchmarks: the built image linked in,
// the virtual board, the two input FIFOs and English already chosen, so the
// player starts straight into its screens.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/os/DeviceRoot.h"
#include "platform/os/InputSource.h"
#include "platform/os/LogSink.h"
#include "runtime/Note.h"
#include "sim/board/VirtualBoard.h"

namespace benchapp {

// The root's path, made the current device root; empty without a built image.
inline std::string prepareDeviceRoot(const char* tag) {
    namespace fs = std::filesystem;
    std::string root = fs::temp_directory_path().string() + "/" + tag + "_" + std::to_string(getpid());
    fs::remove_all(root);
    for (const char* sub : {"/dev/input", "/dev/graphics", "/data", "/sys/power"})
        fs::create_directories(root + sub);
    fs::path system = fs::path(VELTO_BINARY_DIR) / "image/system";
    if (!fs::exists(system / "velto/apps/player.data")) return {};
    fs::create_directory_symlink(system, root + "/system");
    platform::setDeviceRoot(root);
    platform::setStderrPriority(platform::LOG_PRIO_ERROR);
    platform::VirtualBoard::create();
    platform::makeInputFifo("/dev/input/event0");
    platform::makeInputFifo("/dev/input/event1");
    velto::Note note;
    note.open();
    note.setInt(velto::kNoteLanguageId, 0);
    note.close();
    return root;
}

}  // namespace benchapp
