// Transactions between processes: descriptors and callbacks travel with the
// data, large messages arrive whole, broken peers are dropped, and the
// caller is who the kernel says it is.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/ipc/Binder.h"
#include "platform/ipc/CallingIdentity.h"
#include "platform/ipc/Looper.h"
#include "platform/ipc/ServiceRegistry.h"
#include "platform/ipc/Wire.h"

namespace platform {
namespace {

// Runs a real socket server inside the test process and checks what clients see of it. The fixture
// puts a Looper with a small thread pool in front of TestService, on a socket in a fresh temporary
// directory; tests reach it through connectService proxies or through raw sockets that send
// hand-built packets. The codes below select what TestService does with a request: report the
// caller, read a descriptor, echo bytes, call back an object or name the channel. Derived fixtures
// override limits() and threads(), which SetUp reads before serving starts. Since the server
// notices closed connections in its own time, tests that depend on that poll with a bound.
enum : uint32_t { kWhoAmI = 1, kReadFd = 2, kEcho = 3, kCallBack = 4, kChannel = 5 };

// Holds the state of both sides of a test: transactions and channel closings arrive from the
// looper while the test body queries the same object. The list of closed channels is therefore
// touched only under mMutex.
class TestService : public Binder {
  public:
    const std::string& descriptor() const override {
        static const std::string name = "test.IService";
        return name;
    }
    status_t onTransact(uint32_t code, const Parcel& constData, Parcel* reply, uint32_t flags) override {
        // Reading moves the position inside the parcel, so the reads need a non-const reference to
        // the request.
        auto& data = const_cast<Parcel&>(constData);
        switch (code) {
            case kWhoAmI:
                reply->writeInt32(static_cast<int32_t>(callingUid()));
                reply->writeInt32(static_cast<int32_t>(callingPid()));
                return OK;
            case kReadFd: {
                int fd = data.readFileDescriptor();
                char text[64] = {};
                // Reads from offset 0 whatever the descriptor's own position is, and at most 64
                // bytes. A missing descriptor, a read error and an empty file all end as an empty
                // string in the reply.
                ssize_t n = fd >= 0 ? ::pread(fd, text, sizeof text, 0) : -1;
                reply->writeString8(n > 0 ? std::string(text, static_cast<size_t>(n)) : "");
                return OK;
            }
            case kEcho: {
                int32_t n = data.readInt32();
                // The sign is tested before the cast, because -1 as size_t would be an enormous
                // length. A count of 0 still needs a non-null pointer from readInplace to be
                // answered with OK.
                const void* p = n >= 0 ? data.readInplace(static_cast<size_t>(n)) : nullptr;
                if (!p) return BAD_VALUE;
                reply->writeInt32(n);
                reply->write(p, static_cast<size_t>(n));
                return OK;
            }
            case kChannel:
                // The unsigned channel number crosses as a signed 64-bit value;
                // ChannelsAreNamedAndTheirEndIsReported casts it back before comparing.
                reply->writeInt64(static_cast<int64_t>(callingChannel()));
                return OK;
            case kCallBack: {
                auto callback = data.readStrongBinder();
                if (!callback) return BAD_VALUE;
                Parcel out, back;
                out.writeString8("ping");
                // This call goes out before the outer reply is finished, so the client must be
                // able to answer it while its own transact is still waiting. Its status travels as
                // data, apart from the status of the outer call.
                status_t st = callback->transact(7, out, &back);
                reply->writeInt32(st);
                reply->writeString8(back.readString8());
                return OK;
            }
            default:
                return Binder::onTransact(code, constData, reply, flags);
        }
    }
    void onChannelClosed(uint64_t channel) override {
        std::lock_guard<std::mutex> lock(mMutex);
        mClosed.push_back(channel);
    }
    // Returns a copy, so the caller can look through it after the lock is released.
    std::vector<uint64_t> closedChannels() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mClosed;
    }

  private:
    std::mutex mMutex;
    std::vector<uint64_t> mClosed;
};

class Callback : public Binder {
  public:
    status_t onTransact(uint32_t code, const Parcel& constData, Parcel* reply, uint32_t) override {
        auto& data = const_cast<Parcel&>(constData);
        // Code 7 with the text "ping" gives "ping answered on code 7", which shows that both the
        // code and the data reached this object.
        reply->writeString8(data.readString8() + " answered on code " + std::to_string(code));
        return OK;
    }
};

class TransportTest : public ::testing::Test {
  protected:
    // The virtual limits() and threads() are called here and not in a constructor, where the
    // overrides of a derived fixture would not be reached yet. Limits are set before listen, and
    // the pool starts only once listening has succeeded.
    void SetUp() override {
        char tmpl[] = "/tmp/ipc-test-XXXXXX";
        // mkdtemp creates the directory with mode 0700. The chmod after it lets other users pass
        // through, which the child running as uid 1234 needs to reach the socket.
        mDir = ::mkdtemp(tmpl);
        ::chmod(mDir.c_str(), 0755);
        mSocket = mDir + "/service";
        mService = std::make_shared<TestService>();
        mLooper.setLimits(limits());
        ASSERT_EQ(mLooper.listen(mSocket, mService, false), OK);
        mLooper.startThreadPool(threads());
    }
    virtual Looper::Limits limits() { return Looper::Limits(); }
    virtual size_t threads() { return 2; }
    // Gives a connection with no proxy on it, for tests that write packets themselves or leave
    // replies unread. The caller closes the descriptor.
    int rawConnect() {
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The path takes 28 characters and a terminator, for example /tmp/ipc-test-abcdef/service,
        // well within sun_path.
        std::strcpy(addr.sun_path, mSocket.c_str());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(mDir, ec);
    }
    std::string mDir, mSocket;
    std::shared_ptr<TestService> mService;
    // Declared last, so it is destroyed first, while mService and the paths still exist.
    Looper mLooper;
};

// Waits for the server to close fd without a word; false if it is still open.
bool closedWithin(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    // A timeout or a poll error counts as still open.
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char byte;
    // End of stream reads as 0. A waiting packet would give 1 and an error -1, so a server that
    // answers before closing does not pass as silent.
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

// Builds the layout kEcho expects: an int32 count followed by that many bytes.
Parcel echoRequest(size_t size) {
    Parcel data;
    std::vector<uint8_t> bytes(size, 0x42);
    data.writeInt32(static_cast<int32_t>(size));
    data.write(bytes.data(), size);
    return data;
}

TEST_F(TransportTest, AnswersWithTheCallersIdsAndItsDescriptor) {
    auto service = connectService(mSocket);
    ASSERT_TRUE(service);
    EXPECT_EQ(service->interfaceDescriptor(), "test.IService");
    Parcel data, reply;
    ASSERT_EQ(service->transact(kWhoAmI, data, &reply), OK);
    // Client and server share one process here, so the expected uid and pid are the test's own.
    // They are read in the order kWhoAmI writes them.
    EXPECT_EQ(reply.readInt32(), static_cast<int32_t>(::getuid()));
    EXPECT_EQ(reply.readInt32(), static_cast<int32_t>(::getpid()));
    struct stat st {};
    ASSERT_EQ(::stat(mSocket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
}

TEST_F(TransportTest, CallerIdentityComesFromTheKernel) {
    if (::geteuid() != 0) GTEST_SKIP() << "running a client as another uid needs root";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Only the forking thread exists in the child; the looper's threads go on serving in the
    // parent, so the call crosses a real process boundary. The child leaves through _exit, which
    // skips the fixture's destructors and the test runner's exit work.
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // The uid is dropped last, since changing groups still needs root. On failure nothing is
        // written to the pipe, and the parent's read fails the test.
        if (::setgroups(0, nullptr) || ::setresgid(1234, 1234, 1234) || ::setresuid(1234, 1234, 1234))
            ::_exit(3);
        auto service = connectService(mSocket);
        // These values stay if the connection or the call fails, and match neither expected id.
        int32_t words[2] = {-1, -1};
        Parcel data, reply;
        // Whatever a client might claim in its data, only the kernel's word counts.
        data.writeInt32(0);
        if (service && service->transact(kWhoAmI, data, &reply) == OK) {
            words[0] = reply.readInt32();
            words[1] = reply.readInt32();
        }
        [[maybe_unused]] ssize_t n = ::write(fds[1], words, sizeof words);
        ::_exit(0);
    }
    ::close(fds[1]);
    int32_t words[2] = {0, 0};
    // The parent has closed its own write end, so a child that dies early ends this read with 0
    // instead of leaving it blocked. The eight bytes are written in one call and arrive together.
    ASSERT_EQ(::read(fds[0], words, sizeof words), static_cast<ssize_t>(sizeof words));
    ::close(fds[0]);
    int status;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(words[0], 1234);
    EXPECT_EQ(words[1], child);
}

TEST_F(TransportTest, DescriptorsTravelBesideTheData) {
    std::string file = mDir + "/note.txt";
    {
        int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_EQ(::write(fd, "passed along", 12), 12);
        ::close(fd);
    }
    auto service = connectService(mSocket);
    Parcel data, reply;
    // The service receives an open descriptor and never the path, so the text can only come back
    // through the descriptor itself.
    data.writeFileDescriptor(::open(file.c_str(), O_RDONLY), true);
    ASSERT_EQ(service->transact(kReadFd, data, &reply), OK);
    EXPECT_EQ(reply.readString8(), "passed along");
}

TEST_F(TransportTest, MessagesFarLargerThanAPacketArriveWhole) {
    auto service = connectService(mSocket);
    // Covers nothing, one byte, just under a fragment, and 3 MiB. With kFragmentBytes of payload
    // the four-byte count in front already pushes the message past one fragment.
    for (size_t size :
         {size_t{0}, size_t{1}, wire::kFragmentBytes - 40, wire::kFragmentBytes, size_t{3} << 20}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> bytes(size);
        // i * 7 alone repeats every 256 bytes, so swapped blocks could go unseen. The shift adds
        // one per 4096 bytes: byte 0 is 0, while byte 4096 is 0 + 1 = 1.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
        Parcel data, reply;
        data.writeInt32(static_cast<int32_t>(size));
        data.write(bytes.data(), size);
        ASSERT_EQ(service->transact(kEcho, data, &reply), OK);
        ASSERT_EQ(reply.readInt32(), static_cast<int32_t>(size));
        const void* p = reply.readInplace(size);
        // An empty echo may yield a null pointer, which must not reach memcmp.
        ASSERT_TRUE(size == 0 || p);
        EXPECT_TRUE(size == 0 || std::memcmp(p, bytes.data(), size) == 0);
    }
}

TEST_F(TransportTest, ObjectsHandedOverAreCalledBack) {
    auto service = connectService(mSocket);
    Parcel data, reply;
    data.writeStrongBinder(std::make_shared<Callback>());
    ASSERT_EQ(service->transact(kCallBack, data, &reply), OK);
    // The first value is the status of the nested call; the assertion above covers only the outer
    // one.
    EXPECT_EQ(reply.readInt32(), OK);
    EXPECT_EQ(reply.readString8(), "ping answered on code 7");
}

TEST_F(TransportTest, BrokenPeersAreDroppedAndOthersStillServed) {
    auto good = connectService(mSocket);
    // Returns what the client reads after one raw packet: 0 if the server closed the channel, 1 if
    // it answered, -1 on an error or after five seconds of silence. Only 0 passes below.
    auto sendRaw = [&](const std::vector<uint8_t>& packet) {
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, mSocket.c_str());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::send(fd, packet.data(), packet.size(), 0), static_cast<ssize_t>(packet.size()));
        char byte;
        // The server closes the channel instead of answering.
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ssize_t n = ::recv(fd, &byte, 1, 0);
        ::close(fd);
        return n;
    };
    EXPECT_EQ(sendRaw({1, 2, 3}), 0) << "a packet shorter than its frame header";
    // The first four header bytes are the total size, low byte first: 0x7fffffff, or 2147483647.
    EXPECT_EQ(sendRaw({0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0}), 0) << "a message claiming 2 GiB";
    // Total 40, offset 8, then four bytes of content, on a channel where nothing was sent for
    // offset 0.
    EXPECT_EQ(sendRaw({40, 0, 0, 0, 8, 0, 0, 0, 1, 2, 3, 4}), 0) << "a fragment without its start";
    // Eight bytes of frame header and 32 of body. The total set below equals the body, so the
    // message is complete after one packet and its body header gets examined.
    std::vector<uint8_t> lying(8 + 32, 0);
    lying[0] = 32;  // a whole message whose body header has no magic and claims nothing
    EXPECT_EQ(sendRaw(lying), 0) << "a body header that does not add up";

    // A client that stops halfway through a message holds no serving thread.
    std::vector<int> stalled;
    // Four stalled peers outnumber the fixture's two serving threads. If each held a thread until
    // its message was complete, none would be left for the call on good.
    for (int i = 0; i < 4; ++i) {
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, mSocket.c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        std::vector<uint8_t> first(8 + 32, 0);
        first[0] = 0x00;
        first[1] = 0x10;  // 4096 bytes to come; only 32 ever do
        ASSERT_EQ(::send(fd, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
        stalled.push_back(fd);
    }
    Parcel data, reply;
    EXPECT_EQ(good->transact(kWhoAmI, data, &reply), OK);
    for (int fd : stalled) ::close(fd);
}

TEST_F(TransportTest, ManyClientsAtOnce) {
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c) {
        // c is captured by value, because the loop changes it while earlier threads run. Each
        // client has a connection of its own, and failures are counted atomically and checked once
        // on the main thread.
        clients.emplace_back([&, c] {
            auto service = connectService(mSocket);
            for (int i = 0; i < 200; ++i) {
                Parcel data, reply;
                std::string text = std::to_string(c) + ":" + std::to_string(i);
                data.writeInt32(static_cast<int32_t>(text.size()));
                data.write(text.data(), text.size());
                if (!service || service->transact(kEcho, data, &reply) != OK ||
                    reply.readInt32() != (int)text.size())
                    ++failures;
            }
        });
    }
    // Joining comes first: the threads use failures by reference, and the count is final only when
    // they are done.
    for (auto& t : clients) t.join();
    EXPECT_EQ(failures, 0);
}

TEST_F(TransportTest, ClosedChannelsAreForgotten) {
    for (int i = 0; i < 50; ++i) {
        auto service = connectService(mSocket);
        Parcel data, reply;
        ASSERT_EQ(service->transact(kWhoAmI, data, &reply), OK);
    }
    // Each proxy is gone at the end of its round, but the server learns of it later. The wait
    // lasts about a second at most and stops as soon as the count reaches zero.
    for (int i = 0; i < 100 && mLooper.channelCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(mLooper.channelCount(), 0u);
}

TEST_F(TransportTest, ChannelsAreNamedAndTheirEndIsReported) {
    int64_t first = 0, second = 0;
    {
        // Both connections are open at the same time, so their channel numbers must differ.
        // Leaving this block releases both proxies.
        auto a = connectService(mSocket);
        auto b = connectService(mSocket);
        Parcel data, reply, reply2;
        ASSERT_EQ(a->transact(kChannel, data, &reply), OK);
        ASSERT_EQ(b->transact(kChannel, data, &reply2), OK);
        first = reply.readInt64();
        second = reply2.readInt64();
        EXPECT_NE(first, 0);
        EXPECT_NE(first, second);
    }
    for (int i = 0; i < 500 && mService->closedChannels().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto closed = mService->closedChannels();
    ASSERT_EQ(closed.size(), 2u);
    // Either order is accepted, since two threads serve the channels and the closings may be
    // reported in any sequence.
    EXPECT_TRUE((closed[0] == static_cast<uint64_t>(first) && closed[1] == static_cast<uint64_t>(second)) ||
                (closed[1] == static_cast<uint64_t>(first) && closed[0] == static_cast<uint64_t>(second)));
}

// One serving thread and long deadlines: a peer that does not read its
// replies must cost that thread nothing while others are served.
class OneThreadTransportTest : public TransportTest {
  protected:
    Looper::Limits limits() override {
        Looper::Limits l;
        // Both deadlines are longer than the 20-second call timeout used in the test, so an
        // expiring deadline cannot be what frees the thread.
        l.replyDeadlineMs = 60000;
        l.messageDeadlineMs = 60000;
        return l;
    }
    size_t threads() override { return 1; }
};

TEST_F(OneThreadTransportTest, APeerThatDoesNotReadItsRepliesHoldsNoThread) {
    int deaf = rawConnect();
    Parcel request = echoRequest(512 * 1024);
    int sent = 0;
    // Up to 64 requests of 512 KiB are sent, 32 MiB of echoes that nobody reads. A send that fails
    // is not counted, so sent holds only the requests handed over in full.
    for (int i = 0; i < 64; ++i) {
        // Once the server stops reading, a send runs out of time.
        if (wire::sendMessage(deaf, wire::kTransaction, kEcho, 0, 0, request, 2000) != OK) break;
        ++sent;
    }
    ASSERT_GT(sent, 2) << "the server never read";
    // The cast gives access to setCallTimeout, which turns a blocked server into a failed call
    // instead of a hanging test. deaf is still open with its replies unread at this point.
    auto other = std::dynamic_pointer_cast<BinderProxy>(connectService(mSocket));
    ASSERT_TRUE(other);
    other->setCallTimeout(20000);
    Parcel data, reply;
    EXPECT_EQ(other->transact(kWhoAmI, data, &reply), OK);
    EXPECT_EQ(reply.readInt32(), static_cast<int32_t>(::getuid()));
    // The replies were kept, not lost: read now, they all arrive.
    wire::Receiver receiver;
    int got = 0;
    for (; got < sent; ++got) {
        wire::Message msg;
        if (receiver.receive(deaf, true, &msg) != wire::Receiver::kMessage) break;
        // Each echo starts with its count, 524288. Any other value, or a receive that yields no
        // message, ends the loop and leaves got below sent.
        if (msg.parcel.readInt32() != 512 * 1024) break;
    }
    EXPECT_EQ(got, sent);
    ::close(deaf);
}

class LimitedTransportTest : public TransportTest {
  protected:
    Looper::Limits limits() override {
        Looper::Limits l;
        // The share of one uid is smaller than the total, so a fourth connection from the test's
        // uid meets the limit of 3 while the total of 5 still has room.
        l.connectionsPerUid = 3;
        l.connections = 5;
        l.messageDeadlineMs = 200;
        l.replyDeadlineMs = 200;
        return l;
    }
};

TEST_F(LimitedTransportTest, ConnectionsOfOneUidBeyondItsShareAreRefused) {
    std::vector<std::shared_ptr<IBinder>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(connectService(mSocket));
        Parcel data, reply;
        // connect can succeed before the server has accepted anything. A completed call proves
        // that this connection is being served before the next one is opened.
        ASSERT_EQ(held.back()->transact(kWhoAmI, data, &reply), OK) << i;
    }
    // The refusal shows up as a close after connecting, not as a failing connect.
    int extra = rawConnect();
    EXPECT_TRUE(closedWithin(extra, 5000)) << "a fourth connection of one uid was kept";
    ::close(extra);
    // A closed connection frees its place.
    held.pop_back();
    bool served = false;
    // The server may not have noticed the released connection yet, so early tries can be refused.
    // Each try drops its proxy before the next and takes up no lasting place.
    for (int i = 0; i < 100 && !served; ++i) {
        auto again = connectService(mSocket);
        Parcel data, reply;
        served = again && again->transact(kWhoAmI, data, &reply) == OK;
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(served);
}

TEST_F(LimitedTransportTest, AHalfSentMessageIsDroppedAtItsDeadline) {
    int stalled = rawConnect();
    // One full first fragment of a message announced as 1 MiB: the total goes into the first four
    // bytes, and the zero fill leaves the offset at 0. The server accepts it as a beginning and
    // then waits for the rest.
    std::vector<uint8_t> first(wire::kFrameHeaderBytes + wire::kFragmentBytes, 0);
    uint32_t total = 1024 * 1024;
    std::memcpy(first.data(), &total, 4);
    ASSERT_EQ(::send(stalled, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
    EXPECT_TRUE(closedWithin(stalled, 10000)) << "the rest of the message was waited for on and on";
    ::close(stalled);
    auto good = connectService(mSocket);
    Parcel data, reply;
    EXPECT_EQ(good->transact(kWhoAmI, data, &reply), OK);
}

TEST_F(LimitedTransportTest, AProxyCallGivesUpAtItsTimeout) {
    // A server that never answers: a bare socket pair.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    BinderProxy proxy(pair[0]);
    proxy.setCallTimeout(100);
    Parcel data, reply;
    // The request fits in the socket's buffer, so sending succeeds and the 100 ms run out while
    // waiting for the reply.
    EXPECT_EQ(proxy.transact(kWhoAmI, data, &reply), TIMED_OUT);
    EXPECT_FALSE(proxy.alive()) << "a late reply would answer the next call";
    // After a timeout the proxy stays dead, and the second call reports that instead of timing out
    // again.
    EXPECT_EQ(proxy.transact(kWhoAmI, data, &reply), DEAD_OBJECT);
    ::close(pair[1]);
}

}  // namespace
}  // namespace platform
