#pragma once
// The service registry: a service is published as a socket named after it in
// the device's /dev/socket, and looked up by connecting to that socket.
#include <memory>
#include <string>
#include <string_view>

#include "platform/ipc/Binder.h"
#include "platform/ipc/Looper.h"

namespace platform {

// The host path of the socket a service name is published at.
std::string serviceSocketPath(std::string_view name);

// Publishes binder under name on looper (the process looper by default).
status_t addService(std::string_view name, std::shared_ptr<Binder> binder, bool allowIsolated = false,
                    Looper* looper = nullptr);

// A proxy for the service, or null when nobody serves it.
std::shared_ptr<IBinder> getService(std::string_view name);
// The same for an explicit socket path.
std::shared_ptr<IBinder> connectService(const std::string& socketPath);

}  // namespace platform
