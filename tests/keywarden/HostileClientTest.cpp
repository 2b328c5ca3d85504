// keywarden's socket is open to every local uid. These clients run as
// other uids and try to stop the daemon for everyone else: content paths
// that block or lead out of the device root, descriptors piled up through
// listener registrations and sessions, listeners that never answer, half
// sent messages and replies nobody reads. Each time the media uid must
// still be served and what the client made the daemon hold must go away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "keywarden/support/StandardRoot.h"
#include "platform/ipc/Wire.h"

namespace kwtest {
namespace {

using platform::Parcel;
using Clock = std::chrono::steady_clock;

constexpr uid_t kMediaUid = 1013;
constexpr uid_t kStranger = 1234;
constexpr const char* kClearMime = "application/x-keywarden-clearkey";

int64_t msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

int rawConnect(const std::string& socketPath) {
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the daemon has closed its end (nothing was ever sent back).
bool closedByPeer(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0 || (p.revents & POLLHUP);
}

int32_t firstWord(const Reply& r) {
    int32_t v = INT32_MIN;
    if (r.bytes.size() >= 4) std::memcpy(&v, r.bytes.data(), 4);
    return v;
}

Reply checkRights(platform::IBinder& service, const std::string& path) {
    return call(service, 15, [&](Parcel& p) {
        p.writeInt32(5);
        p.writeString8(path);
        p.writeInt32(1);
    });
}

Reply processInfoWithEvent(platform::IBinder& service, int32_t uniqueId, const std::string& message) {
    return call(service, 10, [&](Parcel& p) {
        p.writeInt32(uniqueId);
        p.writeInt32(42);
        p.writeInt32(0);
        p.writeString8("application/x-alpha");
        p.writeInt32(1);
        p.writeString8("event");
        p.writeString8(message);
    });
}

// A listener that takes every event and answers.
class RecordingListener : public platform::Binder {
  public:
    platform::status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) override {
        if (code != 1) return Binder::onTransact(code, data, reply, flags);
        std::lock_guard<std::mutex> lock(mMutex);
        ++mEvents;
        mChanged.notify_all();
        reply->writeInt32(0);
        return platform::OK;
    }
    bool waitFor(int count, int timeoutMs) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return mEvents >= count; });
    }

  private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mEvents = 0;
};

// A listener that takes the call and never answers it.
class StuckListener : public platform::Binder {
  public:
    platform::status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) override {
        if (code != 1) return Binder::onTransact(code, data, reply, flags);
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
};

class HostileClientTest : public KeywardenTest {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "clients running as other uids need root";
        KeywardenTest::SetUp();
        mSocket = mDaemon->socketPath();
        // The descriptors counted as idle are the test's own connection,
        // served, and none of the probes that waited for the daemon.
        ASSERT_EQ(call(*mService, 1, [](Parcel& p) { p.writeInt32(0); }).status, 0);
        size_t last = 0;
        eventually([&] {
            size_t now = daemonFds();
            bool steady = now == last;
            last = now;
            if (!steady) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return steady;
        });
    }

    // The media uid's routed call, answered within the time given.
    bool mediaUidServed(int timeoutMs) {
        std::string socket = mSocket;
        UidClient media(kMediaUid, [socket](UidClient::Link& link) {
            auto service = platform::connectService(socket);
            Reply r = service ? checkRights(*service, "/data/song.tst") : Reply{};
            link.report(service && r.status == 0 ? firstWord(r) : -999);
        });
        int64_t answer = 0;
        return media.next(&answer, timeoutMs) && answer == 2;  // Alpha's configured rights answer
    }

    size_t daemonFds() { return openDescriptors(mDaemon->pid()); }
    std::string daemonFdList() {
        std::string list;
        std::error_code ec;
        std::string dir = "/proc/" + std::to_string(mDaemon->pid()) + "/fd";
        for (auto it = std::filesystem::directory_iterator(dir, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
            list += " " + std::filesystem::read_symlink(it->path(), ec).string();
        return list;
    }

    std::string mSocket;
};

std::string clearKeyHeader(char keyIdByte) {
    std::string bytes = "KWCK";
    bytes += std::string(16, keyIdByte);
    bytes += std::string(16, '\0');
    return bytes + "ciphertext";
}

TEST_F(HostileClientTest, ContentPathsAreRegularFilesInsideTheDeviceRoot) {
    // Outside the root: a real content file, and a FIFO nobody ever writes.
    char tmpl[] = "/tmp/kw-outside-XXXXXX";
    std::string outside = ::mkdtemp(tmpl);
    ::chmod(outside.c_str(), 0755);
    std::ofstream(outside + "/ok.kwck", std::ios::binary) << clearKeyHeader('\x11');
    ::chmod((outside + "/ok.kwck").c_str(), 0644);
    ASSERT_EQ(::mkfifo((outside + "/p.kwck").c_str(), 0666), 0);
    mRoot->writeFile("/data/in.kwck", clearKeyHeader('\x11'));
    ASSERT_EQ(::mkfifo((mRoot->path() + "/data/f.kwck").c_str(), 0666), 0);
    ::symlink((outside + "/ok.kwck").c_str(), (mRoot->path() + "/data/link.kwck").c_str());
    ::chmod((mRoot->path() + "/data").c_str(), 0755);
    std::string up = "/../../../../../..";

    // Five callers naming FIFOs: once one of them held the daemon, the
    // others took every thread.
    std::vector<std::unique_ptr<UidClient>> fifoCallers;
    for (int i = 0; i < 5; ++i) {
        std::string path = i % 2 ? "/data/f.kwck" : up + outside + "/p.kwck";
        std::string socket = mSocket;
        fifoCallers.push_back(std::make_unique<UidClient>(kStranger, [socket, path](UidClient::Link& link) {
            auto service = platform::connectService(socket);
            link.report(service ? firstWord(checkRights(*service, path)) : -999);
        }));
    }
    EXPECT_TRUE(mediaUidServed(10000)) << "the media uid got no answer while FIFOs were named";
    for (auto& caller : fifoCallers) {
        int64_t rights = 0;
        ASSERT_TRUE(caller->next(&rights, 10000)) << "a FIFO path held its caller";
        EXPECT_EQ(rights, 1) << "a FIFO is no content";
    }

    struct Case {
        std::string path;
        int32_t rights;
    } cases[] = {
        {"/data/in.kwck", 3},            // ours, no key stored: the engine read it
        {"/data/../data/./in.kwck", 3},  // dots inside the root are fine
        {up + "/data/in.kwck", 3},       // ".." stops at the root
        {up + outside + "/ok.kwck", 1},  // never outside the root
        {"/data/link.kwck", 1},          // nor through a link leading out of it
        {"data/in.kwck", 1},             // a path is absolute
    };
    std::string socket = mSocket;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        UidClient client(kStranger, [socket, path = c.path](UidClient::Link& link) {
            auto service = platform::connectService(socket);
            link.report(service ? firstWord(checkRights(*service, path)) : -999);
        });
        int64_t rights = 0;
        ASSERT_TRUE(client.next(&rights, 10000));
        EXPECT_EQ(rights, c.rights);
    }
    fifoCallers.clear();
    std::filesystem::remove_all(outside);
}

// Registers a fresh listener per call; the first report is how many
// registrations were accepted, then the client holds its connection.
void registerListeners(UidClient::Link& link, const std::string& socket, int count, bool sameId) {
    auto service = platform::connectService(socket);
    int64_t accepted = 0;
    for (int i = 0; service && i < count; ++i) {
        Reply r = call(*service, 5, [&](Parcel& p) {
            p.writeInt32(sameId ? 7 : 100 + i);
            p.writeStrongBinder(std::make_shared<RecordingListener>());
        });
        accepted += r.status == 0 && firstWord(r) == 0;
    }
    link.report(accepted);
    link.awaitGo();
}

TEST_F(HostileClientTest, ListenerRegistrationsHoldFewDescriptorsAndEndWithTheConnection) {
    size_t idle = daemonFds();
    std::string socket = mSocket;
    UidClient sameId(kStranger,
                     [socket](UidClient::Link& link) { registerListeners(link, socket, 200, true); });
    int64_t accepted = 0;
    ASSERT_TRUE(sameId.next(&accepted));
    EXPECT_EQ(accepted, 200) << "a new listener for an id replaces the old one";
    // Its connection and the one listener it has now.
    EXPECT_LE(daemonFds(), idle + 2);

    UidClient manyIds(kStranger,
                      [socket](UidClient::Link& link) { registerListeners(link, socket, 200, false); });
    ASSERT_TRUE(manyIds.next(&accepted));
    EXPECT_LT(accepted, 200) << "one connection cannot register without bound";
    EXPECT_LT(daemonFds(), idle + 2 + 50);

    sameId.go();
    manyIds.go();
    EXPECT_TRUE(eventually([&] { return daemonFds() <= idle; }))
        << "listeners outlived their clients: " << daemonFds() << " descriptors, " << idle
        << " idle:" << daemonFdList();
    EXPECT_TRUE(mediaUidServed(10000));
}

TEST_F(HostileClientTest, FailingAcceptsAreBackedOffAndLoggedSparingly) {
    pid_t pid = mDaemon->pid();
    // Leave the daemon a handful of descriptors, so connections beyond
    // them wait in the backlog while accept fails.
    size_t idle = daemonFds();
    rlimit original{}, tight{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &original), 0);
    tight.rlim_cur = idle + 4;
    tight.rlim_max = original.rlim_max;
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &tight, nullptr), 0);
    std::string logFile = mRoot->path() + "/data/log/keywarden.log";
    auto acceptLines = [&] {
        std::ifstream in(logFile);
        std::string line;
        int n = 0;
        while (std::getline(in, line)) n += line.find("accept") != std::string::npos;
        return n;
    };
    int linesBefore = acceptLines();
    std::string socket = mSocket;
    UidClient crowd(kStranger, [socket](UidClient::Link& link) {
        std::vector<int> fds;
        for (int i = 0; i < 16; ++i) fds.push_back(rawConnect(socket));
        link.report(static_cast<int64_t>(fds.size()));
        link.awaitGo();
    });
    int64_t opened = 0;
    ASSERT_TRUE(crowd.next(&opened));
    double cpuBefore = cpuSeconds(pid);
    auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the span over which spinning would show
    double seconds = static_cast<double>(msSince(start)) / 1000.0;
    double cpu = cpuSeconds(pid) - cpuBefore;
    int lines = acceptLines() - linesBefore;
    EXPECT_LE(lines, static_cast<int>(seconds) + 2) << "accept failures logged " << lines << " times";
    EXPECT_LT(cpu, 0.5 * seconds) << "the daemon spun on a listening socket it could not accept from";

    // Once descriptors are back, waiting and new clients are served again.
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &original, nullptr), 0);
    crowd.go();
    EXPECT_TRUE(mediaUidServed(10000));
}

// Sends the first fragment of a message that claims 8 MiB and never the rest.
bool sendFirstFragmentOnly(int fd) {
    std::vector<uint8_t> packet(platform::wire::kFrameHeaderBytes + platform::wire::kFragmentBytes, 0);
    uint32_t total = 8 * 1024 * 1024;
    std::memcpy(packet.data(), &total, 4);
    return ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(packet.size());
}

TEST_F(HostileClientTest, HalfSentMessagesHoldLittleMemoryAndAreDroppedAtTheirDeadline) {
    constexpr int kConnections = 80;
    long idleKb = residentKb(mDaemon->pid());
    std::string socket = mSocket;
    UidClient stalled(kStranger, [socket](UidClient::Link& link) {
        std::vector<int> fds;
        for (int i = 0; i < kConnections; ++i) {
            int fd = rawConnect(socket);
            if (fd >= 0 && sendFirstFragmentOnly(fd)) fds.push_back(fd);
        }
        // The daemon refuses connections of one uid beyond its share.
        auto closedCount = [&] {
            int64_t n = 0;
            for (int fd : fds) n += closedByPeer(fd);
            return n;
        };
        auto start = Clock::now();
        while (closedCount() == 0 && msSince(start) < 3000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        link.report(closedCount());
        link.awaitGo();
        // The rest are dropped when their message is overdue.
        start = Clock::now();
        while (closedCount() < static_cast<int64_t>(fds.size()) && msSince(start) < 30000)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        link.report(static_cast<int64_t>(fds.size()) - closedCount());
        link.report(msSince(start));
    });
    int64_t refused = 0;
    ASSERT_TRUE(stalled.next(&refused));
    EXPECT_GT(refused, 0) << "one uid held " << kConnections << " connections";
    long heldKb = residentKb(mDaemon->pid()) - idleKb;
    EXPECT_LT(heldKb, 64 * 1024) << "stalled messages took " << heldKb << " kB";
    EXPECT_TRUE(mediaUidServed(10000));

    stalled.go();
    int64_t stillOpen = -1, waitedMs = 0;
    ASSERT_TRUE(stalled.next(&stillOpen, 40000));
    ASSERT_TRUE(stalled.next(&waitedMs));
    EXPECT_EQ(stillOpen, 0) << "half-sent messages were waited for " << waitedMs << " ms and on";
}

TEST_F(HostileClientTest, AClientThatStopsReadingRepliesHoldsNoServingThread) {
    std::string socket = mSocket;
    UidClient deaf(kStranger, [socket](UidClient::Link& link) {
        // Requests whose replies are as large as they are, sent on many
        // connections, and not one reply read.
        std::vector<uint8_t> payload(256 * 1024, 'x');
        Parcel request;
        request.writeInterfaceToken("drm.IDrmManagerService");
        request.writeInt32(5);
        request.writeInt32(0);
        request.writeInt32(static_cast<int32_t>(payload.size()));
        request.write(payload.data(), payload.size());
        request.writeString8("application/x-alpha");
        request.writeInt32(0);
        // All connections at once, each sending until the daemon stops
        // taking its requests.
        std::vector<int> fds;
        for (int c = 0; c < 30; ++c) {
            int fd = rawConnect(socket);
            if (fd >= 0) fds.push_back(fd);
        }
        std::atomic<int64_t> sent{0};
        std::vector<std::thread> senders;
        for (int fd : fds) {
            senders.emplace_back([&, fd] {
                for (int i = 0; i < 64; ++i) {
                    if (platform::wire::sendMessage(fd, platform::wire::kTransaction, 10, 0, 0, request,
                                                    500) != platform::OK)
                        break;
                    ++sent;
                }
            });
        }
        for (auto& t : senders) t.join();
        link.report(sent);
        link.awaitGo();
    });
    int64_t sent = 0;
    ASSERT_TRUE(deaf.next(&sent, 60000));
    // Slow builds (sanitizers) get fewer requests in before the senders give
    // up; the calls below must be served however many there are.
    ASSERT_GT(sent, 0);
    // Each of these lands on some serving thread; none of them may wait
    // for the client that does not read.
    for (int i = 0; i < 5; ++i) {
        auto start = Clock::now();
        EXPECT_TRUE(mediaUidServed(10000));
        EXPECT_LT(msSince(start), 2500) << "call " << i << " waited behind a client that stopped reading";
    }
}

TEST_F(HostileClientTest, AListenerThatNeverAnswersStallsNoOne) {
    std::string socket = mSocket;
    UidClient stuck(kStranger, [socket](UidClient::Link& link) {
        auto service = platform::connectService(socket);
        if (!service) return;
        call(*service, 3, [](Parcel& p) { p.writeInt32(9); });
        call(*service, 5, [](Parcel& p) {
            p.writeInt32(9);
            p.writeStrongBinder(std::make_shared<StuckListener>());
        });
        link.report(1);
        // The engine raises the event inside this call.
        link.report(processInfoWithEvent(*service, 9, "never read").status);
        link.awaitGo();
    });
    int64_t step = 0;
    ASSERT_TRUE(stuck.next(&step));
    size_t withListener = daemonFds();
    ASSERT_TRUE(stuck.next(&step, 10000)) << "the call that raised the event never returned";
    EXPECT_EQ(step, 0);
    EXPECT_TRUE(mediaUidServed(10000));
    EXPECT_TRUE(eventually([&] { return daemonFds() < withListener; }))
        << "the listener that never answered was kept";

    // Events still reach a listener that answers.
    UidClient media(kMediaUid, [socket](UidClient::Link& link) {
        auto service = platform::connectService(socket);
        auto listener = std::make_shared<RecordingListener>();
        if (!service) return;
        call(*service, 3, [](Parcel& p) { p.writeInt32(10); });
        call(*service, 5, [&](Parcel& p) {
            p.writeInt32(10);
            p.writeStrongBinder(listener);
        });
        processInfoWithEvent(*service, 9, "to the dropped one");
        processInfoWithEvent(*service, 10, "hello");
        link.report(listener->waitFor(1, 10000) ? 1 : 0);
    });
    int64_t delivered = 0;
    ASSERT_TRUE(media.next(&delivered));
    EXPECT_EQ(delivered, 1);
}

TEST_F(HostileClientTest, DecryptSessionsEndWithTheirConnection) {
    std::string content = mRoot->path() + "/data/s.kwck";
    mRoot->writeFile("/data/s.kwck", clearKeyHeader('\x33'));
    ::chmod(content.c_str(), 0644);
    ::chmod((mRoot->path() + "/data").c_str(), 0755);
    size_t idle = daemonFds();
    std::string socket = mSocket;
    UidClient media(kMediaUid, [socket, content](UidClient::Link& link) {
        auto service = platform::connectService(socket);
        if (!service) return;
        std::string rights = std::string(16, '\x33') + std::string(16, '\x44');
        call(*service, 12, [&](Parcel& p) {
            p.writeInt32(5);
            p.writeInt32(32);
            p.write(rights.data(), rights.size());
            p.writeString8(kClearMime);
            for (int i = 0; i < 4; ++i) p.writeString8("");
        });
        int64_t opened = 0;
        for (int i = 0; i < 200; ++i) {
            Reply r = call(*service, 25, [&](Parcel& p) {
                p.writeInt32(5);
                p.writeFileDescriptor(::open(content.c_str(), O_RDONLY | O_CLOEXEC), true);
                p.writeInt64(0);
                p.writeInt64(46);
                p.writeString8(kClearMime);
            });
            opened += !r.bytes.empty();
        }
        link.report(opened);
        link.awaitGo();
    });
    int64_t opened = 0;
    ASSERT_TRUE(media.next(&opened, 30000));
    EXPECT_GT(opened, 0);
    EXPECT_LT(daemonFds(), idle + 50) << opened << " sessions held a descriptor each";
    media.go();
    EXPECT_TRUE(eventually([&] { return daemonFds() <= idle; }))
        << "sessions outlived their client: " << daemonFds() << " descriptors, " << idle
        << " idle:" << daemonFdList();
}

}  // namespace
}  // namespace kwtest
