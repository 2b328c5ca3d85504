#pragma once
// Who is calling: the uid and pid of the process on the other end of the
// channel a transaction arrived on, as the kernel reported them when the
// channel was connected (SO_PEERCRED). Outside a transaction these are the
// process's own ids, so local calls are treated as the process itself.
#include <sys/types.h>

#include <cstdint>

namespace platform {

uid_t callingUid();
pid_t callingPid();
// The channel the current transaction arrived on, unique for the life of
// the process; 0 outside a transaction from another process.
uint64_t callingChannel();

// Sets the calling identity for the current thread while it lives; the
// looper uses it around each transaction, tests and fuzzers to act as a
// given caller without a socket.
class ScopedCallingIdentity {
  public:
    ScopedCallingIdentity(uid_t uid, pid_t pid, uint64_t channel = 0);
    ~ScopedCallingIdentity();
    ScopedCallingIdentity(const ScopedCallingIdentity&) = delete;
    ScopedCallingIdentity& operator=(const ScopedCallingIdentity&) = delete;

  private:
    bool mHadPrevious;
    uid_t mUid;
    pid_t mPid;
    uint64_t mChannel;
};

}  // namespace platform
