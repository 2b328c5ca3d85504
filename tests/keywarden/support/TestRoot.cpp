#include "keywarden/support/TestRoot.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    char tmpl[] = "/tmp/keywarden-test-XXXXXX";
    mPath = ::mkdtemp(tmpl);
    // Clients running as other uids must reach the socket inside.
    ::chmod(mPath.c_str(), 0755);
    for (const char* dir : {"/vendor/lib/drm", "/system/lib/drm", "/data"}) {
        fs::create_directories(mPath + dir);
    }
    for (const char* dir : {"/vendor", "/vendor/lib", "/system", "/system/lib"})
        ::chmod((mPath + dir).c_str(), 0755);
}

TestRoot::~TestRoot() {
    std::error_code ec;
    fs::remove_all(mPath, ec);
}

void TestRoot::installScripted(const std::string& folder, const std::string& name,
                               const std::string& config) {
    fs::copy_file(pluginDir() + "/libkwscripted.so", hostDir(folder) + "/" + name + ".so",
                  fs::copy_options::overwrite_existing);
    std::ofstream conf(hostDir(folder) + "/" + name + ".conf");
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
    for (int i = 0; i < 500 && mPid > 0; ++i) {
        if (platform::connectService(mSocket)) {
            mReady = true;
            break;
        }
        int status;
        if (::waitpid(mPid, &status, WNOHANG) == mPid) {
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

void packReply(const Reply& r, std::vector<uint8_t>* out) {
    auto word = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    word(static_cast<uint32_t>(r.status));
    word(static_cast<uint32_t>(r.bytes.size()));
    out->insert(out->end(), r.bytes.begin(), r.bytes.end());
}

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
