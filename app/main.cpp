// veltoplayer [--root DIR] [-v]
//
// The player firmware. Without --root it runs on the board (root "/"); with
// it, on a device root prepared by the simulator or a test.
#include <malloc.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "app/Player.h"
#include "platform/os/DeviceRoot.h"
#include "platform/os/LogSink.h"
#include "runtime/MessageQueue.h"

namespace {

// A stop request from the system becomes a message, so the main thread runs
// the orderly sequence (save the list, checkpoint, sync) instead of the
// process dying in the middle of a write. Every thread inherits the blocked
// signal; only this one takes it.
void watchForStop() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int signal = 0;
        if (sigwait(&set, &signal) == 0)
            velto::gMessageQueue().postMessage(nullptr, velto::Player::kMessageTerminate, signal, 0);
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    // Screens paint into full-screen scratch (3.9 MB each) and free it again.
    // With the allocator's sliding threshold those blocks end up in the heap
    // and stay resident; a fixed threshold keeps them mapped apart, so a freed
    // one goes back to the system at once.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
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
    watchForStop();
    return velto::gPlayer().main();
}
