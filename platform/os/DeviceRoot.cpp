/*
 * Keeps one process-wide root path and uses it to translate between device and host paths. The
 * root is settled once, by setDeviceRoot() or by the first query, which falls back to the
 * environment.
 */
#include "platform/os/DeviceRoot.h"

#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

std::string& rootStorage() {
    static std::string root;
    return root;
}

std::once_flag& envOnce() {
    static std::once_flag once;
    return once;
}

std::string normalised(std::string_view root) {
    std::string r(root);
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    if (r.empty()) r = "/";
    return r;
}

}  // namespace

void setDeviceRoot(std::string_view root) {
    // Uses up the once flag, so a later deviceRoot() does not consult the environment.
    std::call_once(envOnce(), [] {});
    rootStorage() = normalised(root);
}

const std::string& deviceRoot() {
    std::call_once(envOnce(), [] {
        if (rootStorage().empty()) {
            const char* env = std::getenv("VELTO_DEVICE_ROOT");
            rootStorage() = normalised(env ? env : "/");
        }
    });
    return rootStorage();
}

bool isBoard() {
    return deviceRoot() == "/";
}

std::string devicePath(std::string_view absolute) {
    if (absolute.empty() || absolute.front() != '/' || isBoard()) return std::string(absolute);
    return deviceRoot() + std::string(absolute);
}

std::string toDevicePath(std::string_view host) {
    if (isBoard()) return std::string(host);
    const std::string& root = deviceRoot();
    // The match must end at a path separator: with root "/tmp/sim", "/tmp/sim/data" becomes
    // "/data" but "/tmp/simple" is left alone.
    if (host.size() >= root.size() && host.compare(0, root.size(), root) == 0 &&
        (host.size() == root.size() || host[root.size()] == '/')) {
        std::string rest(host.substr(root.size()));
        return rest.empty() ? "/" : rest;
    }
    return std::string(host);
}

}  // namespace platform
