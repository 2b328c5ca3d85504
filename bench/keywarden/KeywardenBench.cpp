// keywarden measured against what the machine can do in the same run: round
// trips against a bare SOCK_SEQPACKET echo server, decryption against
// OpenSSL called directly, and the daemon's footprint across many clients.
#include <benchmark/benchmark.h>
#include <grp.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "keywarden/support/AesCtr.h"
#include "keywarden/support/TestRoot.h"
#include "platform/ipc/Binder.h"
#include "platform/ipc/ServiceRegistry.h"
#include "platform/ipc/Wire.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::Parcel;

// Length of one timed loop in seconds. The round trips, echoes, decrypt calls and OpenSSL calls
// share it, so the rates set against each other come from equal spans.
constexpr double kSecondsPerRun = 1.0;
constexpr const char* kClearMime = "application/x-keywarden-clearkey";

// The plug-ins go into the root before the process is made from it. Members are destroyed in
// reverse order, so the process goes before the root it was given; keep root declared first.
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

// Built on first use and then shared by the benchmarks of the run. Later ones meet a daemon that
// has already served others, so its counters have to be compared with a baseline, not with zero.
Daemon& daemon() {
    static Daemon d;
    return d;
}

// A bare echo server: one thread per connection, each packet sent back.
class EchoServer {
  public:
    EchoServer() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a string literal.
        char tmpl[] = "/tmp/kw-echo-XXXXXX";
        mDir = ::mkdtemp(tmpl);
        mPath = mDir + "/echo";
        mListen = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The path is 24 characters, such as /tmp/kw-echo-Ab12Cd/echo, well within sun_path. A
        // longer prefix would have to be checked against that limit.
        std::strcpy(addr.sun_path, mPath.c_str());
        ::bind(mListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(mListen, 64);
        // Leaves its loop when accept fails, which the destructor brings about. The detached
        // connection threads capture the descriptor by value and nothing of this object, so they
        // may outlive it.
        mAcceptor = std::thread([this] {
            for (;;) {
                int fd = ::accept(mListen, nullptr, nullptr);
                if (fd < 0) return;
                std::thread([fd] {
                    char buffer[65536];
                    ssize_t n;
                    // SOCK_SEQPACKET keeps message boundaries: one recv takes one packet and one
                    // send returns it whole. A packet longer than the buffer would be cut short.
                    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                        if (::send(fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
                    ::close(fd);
                }).detach();
            }
        });
    }
    // The shutdown wakes the thread blocked in accept, which a close by itself need not do.
    // Joining before it would wait forever.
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
    // Touched once per client, when its loop ends. Counting in a local until then keeps the
    // clients from contending for one cache line on each trip.
    std::atomic<long> total{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            // Runs in the client's own thread, so the connection and buffers it makes are not
            // shared with other clients.
            auto once = makeClient();
            long n = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                // A failing client drops out with the trips it has made still counted, while the
                // others go on. One that never connects adds zero.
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
    // Read after the joins, so trips still under way when stop was set are in both the count and
    // the time. The result is a sum over clients: four with 10000 trips each in 1.25 s give 32000
    // per second.
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(total) / seconds;
}

// The small transaction: getObjectType with nothing to route by.
Parcel smallRequest() {
    // The callers send this as transaction 14. Its size also sets the length of the echo packet,
    // so a field added here changes both sides of the comparison.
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
            // Held by shared_ptr so that the returned closure can be copied and still refer to one
            // connection and one buffer.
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
                // The request is built anew for each call, so filling the parcel is part of the
                // daemon's measured trip. A null service ends the client at its first trip.
                Parcel data = smallRequest(), reply;
                return service && service->transact(14, data, &reply) == platform::OK;
            };
        });
    }
    state.counters["echo_rt_per_s"] = echoRate;
    state.counters["keywarden_rt_per_s"] = kwRate;
    state.counters["ratio_vs_echo"] = echoRate > 0 ? kwRate / echoRate : 0;
}
// The work is done by other threads and another process, so wall time is what counts. The single
// iteration runs two timed loops, one against the echo and one against the daemon.
BENCHMARK(BM_RoundTrips)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Returns -1 when the stat file can't be read. The process name stands in parentheses and may
// itself hold spaces or a ')', so fields are counted from the last ')'.
long minorFaultsOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    // The same counter getrusage reports as ru_minflt, read from outside.
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    // The minor fault count is the eighth field after the name. From "7 (kw) S 1 7 7 0 -1 4194560
    // 345 0" the loop stops with field holding 345.
    for (int i = 0; i < 8 && rest >> field; ++i) {
    }
    return std::atol(field.c_str());
}

// Echoes over a bare SOCK_SEQPACKET pair of the bytes a call carries: the
// request's packets out and the same packets back. The echo runs in a
// process of its own, as the daemon does (between threads of one process
// the same bytes move several times faster). The client lands the reply
// back to back in a buffer of its size, as a client that uses it must.
//   packets: each packet goes straight back as it comes, so the two
//     directions overlap (no request/response can do that);
//   whole message: the server takes the whole request before it answers,
//     as any request/response service must.
enum class Echo { kPackets, kWholeMessage };

// Returns 0 when the socket pair or the fork fails; the caller's ratio then comes out as 0 too.
double echoMBs(const std::vector<std::vector<uint8_t>>& packets, size_t payloadBytes, Echo mode) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    // The client writes a whole message before it reads any of the reply, so in packet mode the
    // echoes queue up meanwhile. Both ends get the wider buffer.
    for (int fd : pair) platform::wire::widenSendBuffer(fd);
    // Room for the largest packet packetsOf makes. A smaller slot would silently cut packets,
    // since recv drops the rest of a SOCK_SEQPACKET message.
    size_t packetRoom = platform::wire::kFragmentBytes + platform::wire::kFrameHeaderBytes;
    bool whole = mode == Echo::kWholeMessage;
    // Made before the fork: the child only makes system calls.
    std::vector<char> serverBuffer(whole ? packets.size() * packetRoom : packetRoom);
    std::vector<size_t> sizes(packets.size());
    // Other threads of this process may hold the allocator's lock at the moment of the fork, and
    // the child would inherit it locked. Hence the child must not allocate, and it leaves by
    // _exit, which skips static destructors such as the shared daemon's.
    pid_t server = ::fork();
    if (server == 0) {
        // The child's copy of the parent's end is closed next. Were it kept, the parent's close
        // would not bring end of stream and the child would stay in recv.
        int fd = pair[1];
        ::close(pair[0]);
        for (;;) {
            if (!whole) {
                ssize_t n = ::recv(fd, serverBuffer.data(), packetRoom, 0);
                if (n <= 0 || ::send(fd, serverBuffer.data(), static_cast<size_t>(n), MSG_NOSIGNAL) != n)
                    ::_exit(0);
                continue;
            }
            // Takes exactly one message, which is why both sides must agree on the packet count.
            // The sizes are kept because the last packet may be shorter than its slot.
            for (size_t i = 0; i < sizes.size(); ++i) {
                ssize_t n = ::recv(fd, serverBuffer.data() + i * packetRoom, packetRoom, 0);
                if (n <= 0) ::_exit(0);
                sizes[i] = static_cast<size_t>(n);
            }
            for (size_t i = 0; i < sizes.size(); ++i)
                if (::send(fd, serverBuffer.data() + i * packetRoom, sizes[i], MSG_NOSIGNAL) < 0) ::_exit(0);
        }
    }
    ::close(pair[1]);
    std::vector<char> in(packets.size() * packetRoom);
    // Counts the payload once per round trip, without headers and without the way back, just as
    // the decrypt rate counts chunk bytes once per call.
    long bytes = 0;
    auto start = Clock::now();
    // A failed fork gives -1 and skips the loop. The time is checked between messages, so one that
    // has begun is finished and counted.
    while (server > 0 && Clock::now() - start < std::chrono::duration<double>(kSecondsPerRun)) {
        for (const auto& p : packets) ::send(pair[0], p.data(), p.size(), MSG_NOSIGNAL);
        for (size_t i = 0; i < packets.size(); ++i)
            ::recv(pair[0], in.data() + i * packetRoom, packetRoom, 0);
        bytes += static_cast<long>(payloadBytes);
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(pair[0]);
    // Has to follow the close above: the child exits on end of stream, and waiting for it earlier
    // would hang.
    if (server > 0) ::waitpid(server, nullptr, 0);
    return static_cast<double>(bytes) / seconds / 1e6;
}

long ownMinorFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The packets of a message as the transport frames them.
std::vector<std::vector<uint8_t>> packetsOf(size_t messageBytes) {
    // With a fragment of 100 bytes, a message of 250 gives packets carrying 100, 100 and 50 bytes,
    // each with a frame header on top. The filler covers the header too, as the echo doesn't parse
    // it.
    std::vector<std::vector<uint8_t>> packets;
    for (size_t off = 0; off < messageBytes; off += platform::wire::kFragmentBytes)
        packets.emplace_back(
            platform::wire::kFrameHeaderBytes + std::min(platform::wire::kFragmentBytes, messageBytes - off),
            uint8_t{0x5a});
    return packets;
}

// Both the call made after opening and the decrypt request carry this record. Field order and
// widths are the wire format; only the session varies.
void writeSessionRecord(Parcel& p, int32_t session) {
    p.writeInt32(session);
    p.writeString8("");
    p.writeInt32(-1);
    p.writeInt32(-1);
    p.writeInt32(0);
    p.writeInt32(0);
    p.writeInt32(-1);
}

// The transports a client can use: every byte through the socket, or
// large calls and replies through the channel's shared window.
enum class Transport { kSocket, kWindow };

// The fault counts start at -1, which means not measured. When error is set, the figures not yet
// filled in keep their defaults and must not be used.
struct DecryptRun {
    double mbPerSecond = 0;
    double faultsPerCall = -1;
    double clientFaultsPerCall = -1;
    size_t requestBytes = 0;
    bool windowUsed = false;
    const char* error = nullptr;
};

// Decrypt calls of chunk bytes from a client of the media uid for about
// kSecondsPerRun, once warm, and the daemon's page faults per call meanwhile.
DecryptRun measureDecrypt(Daemon& d, size_t chunk, Transport transport) {
    uint8_t keyId[16], key[16], iv[16];
    RAND_bytes(keyId, 16);
    RAND_bytes(key, 16);
    RAND_bytes(iv, 16);
    std::vector<uint8_t> plain(chunk);
    RAND_bytes(plain.data(), static_cast<int>(plain.size()));
    // CTR mode keeps the length, so request and reply both carry chunk bytes and the reply can be
    // compared with plain directly.
    std::vector<uint8_t> cipher = kwtest::aesCtr(key, iv, plain);
    std::string socket = d.process->socketPath();
    constexpr int kWarmCalls = 64;
    DecryptRun run;
    // The reports form a fixed sequence that the next() calls below read in the same order:
    // request size, warm-up result, window in use, then after the go signal calls, client faults
    // and bytes per second. Adding or moving one means changing both sides.
    kwtest::UidClient client(1013, [&](kwtest::UidClient::Link& link) {
        auto service = platform::connectService(socket);
        if (!service) return;
        auto proxy = std::dynamic_pointer_cast<platform::BinderProxy>(service);
        // Set before the first call, so that no call goes out under the other transport.
        proxy->setSharedWindowAllowed(transport == Transport::kWindow);
        kwtest::call(*service, 12, [&](Parcel& p) {
            p.writeInt32(5);
            // The length of what follows: the key id and then the key, 16 bytes each.
            p.writeInt32(32);
            p.write(keyId, 16);
            p.write(key, 16);
            p.writeString8(kClearMime);
            for (int i = 0; i < 4; ++i) p.writeString8("");
        });
        // Comes to 36 bytes: the 4-byte mark, the key id and the iv. The lengths are given
        // explicitly because random bytes may contain zeros. The key itself is not in it; the call
        // above delivers that.
        std::string header = "KWCK";
        header.append(reinterpret_cast<char*>(keyId), 16);
        header.append(reinterpret_cast<char*>(iv), 16);
        kwtest::Reply open = kwtest::call(*service, 27, [&](Parcel& p) {
            p.writeInt32(5);
            p.writeInt32(static_cast<int32_t>(header.size()));
            p.write(header.data(), header.size());
            p.writeString8(kClearMime);
        });
        // Stays -1 when the reply is too short. The setup calls aren't checked one by one: the
        // warm-up compares decrypted bytes with the plain text, which shows whether they worked.
        int32_t session = -1;
        if (open.bytes.size() >= 4) std::memcpy(&session, open.bytes.data(), 4);
        kwtest::call(*service, 29, [&](Parcel& p) {
            p.writeInt32(5);
            writeSessionRecord(p, session);
            p.writeInt32(1);
            p.writeInt32(0);
        });
        // One request, sent again and again: the client's own work
        // stays out of what is measured.
        Parcel request;
        request.writeInterfaceToken("drm.IDrmManagerService");
        request.writeInt32(5);
        writeSessionRecord(request, session);
        request.writeInt32(1);
        request.writeInt32(static_cast<int32_t>(chunk));
        request.writeInt32(static_cast<int32_t>(chunk));
        request.write(cipher.data(), chunk);
        // The other side needs this size to tell whether the request fits one packet and to build
        // echo packets of the same total.
        link.report(static_cast<int64_t>(request.dataSize()));
        bool correct = true;
        // The bytes are checked while warming up and on the last call; in
        // between, as for the echo, only their length.
        auto once = [&](bool check) {
            // The reply holds a zero status, the length and then the bytes. Each read moves the
            // position on, so the order of these tests matters. readInplace gives a pointer into
            // the reply, which keeps a copy out of the measured time.
            Parcel reply;
            if (service->transact(30, request, &reply) != platform::OK || reply.readInt32() != 0 ||
                reply.readInt32() != static_cast<int32_t>(chunk))
                return false;
            const void* out = reply.readInplace(chunk);
            return out && (!check || std::memcmp(out, plain.data(), chunk) == 0);
        };
        // After a first failure no further calls are made. The window is asked about below only
        // after these calls, once large ones have had the chance to set it up.
        for (int i = 0; i < kWarmCalls; ++i) correct = correct && once(true);
        link.report(correct ? 1 : 0);
        link.report(proxy->hasSharedWindow() ? 1 : 0);
        // Holds the client here while the other side reads the daemon's fault counter, so that
        // faults from the warm-up stay out of the figure.
        link.awaitGo();
        long calls = 0;
        long faultsBefore = ownMinorFaults();
        auto start = Clock::now();
        while (correct && Clock::now() - start < std::chrono::duration<double>(kSecondsPerRun)) {
            correct = once(false);
            ++calls;
        }
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        long faults = ownMinorFaults() - faultsBefore;
        // Made after the clock and the client's fault count were read, so comparing the bytes
        // costs the measurement nothing. A mismatch turns the reported call count into -1.
        correct = correct && once(true);
        link.report(correct ? static_cast<int64_t>(calls) : -1);
        link.report(faults);
        link.report(static_cast<int64_t>(static_cast<double>(calls) * static_cast<double>(chunk) / seconds));
    });
    int64_t size = 0, warm = 0, window = 0, calls = 0, clientFaults = 0, bytesPerSecond = 0;
    // Also taken when the client could not connect or stopped before reporting, not just when the
    // bytes differ.
    if (!client.next(&size) || !client.next(&warm) || warm != 1 || !client.next(&window)) {
        run.error = "decrypted bytes differ from the plain text";
        return run;
    }
    run.requestBytes = static_cast<size_t>(size);
    run.windowUsed = window == 1;
    // Must be read before go(): the client is warm and waiting at this point.
    long faultsBefore = minorFaultsOf(d.process->pid());
    client.go();
    // A count of -1 stands for a failed call, and refusing 0 keeps the divisions below defined.
    if (!client.next(&calls) || !client.next(&clientFaults) || !client.next(&bytesPerSecond) || calls <= 0) {
        run.error = "decrypting failed while measured";
        return run;
    }
    run.faultsPerCall =
        static_cast<double>(minorFaultsOf(d.process->pid()) - faultsBefore) / static_cast<double>(calls);
    run.clientFaultsPerCall = static_cast<double>(clientFaults) / static_cast<double>(calls);
    // A megabyte is 10^6 bytes here: 2000 calls of 65536 bytes in one second are reported as
    // 131.072.
    run.mbPerSecond = static_cast<double>(bytesPerSecond) / 1e6;
    return run;
}

// Decrypt calls through the daemon over both transports, side by side with
// an echo of the same bytes and with OpenSSL in this process, and the
// daemon's page faults per call once it is warm.
void BM_DecryptThroughput(benchmark::State& state) {
    const size_t chunk = static_cast<size_t>(state.range(0));
    Daemon& d = daemon();
    // Root is needed because the client runs under uid 1013.
    if (::geteuid() != 0) {
        state.SkipWithError("decrypting needs a client as the media uid (run as root)");
        return;
    }
    DecryptRun socketRun, windowRun;
    double opensslMBs = 0, echo = 0, echoWhole = 0;
    for (auto _ : state) {
        socketRun = measureDecrypt(d, chunk, Transport::kSocket);
        windowRun = measureDecrypt(d, chunk, Transport::kWindow);
        for (const DecryptRun* run : {&socketRun, &windowRun}) {
            if (run->error) {
                state.SkipWithError(run->error);
                return;
            }
        }
        if (socketRun.windowUsed ||
            windowRun.windowUsed != !platform::wire::fitsOnePacket(windowRun.requestBytes)) {
            state.SkipWithError("the client did not use the transport it was meant to");
            return;
        }

        // Built from the size of the request actually sent, with the body header added, so the
        // echo carries the framing as well as the chunk.
        auto packets = packetsOf(platform::wire::kBodyHeaderBytes + socketRun.requestBytes);
        echo = echoMBs(packets, chunk, Echo::kPackets);
        echoWhole = echoMBs(packets, chunk, Echo::kWholeMessage);

        // The speed of AES doesn't depend on the values, so constants will do. aesCtr returns a
        // new vector, so its allocation is timed along with the cipher.
        std::vector<uint8_t> key(16, 1), iv(16, 2), cipher(chunk, 3);
        long bytes = 0;
        auto start = Clock::now();
        while (Clock::now() - start < std::chrono::duration<double>(kSecondsPerRun)) {
            benchmark::DoNotOptimize(kwtest::aesCtr(key.data(), iv.data(), cipher));
            bytes += static_cast<long>(chunk);
        }
        opensslMBs = bytes / std::chrono::duration<double>(Clock::now() - start).count() / 1e6;
    }
    auto ratio = [](double ours, double reference) { return reference > 0 ? ours / reference : 0; };
    state.counters["socket_MB_per_s"] = socketRun.mbPerSecond;
    state.counters["window_MB_per_s"] = windowRun.mbPerSecond;
    state.counters["echo_MB_per_s"] = echo;
    state.counters["echo_whole_message_MB_per_s"] = echoWhole;
    state.counters["openssl_MB_per_s"] = opensslMBs;
    state.counters["socket_ratio_vs_echo"] = ratio(socketRun.mbPerSecond, echo);
    state.counters["window_ratio_vs_echo"] = ratio(windowRun.mbPerSecond, echo);
    state.counters["window_ratio_vs_echo_whole_message"] = ratio(windowRun.mbPerSecond, echoWhole);
    state.counters["window_ratio_vs_socket"] = ratio(windowRun.mbPerSecond, socketRun.mbPerSecond);
    state.counters["window_ratio_vs_openssl"] = ratio(windowRun.mbPerSecond, opensslMBs);
    state.counters["socket_daemon_faults_per_call"] = socketRun.faultsPerCall;
    state.counters["window_daemon_faults_per_call"] = windowRun.faultsPerCall;
    state.counters["socket_client_faults_per_call"] = socketRun.clientFaultsPerCall;
    state.counters["window_client_faults_per_call"] = windowRun.clientFaultsPerCall;
}
// A size takes about five seconds plus warm-up: one timed loop for each transport, two for the
// echoes and one for OpenSSL.
BENCHMARK(BM_DecryptThroughput)
    ->Arg(4 * 1024)
    ->Arg(64 * 1024)
    ->Arg(512 * 1024)
    ->Arg(1040384)  // the largest decrypt a call may ask for, about 1 MiB
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

struct Footprint {
    long rssKb = 0, threads = 0, fds = 0;
};

// Lines are matched by their start and the number follows the label: "VmRSS:    5120 kB" gives
// 5120, as atol skips the blanks and stops at the unit. What can't be read stays 0.
Footprint footprintOf(pid_t pid) {
    Footprint f;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) f.rssKb = std::atol(line.c_str() + 6);
        if (line.rfind("Threads:", 0) == 0) f.threads = std::atol(line.c_str() + 8);
    }
    // With an error code the iterator doesn't throw; if the folder can't be opened it equals the
    // end and the count stays 0.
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
    // Gives the daemon time to let go of the warm-up connections, whose threads and descriptors
    // would otherwise count as idle ones.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Footprint idle = footprintOf(d.process->pid()), after;
    for (auto _ : state) {
        // Each proxy is dropped before the next is made, so the result shows what past connections
        // leave behind, not what many open ones cost.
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
    // Signed, so it can be negative when the daemon has given memory back.
    state.counters["rss_growth_kB"] = static_cast<double>(after.rssKb - idle.rssKb);
    state.counters["threads_idle"] = static_cast<double>(idle.threads);
    state.counters["threads_after"] = static_cast<double>(after.threads);
    state.counters["fds_idle"] = static_cast<double>(idle.fds);
    state.counters["fds_after"] = static_cast<double>(after.fds);
}
// Two counts tell a one-time cost from a steady one: 1 kB kept per connection would show as about
// 10000 kB and 40000 kB, while a cache that fills once grows alike in both.
BENCHMARK(BM_FootprintAcrossConnections)
    ->Arg(10000)
    ->Arg(40000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
