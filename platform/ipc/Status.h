#pragma once
// Transaction status values. They are negated errno numbers, as the board's
// IPC uses, so a status read off the wire means the same thing on both sides.
#include <cerrno>
#include <cstdint>

namespace platform {

using status_t = int32_t;

constexpr status_t OK = 0;
constexpr status_t PERMISSION_DENIED = -EPERM;      // -1
constexpr status_t NO_MEMORY = -ENOMEM;             // -12
constexpr status_t BAD_VALUE = -EINVAL;             // -22
constexpr status_t DEAD_OBJECT = -EPIPE;            // -32
constexpr status_t NAME_NOT_FOUND = -ENOENT;        // -2
constexpr status_t UNKNOWN_TRANSACTION = -EBADMSG;  // -74
constexpr status_t FAILED_TRANSACTION = -EPROTO;    // -71
constexpr status_t TIMED_OUT = -ETIMEDOUT;          // -110
constexpr status_t BAD_TYPE = -EBADF;               // -9
constexpr status_t NO_INIT = -ENODEV;               // -19
constexpr status_t WOULD_BLOCK = -EAGAIN;           // -11

}  // namespace platform
