#pragma once
// Mandatory access control as the services see it. The real policy asks
// libselinux; services take an AccessPolicy so they can be exercised with
// the policy switched on even where the kernel has SELinux off.
#include <sys/types.h>

#include <memory>
#include <string>

namespace platform {

class AccessPolicy {
  public:
    virtual ~AccessPolicy() = default;
    virtual bool enabled() = 0;
    virtual bool ownContext(std::string* context) = 0;
    virtual bool pidContext(pid_t pid, std::string* context) = 0;
    // Whether source may use permission of tclass on target.
    virtual bool checkAccess(const std::string& source, const std::string& target, const char* tclass,
                             const char* permission) = 0;
    // Routes the library's own messages into the platform log.
    virtual void installLogCallback() = 0;
};

std::unique_ptr<AccessPolicy> makeSelinuxPolicy();

}  // namespace platform
