// Who may decrypt: only the media uid. Clients run in child processes with
// other uids; the daemon knows them only from the kernel's peer credentials.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "keywarden/support/StandardRoot.h"

namespace kwtest {
namespace {

using platform::Parcel;

// Goes with the stored key in SetUp and with the open by descriptor, and comes back in that open's
// reply.
constexpr const char* kClearMime = "application/x-keywarden-clearkey";

// One transaction: its code, a function that writes its arguments and a label. The label is more
// than text for messages: OtherUidsGetNoPermissionAndNoData compares it to pick the over-limit
// decrypt, so renaming that step means changing the test too.
struct Step {
    const char* what;
    uint32_t code;
    std::function<void(Parcel&)> fill;
};

// The content file the clear-key engine opens by descriptor.
std::string clearKeyFile() {
    // The layout is a 4-byte tag, 16 bytes of key id, 16 bytes of counter and then the data: 4 +
    // 16 + 16 + 10 = 46 bytes, the length the descriptor step sends.
    std::string bytes = "KWCK";
    bytes += std::string(16, '\x11');  // key id
    bytes += std::string(16, '\0');    // counter
    bytes += "ciphertext";
    return bytes;
}

// The steps run in this order over one connection. The three opens yield sessions 1, 2 and 3;
// later steps use session 1 and the close takes session 2. Replies are matched to steps by index,
// so a step added here needs its reply at the same place in MediaUidIsServed.
std::vector<Step> protectedSteps(const std::string& contentPath) {
    return {
        {"26 open by URI", 26,
         [](Parcel& p) {
             p.writeInt32(5);
             p.writeString8("content://x");
             p.writeString8("m/x");
         }},
        {"27 open a stream buffer", 27,
         [](Parcel& p) {
             p.writeInt32(5);
             p.writeInt32(3);
             p.write("xyz", 3);
             p.writeString8("m/y");
         }},
        {"25 open by descriptor", 25,
         [contentPath](Parcel& p) {
             p.writeInt32(5);
             // The file is opened when fill runs, which is in the client process under the uid
             // being tested. The path is captured by value because the lambda outlives this
             // function's parameter.
             p.writeFileDescriptor(::open(contentPath.c_str(), O_RDONLY | O_CLOEXEC), true);
             p.writeInt64(0);
             p.writeInt64(static_cast<int64_t>(clearKeyFile().size()));
             p.writeString8(kClearMime);
         }},
        {"16 consumeRights", 16,
         [](Parcel& p) {
             p.writeInt32(5);
             writeSession(p, 1);
             p.writeInt32(2);
             p.writeInt32(1);
         }},
        {"17 setPlaybackStatus", 17,
         [](Parcel& p) {
             p.writeInt32(5);
             writeSession(p, 1);
             p.writeInt32(3);
             // A position that does not fit in 32 bits: if it were cut short on the way, the log
             // check in MediaUidIsServed would fail.
             p.writeInt64(123456789012);
         }},
        {"29 initializeDecryptUnit", 29,
         [](Parcel& p) {
             p.writeInt32(5);
             writeSession(p, 1);
             p.writeInt32(4);
             p.writeInt32(3);
             p.write("hdr", 3);
         }},
        {"30 decrypt with an IV", 30,
         [](Parcel& p) {
             p.writeInt32(5);
             writeSession(p, 1);
             p.writeInt32(4);
             // After the unit come the output capacity, the data length, the data, and then the
             // IV's length and bytes. The IV may be left out, as in the next step, which the
             // engine logs as "noiv".
             p.writeInt32(16);
             p.writeInt32(4);
             p.write("abcd", 4);
             p.writeInt32(4);
             p.write("0123", 4);
         }},
        {"30 decrypt at the largest capacity", 30,
         [](Parcel& p) {
             p.writeInt32(5);
             writeSession(p, 1);
             p.writeInt32(4);
             p.writeInt32(1040384);
             p.writeInt32(4);
             p.write("abcd", 4);
         }},
        {"30 decrypt one above it", 30,
         [](Parcel& p) {
             p.writeInt32(5);
             writeSession(p, 1);
             p.writeInt32(4);
             // One more than the step before, with everything else equal, so the two replies pin
             // the limit exactly: 1040384 is served, 1040385 gets -22.
             p.writeInt32(1040385);
             p.writeInt32(4);
             p.write("abcd", 4);
         }},
        {"31 finalizeDecryptUnit", 31,
         [](Parcel& p) {
             p.writeInt32(5);
             writeSession(p, 1);
             p.writeInt32(4);
         }},
        {"32 pread", 32,
         [](Parcel& p) {
             p.writeInt32(5);
             writeSession(p, 1);
             p.writeInt32(5);
             // The scripted engine answers with bytes that count up from the offset: 5 bytes at
             // 250 are 0xfa to 0xfe.
             p.writeInt64(250);
         }},
        {"28 closeDecryptSession", 28,
         [](Parcel& p) {
             p.writeInt32(5);
             writeSession(p, 2);
         }},
        {"28 a record sent with no bytes left is session -1", 28, [](Parcel& p) { p.writeInt32(5); }},
        {"16 unknown session", 16,
         [](Parcel& p) {
             p.writeInt32(5);
             // No open in this list reaches id 99. For the media uid consumeRights then answers
             // -2000 and pread -1.
             writeSession(p, 99);
             p.writeInt32(2);
             p.writeInt32(0);
         }},
        {"32 unknown session", 32,
         [](Parcel& p) {
             p.writeInt32(5);
             writeSession(p, 99);
             p.writeInt32(5);
             p.writeInt64(0);
         }},
    };
}

WireBytes i32(int32_t v) {
    return WireBytes().i32(v);
}

class AccessControlTest : public KeywardenTest {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns at once, so neither the base set-up nor the key storing below runs
        // without root.
        if (::geteuid() != 0) GTEST_SKIP() << "starting clients as other uids needs root";
        KeywardenTest::SetUp();
        mContent = mRoot->path() + "/data/song.kwck";
        mRoot->writeFile("/data/song.kwck", clearKeyFile());
        // The key for key id 0x11..: stored by anyone, used only by the media uid.
        std::string rights(16, '\x11');
        rights += std::string(16, '\x22');
        // Transaction 12 stores the key from the test process itself, which runs as root and not
        // as the media uid. The 32 bytes are the key id followed by the key, and the id must equal
        // the one in clearKeyFile.
        Reply r = call(*mService, 12, [&](Parcel& p) {
            p.writeInt32(5);
            p.writeInt32(32);
            p.write(rights.data(), rights.size());
            p.writeString8(kClearMime);
            for (int i = 0; i < 4; ++i) p.writeString8("");
        });
        ASSERT_EQ(hex(r.bytes), hex(i32(0).bytes()));
    }

    // Runs the whole list in a child process with the given uid. The child makes its own
    // connection, since the daemon judges the peer's credentials, and hands its replies back as
    // packed bytes because its memory is not shared with the test. If it cannot connect, the
    // buffer stays empty and the size check below fails.
    std::vector<Reply> runSteps(uid_t uid) {
        std::string socket = mDaemon->socketPath();
        auto steps = protectedSteps(mContent);
        std::vector<uint8_t> packed;
        bool ran = runAsUid(
            uid,
            [&] {
                std::vector<uint8_t> out;
                auto service = platform::connectService(socket);
                if (!service) return out;
                for (const auto& s : steps) packReply(call(*service, s.code, s.fill), &out);
                return out;
            },
            &packed);
        EXPECT_TRUE(ran);
        auto replies = unpackReplies(packed);
        EXPECT_EQ(replies.size(), steps.size());
        return replies;
    }

    std::string mContent;
};

TEST_F(AccessControlTest, OtherUidsGetNoPermissionAndNoData) {
    auto steps = protectedSteps(mContent);
    auto replies = runSteps(1234);
    ASSERT_EQ(replies.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].what);
        // A refusal is an ordinary reply: the transaction itself succeeds and the error code
        // stands in the reply's bytes.
        EXPECT_EQ(replies[i].status, 0);
        uint32_t code = steps[i].code;
        std::string what = steps[i].what;
        WireBytes expected;
        // A refused open answers with no bytes at all, not with an error code.
        if (code >= 25 && code <= 27)
            expected = WireBytes();  // no session
        else if (what == "30 decrypt one above it")
            expected = WireBytes().i32(-22).i32(0);  // the length check comes first
        else
            expected = i32(-2008);
        EXPECT_EQ(hex(replies[i].bytes), hex(expected.bytes()));
    }
    // Both logs are needed: the open by URI belongs to Alpha and the stream buffer to Beta.
    // "DecryptUnit" covers both initializeDecryptUnit and finalizeDecryptUnit.
    std::string log = mRoot->readLog("libalpha") + mRoot->readLog("libbeta");
    for (const char* op : {"openDecryptSession", "consumeRights", "setPlaybackStatus", "DecryptUnit",
                           "decrypt uid", "pread", "closeDecryptSession"})
        EXPECT_EQ(log.find(op), std::string::npos) << op << " reached an engine:\n" << log;
}

TEST_F(AccessControlTest, MediaUidIsServed) {
    auto steps = protectedSteps(mContent);
    auto replies = runSteps(1013);
    ASSERT_EQ(replies.size(), steps.size());
    // The scripted engine "decrypts" by inverting the bits: "a" is 0x61 and becomes 0x9e, "d" is
    // 0x64 and becomes 0x9b.
    std::string notAbcd = "\x9e\x9d\x9c\x9b";
    std::vector<WireBytes> expected = {
        scriptedSession(1, "m/x", 2, "Alpha"),  // the first session gets id 1
        scriptedSession(2, "m/y", 3, "Beta"),
        WireBytes().i32(3).str(kClearMime).i32(0).i32(1).i32(0).i32(0).i32(-1),
        i32(0),
        i32(0),
        i32(0),
        WireBytes().i32(0).i32(4).raw(notAbcd),
        WireBytes().i32(0).i32(4).raw(notAbcd),
        WireBytes().i32(-22).i32(0),
        i32(0),
        WireBytes().i32(5).raw(std::string("\xfa\xfb\xfc\xfd\xfe", 5)),
        i32(0),
        i32(-2000),
        i32(-2000),
        i32(-1),
    };
    // The loop below indexes both lists, so a step without an expected reply has to stop the test
    // here.
    ASSERT_EQ(expected.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].what);
        EXPECT_EQ(replies[i].status, 0);
        EXPECT_EQ(hex(replies[i].bytes), hex(expected[i].bytes()));
    }
    std::string log = mRoot->readLog("libalpha");
    // The uid in the log is the first number of the request, 5 in these steps, and not the
    // client's process uid 1013.
    EXPECT_NE(log.find("consumeRights uid=5 session=1 action=2 reserve"), std::string::npos) << log;
    EXPECT_NE(log.find("setPlaybackStatus uid=5 session=1 status=3 position=123456789012"),
              std::string::npos);
    EXPECT_NE(log.find("initializeDecryptUnit uid=5 session=1 unit=4 header=686472"), std::string::npos);
    // The log shows the IV in hex: 30313233 is the text "0123".
    EXPECT_NE(log.find("decrypt uid=5 session=1 unit=4 n=4 capacity=16 iv=30313233"), std::string::npos);
    EXPECT_NE(log.find("decrypt uid=5 session=1 unit=4 n=4 capacity=1040384 noiv"), std::string::npos);
    // The over-limit request must be answered before an engine is called.
    EXPECT_EQ(log.find("capacity=1040385"), std::string::npos);
}

TEST_F(AccessControlTest, DumpDeniedTextForCallersWithoutThePermission) {
    std::string socket = mDaemon->socketPath();
    std::vector<uint8_t> packed;
    ASSERT_TRUE(runAsUid(
        1234,
        [&] {
            auto service = platform::connectService(socket);
            int fds[2];
            if (!service || ::pipe(fds) != 0) return std::vector<uint8_t>();
            Parcel data, reply;
            // The child keeps ownership of the write end and closes it itself before reading. With
            // its own copy left open, a dump that wrote nothing would make the read below wait
            // forever.
            data.writeFileDescriptor(fds[1]);
            data.writeInt32(0);
            Reply r;
            r.status = service->transact(platform::tx::kDump, data, &reply);
            ::close(fds[1]);
            char text[512];
            ssize_t n = ::read(fds[0], text, sizeof text);
            // A failed read gives -1 and is turned into an empty text, which the comparison then
            // reports.
            r.bytes.assign(text, text + (n > 0 ? n : 0));
            std::vector<uint8_t> out;
            packReply(r, &out);
            Reply pid;
            // The denial text names the caller's pid, which only the child knows, so it travels
            // back as the status of a second reply.
            pid.status = ::getpid();
            packReply(pid, &out);
            return out;
        },
        &packed));
    auto replies = unpackReplies(packed);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].status, 0);
    std::string expected =
        "Permission Denial: can't dump DrmManagerService from pid=" + std::to_string(replies[1].status) +
        ", uid=1234\n";
    EXPECT_EQ(std::string(replies[0].bytes.begin(), replies[0].bytes.end()), expected);
}

}  // namespace
}  // namespace kwtest
