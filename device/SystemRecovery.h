#pragma once
#include <cstdint>

// Handing the device to the recovery system (factory reset, firmware
// update from the memory card) and the space figures of a storage.

namespace velto {

inline constexpr const char* kRecoveryCommandFile = "/cache/recovery/command";
inline constexpr const char* kUpdateImage = "/mnt/media_rw/update.img";
inline constexpr const char* kWipeAllCommand = "--wipe_all";
inline constexpr const char* kUpdateCommand = "--update_rkimage=/mnt/media_rw/update.img";

// Factory reset: writes the wipe command for recovery and reboots into it.
// 0 (and the player keeps running) when the command file cannot be opened;
// otherwise the reboot is under way and 1 comes back only where rebooting
// does not end the process.
int recovery();
// Firmware update from kUpdateImage, the same way.
int install();

// Kibibytes of the file system holding path: its size, the part ordinary
// users may still fill, and the free part. 1, or 0 with all three 0 when the
// file system cannot be queried.
int space_info(const char* path, int* total, int* available, int* free);
// The same in 64 bits, for file systems of 2 TiB and more, which the int
// figures above can only show clamped.
int space_info_kib(const char* path, uint64_t* total, uint64_t* available, uint64_t* free);

}  // namespace velto
