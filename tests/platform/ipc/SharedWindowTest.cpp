// Large messages through a channel's shared window: they arrive exactly,
// only on their own channel, and a peer that offers a bad window or lies
// about what is in it loses its channel and nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/ipc/Binder.h"
#include "platform/ipc/Looper.h"
#include "platform/ipc/ServiceRegistry.h"
#include "platform/ipc/SharedWindow.h"
#include "platform/ipc/Wire.h"

namespace platform {
namespace {

using wire::writeToWindow;

enum : uint32_t { kEcho = 1, kFill = 2, kReadFd = 3 };

// kEcho: int32 n, n bytes -> int32 n, the bytes. kFill: int32 n, uint8 seed
// (as int32) -> n bytes of a pattern. kReadFd: a descriptor -> its first bytes.
class WindowService : public Binder {
  public:
    status_t onTransact(uint32_t code, const Parcel& constData, Parcel* reply, uint32_t flags) override {
        // Reading moves the parcel's position, which a const parcel does not allow.
        auto& data = const_cast<Parcel&>(constData);
        switch (code) {
            case kEcho: {
                int32_t n = data.readInt32();
                // A negative length is stopped before the cast, which would turn it into a huge
                // size. A length beyond the data gives null from readInplace, so both end as
                // BAD_VALUE with nothing written to the reply.
                const void* p = n >= 0 ? data.readInplace(static_cast<size_t>(n)) : nullptr;
                if (!p) return BAD_VALUE;
                reply->writeInt32(n);
                reply->write(p, static_cast<size_t>(n));
                return OK;
            }
            case kFill: {
                int32_t n = data.readInt32();
                int32_t seed = data.readInt32();
                if (n < 0) return BAD_VALUE;
                // The pattern is written straight into the reply, and since all n bytes are used
                // no finishInplace is needed to trim it.
                uint8_t* out = reply->writeInplace(static_cast<size_t>(n));
                // i * 13 alone repeats every 256 bytes; adding i >> 10 changes the pattern from
                // one KiB to the next, so a block that lands in the wrong place shows.
                for (int32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 13 + seed + (i >> 10));
                return OK;
            }
            case kReadFd: {
                int fd = data.readFileDescriptor();
                char text[64] = {};
                // pread from offset 0 ignores where the shared file position stands. A missing
                // descriptor gives -1 and so an empty string in the reply.
                ssize_t n = fd >= 0 ? ::pread(fd, text, sizeof text, 0) : -1;
                reply->writeString8(n > 0 ? std::string(text, static_cast<size_t>(n)) : "");
                return OK;
            }
            default:
                return Binder::onTransact(code, constData, reply, flags);
        }
    }
};

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    // As with kFill, the shifted term keeps one 4 KiB page from looking like the next, and the
    // seed tells one message from another.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 12));
    return bytes;
}

// Builds what kEcho expects: the unpadded length, then the run.
Parcel echoRequest(const std::vector<uint8_t>& bytes) {
    Parcel data;
    data.writeInt32(static_cast<int32_t>(bytes.size()));
    data.write(bytes.data(), bytes.size());
    return data;
}

// The payload an echo of n bytes carries: its length word and the run.
size_t echoPayload(size_t n) {
    // The run is padded to a whole word: 100 bytes give 104, 101 give 108.
    return 4 + padSize(n);
}

class SharedWindowTest : public ::testing::Test {
  protected:
    // A private directory and socket for the test, served by two threads. limits() is virtual and
    // is called here, not in a constructor, so a derived fixture's override takes effect; it is
    // applied before the looper listens.
    void SetUp() override {
        char tmpl[] = "/tmp/ipc-window-XXXXXX";
        mDir = ::mkdtemp(tmpl);
        mSocket = mDir + "/service";
        mLooper.setLimits(limits());
        ASSERT_EQ(mLooper.listen(mSocket, std::make_shared<WindowService>(), false), OK);
        mLooper.startThreadPool(2);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(mDir, ec);
    }
    virtual Looper::Limits limits() { return Looper::Limits(); }
    // The tests need the proxy itself to ask about its window. The result is null if no connection
    // was made.
    std::shared_ptr<BinderProxy> connect() {
        return std::dynamic_pointer_cast<BinderProxy>(connectService(mSocket));
    }
    // A bare connection without the proxy, for sending messages a well-behaved client would not.
    // SOCK_SEQPACKET keeps message boundaries, so one send arrives as one packet.
    int rawConnect() {
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, mSocket.c_str());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    }
    std::string mDir, mSocket;
    Looper mLooper;
};

// Waits for the server to close fd without a word; false if it is still open.
bool closedWithin(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    // A timeout or a poll error counts as not closed.
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char byte;
    // recv gives 0 at the end of the stream. A reply from the server would give 1 here and so fail
    // the check.
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

// A memfd made as a window would be, then changed by tweak.
int windowFile(off_t size, int seals) {
    // Without MFD_ALLOW_SEALING the file would refuse the seals added below.
    int fd = ::memfd_create("test-window", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    // The size comes first: once the grow seal is on, ftruncate could no longer set it. On failure
    // the descriptor is closed and -1 returned, which callers check.
    if (::ftruncate(fd, size) != 0 || (seals && ::fcntl(fd, F_ADD_SEALS, seals) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The first two seals fix the size, so a peer cannot cut the file short under a mapping and make
// reads fault. The third stops further seals from being added later.
constexpr int kAllSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
constexpr off_t kSize = static_cast<off_t>(wire::kWindowBytes);

// The body header of a message in the window, sent as the whole message.
std::vector<uint8_t> inWindowHeader(uint32_t kind, uint32_t code, uint32_t dataSize, uint32_t objects = 0) {
    // Two framing words, the header length and a zero, then the eight words of the body header.
    // The kInWindow bit says the payload is in the window, so none follows here. The sizes go in
    // as given, which lets a test claim lengths that are not true.
    uint32_t words[2 + 8] = {static_cast<uint32_t>(wire::kBodyHeaderBytes),
                             0,
                             wire::kMagic,
                             kind | wire::kInWindow,
                             code,
                             0,
                             0,
                             dataSize,
                             objects,
                             0};
    std::vector<uint8_t> packet(sizeof words);
    std::memcpy(packet.data(), words, sizeof words);
    return packet;
}

TEST(WriteToWindow, CopiesEveryByteAtAnyAlignmentAndLengthAndNoMore) {
    // Below and above the size where the copy goes around the cache, with
    // the destination and source off their 16-byte boundaries.
    std::vector<uint8_t> from = pattern(70000, 9);
    // The sizes sit just below, on and just above 4096, then leave an uneven tail after the large
    // copy. The furthest read ends at 3 + 65553 bytes, inside the 70000 of the source.
    for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{4096 + 63},
                        size_t{65536}, size_t{65536 + 17}}) {
        for (size_t toOffset : {0, 1, 15}) {
            for (size_t fromOffset : {0, 3}) {
                SCOPED_TRACE(std::to_string(size) + " " + std::to_string(toOffset) + " " +
                             std::to_string(fromOffset));
                // Filled with 0xee as a guard. With an offset of at most 15, at least 49 guard
                // bytes remain behind the copy to show a write past its end.
                std::vector<uint8_t> to(size + 64, 0xee);
                writeToWindow(to.data() + toOffset, from.data() + fromOffset, size);
                EXPECT_EQ(std::memcmp(to.data() + toOffset, from.data() + fromOffset, size), 0);
                for (size_t i = 0; i < toOffset; ++i) ASSERT_EQ(to[i], 0xee) << "before, at " << i;
                for (size_t i = toOffset + size; i < to.size(); ++i)
                    ASSERT_EQ(to[i], 0xee) << "after, at " << i;
            }
        }
    }
}

TEST_F(SharedWindowTest, LargeCallsAndRepliesArriveExactlyOnEitherPath) {
    auto service = connect();
    ASSERT_TRUE(service);
    // The sizes around the edges: one byte too many for a packet, the
    // largest decrypt, the half exactly full, and beyond it (the socket).
    size_t onePacket = wire::kFragmentBytes - wire::kBodyHeaderBytes;
    // The echo's length word takes the other 4 bytes, so one byte more of data pads the payload to
    // 4 over the half.
    size_t fullHalf = wire::kWindowHalfBytes - 4;  // a payload of exactly the half
    bool anyLarge = false;
    // The order matters: sizes that fit one packet come first, so the check that no window has
    // been offered yet runs before the large calls begin.
    for (size_t size : {size_t{100}, onePacket - 4, onePacket - 3, size_t{1040384}, fullHalf, fullHalf + 1,
                        size_t{3} << 20}) {
        SCOPED_TRACE(size);
        // Seeding with the size keeps bytes left in the window by the previous round from passing
        // as this one's.
        std::vector<uint8_t> bytes = pattern(size, static_cast<uint8_t>(size));
        Parcel data = echoRequest(bytes), reply;
        ASSERT_EQ(service->transact(kEcho, data, &reply), OK);
        ASSERT_EQ(reply.readInt32(), static_cast<int32_t>(size));
        const void* p = reply.readInplace(size);
        ASSERT_TRUE(p);
        EXPECT_EQ(std::memcmp(p, bytes.data(), size), 0);
        // Stays true once set: the window belongs to the channel and is kept after the call that
        // brought it, even when a later message is too big for it.
        anyLarge = anyLarge || !wire::fitsOnePacket(echoPayload(size));
        EXPECT_EQ(service->hasSharedWindow(), anyLarge)
            << "the window is offered with the first call too large for a packet";
    }
}

TEST_F(SharedWindowTest, ALargeReplyToASmallCallBringsTheWindowForTheNext) {
    auto service = connect();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Parcel data, reply;
        // The request is two words, so it fits a packet and gives the client no reason to offer a
        // window by itself.
        data.writeInt32(1040384);
        data.writeInt32(round);
        ASSERT_EQ(service->transact(kFill, data, &reply), OK);
        ASSERT_EQ(reply.dataSize(), 1040384u);
        // A step of 4099 looks at about one byte in each 4 KiB page, three bytes further along
        // each time.
        for (size_t i = 0; i < reply.dataSize(); i += 4099)
            ASSERT_EQ(reply.data()[i], static_cast<uint8_t>(i * 13 + round + (i >> 10))) << i;
        // In round 0 there is no window yet. That large reply makes the client offer one with its
        // next call, so rounds 1 and 2 have it.
        EXPECT_EQ(service->hasSharedWindow(), round > 0) << "the first large reply came through the socket";
    }
}

TEST_F(SharedWindowTest, DescriptorsTravelBesideAMessageInTheWindow) {
    auto service = connect();
    std::string file = mDir + "/text";
    { std::ofstream(file) << "beside the window"; }
    // This first large call is there to set up the window, so that the call under test below can
    // use it.
    Parcel big = echoRequest(pattern(200000, 1)), reply;
    ASSERT_EQ(service->transact(kEcho, big, &reply), OK);
    ASSERT_TRUE(service->hasSharedWindow());
    Parcel data;
    // A descriptor has to pass through the socket even when the data does not. The 300000 bytes
    // after it make the message too large for one packet, so the two travel by separate ways and
    // must be joined again on arrival.
    data.writeFileDescriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC), true);
    std::vector<uint8_t> padding(300000, 9);
    data.write(padding.data(), padding.size());
    ASSERT_EQ(service->transact(kReadFd, data, &reply), OK);
    EXPECT_EQ(reply.readString8(), "beside the window");
}

TEST_F(SharedWindowTest, WithTheWindowRefusedEverythingGoesThroughTheSocket) {
    auto service = connect();
    // Set before the first call, since the first large one would offer the window.
    service->setSharedWindowAllowed(false);
    std::vector<uint8_t> bytes = pattern(1 << 20, 3);
    // Two rounds, because a large reply could also bring the window with the call after it.
    for (int i = 0; i < 2; ++i) {
        Parcel data = echoRequest(bytes), reply;
        ASSERT_EQ(service->transact(kEcho, data, &reply), OK);
        ASSERT_EQ(reply.readInt32(), 1 << 20);
        EXPECT_EQ(std::memcmp(reply.readInplace(bytes.size()), bytes.data(), bytes.size()), 0);
    }
    EXPECT_FALSE(service->hasSharedWindow());
}

TEST_F(SharedWindowTest, EachChannelSeesOnlyItsOwnMessages) {
    // Several clients at once, each with its own bytes, on threads that
    // serve several channels each: a reply in the wrong window shows up as
    // another client's bytes.
    constexpr int kClients = 6;
    // The threads count their failures and the main thread checks the totals after joining them.
    std::atomic<int> wrong{0}, failed{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&, c] {
            auto service = connect();
            // Clients differ in length as well as content: client 2 sends 308192 bytes, client 3
            // sends 312288.
            std::vector<uint8_t> bytes =
                pattern(300000 + static_cast<size_t>(c) * 4096, static_cast<uint8_t>(c));
            for (int i = 0; i < 40; ++i) {
                Parcel data = echoRequest(bytes), reply;
                // The early return also covers a failed connection, so service is not null when it
                // is used after the loop.
                if (!service || service->transact(kEcho, data, &reply) != OK) {
                    ++failed;
                    return;
                }
                // The length is checked before the run is read, so a reply meant for another
                // client counts as wrong even if its bytes are in order.
                const void* p = reply.readInt32() == static_cast<int32_t>(bytes.size())
                                    ? reply.readInplace(bytes.size())
                                    : nullptr;
                if (!p || std::memcmp(p, bytes.data(), bytes.size()) != 0) ++wrong;
            }
            if (!service->hasSharedWindow()) ++failed;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(wrong, 0);
}

struct BadOffer {
    const char* what;
    // A function, so the descriptors are opened when the case is sent and not while the table is
    // built. They then pass to the message.
    std::function<std::vector<int>()> descriptors;  // what goes with the window message
};

TEST_F(SharedWindowTest, UnusableWindowsEndTheirChannelOnly) {
    auto good = connect();
    std::string onDisk = mDir + "/disk-window";
    // The cases start from a good window, kSize with kAllSeals, and most spoil one thing: a
    // missing shrink seal, half the size, a write seal that would stop the server from mapping its
    // half for writing.
    const BadOffer offers[] = {
        {"no descriptor", [] { return std::vector<int>{}; }},
        {"not sealed", [] { return std::vector<int>{windowFile(kSize, 0)}; }},
        {"free to shrink", [] { return std::vector<int>{windowFile(kSize, F_SEAL_GROW | F_SEAL_SEAL)}; }},
        {"free to grow", [] { return std::vector<int>{windowFile(kSize, F_SEAL_SHRINK | F_SEAL_SEAL)}; }},
        {"seals still open", [] { return std::vector<int>{windowFile(kSize, F_SEAL_SHRINK | F_SEAL_GROW)}; }},
        {"too small", [] { return std::vector<int>{windowFile(kSize / 2, kAllSeals)}; }},
        {"too large", [] { return std::vector<int>{windowFile(kSize * 2, kAllSeals)}; }},
        {"write-sealed", [] { return std::vector<int>{windowFile(kSize, kAllSeals | F_SEAL_WRITE)}; }},
        {"a file on disk",
         [&] {
             // Has the right size, but an ordinary file cannot be given the shrink and grow seals.
             int fd = ::open(onDisk.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
             EXPECT_EQ(::ftruncate(fd, kSize), 0);
             return std::vector<int>{fd};
         }},
        {"a pipe",
         [] {
             int p[2];
             EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
             ::close(p[1]);
             return std::vector<int>{p[0]};
         }},
        {"two windows at once",
         [] {
             // Both windows are good by themselves; what is refused is their number.
             return std::vector<int>{windowFile(kSize, kAllSeals), windowFile(kSize, kAllSeals)};
         }},
    };
    for (const BadOffer& offer : offers) {
        SCOPED_TRACE(offer.what);
        int fd = rawConnect();
        Parcel message;
        for (int d : offer.descriptors()) {
            // A window that could not be made fails here, so it is not mistaken for one the server
            // turned down.
            ASSERT_GE(d, 0);
            message.writeFileDescriptor(d, true);
        }
        ASSERT_EQ(wire::sendMessage(fd, wire::kWindow, 0, 0, 0, message), OK);
        // The server is expected to hang up without an answer.
        EXPECT_TRUE(closedWithin(fd, 5000));
        ::close(fd);
    }
    // This channel was open before the bad offers began. It must still work and still be able to
    // get a window of its own.
    Parcel data = echoRequest(pattern(500000, 4)), reply;
    EXPECT_EQ(good->transact(kEcho, data, &reply), OK);
    EXPECT_TRUE(good->hasSharedWindow());
}

TEST_F(SharedWindowTest, MessagesThatLieAboutTheWindowEndTheirChannel) {
    struct Case {
        const char* what;
        int offers;  // valid windows offered first
        // Left empty when the offers themselves are the offence, as with the second window.
        std::vector<uint8_t> packet;
    };
    const auto half = static_cast<uint32_t>(wire::kWindowHalfBytes);
    // The half has to hold the data and the object offsets, 4 bytes each: half - 4 with two
    // offsets comes to half + 4. In the wrapping case 0x40000008 * 4 is 0x20 in 32 bits, and
    // 0xfffffff0 + 0x20 becomes 16, which would look small enough.
    const Case cases[] = {
        {"a message in a window never offered", 0, inWindowHeader(wire::kTransaction, kEcho, 100000)},
        {"more than the half holds", 1, inWindowHeader(wire::kTransaction, kEcho, half + 1)},
        {"object offsets beyond the half", 1, inWindowHeader(wire::kTransaction, kEcho, half - 4, 2)},
        {"lengths that wrap in 32 bits", 1,
         inWindowHeader(wire::kTransaction, kEcho, 0xfffffff0u, 0x40000008u)},
        {"a window offer in the window", 1, inWindowHeader(wire::kWindow, 0, 24, 1)},
        {"a second window", 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int fd = rawConnect();
        // The offers in this loop are valid ones, so a channel that closes does so because of the
        // packet sent next or, with two offers, because of the second.
        for (int i = 0; i < c.offers; ++i) {
            int windowFd = -1;
            auto window = wire::SharedWindow::create(&windowFd);
            ASSERT_TRUE(window);
            Parcel offer;
            offer.writeFileDescriptor(windowFd, true);
            ASSERT_EQ(wire::sendMessage(fd, wire::kWindow, 0, 0, 0, offer), OK);
        }
        if (!c.packet.empty()) {
            ASSERT_EQ(::send(fd, c.packet.data(), c.packet.size(), 0), static_cast<ssize_t>(c.packet.size()));
        }
        EXPECT_TRUE(closedWithin(fd, 5000));
        ::close(fd);
    }
    // Connects after all the bad channels, to show that the server still accepts and serves new
    // ones.
    auto good = connect();
    Parcel data = echoRequest(pattern(500000, 5)), reply;
    EXPECT_EQ(good->transact(kEcho, data, &reply), OK);
}

TEST_F(SharedWindowTest, GarbageInThePeersHalfIsABadRequestNotAFault) {
    // The claimed length in the window says far more than the message
    // holds, and the peer keeps rewriting its half while the server reads.
    int fd = rawConnect();
    int windowFd = -1;
    auto window = wire::SharedWindow::create(&windowFd);
    ASSERT_TRUE(window);
    Parcel offer;
    offer.writeFileDescriptor(windowFd, true);
    ASSERT_EQ(wire::sendMessage(fd, wire::kWindow, 0, 0, 0, offer), OK);
    // Four bytes of 0x7f read as 0x7f7f7f7f, about 2.1 billion. The message claims 200000 bytes,
    // so the service's readInplace finds too little and it answers BAD_VALUE.
    std::memset(window->outbound(), 0x7f, 4);  // an echo of 2 GiB
    std::atomic<bool> stop{false};
    std::thread scribbler([&] {
        uint32_t x = 1;
        while (!stop) {
            // Starts at byte 4 and leaves the length word alone, so each request fails for the
            // same reason while the bytes behind it keep changing.
            for (size_t i = 4; i < 4096; i += 4) {
                x = x * 1664525 + 1013904223;
                std::memcpy(window->outbound() + i, &x, 4);
            }
        }
    });
    for (int i = 0; i < 50; ++i) {
        auto packet = inWindowHeader(wire::kTransaction, kEcho, 200000);
        ASSERT_EQ(::send(fd, packet.data(), packet.size(), 0), static_cast<ssize_t>(packet.size()));
        wire::Receiver receiver;
        // The receiver needs the server's half of the window to find a reply that was put there.
        receiver.setWindow(window->inbound());
        wire::Message msg;
        ASSERT_EQ(receiver.receive(fd, true, &msg), wire::Receiver::kMessage);
        EXPECT_EQ(msg.kind, static_cast<uint32_t>(wire::kReply));
        // The header was true and the lie sits in the payload, so this is an error in the call and
        // not in the channel: the same connection goes on to serve all 50 requests.
        EXPECT_EQ(msg.status, BAD_VALUE);
    }
    stop = true;
    // The thread writes into the window, so it must have ended before window goes out of scope and
    // the mapping with it.
    scribbler.join();
    ::close(fd);
}

class QuietWindowTest : public SharedWindowTest {
    Looper::Limits limits() override {
        Looper::Limits l;
        // Short enough for the test to see a quiet channel being trimmed without a long wait.
        l.windowHoldMs = 100;
        return l;
    }
};

TEST_F(QuietWindowTest, AQuietChannelGivesBackTheMemoryOfItsLastReply) {
    int fd = rawConnect();
    int windowFd = -1;
    auto window = wire::SharedWindow::create(&windowFd);
    ASSERT_TRUE(window);
    Parcel offer;
    // Passed with false, unlike the other offers: the test keeps windowFd to measure the file
    // below and closes it itself at the end.
    offer.writeFileDescriptor(windowFd, false);
    ASSERT_EQ(wire::sendMessage(fd, wire::kWindow, 0, 0, 0, offer), OK);
    std::vector<uint8_t> bytes = pattern(400000, 6);
    Parcel data = echoRequest(bytes);
    // Given the client's half, sendMessage puts the payload there and sends the header through the
    // socket.
    ASSERT_EQ(wire::sendMessage(fd, wire::kTransaction, kEcho, 0, 0, data, -1, window->outbound()), OK);
    wire::Receiver receiver;
    receiver.setWindow(window->inbound());
    wire::Message msg;
    ASSERT_EQ(receiver.receive(fd, true, &msg), wire::Receiver::kMessage);
    ASSERT_EQ(msg.status, OK);
    ASSERT_EQ(msg.parcel.readInt32(), 400000);
    EXPECT_EQ(std::memcmp(msg.parcel.readInplace(bytes.size()), bytes.data(), bytes.size()), 0);
    // st_blocks counts units of 512 bytes. A memfd gets memory for a page when it is first
    // touched, so this shows what the window really holds and not its nominal size.
    auto allocated = [&] {
        struct stat st {};
        ::fstat(windowFd, &st);
        return static_cast<long>(st.st_blocks) * 512;
    };
    long held = allocated();
    // The request lies in the client's half and its echo in the server's, each a little over
    // 400000 bytes.
    EXPECT_GE(held, 2 * 400000) << "both halves hold a message";
    bool released = false;
    // Polls for up to 250 * 20 ms = 5 s, though the hold is 100 ms, so a slow machine does not
    // fail the test.
    for (int i = 0; i < 250 && !released; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A drop of one whole message is enough: the client's half still holds the request, and
        // this test does not ask for that back.
        released = held - allocated() >= 400000;
    }
    EXPECT_TRUE(released) << "the server's half still holds " << held << " bytes";
    ::close(windowFd);
    ::close(fd);
}

}  // namespace
}  // namespace platform
