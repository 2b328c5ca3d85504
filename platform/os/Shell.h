#pragma once
// The shell runner. On the board commands go to /bin/sh. Everywhere else
// (simulator, tests) a built-in interpreter runs the fixed set of commands
// the firmware uses, against the device root only; it never starts a host
// program. Commands it does not know fail with exit code 127.
//
// Simulated storage: a block device node under the root (for example
// /dev/block/mmcblk1p1) is a small text file with the lines
//     fs=vfat            (or exfat, ntfs)
//     source=/sim/card1  (device path of the folder that holds the volume's files)
// "mount" moves the source folder's entries into the mount point and records
// the mount in /sim/mounts (and, in the kernel's format, in /proc/mounts);
// "umount" moves them back. Mounting with the wrong
// file-system type prints what the real tools print, so the firmware's
// fallback chain runs for real.
#include <string>
#include <string_view>

namespace platform {

// Exit codes of the process when the interpreter runs a power command (the
// simulator restarts the player on kExitReboot and kExitRecovery).
enum ShellExitCode : int {
    kExitReboot = 80,    // "reboot"
    kExitPowerOff = 81,  // "reboot -p"
    kExitRecovery = 82,  // "reboot recovery"
};

// Quotes one word for the shell. Words made only of safe characters
// (letters, digits and "/._-+=:,@%") come back unchanged, so ordinary
// command texts read as they always did; anything else is put in single
// quotes, with each ' written as '\''. Every path or outside text placed in
// a command goes through this.
std::string shellQuote(std::string_view word);

// Runs the command and waits. Returns the wait status (as waitpid gives it),
// or -1 if the shell could not be started.
int shellRun(const std::string& command);

// Runs the command and collects its standard output into out. Returns the
// wait status, or -1 if the pipe could not be opened.
int shellCapture(const std::string& command, std::string& out);

// Forces one runner regardless of the device root (tests of the board
// runner inside a temporary folder). 1 = board, 0 = interpreter, -1 = by root.
void setShellRunnerForTests(int board);

namespace simshell {
struct Result {
    int status = 0;  // exit code
    std::string out, err;
};
// The interpreter itself (exposed for tests). Power commands end the
// process with the codes above unless powerCommandsExit is false, in which
// case they only report ("reboot" etc. in err) and return their exit code.
Result run(const std::string& command, bool powerCommandsExit = true);
}  // namespace simshell

}  // namespace platform
