/*
 * Runs a real keywarden daemon on a throwaway directory tree and lets tests act on it from
 * processes with other uids. The tree is built first, the daemon is then started on its path, and
 * the tree should be removed only after the daemon has ended. Clients are forked children:
 * runAsUid gathers the bytes of one that runs to its end, while UidClient keeps one alive and
 * steps it through two pipes, values coming up and the go-ahead going down. The remaining helpers
 * read a process's state from /proc or poll until a condition holds.
 */
#include "keywarden/support/TestRoot.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "platform/ipc/ServiceRegistry.h"

namespace fs = std::filesystem;

namespace kwtest {

std::string pluginDir() {
    return std::string(VELTO_BINARY_DIR) + "/lib/drm";
}
std::string binDir() {
    return std::string(VELTO_BINARY_DIR) + "/bin";
}

TestRoot::TestRoot() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array. It creates
    // the directory with mode 0700, hence the chmod.
    char tmpl[] = "/tmp/keywarden-test-XXXXXX";
    mPath = ::mkdtemp(tmpl);
    // Clients running as other uids must reach the socket inside.
    ::chmod(mPath.c_str(), 0755);
    for (const char* dir : {"/vendor/lib/drm", "/system/lib/drm", "/data"}) {
        fs::create_directories(mPath + dir);
    }
    // Directories made by create_directories depend on the umask, so the modes are set outright.
    for (const char* dir : {"/vendor", "/vendor/lib", "/system", "/system/lib"})
        ::chmod((mPath + dir).c_str(), 0755);
}

TestRoot::~TestRoot() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(mPath, ec);
}

// Each scripted engine is the same library copied under another name; the .conf beside it with the
// same stem sets how it behaves.
void TestRoot::installScripted(const std::string& folder, const std::string& name,
                               const std::string& config) {
    fs::copy_file(pluginDir() + "/libkwscripted.so", hostDir(folder) + "/" + name + ".so",
                  fs::copy_options::overwrite_existing);
    std::ofstream conf(hostDir(folder) + "/" + name + ".conf");
    // The newline before "log=" keeps it on a line of its own even when config does not end in
    // one.
    conf << config << "\nlog=" << logPath(name) << "\n";
}

void TestRoot::installClearKey(const std::string& folder) {
    fs::copy_file(pluginDir() + "/libkwclearkey.so", hostDir(folder) + "/libkwclearkey.so",
                  fs::copy_options::overwrite_existing);
}

std::string TestRoot::readLog(const std::string& name) const {
    std::ifstream in(logPath(name));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void TestRoot::writeFile(const std::string& devicePath, const std::string& bytes) const {
    // The device path starts with a slash, so it is appended as text; joining it with the path
    // operator would replace the root.
    fs::create_directories(fs::path(mPath + devicePath).parent_path());
    std::ofstream out(mPath + devicePath, std::ios::binary);
    out << bytes;
}

KeywardenProcess::KeywardenProcess(const TestRoot& root)
    : mSocket(root.path() + "/dev/socket/drm.drmManager") {
    std::string program = binDir() + "/keywarden";
    mPid = ::fork();
    if (mPid == 0) {
        ::setenv("VELTO_LOG_STDERR_PRIORITY", "6", 1);
        ::execl(program.c_str(), program.c_str(), "--root", root.path().c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Up to 500 tries with 10 ms between them, about five seconds plus the time spent connecting.
    // A daemon that exits early, or could not be executed at all, ends the wait at once.
    for (int i = 0; i < 500 && mPid > 0; ++i) {
        if (platform::connectService(mSocket)) {
            mReady = true;
            break;
        }
        int status;
        if (::waitpid(mPid, &status, WNOHANG) == mPid) {
            // The child has been reaped and its pid may be reused, so the destructor must not
            // signal it.
            mPid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

KeywardenProcess::~KeywardenProcess() {
    if (mPid > 0) {
        ::kill(mPid, SIGTERM);
        int status;
        ::waitpid(mPid, &status, 0);
    }
}

std::shared_ptr<platform::IBinder> KeywardenProcess::connect() const {
    return platform::connectService(mSocket);
}

bool runAsUid(uid_t uid, const std::function<std::vector<uint8_t>()>& body, std::vector<uint8_t>* out) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return false;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        gid_t gid = uid;
        // Groups and gid go first: after setresuid the process no longer has the privilege to
        // change them.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
            ::setresuid(uid, uid, uid) != 0)
            ::_exit(3);
        std::vector<uint8_t> bytes = body();
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(pipeFds[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) ::_exit(4);
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    // Reading to end of file comes before waitpid. The other way round, a child with more output
    // than the pipe holds would block in write while the parent waited for it.
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    *out = std::move(bytes);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Layout is status, size, then the bytes, both words little-endian. Status -1 with the bytes 61 62
// packs as ff ff ff ff 02 00 00 00 61 62.
void packReply(const Reply& r, std::vector<uint8_t>* out) {
    auto word = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    word(static_cast<uint32_t>(r.status));
    word(static_cast<uint32_t>(r.bytes.size()));
    out->insert(out->end(), r.bytes.begin(), r.bytes.end());
}

// Stops at the first record that is cut short and returns the whole ones before it.
std::vector<Reply> unpackReplies(const std::vector<uint8_t>& packed) {
    std::vector<Reply> replies;
    size_t at = 0;
    auto word = [&](uint32_t* v) {
        if (at + 4 > packed.size()) return false;
        *v = 0;
        for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(packed[at + i]) << (8 * i);
        at += 4;
        return true;
    };
    uint32_t status, size;
    while (word(&status) && word(&size) && at + size <= packed.size()) {
        Reply r;
        r.status = static_cast<int32_t>(status);
        r.bytes.assign(packed.begin() + static_cast<long>(at), packed.begin() + static_cast<long>(at + size));
        at += size;
        replies.push_back(std::move(r));
    }
    return replies;
}

void UidClient::Link::report(int64_t value) {
    [[maybe_unused]] ssize_t n = ::write(mToParent, &value, sizeof value);
}

void UidClient::Link::awaitGo() {
    char byte;
    // go() sends no byte: the read ends at end of file, once the last copy of the pipe's write end
    // is closed. Later calls then return at once.
    [[maybe_unused]] ssize_t n = ::read(mFromParent, &byte, 1);
}

UidClient::UidClient(uid_t uid, std::function<void(Link&)> body) {
    int up[2], down[2];
    if (::pipe2(up, O_CLOEXEC) != 0) return;
    if (::pipe2(down, O_CLOEXEC) != 0) {
        ::close(up[0]);
        ::close(up[1]);
        return;
    }
    // The child must close its own copy of down's write end, or its awaitGo would never see end of
    // file.
    mPid = ::fork();
    if (mPid == 0) {
        ::close(up[0]);
        ::close(down[1]);
        gid_t gid = uid;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
            ::setresuid(uid, uid, uid) != 0)
            ::_exit(3);
        Link link;
        link.mToParent = up[1];
        link.mFromParent = down[0];
        body(link);
        ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    mFromChild = up[0];
    mToChild = down[1];
}

UidClient::~UidClient() {
    if (mToChild >= 0) ::close(mToChild);
    if (mFromChild >= 0) ::close(mFromChild);
    if (mPid > 0) {
        ::kill(mPid, SIGKILL);
        int status;
        ::waitpid(mPid, &status, 0);
    }
}

// False on a timeout, and also when the child has ended without a further report, since poll then
// wakes and the read comes back empty.
bool UidClient::next(int64_t* value, int timeoutMs) {
    if (mFromChild < 0) return false;
    pollfd p{mFromChild, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    return ::read(mFromChild, value, sizeof *value) == static_cast<ssize_t>(sizeof *value);
}

void UidClient::go() {
    if (mToChild >= 0) {
        ::close(mToChild);
        // Makes a second go() harmless and stops the destructor closing a descriptor number that
        // may be in use again.
        mToChild = -1;
    }
}

size_t openDescriptors(pid_t pid) {
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // A line "VmRSS:    5120 kB" gives 5120: atol skips the blanks after the six-character label
    // and stops at the unit.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which may hold spaces: utime and stime
    // are the 12th and 13th of them.
    auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    // Skips the parenthesis and the space after it, so index 0 is the state field and indexes 11
    // and 12 are the two times. With 100 ticks a second, 150 and 50 give 2.0 seconds.
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long ticks = 0;
    for (int i = 0; i < 13 && rest >> field; ++i)
        if (i >= 11) ticks += std::atol(field.c_str());
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

bool eventually(const std::function<bool()>& done, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        // One last check after the deadline, so a condition met during the final sleep still
        // counts. The condition can therefore run twice in a row with no pause, which matters if
        // it keeps state.
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace kwtest
