#pragma once
// Wake lock files under /sys/power of the device root.
namespace platform {

inline constexpr const char* kWakeLockNode = "/sys/power/wake_lock";
inline constexpr const char* kWakeUnlockNode = "/sys/power/wake_unlock";

// Writes the name, with its terminating zero byte, to the node. 0, or -1 when
// the node cannot be opened (it is never created).
int writeWakeNode(const char* node, const char* name);

// The one way the firmware takes and drops a wake lock (the player, the
// now-playing list): the name with its zero byte into wake_lock or
// wake_unlock. 0, or -1 when the node is missing.
int acquireWakeLock(const char* name);
int releaseWakeLock(const char* name);

}  // namespace platform
