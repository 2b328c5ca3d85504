// The simulator's shell: the handful of commands the firmware runs, acted
// out on the device root. It parses like sh for words and quotes but
// refuses every construct that would run more than one command (';', '|',
// '&', '$', backticks, parentheses), so no text inside a command can make
// it do something else.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/os/DeviceRoot.h"
#include "platform/os/LogSink.h"
#include "platform/os/Shell.h"
#include "platform/os/SimDiscImage.h"

namespace fs = std::filesystem;

namespace platform::simshell {
namespace {

// run() holds this for a whole command. The mount table is read, changed and written back in
// separate steps, so two commands at once could lose a row or choose the same hidden folder.
std::mutex& interpreterMutex() {
    static std::mutex m;
    return m;
}

struct Parsed {
    // The arguments with the redirections already taken out; the tool's name comes first. When
    // error is set, the other fields may be half filled.
    std::vector<std::string> words;
    std::string outFile;  // "> file"
    bool appendOut = false;
    bool errToOut = false;  // "2>&1"
    bool dropErr = false;   // "2>/dev/null"
    std::string error;      // non-empty: refuse to run
};

// Splits a command into words, handling quotes and the few redirections the
// firmware writes. Unquoted metacharacters are refused.
Parsed parse(const std::string& cmd) {
    Parsed p;
    std::string word;
    bool inWord = false;
    enum { NONE, OUT, OUT_APPEND, ERR } pendingRedirect = NONE;
    // Ends the current word and decides where it goes: to a redirection still waiting for its
    // target, or to the arguments. The flag inWord, not the word's length, tells whether there is
    // a word, so '' yields an empty argument.
    auto finishWord = [&]() {
        if (!inWord) return;
        if (pendingRedirect == OUT || pendingRedirect == OUT_APPEND) {
            p.outFile = word;
            p.appendOut = pendingRedirect == OUT_APPEND;
        } else if (pendingRedirect == ERR) {
            if (word == "/dev/null")
                p.dropErr = true;
            else
                p.error = "sh: redirection of standard error to a file is not supported\n";
        } else {
            p.words.push_back(word);
        }
        pendingRedirect = NONE;
        word.clear();
        inWord = false;
    };
    for (size_t i = 0; i < cmd.size() && p.error.empty(); ++i) {
        char c = cmd[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            finishWord();
        } else if (c == '\'') {
            size_t end = cmd.find('\'', i + 1);
            if (end == std::string::npos) {
                p.error = "sh: syntax error: unterminated quoted string\n";
                break;
            }
            // Nothing is special between single quotes, so a ';' refused elsewhere is plain text
            // here. The word stays open after the quote: a'b c'd becomes the one word "ab cd".
            word.append(cmd, i + 1, end - i - 1);
            inWord = true;
            i = end;
        } else if (c == '"') {
            size_t j = i + 1;
            for (; j < cmd.size() && cmd[j] != '"'; ++j) {
                // Inside double quotes a backslash is dropped only before a backslash, a double
                // quote, '$' or a backtick. Before another character it stays, so "\n" remains two
                // characters.
                if (cmd[j] == '\\' && j + 1 < cmd.size() && std::strchr("\\\"$`", cmd[j + 1])) {
                    word += cmd[++j];
                } else if (cmd[j] == '$' || cmd[j] == '`') {
                    p.error = "sh: substitution is not supported\n";
                    break;
                } else {
                    word += cmd[j];
                }
            }
            if (p.error.empty() && j >= cmd.size())
                p.error = "sh: syntax error: unterminated quoted string\n";
            inWord = true;
            i = j;
        } else if (c == '\\') {
            if (i + 1 < cmd.size()) {
                // An escaped newline adds nothing and so joins two lines; another escaped
                // character is taken literally, even a metacharacter or a blank.
                if (cmd[i + 1] != '\n') word += cmd[i + 1];
                ++i;
                inWord = true;
            }
        } else if (c == '>' || (c == '2' && !inWord && i + 1 < cmd.size() && cmd[i + 1] == '>')) {
            // Ending the word here allows a redirection without a blank before it, as in "echo
            // x>file".
            finishWord();
            // A 2 is a redirection only at the start of a word: "echo a2>f" writes "a2" to f,
            // while "echo a 2>&1" joins the two outputs.
            if (c == '2') {
                if (cmd.compare(i, 4, "2>&1") == 0) {
                    p.errToOut = true;
                    i += 3;
                } else {
                    pendingRedirect = ERR;
                    i += 1;
                }
            } else if (i + 1 < cmd.size() && cmd[i + 1] == '>') {
                pendingRedirect = OUT_APPEND;
                ++i;
            } else {
                pendingRedirect = OUT;
            }
        } else if (std::strchr(";&|$`()<{}", c)) {
            p.error = std::string("sh: '") + c + "' is not supported\n";
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no blank behind it. This call also delivers a redirection target that ends
    // the command, so one still pending afterwards has no target.
    finishWord();
    if (p.error.empty() && pendingRedirect != NONE)
        p.error = "sh: syntax error: missing redirection target\n";
    return p;
}

// Device path (absolute, or relative to "/") with "." and ".." resolved
// lexically; ".." never climbs above "/".
std::string normalise(const std::string& path) {
    // "a//b/./../c" gives "/a/c", and an empty path gives "/".
    std::vector<std::string> parts;
    std::stringstream in(path);
    std::string part;
    while (std::getline(in, part, '/')) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const auto& x : parts) out += "/" + x;
    return out.empty() ? "/" : out;
}

// The host path for a device path, or empty when it would leave the root
// (through a symbolic link inside the root, for instance).
std::string hostPath(const std::string& devicePathText) {
    std::string host = devicePath(normalise(devicePathText));
    std::error_code ec;
    // weakly_canonical() resolves links in the part of a path that exists and keeps the rest, so a
    // file yet to be created can be checked as well.
    fs::path rootReal = fs::weakly_canonical(deviceRoot(), ec);
    if (ec) return {};
    fs::path real = fs::weakly_canonical(host, ec);
    if (ec) return {};
    std::string r = rootReal.string(), p = real.string();
    // With "/" as the root every path is inside, and the prefix test below would fail because r
    // already ends in the slash it looks for.
    if (r == "/") return host;
    // The slash test stops a sibling from passing as a child: with the root /tmp/root,
    // /tmp/root2/x is rejected. The path returned is the unresolved one, so that rm can act on a
    // link itself and not on its target.
    if (p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/')) return host;
    return {};
}

Result fail(int status, std::string err) {
    Result r;
    r.status = status;
    r.err = std::move(err);
    return r;
}

Result ok(std::string out = {}) {
    Result r;
    r.out = std::move(out);
    return r;
}

std::string errnoText(int e) {
    return std::strerror(e);
}

// --- storage ---------------------------------------------------------

struct Volume {
    std::string fsType, source;
};

// One row of the mount table. Apart from fsType the fields are device paths; stash is where the
// mount point's former folder waits until umount.
struct MountRow {
    std::string device, directory, source, fsType, stash;
};

const char kTable[] = "/sim/mounts";

std::vector<MountRow> readTable() {
    std::vector<MountRow> rows;
    std::ifstream in(devicePath(kTable));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream s(line);
        std::string x;
        while (std::getline(s, x, '\t')) f.push_back(x);
        // Rows short of five fields are skipped, and a missing table reads as no mounts at all.
        if (f.size() >= 5) rows.push_back({f[0], f[1], f[2], f[3], f[4]});
    }
    return rows;
}

bool writeTable(const std::vector<MountRow>& rows) {
    std::error_code ec;
    fs::create_directories(devicePath("/sim"), ec);
    // Each table is written beside the old one and renamed over it, so that a reader opening it
    // finds either the old or the new table and not a half-written one.
    std::string tmp = devicePath(std::string(kTable) + ".new");
    {
        // The stream lives only in this block: leaving it flushes and closes the file before the
        // rename.
        std::ofstream out(tmp, std::ios::trunc);
        for (const auto& r : rows)
            out << r.device << '\t' << r.directory << '\t' << r.source << '\t' << r.fsType << '\t' << r.stash
                << '\n';
        if (!out) return false;
    }
    if (std::rename(tmp.c_str(), devicePath(kTable).c_str()) != 0) return false;
    // The kernel's view of the same table, where the firmware looks on the
    // board, so "is it still mounted?" reads the same file in both worlds.
    fs::create_directories(devicePath("/proc"), ec);
    std::string procTmp = devicePath("/proc/mounts.new");
    {
        std::ofstream out(procTmp, std::ios::trunc);
        for (const auto& r : rows) out << r.device << ' ' << r.directory << ' ' << r.fsType << " rw 0 0\n";
        if (!out) return false;
    }
    return std::rename(procTmp.c_str(), devicePath("/proc/mounts").c_str()) == 0;
}

// -1: node missing, 0: not a volume node, 1: read.
int readVolume(const std::string& device, Volume& v) {
    std::string host = hostPath(device);
    struct stat st {};
    if (host.empty() || stat(host.c_str(), &st) != 0) return -1;
    std::ifstream in(host);
    std::string line;
    // Other lines are ignored, and a later line of the same kind replaces an earlier one. If
    // either kind is missing altogether, the result is 0.
    while (std::getline(in, line)) {
        if (line.rfind("fs=", 0) == 0)
            v.fsType = line.substr(3);
        else if (line.rfind("source=", 0) == 0)
            v.source = normalise(line.substr(7));
    }
    return v.fsType.empty() || v.source.empty() ? 0 : 1;
}

// What the mount tools say when the requested type does not fit the volume.
const char* typeMismatch(const std::string& requested, const std::string& actual) {
    if (requested == "exfat" && actual == "ntfs") return "mount: I/O error\n";
    return "mount: Invalid argument\n";
}

// Puts the folder `source` on the mount point `dir` (both device paths):
// whatever the mount point held is hidden while the volume sits on it.
Result placeVolume(const std::string& dev, const std::string& dir, const std::string& source,
                   const std::string& fsType) {
    // A mount is two renames. To put /sim/card1 on /mnt/card, /mnt/card first moves to
    // /sim/hidden/m0 and then /sim/card1 moves to /mnt/card. While mounted, the source folder is
    // therefore absent from its own path, and doUmount() relies on the recorded row to reverse
    // both steps.
    std::vector<MountRow> rows = readTable();
    for (const auto& r : rows) {
        if (r.directory == dir || r.device == dev) return fail(255, "mount: Device or resource busy\n");
    }
    std::string dirHost = hostPath(dir), srcHost = hostPath(source);
    std::error_code ec;
    fs::create_directories(devicePath("/sim/hidden"), ec);
    std::string stash;
    // Takes the lowest free number; the folders hidden by current mounts still occupy theirs.
    for (int n = 0;; ++n) {
        stash = "/sim/hidden/m" + std::to_string(n);
        if (!fs::exists(devicePath(stash), ec)) break;
    }
    if (std::rename(dirHost.c_str(), devicePath(stash).c_str()) != 0) return fail(255, "mount: I/O error\n");
    if (std::rename(srcHost.c_str(), dirHost.c_str()) != 0) {
        // Gives the mount point its own folder back, so a failed mount leaves the tree as it was.
        std::rename(devicePath(stash).c_str(), dirHost.c_str());
        return fail(255, "mount: I/O error\n");
    }
    rows.push_back({dev, dir, source, fsType, stash});
    writeTable(rows);
    return ok();
}

// The order of the checks decides which error is reported: a missing node or mount point, a node
// that is no volume, the wrong type, a busy device or directory, and last a missing source folder.
Result doMount(const std::string& device, const std::string& directory, const std::string& requested) {
    std::string dir = normalise(directory), dev = normalise(device);
    Volume v;
    int found = readVolume(dev, v);
    std::string dirHost = hostPath(dir);
    if (found < 0 || dirHost.empty() || !fs::is_directory(dirHost))
        return fail(255, "mount: No such file or directory\n");
    if (found == 0) return fail(255, "mount: Invalid argument\n");
    // "ntfs-3g" is the name of a tool, so it is compared as "ntfs". The word as requested is kept
    // to select that tool's message and its exit code 21.
    std::string wanted = requested == "ntfs-3g" ? "ntfs" : requested;
    if (wanted != v.fsType) {
        if (requested == "ntfs-3g") {
            return fail(21, "NTFS signature is missing.\nFailed to mount '" + dev +
                                "': Invalid argument\nThe device '" + dev +
                                "' doesn't seem to have a valid NTFS.\n");
        }
        return fail(255, typeMismatch(requested, v.fsType));
    }
    // This has to come before the source check: a mounted volume's source folder has moved away,
    // so a second mount would be reported as a missing device and not as busy.
    for (const auto& r : readTable()) {
        if (r.directory == dir || r.device == dev) return fail(255, "mount: Device or resource busy\n");
    }
    std::string srcHost = hostPath(v.source);
    if (srcHost.empty() || !fs::is_directory(srcHost)) return fail(255, "mount: No such device or address\n");
    return placeVolume(dev, dir, v.source, v.fsType);
}

// A loop mount of a data disc image: the kernel's view of its files is
// copied out once into a folder of its own, which then sits on the mount
// point like any volume.
Result doLoopMount(const std::string& image, const std::string& directory) {
    std::string dir = normalise(directory), img = normalise(image);
    std::string imgHost = hostPath(img), dirHost = hostPath(dir);
    const std::string refused =
        "mount: mounting " + image + " on " + directory + " failed: Invalid argument\n";
    if (imgHost.empty() || !fs::is_regular_file(imgHost) || dirHost.empty() || !fs::is_directory(dirHost))
        return fail(255,
                    "mount: mounting " + image + " on " + directory + " failed: No such file or directory\n");
    // placeVolume() tests this too, but testing here saves copying a whole image out only to be
    // refused.
    for (const auto& r : readTable()) {
        if (r.directory == dir || r.device == img) return fail(255, "mount: Device or resource busy\n");
    }
    std::error_code ec;
    fs::create_directories(devicePath("/sim/loop"), ec);
    std::string folder;
    for (int n = 0;; ++n) {
        folder = "/sim/loop/" + std::to_string(n);
        if (!fs::exists(devicePath(folder), ec)) break;
    }
    fs::create_directory(devicePath(folder), ec);
    std::string error;
    if (ec || !copyOutDiscImage(imgHost, devicePath(folder), &error)) {
        // A failed copy can leave some files behind, so the folder goes as a whole.
        fs::remove_all(devicePath(folder), ec);
        logWrite(LOG_PRIO_INFO, "shell", ("loop mount of " + img + ": " + error).c_str());
        return fail(255, refused);
    }
    // The image's path takes the device column, so umount accepts it as well as the directory, and
    // mounting the same image again is refused as busy.
    Result r = placeVolume(img, dir, folder, "iso9660");
    if (r.status != 0) fs::remove_all(devicePath(folder), ec);
    return r;
}

Result doUmount(const std::string& target) {
    std::string t = normalise(target);
    std::vector<MountRow> rows = readTable();
    for (size_t i = 0; i < rows.size(); ++i) {
        // The target may be given as the mount point or as the device.
        if (rows[i].directory != t && rows[i].device != t) continue;
        const MountRow& r = rows[i];
        std::string dirHost = devicePath(r.directory), srcHost = devicePath(r.source);
        // The volume's folder goes back first, which frees the name for the hidden folder. If this
        // rename fails, nothing has moved and the row stays, so umount can be tried again.
        if (std::rename(dirHost.c_str(), srcHost.c_str()) != 0)
            return fail(1, "umount: " + t + ": " + errnoText(errno) + "\n");
        std::rename(devicePath(r.stash).c_str(), dirHost.c_str());
        // r refers into rows and must not be used after this line.
        rows.erase(rows.begin() + static_cast<long>(i));
        writeTable(rows);
        return ok();
    }
    return fail(1, "umount: " + t + ": Invalid argument\n");
}

Result mountCommand(const std::vector<std::string>& a) {
    std::string type, positional[2];
    int count = 0;
    bool loop = false;
    for (size_t i = 1; i < a.size(); ++i) {
        if (a[i] == "-t" && i + 1 < a.size()) {
            type = a[++i];
        } else if (a[i] == "-o" && i + 1 < a.size()) {
            // Only "loop" matters among the options, so "-o ro,loop" selects a loop mount and the
            // "ro" has no effect.
            loop = loop || a[i + 1].find("loop") != std::string::npos;
            ++i;
        } else if (!a[i].empty() && a[i][0] == '-') {
            continue;
        } else if (count < 2) {
            positional[count++] = a[i];
        } else {
            return fail(1, "mount: too many arguments\n");
        }
    }
    if (count < 2) return fail(1, "Usage: mount [-t type] [-o options] device directory\n");
    if (loop) {
        if (type != "iso9660")
            return fail(255, "mount: mounting " + positional[0] + " on " + positional[1] +
                                 " failed: Invalid argument\n");
        return doLoopMount(positional[0], positional[1]);
    }
    // Without -t the volume's own type is used and so always matches. If the node cannot be read
    // the type stays empty, and doMount() reports the node before it compares types.
    if (type.empty()) {
        Volume v;
        if (readVolume(positional[0], v) == 1) type = v.fsType;
    }
    return doMount(positional[0], positional[1], type);
}

// --- files -----------------------------------------------------------

Result rmCommand(const std::vector<std::string>& a) {
    bool force = false, recursive = false;
    Result r;
    for (size_t i = 1; i < a.size(); ++i) {
        const std::string& w = a[i];
        // Flags act on the paths after them, because paths are removed as the loop reaches them. A
        // lone "-" counts as a path.
        if (w.size() > 1 && w[0] == '-') {
            force = force || w.find('f') != std::string::npos;
            recursive = recursive || w.find('r') != std::string::npos || w.find('R') != std::string::npos;
            continue;
        }
        std::string host = hostPath(w);
        std::error_code ec;
        // The root itself is refused in whatever spelling, such as "/." or "/data/..", since
        // removing it would take the whole simulated device along.
        if (host.empty() || normalise(w) == "/") {
            r.err += "rm: can't remove '" + w + "': Permission denied\n";
            r.status = 1;
            continue;
        }
        // Looks at a link and not at what it points to, so a link to a folder can be removed
        // without -r.
        fs::file_status st = fs::symlink_status(host, ec);
        if (!fs::exists(st)) {
            if (!force) {
                r.err += "rm: can't remove '" + w + "': No such file or directory\n";
                r.status = 1;
            }
            // With -f a missing path is no error. Either way the remaining paths are still
            // handled, and the status stays 1 once one has failed.
            continue;
        }
        if (fs::is_directory(st) && !recursive) {
            r.err += "rm: '" + w + "' is a directory\n";
            r.status = 1;
            continue;
        }
        // remove_all removes links themselves and never follows them.
        fs::remove_all(host, ec);
        if (ec) {
            r.err += "rm: can't remove '" + w + "': " + ec.message() + "\n";
            r.status = 1;
        }
    }
    return r;
}

Result cpCommand(const std::vector<std::string>& a) {
    bool recursive = false;
    std::vector<std::string> paths;
    for (size_t i = 1; i < a.size(); ++i) {
        if (a[i].size() > 1 && a[i][0] == '-') {
            recursive = recursive || a[i].find_first_of("rRa") != std::string::npos;
        } else {
            paths.push_back(a[i]);
        }
    }
    if (paths.size() != 2) return fail(1, "Usage: cp [-r] SOURCE DEST\n");
    std::string src = hostPath(paths[0]), dst = hostPath(paths[1]);
    if (src.empty() || dst.empty()) return fail(1, "cp: Permission denied\n");
    std::error_code ec;
    if (!fs::exists(src, ec))
        return fail(1, "cp: can't stat '" + paths[0] + "': No such file or directory\n");
    fs::path target = dst;
    // An existing folder as the destination receives the source under its own name: "cp /a/x /b"
    // writes /b/x.
    if (fs::is_directory(target, ec)) target /= fs::path(src).filename();
    if (fs::is_directory(src, ec)) {
        if (!recursive) return fail(1, "cp: omitting directory '" + paths[0] + "'\n");
        // The closing slashes make the prefix test compare whole names: /data/a may go to
        // /data/ab, but not to /data/a/b. Copying a folder into itself could go on meeting its own
        // output.
        std::string from = fs::weakly_canonical(src, ec).string() + "/";
        std::string to = fs::weakly_canonical(target, ec).string() + "/";
        if (to.compare(0, from.size(), from) == 0)
            return fail(1, "cp: cannot copy a directory, '" + paths[0] + "', into itself\n");
        fs::copy(src, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    } else {
        fs::copy_file(src, target, fs::copy_options::overwrite_existing, ec);
    }
    if (ec) return fail(1, "cp: can't create '" + paths[1] + "': " + ec.message() + "\n");
    return ok();
}

Result mkdirCommand(const std::vector<std::string>& a) {
    bool parents = false;
    Result r;
    for (size_t i = 1; i < a.size(); ++i) {
        if (a[i] == "-p") {
            parents = true;
            continue;
        }
        std::string host = hostPath(a[i]);
        std::error_code ec;
        if (host.empty()) {
            r.status = 1;
            r.err += "mkdir: can't create directory '" + a[i] + "': Permission denied\n";
        } else if (parents) {
            // Makes missing parents and accepts a folder that is already there; the plain mkdir()
            // below fails in both cases.
            fs::create_directories(host, ec);
        } else if (::mkdir(host.c_str(), 0777) != 0) {
            r.status = 1;
            r.err += "mkdir: can't create directory '" + a[i] + "': " + errnoText(errno) + "\n";
        }
    }
    return r;
}

Result echoCommand(const std::vector<std::string>& a) {
    size_t i = 1;
    bool newline = true;
    if (a.size() > 1 && a[1] == "-n") {
        newline = false;
        i = 2;
    }
    std::string out;
    // Words are joined by single blanks: parse() has dropped the original spacing, so "echo a   b"
    // prints "a b", while quoted blanks survive.
    for (size_t first = i; i < a.size(); ++i) {
        if (i > first) out += ' ';
        out += a[i];
    }
    if (newline) out += '\n';
    return ok(out);
}

Result catCommand(const std::vector<std::string>& a) {
    Result r;
    for (size_t i = 1; i < a.size(); ++i) {
        std::string host = hostPath(a[i]);
        std::ifstream in(host, std::ios::binary);
        // Opening a folder for reading can succeed on Linux, hence the separate test. The other
        // files are still printed after a failure.
        if (host.empty() || !in || fs::is_directory(host)) {
            r.status = 1;
            r.err += "cat: can't open '" + a[i] + "': No such file or directory\n";
            continue;
        }
        r.out.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return r;
}

Result rebootCommand(const std::vector<std::string>& a, bool exitProcess) {
    int code = kExitReboot;
    const char* what = "reboot";
    if (a.size() > 1 && a[1] == "-p") {
        code = kExitPowerOff;
        what = "power off";
    } else if (a.size() > 1 && a[1] == "recovery") {
        code = kExitRecovery;
        what = "reboot into recovery";
    } else if (a.size() > 1) {
        return fail(1, "reboot: unknown argument '" + a[1] + "'\n");
    }
    logWrite(LOG_PRIO_INFO, "velto", (std::string("simulated shell: ") + what).c_str());
    if (exitProcess) {
        // _exit() runs no destructors or exit handlers and flushes no stdio buffers, so pending
        // output has to be written out first. The exit code tells the parent process which command
        // it was.
        std::fflush(nullptr);
        ::sync();
        _exit(code);
    }
    // Here the caller goes on running and gets the code as the status, for example 80 with
    // "reboot" in err.
    return fail(code, std::string(what) + "\n");
}

// The tool a command word names: "busybox cp" and "./system/bin/mkdir" are cp and mkdir.
std::string toolName(const std::string& word) {
    static const char* kBins[] = {"/system/bin/", "/system/xbin/", "/bin/",
                                  "/sbin/",       "/usr/bin/",     "/usr/sbin/"};
    // A bare word is returned as it is, and a path counts only directly inside one of the listed
    // folders. For others, such as /data/x, the result is empty and execute() answers "not found".
    std::string w = word;
    // Only the dot is cut off, so "./system/bin/rm" becomes "/system/bin/rm" and then "rm".
    if (w.rfind("./", 0) == 0) w = w.substr(1);
    if (w.find('/') == std::string::npos) return w;
    if (w[0] != '/') w = "/" + w;
    for (const char* b : kBins) {
        size_t n = std::strlen(b);
        if (w.compare(0, n, b) == 0 && w.find('/', n) == std::string::npos) return w.substr(n);
    }
    return {};
}

Result execute(std::vector<std::string> a, bool exitProcess) {
    std::string tool = toolName(a[0]);
    if (tool == "busybox" && a.size() > 1) {
        // Dropping the first word moves the tool to a[0] and its arguments to a[1] onwards, where
        // the command functions expect them.
        a.erase(a.begin());
        tool = toolName(a[0]);
    }
    // These succeed without doing anything.
    if (tool == "true" || tool == "sync" || tool == "openadb" || tool == "pcmblank") return ok();
    if (tool == "false") return fail(1, "");
    // An exit code has eight bits, so "exit 257" gives 1. fail() serves here just to carry the
    // status, which may be 0.
    if (tool == "exit") return fail(a.size() > 1 ? std::atoi(a[1].c_str()) & 0xFF : 0, "");
    if (tool == "echo") return echoCommand(a);
    if (tool == "cat") return catCommand(a);
    if (tool == "mkdir") return mkdirCommand(a);
    if (tool == "rm") return rmCommand(a);
    if (tool == "cp") return cpCommand(a);
    if (tool == "mount") return mountCommand(a);
    if (tool == "umount") {
        if (a.size() < 2) return fail(1, "Usage: umount directory\n");
        return doUmount(a[1]);
    }
    if (tool == "ntfs-3g") {
        if (a.size() < 3) return fail(1, "Usage: ntfs-3g device mount_point\n");
        return doMount(a[1], a[2], "ntfs-3g");
    }
    if (tool == "reboot") return rebootCommand(a, exitProcess);
    return fail(127, "sh: " + a[0] + ": not found\n");
}

}  // namespace

Result run(const std::string& command, bool powerCommandsExit) {
    std::lock_guard<std::mutex> lock(interpreterMutex());
    Parsed p = parse(command);
    // Status 2 means that the text was refused and that no part of it ran.
    if (!p.error.empty()) return fail(2, p.error);
    if (p.words.empty()) return ok();
    Result r = execute(p.words, powerCommandsExit);
    if (p.dropErr) r.err.clear();
    // Merged before the output file is written, so with "> f 2>&1" both streams end up in f.
    // Errors already dropped by 2>/dev/null are not brought back.
    if (p.errToOut) {
        r.out += r.err;
        r.err.clear();
    }
    // /dev/null is recognised by name, so the device root needs no such node and no ordinary file
    // of that name gets created there.
    if (!p.outFile.empty() && normalise(p.outFile) != "/dev/null") {
        std::string host = hostPath(p.outFile);
        // The file is opened after the command has run, so the command's effects remain even when
        // the target cannot be created and status 1 replaces its result.
        FILE* f = host.empty() ? nullptr : std::fopen(host.c_str(), p.appendOut ? "a" : "w");
        if (!f) {
            Result e = fail(
                1, "sh: can't create " + p.outFile + ": " + errnoText(host.empty() ? EACCES : errno) + "\n");
            return e;
        }
        std::fwrite(r.out.data(), 1, r.out.size(), f);
        std::fclose(f);
        // The text now belongs to the file, so the caller does not print or capture it a second
        // time.
        r.out.clear();
    } else if (!p.outFile.empty()) {
        r.out.clear();
    }
    return r;
}

}  // namespace platform::simshell
