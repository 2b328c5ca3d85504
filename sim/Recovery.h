#pragma once
// What the board's recovery system does when the player reboots into it:
// it reads /cache/recovery/command under the device root, wipes the user
// data for a factory reset or checks the named firmware image for an
// update, and removes the command, so the next boot is an ordinary one.
#include <string>

namespace sim {

inline constexpr const char* kRecoveryCommand = "/cache/recovery/command";
// The simulator's own log folder survives a wipe, so a script can follow
// the player's log across the reset.
inline constexpr const char* kKeptLogFolder = "/data/log";

struct RecoveryOutcome {
    enum Kind { None, FactoryReset, Update, UpdateRefused, Unknown } kind = None;
    std::string message;  // also appended to the player's log
};

// Runs recovery on the current device root (platform::deviceRoot()).
RecoveryOutcome runRecovery();

}  // namespace sim
