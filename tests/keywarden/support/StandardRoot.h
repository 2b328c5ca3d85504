#pragma once
// The device root most keywarden tests run on: two scripted engines that
// share the suffix ".dup" (Alpha sorts first; it only takes paths naming
// "alpha" or "song", Beta those naming "other") and the clear-key engine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "keywarden/support/TestRoot.h"
#include "keywarden/support/WireBytes.h"
#include "platform/ipc/ServiceRegistry.h"

namespace kwtest {

constexpr const char* kAlphaConfig =
    "description=Alpha\n"
    "suffixes=.tst,.dup\n"
    "mimes=application/x-alpha\n"
    "handle=alpha,song\n"
    "constraints=abc=abc;none\n"
    "metadata=title=Song\n"
    "mimetype=alpha/type\n"
    "objecttype=3\n"
    "rights=2\n"
    "open=uri\n";

constexpr const char* kBetaConfig =
    "description=Beta\n"
    "suffixes=.dup,.bet\n"
    "mimes=Application/X-Beta\n"
    "handle=other\n"
    "mimetype=beta/type\n"
    "objecttype=4\n"
    "store=7\n"
    "open=buffer\n";

class KeywardenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mRoot = std::make_unique<TestRoot>();
        mRoot->installScripted("vendor", "libalpha", kAlphaConfig);
        mRoot->installScripted("system", "libbeta", kBetaConfig);
        mRoot->installClearKey("system");
        mDaemon = std::make_unique<KeywardenProcess>(*mRoot);
        ASSERT_TRUE(mDaemon->started()) << "keywarden did not come up";
        mService = mDaemon->connect();
        ASSERT_TRUE(mService);
    }
    void TearDown() override {
        mService.reset();
        mDaemon.reset();
        mRoot.reset();
    }
    bool rootOrSkip() {
        if (::geteuid() == 0) return true;
        return false;
    }

    std::unique_ptr<TestRoot> mRoot;
    std::unique_ptr<KeywardenProcess> mDaemon;
    std::shared_ptr<platform::IBinder> mService;
};

// A session record as the tools write it: id, mime, api, status, no maps,
// no buffer entry.
inline void writeSession(platform::Parcel& p, int32_t id, const std::string& mime = "") {
    p.writeInt32(id);
    p.writeString8(mime);
    p.writeInt32(-1);
    p.writeInt32(-1);
    p.writeInt32(0);
    p.writeInt32(0);
    p.writeInt32(-1);
}

// The record the scripted engines fill in when they accept a session.
inline WireBytes scriptedSession(int32_t id, const std::string& mime, int32_t api,
                                 const std::string& engine) {
    WireBytes w;
    w.i32(id).str(mime).i32(api).i32(1).i32(1).i32(1).i32(2).i32(1).str("engine").str(engine).i32(-1);
    return w;
}

}  // namespace kwtest
