#pragma once
// Shell and mount helpers. Commands are logged, then run by the platform's
// shell runner. Build every command with shellQuote() around each path or
// outside text so a name holding quotes, $(...), backticks or ';' stays one word.
#include <cstddef>

#include "platform/os/Shell.h"

namespace velto {

using platform::shellQuote;

constexpr size_t kShellOutputSize = 128;  // bytes the out buffer of callShellOutput must hold
constexpr size_t kShellCommandMax = 127;  // longest command callShellOutput accepts

// 0 when the command exited with code 0; -1 when the shell could not run,
// the command was killed by a signal, or it exited non-zero.
int callShell(const char* command);

// Collects standard output into out (kShellOutputSize bytes): pieces of up to
// 126 characters are appended while the total stays below 128. 0, or -1 if
// the pipe could not be opened or the command is longer than kShellCommandMax
// (it is refused rather than cut, which would run a different command).
int callShellOutput(const char* command, char* out);

// Mounts a storage device whatever its file system: vfat first, then exfat,
// then NTFS, as the messages of each attempt direct. 1 on success, else 0.
int callMount(const char* device, const char* directory);

}  // namespace velto
