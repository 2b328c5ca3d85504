/*
 * Runs shell commands and builds the mounting of a volume on top of them. callShell reduces a
 * command's exit status to 0 or -1, while callShellOutput returns what it printed in a fixed-size
 * buffer. callMount uses the latter through attempt, reading silence as success and choosing the
 * next file system from the error text.
 */
#include "runtime/Shell.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/Log.h"
#include "runtime/Time.h"

namespace velto {
namespace {

// Longest piece one read of the pipe hands back (a 127-byte line buffer).
constexpr size_t kPiece = 126;

bool contains(const char* text, const char* what) {
    return std::strstr(text, what) != nullptr;
}

// One mount attempt: -1 pipe failure, 1 silent (mounted), 0 printed something.
int attempt(const char* format, const char* device, const char* directory, char* out) {
    std::string dev = shellQuote(device), dir = shellQuote(directory);
    // The first snprintf only measures, so long paths are not cut; the second writes the text, its
    // terminator landing in the string's own final byte.
    int needed = std::snprintf(nullptr, 0, format, dev.c_str(), dir.c_str());
    std::string command(static_cast<size_t>(needed), '\0');
    std::snprintf(command.data(), command.size() + 1, format, dev.c_str(), dir.c_str());
    if (callShellOutput(command.c_str(), out) != 0) return -1;
    return out[0] == '\0' ? 1 : 0;
}

}  // namespace

// Returns 0 only for a normal exit with code 0; a null command, a failed start, a signal or
// another exit code gives -1.
int callShell(const char* command) {
    if (!command) return -1;
    VLOGI("%s", command);
    int status = platform::shellRun(command);
    if (status == -1) {
        std::printf("callShell system error!  %s\n", command);
        return -1;
    }
    if (WIFSIGNALED(status)) return -1;
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) != 0) {
            std::printf("run shell script fail, script exit code: %d\n", WEXITSTATUS(status));
            return -1;
        }
        std::printf("run shell script successfully.\n");
        return 0;
    }
    return -1;
}

// The command's exit status is not reported: 0 means that it ran and its output, possibly
// shortened, is in out. The caller must provide kShellOutputSize bytes.
int callShellOutput(const char* command, char* out) {
    if (out) out[0] = '\0';
    if (!command || !out) return -1;
    if (std::strlen(command) > kShellCommandMax) {
        VLOGE("command too long, not run: %s", command);
        return -1;
    }
    std::string text;
    if (platform::shellCapture(command, text) == -1) {
        std::printf("popen %s error\n", command);
        return -1;
    }
    // Cut the output the way line reads of kPiece characters would, and keep
    // appending only while the total stays below the buffer.
    size_t used = 0, pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        size_t len = end == std::string::npos ? text.size() - pos : end - pos + 1;
        if (len > kPiece) len = kPiece;
        // The strict limit keeps one byte for the terminator. A 300-byte line is taken as pieces
        // of 126, 126 and 48; the first piece that does not fit ends the copy, even if a later one
        // would.
        if (used + len >= kShellOutputSize) break;
        std::memcpy(out + used, text.data() + pos, len);
        used += len;
        pos += len;
    }
    out[used] = '\0';
    return 0;
}

int callMount(const char* device, const char* directory) {
    if (!device || !directory) return 0;
    char out[kShellOutputSize];
    static const char kVfat[] = "mount -o utf8=1 -t vfat %s %s 2>&1";
    static const char kExfat[] = "mount -t exfat %s %s  2>&1";
    static const char kNtfs[] = "ntfs-3g %s %s 2>&1";

    // Each attempt overwrites out, so the checks below see the latest attempt's message, not the
    // first one's. If vfat reports "Invalid argument" and exfat then prints "mount: I/O error",
    // ntfs-3g is tried next. A pipe failure gives up at once with 0.
    int r = attempt(kVfat, device, directory, out);
    if (r != 0) return r == 1 ? 1 : 0;
    if (contains(out, "Invalid argument")) {
        r = attempt(kExfat, device, directory, out);
        if (r != 0) return r == 1 ? 1 : 0;
    }
    if (contains(out, "mount: No such file or directory")) {
        r = attempt(kExfat, device, directory, out);
        if (r != 0) return r == 1 ? 1 : 0;
    }
    if (contains(out, "mount: I/O error")) {
        r = attempt(kNtfs, device, directory, out);
        if (r != 0) return r == 1 ? 1 : 0;
    }
    // A busy device still returns 0; the pause only delays that answer, and no further attempt is
    // made here.
    if (contains(out, "Device or resource busy")) sleepMs(200);
    return 0;
}

}  // namespace velto
