// keywarden measured against what the machine can do in the same run: round
// trips against a bare SOCK_SEQPACKET echo server, decryption against
// OpenSSL called directly, and the daemon's footprint across many clients.
#include <benchmark/benchmark.h>
#include <grp.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "keywarden/support/AesCtr.h"
#include "keywarden/support/TestRoot.h"
#include "platform/ipc/ServiceRegistry.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::Parcel;

constexpr double kSecondsPerRun = 1.0;
constexpr const char* kClearMime = "application/x-keywarden-clearkey";

struct Daemon {
    kwtest::TestRoot root;
    std::unique_ptr<kwtest::KeywardenProcess> process;
    Daemon() {
        root.installScripted("vendor", "libalpha",
                             "description=Alpha\nsuffixes=.tst\nmimes=application/x-alpha\nopen=uri\n");
        root.installClearKey("system");
        process = std::make_unique<kwtest::KeywardenProcess>(root);
    }
};

Daemon& daemon() {
    static Daemon d;
    return d;
}

// A bare echo server: one thread per connection, each packet sent back.
class EchoServer {
  public:
    EchoServer() {
        char tmpl[] = "/tmp/kw-echo-XXXXXX";
        mDir = ::mkdtemp(tmpl);
        mPath = mDir + "/echo";
        mListen = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, mPath.c_str());
        ::bind(mListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(mListen, 64);
        mAcceptor = std::thread([this] {
            for (;;) {
                int fd = ::accept(mListen, nullptr, nullptr);
                if (fd < 0) return;
                std::thread([fd] {
                    char buffer[65536];
                    ssize_t n;
                    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                        if (::send(fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
                    ::close(fd);
                }).detach();
            }
        });
    }
    ~EchoServer() {
        ::shutdown(mListen, SHUT_RDWR);
        ::close(mListen);
        mAcceptor.join();
        std::filesystem::remove_all(mDir);
    }
    int connect() const {
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, mPath.c_str());
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        return fd;
    }

  private:
    std::string mDir, mPath;
    int mListen = -1;
    std::thread mAcceptor;
};

// Round trips per second over all clients, each on its own connection.
template <typename MakeClient>
double roundTripsPerSecond(int clients, MakeClient makeClient) {
    std::atomic<long> total{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            auto once = makeClient();
            long n = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                if (!once()) break;
                ++n;
            }
            total += n;
        });
    }
    auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kSecondsPerRun));
    stop = true;
    for (auto& t : threads) t.join();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(total) / seconds;
}

// The small transaction: getObjectType with nothing to route by.
Parcel smallRequest() {
    Parcel p;
    p.writeInterfaceToken("drm.IDrmManagerService");
    p.writeInt32(5);
    p.writeString8("");
    p.writeString8("");
    return p;
}

void BM_RoundTrips(benchmark::State& state) {
    int clients = static_cast<int>(state.range(0));
    Daemon& d = daemon();
    if (!d.process->started()) {
        state.SkipWithError("keywarden did not start");
        return;
    }
    EchoServer echo;
    // The echo packet is as long as the daemon's request on the wire.
    size_t packetBytes = 8 + 32 + smallRequest().dataSize();
    double echoRate = 0, kwRate = 0;
    for (auto _ : state) {
        echoRate = roundTripsPerSecond(clients, [&] {
            auto fd = std::make_shared<int>(echo.connect());
            auto buffer = std::make_shared<std::vector<char>>(packetBytes, 'x');
            return [fd, buffer] {
                return ::send(*fd, buffer->data(), buffer->size(), 0) > 0 &&
                       ::recv(*fd, buffer->data(), buffer->size(), 0) > 0;
            };
        });
        kwRate = roundTripsPerSecond(clients, [&] {
            auto service = d.process->connect();
            return [service] {
                Parcel data = smallRequest(), reply;
                return service && service->transact(14, data, &reply) == platform::OK;
            };
        });
    }
    state.counters["echo_rt_per_s"] = echoRate;
    state.counters["keywarden_rt_per_s"] = kwRate;
    state.counters["ratio_vs_echo"] = echoRate > 0 ? kwRate / echoRate : 0;
}
BENCHMARK(BM_RoundTrips)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecryptThroughput(benchmark::State& state) {
    const size_t chunk = static_cast<size_t>(state.range(0));
    Daemon& d = daemon();
    if (::geteuid() != 0) {
        state.SkipWithError("decrypting needs a client as the media uid (run as root)");
        return;
    }
    uint8_t keyId[16], key[16], iv[16];
    RAND_bytes(keyId, 16);
    RAND_bytes(key, 16);
    RAND_bytes(iv, 16);
    std::vector<uint8_t> plain(chunk);
    RAND_bytes(plain.data(), static_cast<int>(plain.size()));
    std::vector<uint8_t> cipher = kwtest::aesCtr(key, iv, plain);
    std::string socket = d.process->socketPath();
    double serviceMBs = 0, opensslMBs = 0;
    for (auto _ : state) {
        std::vector<uint8_t> packed;
        kwtest::runAsUid(
            1013,
            [&] {
                std::vector<uint8_t> out;
                auto service = platform::connectService(socket);
                if (!service) return out;
                kwtest::call(*service, 12, [&](Parcel& p) {
                    p.writeInt32(5);
                    p.writeInt32(32);
                    p.write(keyId, 16);
                    p.write(key, 16);
                    p.writeString8(kClearMime);
                    for (int i = 0; i < 4; ++i) p.writeString8("");
                });
                std::string header = "KWCK";
                header.append(reinterpret_cast<char*>(keyId), 16);
                header.append(reinterpret_cast<char*>(iv), 16);
                kwtest::Reply open = kwtest::call(*service, 27, [&](Parcel& p) {
                    p.writeInt32(5);
                    p.writeInt32(static_cast<int32_t>(header.size()));
                    p.write(header.data(), header.size());
                    p.writeString8(kClearMime);
                });
                int32_t session = -1;
                if (open.bytes.size() >= 4) std::memcpy(&session, open.bytes.data(), 4);
                auto writeSession = [&](Parcel& p) {
                    p.writeInt32(session);
                    p.writeString8("");
                    p.writeInt32(-1);
                    p.writeInt32(-1);
                    p.writeInt32(0);
                    p.writeInt32(0);
                    p.writeInt32(-1);
                };
                kwtest::call(*service, 29, [&](Parcel& p) {
                    p.writeInt32(5);
                    writeSession(p);
                    p.writeInt32(1);
                    p.writeInt32(0);
                });
                long bytes = 0;
                bool correct = true;
                auto start = Clock::now();
                while (Clock::now() - start < std::chrono::duration<double>(kSecondsPerRun)) {
                    kwtest::Reply r = kwtest::call(*service, 30, [&](Parcel& p) {
                        p.writeInt32(5);
                        writeSession(p);
                        p.writeInt32(1);
                        p.writeInt32(static_cast<int32_t>(chunk));
                        p.writeInt32(static_cast<int32_t>(chunk));
                        p.write(cipher.data(), chunk);
                    });
                    if (r.bytes.size() != 8 + chunk) {
                        correct = false;
                        break;
                    }
                    correct = correct && std::memcmp(r.bytes.data() + 8, plain.data(), chunk) == 0;
                    bytes += static_cast<long>(chunk);
                }
                double seconds = std::chrono::duration<double>(Clock::now() - start).count();
                double rate = correct ? bytes / seconds / 1e6 : -1;
                out.resize(sizeof rate);
                std::memcpy(out.data(), &rate, sizeof rate);
                return out;
            },
            &packed);
        if (packed.size() == sizeof serviceMBs) std::memcpy(&serviceMBs, packed.data(), sizeof serviceMBs);

        long bytes = 0;
        auto start = Clock::now();
        while (Clock::now() - start < std::chrono::duration<double>(kSecondsPerRun)) {
            benchmark::DoNotOptimize(kwtest::aesCtr(key, iv, cipher));
            bytes += static_cast<long>(chunk);
        }
        opensslMBs = bytes / std::chrono::duration<double>(Clock::now() - start).count() / 1e6;
    }
    if (serviceMBs < 0) state.SkipWithError("decrypted bytes differ from the plain text");
    state.counters["keywarden_MB_per_s"] = serviceMBs;
    state.counters["openssl_MB_per_s"] = opensslMBs;
    state.counters["ratio_vs_openssl"] = opensslMBs > 0 ? serviceMBs / opensslMBs : 0;
}
BENCHMARK(BM_DecryptThroughput)
    ->Arg(64 * 1024)
    ->Arg(512 * 1024)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

struct Footprint {
    long rssKb = 0, threads = 0, fds = 0;
};

Footprint footprintOf(pid_t pid) {
    Footprint f;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) f.rssKb = std::atol(line.c_str() + 6);
        if (line.rfind("Threads:", 0) == 0) f.threads = std::atol(line.c_str() + 8);
    }
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         it != std::filesystem::directory_iterator(); ++it)
        ++f.fds;
    return f;
}

void BM_FootprintAcrossConnections(benchmark::State& state) {
    const int connections = static_cast<int>(state.range(0));
    Daemon& d = daemon();
    if (!d.process->started()) {
        state.SkipWithError("keywarden did not start");
        return;
    }
    // Warm up: the first connections allocate what every later one reuses.
    for (int i = 0; i < 100; ++i) {
        auto s = d.process->connect();
        Parcel data = smallRequest(), reply;
        s->transact(14, data, &reply);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Footprint idle = footprintOf(d.process->pid()), after;
    for (auto _ : state) {
        for (int i = 0; i < connections; ++i) {
            auto s = d.process->connect();
            Parcel data = smallRequest(), reply;
            if (!s || s->transact(14, data, &reply) != platform::OK) {
                state.SkipWithError("a connection failed");
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        after = footprintOf(d.process->pid());
    }
    state.counters["rss_idle_kB"] = static_cast<double>(idle.rssKb);
    state.counters["rss_after_kB"] = static_cast<double>(after.rssKb);
    state.counters["rss_growth_kB"] = static_cast<double>(after.rssKb - idle.rssKb);
    state.counters["threads_idle"] = static_cast<double>(idle.threads);
    state.counters["threads_after"] = static_cast<double>(after.threads);
    state.counters["fds_idle"] = static_cast<double>(idle.fds);
    state.counters["fds_after"] = static_cast<double>(after.fds);
}
BENCHMARK(BM_FootprintAcrossConnections)
    ->Arg(10000)
    ->Arg(40000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
