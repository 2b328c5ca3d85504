/*
 * Keeps the current caller's identity in a thread-local record, which a scope object replaces and
 * later puts back; while none is set, the accessors answer with this process's own ids and channel
 * 0.
 */
#include "platform/ipc/CallingIdentity.h"

#include <unistd.h>

namespace platform {
namespace {

struct Identity {
    bool set = false;
    uid_t uid = 0;
    pid_t pid = 0;
    uint64_t channel = 0;
};

thread_local Identity tCurrent;

}  // namespace

uid_t callingUid() {
    return tCurrent.set ? tCurrent.uid : ::getuid();
}
pid_t callingPid() {
    return tCurrent.set ? tCurrent.pid : ::getpid();
}
uint64_t callingChannel() {
    return tCurrent.set ? tCurrent.channel : 0;
}

ScopedCallingIdentity::ScopedCallingIdentity(uid_t uid, pid_t pid, uint64_t channel)
    : mHadPrevious(tCurrent.set), mUid(tCurrent.uid), mPid(tCurrent.pid), mChannel(tCurrent.channel) {
    tCurrent = {true, uid, pid, channel};
}

ScopedCallingIdentity::~ScopedCallingIdentity() {
    // Restores the unset state too, so nested scopes must end in reverse order.
    tCurrent = {mHadPrevious, mUid, mPid, mChannel};
}

}  // namespace platform
