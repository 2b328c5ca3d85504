/*
 * Puts libselinux behind the AccessPolicy interface and sends the library's messages to the
 * platform log. Failures of the library come back as false, so a caller cannot tell an error from
 * a refusal.
 */
#include "platform/ipc/Selinux.h"

#include <selinux/selinux.h>

#include <cstdarg>
#include <cstdio>

#include "platform/os/LogSink.h"

namespace platform {
namespace {

int logToPlatform(int type, const char* fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    // Longer messages are cut to 511 characters and the NUL.
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    // Types other than error and warning, access denials among them, are logged as info.
    int priority = type == SELINUX_ERROR     ? LOG_PRIO_ERROR
                   : type == SELINUX_WARNING ? LOG_PRIO_WARN
                                             : LOG_PRIO_INFO;
    logWrite(priority, "SELinux", line);
    return 0;
}

class SelinuxPolicy : public AccessPolicy {
  public:
    bool enabled() override { return is_selinux_enabled() > 0; }

    bool ownContext(std::string* context) override {
        char* con = nullptr;
        // On failure *context keeps its old value.
        if (getcon(&con) != 0 || !con) return false;
        *context = con;
        // The library allocated the string, so it is released with freecon() once copied.
        freecon(con);
        return true;
    }

    bool pidContext(pid_t pid, std::string* context) override {
        char* con = nullptr;
        if (getpidcon(pid, &con) != 0 || !con) return false;
        *context = con;
        freecon(con);
        return true;
    }

    bool checkAccess(const std::string& source, const std::string& target, const char* tclass,
                     const char* permission) override {
        // The library returns 0 for granted; the null argument means no extra audit data.
        return selinux_check_access(source.c_str(), target.c_str(), tclass, permission, nullptr) == 0;
    }

    void installLogCallback() override {
        selinux_callback cb;
        // SELINUX_CB_LOG makes the library read this member of the union.
        cb.func_log = logToPlatform;
        selinux_set_callback(SELINUX_CB_LOG, cb);
    }
};

}  // namespace

std::unique_ptr<AccessPolicy> makeSelinuxPolicy() {
    return std::make_unique<SelinuxPolicy>();
}

}  // namespace platform
