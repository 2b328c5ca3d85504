// DrmManager in this process, with scripted engines loaded from a temporary
// folder: ids, sessions, listeners and the order engines are asked in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "keywarden/DrmManager.h"
#include "keywarden/support/TestRoot.h"

namespace kwtest {
namespace {

using velto::DrmManager;

// Each test gets its own root and manager, so unique ids, sessions and load order start afresh.
// mManager is declared after mRoot and so is destroyed before it.
class DrmManagerTest : public ::testing::Test {
  protected:
    // Tests that need a fixed engine order get it from the order of their load calls.
    void load(const std::string& folder) { mManager.loadPlugIns(mRoot.hostDir(folder)); }
    TestRoot mRoot;
    DrmManager mManager;
};

// Native and plain ids share one table of 4096 slots. Bit 0x1000 only marks the native ones, so
// the low 12 bits must be unique across both kinds; the set would stay below 4096 if a marked and
// an unmarked id shared a slot.
TEST_F(DrmManagerTest, UniqueIdsRunOutAfter4096AndComeBackWhenReleased) {
    std::set<int> ids;
    for (int i = 0; i < 4096; ++i) {
        int id = mManager.allocateUniqueId(i % 2 == 1);
        ASSERT_NE(id, -1) << "after " << i;
        EXPECT_EQ(id & 0x1000, i % 2 == 1 ? 0x1000 : 0);
        ids.insert(id & 0xFFF);
    }
    EXPECT_EQ(ids.size(), 4096u);
    EXPECT_EQ(mManager.allocateUniqueId(false), -1);
    // 17 | 0x1000 is 4113. The mark is dropped before the slot is looked up, and as slot 17 is
    // then the only free one, the next allocation must return it.
    mManager.releaseUniqueId(17 | 0x1000);
    EXPECT_EQ(mManager.allocateUniqueId(false), 17);
}

TEST_F(DrmManagerTest, ReleaseIgnoresIdsOutsideTheTable) {
    // The table is filled first so that a slot freed by mistake shows as a successful allocation.
    // Masking alone would not do: -4096 and 8192 both have zero in their low 12 bits and would
    // free slot 0.
    for (int i = 0; i < 4096; ++i) ASSERT_NE(mManager.allocateUniqueId(false), -1);
    // Under the address sanitizer a write outside the flags would be caught;
    // here no slot may come free either way.
    for (int id : {-1, -4096, -4097, INT_MIN, 4096 | 0x2000, 8192, INT_MAX}) mManager.releaseUniqueId(id);
    EXPECT_EQ(mManager.allocateUniqueId(false), -1);
}

TEST_F(DrmManagerTest, FailedOpenKeepsTheNextIdAndFailedCloseKeepsTheSession) {
    mRoot.installScripted("vendor", "libone", "description=One\nmimes=m/one\nopen=uri\nclose=-5\n");
    load("vendor");
    velto::DrmBuffer nothing;
    // This engine opens by URI only, so the open by buffer fails. The id must not be used up,
    // which is why the next session is still 1.
    EXPECT_EQ(mManager.openDecryptSession(1, nothing, "m/one"), nullptr);
    auto session = mManager.openDecryptSession(1, "content://a", "m/one");
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->decryptId, 1);
    // Closing takes ownership of the record it is given. A copy goes in so that session can still
    // be used for the call after the failed close.
    auto copy = std::make_unique<velto::DecryptSessionRecord>(*session);
    EXPECT_EQ(mManager.closeDecryptSession(1, std::move(copy)), -5);
    // Still routed to its engine, not "unknown session".
    EXPECT_EQ(mManager.consumeRights(1, *session, 0, false), 0);
    velto::DecryptSessionRecord unknown;
    unknown.decryptId = 2;
    EXPECT_EQ(mManager.consumeRights(1, unknown, 0, false), velto::DRM_ERROR_UNKNOWN);
    // The refused request for the unknown id 2 left nothing behind, so 2 is the next id.
    EXPECT_EQ(mManager.openDecryptSession(1, "content://b", "m/one")->decryptId, 2);
}

TEST_F(DrmManagerTest, RemoveAllStopsAtTheFirstEngineThatFails) {
    EXPECT_EQ(mManager.removeAllContentRights(1), velto::DRM_ERROR_UNKNOWN) << "no engines";
    // The descriptions sort against the load order, so the -7 proves that engines are asked as
    // loaded, not by name.
    mRoot.installScripted("vendor", "libfirst", "description=Z first\nremoveall=-7\n");
    mRoot.installScripted("system", "libsecond", "description=A second\n");
    load("vendor");
    load("system");
    EXPECT_EQ(mManager.removeAllContentRights(3), -7);
    EXPECT_NE(mRoot.readLog("libfirst").find("removeAllContentRights uid=3"), std::string::npos);
    EXPECT_EQ(mRoot.readLog("libsecond").find("removeAllContentRights"), std::string::npos);
}

TEST_F(DrmManagerTest, RemoveAllWaitsForOtherRoutedCalls) {
    mRoot.installScripted("vendor", "libslow", "description=Slow\nsuffixes=.s\nmimes=m/s\nslowms=3\n");
    load("vendor");
    // Removal touches every engine, so it must exclude a routed call that another thread has in
    // progress.
    std::thread other([this] {
        for (int i = 0; i < 15; ++i) mManager.checkRights(1, "/a.s", 0);
    });
    for (int i = 0; i < 15; ++i) mManager.removeAllContentRights(2);
    other.join();
    std::string log = mRoot.readLog("libslow");
    EXPECT_NE(log.find("removeAllContentRights"), std::string::npos);
    EXPECT_EQ(log.find("OVERLAP"), std::string::npos) << log;
}

TEST_F(DrmManagerTest, PlugInsAreTheDotSoFilesThatHaveBothEntryPoints) {
    mRoot.installScripted("vendor", "libgood", "description=Good\n");
    // A real plug-in library, so it is the upper-case extension that keeps it out.
    std::filesystem::copy_file(pluginDir() + "/libkwscripted.so", mRoot.hostDir("vendor") + "/libupper.SO");
    mRoot.writeFile("/vendor/lib/drm/libbroken.so", "not a library");
    load("vendor");
    auto all = mManager.listSupportInfo(0);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].description, "Good");
}

TEST_F(DrmManagerTest, SameDescriptionRoutesToTheEngineLoadedFirst) {
    mRoot.installScripted("vendor", "libfirst", "description=Same\nmimes=m/x\nstore=11\n");
    mRoot.installScripted("system", "libsecond", "description=Same\nmimes=m/y\nstore=22\n");
    load("vendor");
    load("system");
    velto::DrmRights rights;
    rights.mimeType = "m/x";
    EXPECT_EQ(mManager.storeRights(1, rights, "", ""), 11);
    rights.mimeType = "m/y";
    // Only the second engine declares m/y, but it shares its description with the first and is
    // never routed to.
    EXPECT_EQ(mManager.storeRights(1, rights, "", ""), velto::DRM_ERROR_UNKNOWN);
}

// A listener that calls back into the manager from its notification, as a
// client that reacts to an event with a new request would.
class ReentrantListener : public velto::IDrmServiceListener {
  public:
    explicit ReentrantListener(DrmManager& m) : mManager(m) {}
    int notify(const velto::DrmInfoEvent& event) override {
        // Changing a listener from inside a notification would deadlock if the manager still held
        // its listener lock. The next id is used so that the client's own registration stays.
        mManager.setEventListener(event.uniqueId + 1, nullptr);
        ++mCalls;
        return 0;
    }
    // Atomic because the notifying thread increments it while the test thread polls it.
    std::atomic<int> mCalls{0};

  private:
    DrmManager& mManager;
};

TEST_F(DrmManagerTest, ListenerMayCallBackIntoTheManager) {
    mRoot.installScripted("vendor", "libone", "description=One\nmimes=m/one\n");
    load("vendor");
    auto listener = std::make_shared<ReentrantListener>(mManager);
    mManager.attachClient(4);
    mManager.setEventListener(4, listener);
    velto::DrmInfo info;
    info.mimeType = "m/one";
    info.attributes["event"] = "hello";
    // Shared with the detached thread, so the promise outlives the test body if the wait below
    // times out. A joined thread would hang the test instead of failing it.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([this, info, done] {
        mManager.processInfo(4, info);
        done->set_value();
    }).detach();
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "the listener lock was held while the listener ran";
    // Events reach listeners from their own thread, after the engine call.
    for (int i = 0; i < 500 && listener->mCalls == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(listener->mCalls, 1);
}

TEST_F(DrmManagerTest, CanHandleContentWithEmptyPathAsksNoEngine) {
    mRoot.installScripted("vendor", "libone",
                          "description=One\nmimes=m/one\nsuffixes=.one\nhandle=nothing\n");
    load("vendor");
    // With an empty path the MIME type is compared with the declared ones, ignoring case, and the
    // engine's log stays without a query.
    EXPECT_TRUE(mManager.canHandleContent(1, "", "M/ONE"));
    EXPECT_EQ(mRoot.readLog("libone").find("canHandleContent"), std::string::npos);
    // Once a path is given, a matching MIME type does not outweigh the engine's refusal.
    EXPECT_FALSE(mManager.canHandleContent(1, "/a/b.one", "m/one")) << "the engine declines the path";
    EXPECT_FALSE(mManager.canHandleContent(1, "/a/noextension", ""));
}

}  // namespace
}  // namespace kwtest
