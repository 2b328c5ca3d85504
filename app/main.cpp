// veltoplayer [--root DIR] [-v]
//
// The player firmware. Without --root it runs on the board (root "/"); with
// it, on a device root prepared by the simulator or a test.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/Player.h"
#include "platform/os/DeviceRoot.h"
#include "platform/os/LogSink.h"

int main(int argc, char** argv) {
    std::string root;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--root") && i + 1 < argc) {
            root = argv[++i];
        } else if (!std::strcmp(argv[i], "-v")) {
            verbose = true;
        } else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::printf("usage: veltoplayer [--root DIR] [-v]\n");
            return 0;
        } else {
            std::fprintf(stderr, "veltoplayer: unknown argument '%s'\n", argv[i]);
            std::fprintf(stderr, "usage: veltoplayer [--root DIR] [-v]\n");
            return 2;
        }
    }
    if (!root.empty()) platform::setDeviceRoot(root);
    // The terminal gets warnings and errors; the log file keeps everything.
    platform::setStderrPriority(verbose ? platform::LOG_PRIO_VERBOSE : platform::LOG_PRIO_WARN);
    return velto::gPlayer().main();
}
