// Engine events reach the client's listener over the client's own binder.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "keywarden/support/StandardRoot.h"

namespace kwtest {
namespace {

using platform::Parcel;

// The test thread blocks in waitFor while onTransact delivers on another one, so mEvents is
// touched only under mMutex.
class RecordingListener : public platform::Binder {
  public:
    const std::string& descriptor() const override {
        static const std::string name = "drm.IDrmServiceListener";
        return name;
    }
    platform::status_t onTransact(uint32_t code, const Parcel& constData, Parcel* reply,
                                  uint32_t flags) override {
        if (code != 1) return Binder::onTransact(code, constData, reply, flags);
        auto& data = const_cast<Parcel&>(constData);
        // The interface token comes before the fields, so it has to be consumed first; a sender
        // using another name is refused and records nothing.
        if (!data.enforceInterface(descriptor())) return platform::PERMISSION_DENIED;
        std::lock_guard<std::mutex> lock(mMutex);
        // A braced list is evaluated left to right, which keeps the three reads in wire order. As
        // ordinary function arguments they could run in any order.
        mEvents.push_back({data.readInt32(), data.readInt32(), data.readString8()});
        mChanged.notify_all();
        reply->writeInt32(0);
        return platform::OK;
    }
    struct Event {
        int32_t uniqueId, infoType;
        std::string message;
    };
    // The count is tested before sleeping, so an event that came in before the call is not missed.
    // After five seconds without enough events the result is false.
    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(5), [&] { return mEvents.size() >= count; });
    }
    // Returns a copy, which the caller can inspect without the lock while more events arrive.
    std::vector<Event> events() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEvents;
    }

  private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<Event> mEvents;
};

// The 42 comes back to the listener as infoType, and the value of the "event" attribute as its
// message. The zero is an empty data block.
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

TEST_F(KeywardenTest, ListenerReceivesTheEngineEventForItsClient) {
    auto listener = std::make_shared<RecordingListener>();
    call(*mService, 3, [](Parcel& p) { p.writeInt32(9); });
    Reply set = call(*mService, 5, [&](Parcel& p) {
        p.writeInt32(9);
        p.writeStrongBinder(listener);
    });
    EXPECT_EQ(hex(set.bytes), hex(WireBytes().i32(0).bytes()));

    // Another client's event is not ours.
    call(*mService, 3, [](Parcel& p) { p.writeInt32(10); });
    // Raised before our own event, so a misrouted one would make the count two or put id 10 in
    // events[0].
    processInfoWithEvent(*mService, 10, "for someone else");
    Reply r = processInfoWithEvent(*mService, 9, "rights arrived");
    EXPECT_EQ(r.status, 0);
    ASSERT_TRUE(listener->waitFor(1));
    auto events = listener->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].uniqueId, 9);
    EXPECT_EQ(events[0].infoType, 42);
    EXPECT_EQ(events[0].message, "rights arrived");

    // A null listener removes it.
    call(*mService, 5, [](Parcel& p) {
        p.writeInt32(9);
        p.writeStrongBinder(nullptr);
    });
    processInfoWithEvent(*mService, 9, "after removal");
    EXPECT_EQ(listener->events().size(), 1u);
}

}  // namespace
}  // namespace kwtest
