// The service object without a socket: access control with SELinux switched
// on through a stand-in policy, the engine's lengths, and malformed counts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <mutex>

#include "keywarden/DrmManagerService.h"
#include "keywarden/support/StandardRoot.h"
#include "platform/ipc/CallingIdentity.h"
#include "platform/os/LogSink.h"

namespace kwtest {
namespace {

using platform::Parcel;

// Answers the service's SELinux questions from switches in State. The service owns the policy
// object, so the state is shared: a test keeps its own pointer to change an answer while the
// service runs and to read which checks were made.
struct FakePolicy : platform::AccessPolicy {
    struct State {
        bool enabled = true;
        bool ownOk = true;
        bool pidOk = true;
        bool allow = true;
        std::vector<std::string> checks;  // "source target class permission"
    };
    explicit FakePolicy(std::shared_ptr<State> s) : state(std::move(s)) {}
    bool enabled() override { return state->enabled; }
    bool ownContext(std::string* c) override {
        *c = "u:r:drmserver:s0";
        return state->ownOk;
    }
    // The pid is ignored: any caller gets the mediaserver context, so the uid is what varies
    // between callers here. The context is filled in even when the result says failure.
    bool pidContext(pid_t pid, std::string* c) override {
        *c = "u:r:mediaserver:s0";
        return state->pidOk;
    }
    bool checkAccess(const std::string& s, const std::string& t, const char* cls, const char* perm) override {
        // Recorded before the answer, so a refused check is listed too.
        state->checks.push_back(s + " " + t + " " + cls + " " + perm);
        return state->allow;
    }
    void installLogCallback() override {}
    std::shared_ptr<State> state;
};

class ServiceTest : public ::testing::Test {
  protected:
    // Must come first in a test, since mService is null until then. The scripted engine has to be
    // installed before loadPlugIns looks through its directory.
    void start(const std::string& config) {
        mRoot.installScripted("vendor", "libone", config);
        mService = std::make_unique<velto::DrmManagerService>(std::make_unique<FakePolicy>(mPolicy), false);
        mService->manager().loadPlugIns(mRoot.hostDir("vendor"));
    }
    // Calls the service directly in this process. The scoped identity stands in for the peer
    // credentials, with pid 4321 and by default the media uid, and ends with the call.
    Reply transact(uint32_t code, const std::function<void(Parcel&)>& fill, uid_t uid = 1013) {
        platform::ScopedCallingIdentity as(uid, 4321);
        Parcel data, reply;
        data.writeInterfaceToken("drm.IDrmManagerService");
        fill(data);
        // Writing leaves the position at the end; the service has to read from the token on.
        data.setDataPosition(0);
        Reply r;
        r.status = mService->onTransact(code, data, &reply, 0);
        r.bytes.assign(reply.data(), reply.data() + reply.dataSize());
        return r;
    }
    // Gives the new session's id, or -1 when the reply is too short, as it is for a refused open.
    // In a fresh service the first id is 1, which the requests in these tests rely on.
    int32_t openSession() {
        Reply r = transact(26, [](Parcel& p) {
            p.writeInt32(1);
            p.writeString8("content://x");
            p.writeString8("m/one");
        });
        int32_t id = -1;
        if (r.bytes.size() >= 4) std::memcpy(&id, r.bytes.data(), 4);
        return id;
    }

    // Members are destroyed in reverse order, so the service goes before the root that holds its
    // engine.
    TestRoot mRoot;
    std::shared_ptr<FakePolicy::State> mPolicy = std::make_shared<FakePolicy::State>();
    std::unique_ptr<velto::DrmManagerService> mService;
};

// The label is the SELinux permission expected for the code, not just a name for messages; the
// three ways to open share one.
struct Protected {
    uint32_t code;
    const char* label;
    std::function<void(Parcel&)> fill;
};

std::vector<Protected> protectedCalls() {
    // Puts the leading number and a record of session 1 before the arguments of the call. rest is
    // captured by value because the returned function outlives this one.
    auto withSession = [](std::function<void(Parcel&)> rest) {
        return [rest](Parcel& p) {
            p.writeInt32(1);
            writeSession(p, 1);
            rest(p);
        };
    };
    auto none = [](Parcel&) {};
    return {
        {16, "consumeRights", withSession([](Parcel& p) { p.writeInt32(0), p.writeInt32(0); })},
        {17, "setPlaybackStatus", withSession([](Parcel& p) { p.writeInt32(0), p.writeInt64(0); })},
        {25, "openDecryptSession",
         [](Parcel& p) {
             p.writeInt32(1);
             p.writeInt32(0);  // no descriptor object
             p.writeInt64(0);
             p.writeInt64(0);
             p.writeString8("m/one");
         }},
        {26, "openDecryptSession",
         [](Parcel& p) {
             p.writeInt32(1);
             p.writeString8("u");
             p.writeString8("m/one");
         }},
        {27, "openDecryptSession",
         [](Parcel& p) {
             p.writeInt32(1);
             p.writeInt32(0);
             p.writeString8("m/one");
         }},
        {28, "closeDecryptSession", withSession(none)},
        {29, "initializeDecryptUnit", withSession([](Parcel& p) { p.writeInt32(1), p.writeInt32(0); })},
        {30, "decrypt", withSession([](Parcel& p) { p.writeInt32(1), p.writeInt32(4), p.writeInt32(0); })},
        {31, "finalizeDecryptUnit", withSession([](Parcel& p) { p.writeInt32(1); })},
        {32, "pread", withSession([](Parcel& p) { p.writeInt32(4), p.writeInt64(0); })},
    };
}

TEST_F(ServiceTest, SelinuxIsAskedForThePermissionOfEachProtectedCall) {
    start("description=One\nmimes=m/one\n");
    // No session is opened and the replies are not looked at: the permission must be asked for
    // even when the request itself leads nowhere. Clearing the list first makes the count of one
    // belong to this call alone.
    for (const auto& c : protectedCalls()) {
        SCOPED_TRACE(c.code);
        mPolicy->checks.clear();
        transact(c.code, c.fill);
        ASSERT_EQ(mPolicy->checks.size(), 1u);
        EXPECT_EQ(mPolicy->checks[0],
                  std::string("u:r:mediaserver:s0 u:r:drmserver:s0 drmservice ") + c.label);
    }
    mPolicy->checks.clear();
    transact(15, [](Parcel& p) {
        p.writeInt32(1);
        p.writeString8("/a.one");
        p.writeInt32(0);
    });
    EXPECT_TRUE(mPolicy->checks.empty()) << "checkRights is not protected";
}

TEST_F(ServiceTest, SelinuxRefusalsDeny) {
    start("description=One\nmimes=m/one\n");
    int32_t session = openSession();
    ASSERT_EQ(session, 1);
    auto consume = [&](uid_t uid) {
        return hex(transact(
                       16,
                       [](Parcel& p) {
                           p.writeInt32(1);
                           writeSession(p, 1);
                           p.writeInt32(0);
                           p.writeInt32(0);
                       },
                       uid)
                       .bytes);
    };
    // Both ways of refusing, by uid and by SELinux, give the caller the same -2008.
    const std::string ok = hex(WireBytes().i32(0).bytes()), denied = hex(WireBytes().i32(-2008).bytes());
    EXPECT_EQ(consume(1013), ok);
    EXPECT_EQ(consume(1234), denied) << "the uid is checked before SELinux";

    mPolicy->allow = false;
    EXPECT_EQ(consume(1013), denied);

    // Allowing again leaves the failed context lookup as the only reason for the next refusal.
    mPolicy->allow = true;
    mPolicy->pidOk = false;
    std::vector<std::string> lines;
    std::mutex m;
    // The observer holds references to lines and m, so it is taken off right after the call,
    // before they go out of scope.
    platform::setLogObserver([&](int, const char*, const char* line) {
        std::lock_guard<std::mutex> lock(m);
        lines.push_back(line);
    });
    EXPECT_EQ(consume(1013), denied);
    platform::setLogObserver({});
    bool logged = false;
    for (const auto& l : lines) logged |= l.find("SELinux: getpidcon(pid=4321) failed.") != std::string::npos;
    EXPECT_TRUE(logged);

    // The other answers are set to refuse, so the open below can succeed only if the policy is not
    // consulted. The service is a new one, whose first session is 1 again.
    mPolicy->enabled = false;
    mPolicy->pidOk = false;
    mPolicy->allow = false;
    auto disabled = std::make_unique<velto::DrmManagerService>(std::make_unique<FakePolicy>(mPolicy), false);
    disabled->manager().loadPlugIns(mRoot.hostDir("vendor"));
    mService = std::move(disabled);
    ASSERT_EQ(openSession(), 1) << "with SELinux off the trusted uid is enough";
}

TEST(ServiceStartTest, AbortsWithoutItsOwnContext) {
    auto state = std::make_shared<FakePolicy::State>();
    // Set before the service is built, because the constructor is what must abort. EXPECT_DEATH
    // runs it in a child process, so the test program lives on.
    state->ownOk = false;
    EXPECT_DEATH(velto::DrmManagerService(std::make_unique<FakePolicy>(state), false), "");
}

TEST_F(ServiceTest, EngineLengthsAreClampedToTheBuffer) {
    // The engine is told to claim more bytes than it was given room for. Decrypting 4 bytes with
    // capacity 8 must report 8: the four inverted bytes and four zeros. A read of 3 bytes at
    // offset 7 must report 3.
    start("description=One\nmimes=m/one\noverreport=100\n");
    mPolicy->enabled = false;
    ASSERT_EQ(openSession(), 1);
    Reply d = transact(30, [](Parcel& p) {
        p.writeInt32(1);
        writeSession(p, 1);
        p.writeInt32(1);
        p.writeInt32(8);  // capacity
        p.writeInt32(4);
        p.write("abcd", 4);
    });
    EXPECT_EQ(hex(d.bytes),
              hex(WireBytes().i32(0).i32(8).raw(std::string("\x9e\x9d\x9c\x9b\0\0\0\0", 8)).bytes()));
    Reply r = transact(32, [](Parcel& p) {
        p.writeInt32(1);
        writeSession(p, 1);
        p.writeInt32(3);
        p.writeInt64(7);
    });
    EXPECT_EQ(hex(r.bytes), hex(WireBytes().i32(3).raw(std::string("\x07\x08\x09", 3)).bytes()));
}

TEST_F(ServiceTest, CountsStopWhereTheParcelEnds) {
    start("description=One\nmimes=m/one\n");
    mPolicy->enabled = false;
    // Two attributes behind a count of two billion: the engine sees two.
    Reply r = transact(10, [](Parcel& p) {
        p.writeInt32(1);
        p.writeInt32(0);
        p.writeInt32(0);
        p.writeString8("m/one");
        // Four strings follow, so reading stops after two pairs. The engine's answer "|a=1;b=2;"
        // is the 9 bytes counted in the expected reply.
        p.writeInt32(2000000000);
        p.writeString8("a");
        p.writeString8("1");
        p.writeString8("b");
        p.writeString8("2");
    });
    EXPECT_EQ(hex(r.bytes), hex(WireBytes().i32(1).i32(0).str("m/one").i32(9).raw("|a=1;b=2;").bytes()));

    // A session record whose maps claim more than is there keeps what is.
    ASSERT_EQ(openSession(), 1);
    // The session record is written by hand because writeSession would give a complete one. The
    // parcel ends inside it, so the action that should follow is missing and reaches the engine as
    // 0.
    Reply c = transact(16, [](Parcel& p) {
        p.writeInt32(1);
        p.writeInt32(1);  // session id
        p.writeString8("");
        p.writeInt32(0);
        p.writeInt32(0);
        p.writeInt32(1000000000);  // integer entries, none there
    });
    EXPECT_EQ(hex(c.bytes), hex(WireBytes().i32(0).bytes()));
    EXPECT_NE(mRoot.readLog("libone").find("consumeRights uid=1 session=1 action=0"), std::string::npos);
}

TEST_F(ServiceTest, DumpWritesTheDenialOnlyForCallersWithoutPermission) {
    start("description=One\n");
    // Dumps into a pipe and returns what was written. Closing the write end before reading lets an
    // empty dump end the read at once instead of blocking it.
    auto dumpAs = [&](uid_t uid) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        {
            platform::ScopedCallingIdentity as(uid, 77);
            EXPECT_EQ(mService->dump(fds[1], {}), 0);
        }
        ::close(fds[1]);
        char text[256];
        ssize_t n = ::read(fds[0], text, sizeof text);
        ::close(fds[0]);
        return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
    };
    EXPECT_EQ(dumpAs(0), "");
    EXPECT_EQ(dumpAs(1000), "");
    // The media uid, which may decrypt, is still refused a dump, while uids 0 and 1000 get no
    // denial text.
    EXPECT_EQ(dumpAs(1013), "Permission Denial: can't dump DrmManagerService from pid=77, uid=1013\n");
}

}  // namespace
}  // namespace kwtest
