#pragma once
// A temporary device root with engine plug-ins installed, and a keywarden
// process serving it.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ipc/Binder.h"

namespace kwtest {

std::string pluginDir();  // where the build put the plug-ins
std::string binDir();

class TestRoot {
  public:
    TestRoot();
    ~TestRoot();
    TestRoot(const TestRoot&) = delete;
    TestRoot& operator=(const TestRoot&) = delete;

    const std::string& path() const { return mPath; }
    // Installs a copy of the scripted engine as <folder>/lib/drm/<name>.so
    // (folder "vendor" or "system") with config lines; its calls are logged
    // to logPath(name).
    void installScripted(const std::string& folder, const std::string& name, const std::string& config);
    void installClearKey(const std::string& folder);
    std::string logPath(const std::string& name) const { return mPath + "/" + name + ".log"; }
    std::string readLog(const std::string& name) const;
    std::string hostDir(const std::string& folder) const { return mPath + "/" + folder + "/lib/drm"; }
    void writeFile(const std::string& devicePath, const std::string& bytes) const;

  private:
    std::string mPath;
};

class KeywardenProcess {
  public:
    explicit KeywardenProcess(const TestRoot& root);
    ~KeywardenProcess();
    bool started() const { return mPid > 0 && mReady; }
    pid_t pid() const { return mPid; }
    const std::string& socketPath() const { return mSocket; }
    std::shared_ptr<platform::IBinder> connect() const;

  private:
    pid_t mPid = -1;
    bool mReady = false;
    std::string mSocket;
};

struct Reply {
    int32_t status = 0;
    std::vector<uint8_t> bytes;
};

// A request of IDrmManagerService: the token, then what fill writes.
template <typename Fill>
Reply call(platform::IBinder& service, uint32_t code, Fill fill) {
    platform::Parcel data, reply;
    data.writeInterfaceToken("drm.IDrmManagerService");
    fill(data);
    Reply r;
    r.status = service.transact(code, data, &reply);
    r.bytes.assign(reply.data(), reply.data() + reply.dataSize());
    return r;
}

// Runs body in a child process with the given real, effective and saved
// uid; body's return value comes back through a pipe. Returns false when
// the child could not be run as that uid.
bool runAsUid(uid_t uid, const std::function<std::vector<uint8_t>()>& body, std::vector<uint8_t>* out);

// Replies packed for the trip out of a child: status, length, bytes.
void packReply(const Reply& r, std::vector<uint8_t>* out);
std::vector<Reply> unpackReplies(const std::vector<uint8_t>& packed);

std::string hex(const std::vector<uint8_t>& bytes);

// A client process running as another uid beside the test: it reports
// numbers back as it goes and can be held at a point until the test lets
// it go, so the test can look at the daemon while the client keeps its
// connections. The process is killed when the object goes.
class UidClient {
  public:
    class Link {
      public:
        void report(int64_t value);
        void awaitGo();  // returns when the test calls go() or goes away

      private:
        friend class UidClient;
        int mToParent = -1, mFromParent = -1;
    };
    UidClient(uid_t uid, std::function<void(Link&)> body);
    ~UidClient();
    UidClient(const UidClient&) = delete;
    UidClient& operator=(const UidClient&) = delete;

    // The next reported value; false when none came within the timeout or
    // the client ended first.
    bool next(int64_t* value, int timeoutMs = 20000);
    void go();

  private:
    pid_t mPid = -1;
    int mFromChild = -1, mToChild = -1;
};

// What the daemon process holds, read from /proc.
size_t openDescriptors(pid_t pid);
long residentKb(pid_t pid);
double cpuSeconds(pid_t pid);

// Polls until done() holds or the timeout passes; returns done().
bool eventually(const std::function<bool()>& done, int timeoutMs = 10000);

}  // namespace kwtest
