#include "platform/ipc/CallingIdentity.h"

#include <unistd.h>

namespace platform {
namespace {

struct Identity {
    bool set = false;
    uid_t uid = 0;
    pid_t pid = 0;
};

thread_local Identity tCurrent;

}  // namespace

uid_t callingUid() {
    return tCurrent.set ? tCurrent.uid : ::getuid();
}
pid_t callingPid() {
    return tCurrent.set ? tCurrent.pid : ::getpid();
}

ScopedCallingIdentity::ScopedCallingIdentity(uid_t uid, pid_t pid)
    : mHadPrevious(tCurrent.set), mUid(tCurrent.uid), mPid(tCurrent.pid) {
    tCurrent = {true, uid, pid};
}

ScopedCallingIdentity::~ScopedCallingIdentity() {
    tCurrent = {mHadPrevious, mUid, mPid};
}

}  // namespace platform
