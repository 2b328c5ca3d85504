// keywarden: the DRM daemon. On the board it is started without arguments;
// in the simulator --root names the device root it serves from.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "keywarden/DrmManagerService.h"
#include "platform/ipc/Looper.h"
#include "platform/ipc/ServiceRegistry.h"
#include "platform/os/DeviceRoot.h"
#include "platform/os/LogSink.h"

namespace {

constexpr size_t kPoolThreads = 4;

int usage(FILE* to) {
    std::fprintf(to, "usage: keywarden [--root DIR]\n");
    return to == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
            platform::setDeviceRoot(argv[++i]);
            // Plug-ins resolve device paths on their own; they learn the root
            // the same way every program of the simulator does.
            ::setenv("VELTO_DEVICE_ROOT", argv[i], 1);
        } else if (std::strcmp(argv[i], "--help") == 0) {
            return usage(stdout);
        } else {
            return usage(stderr);
        }
    }
    ::signal(SIGPIPE, SIG_IGN);

    auto service = std::make_shared<velto::DrmManagerService>();
    platform::status_t st = platform::addService(velto::DrmManagerService::kServiceName, service, false);
    if (st != platform::OK) {
        std::fprintf(stderr, "keywarden: cannot publish %s: %s\n", velto::DrmManagerService::kServiceName,
                     std::strerror(-st));
        return 1;
    }
    platform::logWrite(
        platform::LOG_PRIO_INFO, "keywarden",
        ("serving " + platform::serviceSocketPath(velto::DrmManagerService::kServiceName)).c_str());
    platform::Looper& looper = platform::processLooper();
    looper.startThreadPool(kPoolThreads);
    looper.joinThreadPool();
    return 0;
}
