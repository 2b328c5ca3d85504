/*
 * Checks the application object: how it routes a message to a view operation, and how its loop
 * alternates dispatching, rendering and sleeping. The fixture plugs a fake view stack into the
 * global desktop, and recording views and a recording Party note each call that reaches them. Some
 * tests dispatch a single message by hand. Others fill the global queue first, with a quit message
 * at the end, and then run the loop on the test's own thread, so without that quit the loop would
 * not return.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <new>

#include "RuntimeFixtures.h"
#include "runtime/Desktop.h"
#include "runtime/GraphicsHooks.h"
#include "runtime/MessageQueue.h"
#include "runtime/Party.h"
#include "runtime/Time.h"

namespace velto {
namespace {

using test::Call;
using test::FakeViewStack;
using test::RecordingView;

// An application object that records what reaches its hooks.
class RecordingParty : public Party {
  public:
    std::vector<Message> defaults;
    std::vector<Call> keys;
    std::vector<Call> deviceChanges;

    // Records a copy and then calls the base, which still has to do the routing, for example from
    // VM_DEVICECHANGE to deviceChange.
    int defaultMessageProcess(Message& m) override {
        defaults.push_back(m);
        return Party::defaultMessageProcess(m);
    }
    // The answer is -1 so that tests can tell it apart from the result of the view's own onKey.
    int defaultKeyProcess(int k, int s, int r) override {
        keys.push_back({"key", k, s, r});
        return -1;
    }
    void deviceChange(int code, int detail) override { deviceChanges.push_back({"dc", code, detail}); }
};

// Counts the steps of a render pass without any graphics. Tests set blanked to play a screen that
// is switched off.
class CountingHooks : public GraphicsHooks {
  public:
    int clears = 0, swaps = 0, errors = 0, transitions = 0;
    bool blanked = false;
    int errorHandling() override { return ++errors; }
    void clear() override { ++clears; }
    void swapBuffer() override { ++swaps; }
    bool isBlanked() override { return blanked; }
    void runSceneTransition(Party&) override { ++transitions; }
};

class PartyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::testRoot();
        gMessageQueue().clear();
        // Dispatch delivers only to views linked into the desktop's stack, so the stack must be
        // installed and the views linked before any message goes out.
        gDesktop().setViewStack(&stack);
        stack.link(&view);
        stack.link(&child);
    }
    // The desktop, the hooks and the queue outlive the fixture, so they must let go of its members
    // here.
    void TearDown() override {
        gDesktop().setViewStack(nullptr);
        setGraphicsHooks(nullptr);
        gMessageQueue().clear();
    }
    // Goes straight to dispatchMessage without the queue or the loop, so the result of the call
    // can be checked.
    int dispatch(ViewBase* target, int id, intptr_t p1, intptr_t p2) {
        Message m(target, id, p1, p2, 0);
        return party.dispatchMessage(m);
    }

    FakeViewStack stack;
    RecordingView view;
    // Has view as its parent, which makes it count as inside when view is modal.
    RecordingView child{&view};
    RecordingParty party;
};

struct DispatchCase {
    int id;
    intptr_t p1, p2;
    Call expected;
    int result;
};

TEST_F(PartyTest, EachIdReachesItsOperationWithUnpackedArguments) {
    RecordingView* sender = &child;
    // Commands and child notices carry the sender's pointer as an integer in one of the message
    // words.
    long senderBits = reinterpret_cast<long>(sender);
    // The result differs for each operation, so it proves that the view's answer is passed back.
    // Worked example: a command word of 196613 splits into id 5 and code 3, with the sender from
    // p2. A timer passes on only p1, and 0x99 is left out. Ids without an operation of their own,
    // such as 500, arrive at onMessage together with the id.
    const DispatchCase cases[] = {
        {VM_CREATE, 0, 0, {"onCreate"}, 11},
        {VM_DESTROY, 0, 0, {"onDestroy"}, 12},
        {VM_ACTIVATE, 0, 0, {"onActivate"}, 14},
        {VM_INACTIVATE, 0, 0, {"onInactivate"}, 15},
        {VM_TIMER, 4, 0x99, {"onTimer", 4}, 23},
        {VM_KEYDOWN, 115, 2, {"onKeyDown", 115, 2}, 16},
        {VM_KEYUP, 115, 3, {"onKeyUp", 115, 3}, 17},
        {VM_TOUCHDOWN, static_cast<int32_t>(0xFFFF000Au), 7, {"onTouchDown", 10, -1, 7}, 18},
        {VM_TOUCHMOVE, packPoint(-3, 40), 0, {"onTouchMove", -3, 40, 0}, 19},
        {VM_TOUCHUP, packPoint(5, 6), 1, {"onTouchUp", 5, 6, 1}, 20},
        {VM_COMMAND, 3 * 65536 + 5, senderBits, {"onCommand", 5, 3, senderBits}, 22},
        {VM_CHILDDESTROY, senderBits, 8, {"onChildDestroy", senderBits, 8}, 13},
        {VM_NOTIFY, 40, 41, {"onNotify", 0, 40, 41}, 21},
        {VM_VIEWDEVICECHANGE, 1, 0x101, {"onDeviceChange", 1, 0x101}, 24},
        {VM_PLAYER_EVENT, 2, 3, {"onMessage", VM_PLAYER_EVENT, 2, 3}, 25},
        {500, -1, -2, {"onMessage", 500, -1, -2}, 25},
    };
    for (const DispatchCase& c : cases) {
        view.calls.clear();
        EXPECT_EQ(dispatch(&view, c.id, c.p1, c.p2), c.result) << "id " << c.id;
        ASSERT_EQ(view.calls.size(), 1u) << "id " << c.id;
        EXPECT_EQ(view.calls[0], c.expected) << "id " << c.id << " reached " << view.calls[0].op;
    }
    // This id is swallowed: the result is -1 and the application's default handler does not see it
    // either.
    EXPECT_EQ(dispatch(&view, VM_RESERVED12, 0, 0), -1);
    EXPECT_TRUE(party.defaults.empty());
}

TEST_F(PartyTest, MessageForADeletedViewGoesToTheApplication) {
    auto* doomed = new RecordingView;
    stack.link(doomed);
    gMessageQueue().postMessage(doomed, VM_TIMER, 1, 0);
    stack.unlink(doomed);  // what a view's destructor does
    delete doomed;
    Message m;
    ASSERT_EQ(gMessageQueue().peekMessage(m), 1);
    // The message still holds the old address, but the stack no longer lists it, so the message
    // falls through to the application and the dead view is not called.
    EXPECT_EQ(party.dispatchMessage(m), -1);
    ASSERT_EQ(party.defaults.size(), 1u);
    EXPECT_EQ(party.defaults[0].id, VM_TIMER);
}

// Screens are deleted and re-created often, and the allocator hands the
// new one the old address: what was queued for the old one is dropped.
TEST_F(PartyTest, QueuedMessagesOfADeletedViewNeverReachANewViewAtItsAddress) {
    // Building both views in the same storage guarantees the equal address that the allocator
    // would give only by chance.
    alignas(RecordingView) unsigned char place[sizeof(RecordingView)];
    auto* old = new (place) RecordingView;
    stack.link(old);
    for (int id : {int(VM_TIMER), int(VM_COMMAND), int(VM_NOTIFY), 500})
        gMessageQueue().postMessage(old, id, 1, 0);
    stack.unlink(old);
    old->~RecordingView();
    gMessageQueue().postMessage(old, VM_TIMER, 3, 0);  // a worker's late post to the old pointer
    auto* fresh = new (place) RecordingView;
    stack.link(fresh);
    gMessageQueue().postMessage(fresh, VM_TIMER, 2, 0);
    Message m;
    while (gMessageQueue().peekMessage(m) == 1) party.dispatchMessage(m);
    // Of the six messages only the one posted after the new view was linked may arrive, the timer
    // with 2. The four queued before the old view went and the late one with 3 share its address
    // and must still be told apart.
    ASSERT_EQ(fresh->calls.size(), 1u);
    EXPECT_EQ(fresh->calls[0], (Call{"onTimer", 2}));
    stack.unlink(fresh);
    fresh->~RecordingView();
}

TEST_F(PartyTest, DeviceChangeWithoutTargetReachesDeviceChange) {
    EXPECT_EQ(dispatch(nullptr, VM_DEVICECHANGE, 2, 0x10101), -1);
    ASSERT_EQ(party.deviceChanges.size(), 1u);
    EXPECT_EQ(party.deviceChanges[0], (Call{"dc", 2, 0x10101}));
}

TEST_F(PartyTest, KeyGoesToOnKeyThenToDefaultKeyProcessWithItsResult) {
    RecordingView refusing(nullptr, 0);
    stack.link(&refusing);
    // The view's 0 is both the result of the dispatch and the third argument of defaultKeyProcess,
    // whose own -1 is ignored.
    EXPECT_EQ(dispatch(&refusing, VM_KEY, 115, 301), 0);
    ASSERT_EQ(refusing.calls.size(), 1u);
    EXPECT_EQ(refusing.calls[0], (Call{"onKey", 115, 301}));
    ASSERT_EQ(party.keys.size(), 1u);
    EXPECT_EQ(party.keys[0], (Call{"key", 115, 301, 0}));
}

TEST_F(PartyTest, MediaKeysBypassTheFocusViewAndCarryTheKeyHeldFlag) {
    for (int key : {163, 164, 165}) {
        for (bool held : {true, false}) {
            party.keys.clear();
            party.setKeyHeld(held);
            // For these keys the result and the third argument come from the flag set by
            // setKeyHeld and not from a view. The state is 1 for a press and 500, with bit 0
            // clear, for a release.
            EXPECT_EQ(dispatch(&view, VM_KEY, key, held ? 1 : 500), held ? 1 : 0);
            ASSERT_EQ(party.keys.size(), 1u);
            EXPECT_EQ(party.keys[0], (Call{"key", key, held ? 1 : 500, held ? 1 : 0}));
        }
    }
    EXPECT_TRUE(view.calls.empty());
}

TEST_F(PartyTest, QuitSevenEndsTheInnerLoopAndTheOuterLoopContinues) {
    MessageQueue& q = gMessageQueue();
    int innerResult = -100;
    // The first message opens a modal question; the dialog answers 7.
    view.action = [&](const Call& c) {
        if (c.op == "onCommand") {
            // Both messages are queued before the nested loop starts, since it runs on this same
            // thread and nobody else could end it.
            q.postMessage(&view, VM_NOTIFY, 1, 0);
            q.postMessage(nullptr, VM_QUIT, 7, 0);
            innerResult = party.messageAndRenderLoop(&view);
            // Only the outer loop is left to take these.
            q.postMessage(&view, VM_TIMER, 2, 0);
            q.postMessage(nullptr, VM_QUIT, 0, 0);
        }
    };
    q.postMessage(&view, VM_COMMAND, 1, 0);
    EXPECT_EQ(party.messageAndRenderLoop(nullptr), 0);
    // The quit value becomes the result of the inner loop only; the outer loop goes on to the
    // timer and ends with its own quit value of 0.
    EXPECT_EQ(innerResult, 7);
    std::vector<std::string> order;
    for (const Call& c : view.calls) order.push_back(c.op);
    EXPECT_EQ(order, (std::vector<std::string>{"onCommand", "onNotify", "onTimer"}));
}

TEST_F(PartyTest, ModalLoopDropsTouchesOutsideButDeliversTimersAndTouchesInside) {
    RecordingView outside;
    stack.link(&outside);
    MessageQueue& q = gMessageQueue();
    // Only this one is dropped. The timer for the same view passes, because views behind a dialog
    // must keep running, and the quit has no target to test.
    q.postMessage(&outside, VM_TOUCHDOWN, packPoint(1, 1), 0);
    q.postMessage(&outside, VM_TIMER, 3, 0);
    q.postMessage(&child, VM_TOUCHUP, packPoint(2, 2), 0);  // a descendant of the modal view
    q.postMessage(nullptr, VM_QUIT, 0, 0);
    party.messageAndRenderLoop(&view);
    ASSERT_EQ(outside.calls.size(), 1u);
    EXPECT_EQ(outside.calls[0].op, "onTimer");
    ASSERT_EQ(child.calls.size(), 1u);
    EXPECT_EQ(child.calls[0].op, "onTouchUp");
    // The counter confirms that the touch was discarded on purpose and not merely left in the
    // queue.
    EXPECT_EQ(party.loopCounters().dropped, 1u);
}

TEST_F(PartyTest, AnInvalidatingMessageIsFollowedByExactlyOneRenderPass) {
    CountingHooks hooks;
    setGraphicsHooks(&hooks);
    std::vector<int> rendersSeen;
    view.action = [&](const Call&) {
        // Notes how many passes were done before this message. The first sees 0 and the second
        // sees 1, so the loop renders between two waiting messages instead of emptying the queue
        // first.
        rendersSeen.push_back(stack.renders);
        stack.invalidate();
    };
    MessageQueue& q = gMessageQueue();
    q.postMessage(&view, VM_TIMER, 1, 0);
    q.postMessage(&view, VM_TIMER, 2, 0);
    q.postMessage(nullptr, VM_QUIT, 0, 0);
    party.messageAndRenderLoop(nullptr);
    EXPECT_EQ(rendersSeen, (std::vector<int>{0, 1}));  // rendered before the second message
    EXPECT_EQ(stack.renders, 2);
    // The hooks run once per pass, so each count equals the number of renders.
    EXPECT_EQ(hooks.clears, 2);
    EXPECT_EQ(hooks.swaps, 2);
    EXPECT_EQ(hooks.errors, 2);
    EXPECT_EQ(hooks.transitions, 2);
}

TEST_F(PartyTest, IdleLoopWithNothingInvalidatedSleepsAndNeverRenders) {
    CountingHooks hooks;
    setGraphicsHooks(&hooks);
    // The quit has to come from another thread, because the loop occupies this one and the queue
    // must stay empty for a while.
    std::thread quitter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        gMessageQueue().postMessage(nullptr, VM_QUIT, 0, 0);
    });
    uint32_t start = monotonicMs();
    party.messageAndRenderLoop(nullptr);
    uint32_t spent = elapsed(monotonicMs(), start);
    quitter.join();
    EXPECT_EQ(stack.renders, 0);
    EXPECT_EQ(hooks.swaps, 0);
    // Every empty look sleeps 5 ms: no spinning, and no blocking on the queue.
    uint64_t sleeps = party.loopCounters().idleSleeps;
    EXPECT_GE(sleeps, 1u);
    // Allows one sleep more than the time spent can hold: after 60 ms at 5 ms each, up to 13
    // sleeps. A loop that counted sleeps without really waiting would go over.
    EXPECT_LE(sleeps * Party::kIdleSleepMs, spent + Party::kIdleSleepMs);
}

TEST_F(PartyTest, BlankedScreenDispatchesWithoutRenderingUntilUnblanked) {
    CountingHooks hooks;
    hooks.blanked = true;
    setGraphicsHooks(&hooks);
    view.action = [&](const Call& c) {
        // The first timer leaves an invalidation pending while the screen is blanked. It must
        // cause no render then, and together with the second one it costs a single pass after
        // unblanking.
        stack.invalidate();
        if (c.a == 2) hooks.blanked = false;  // the second timer unblanks
    };
    MessageQueue& q = gMessageQueue();
    q.postMessage(&view, VM_TIMER, 1, 0);
    // Gives the loop one more turn while it is still blanked with drawing pending.
    q.postMessage(nullptr, VM_NOTIFY, 0, 0);
    q.postMessage(&view, VM_TIMER, 2, 0);
    q.postMessage(nullptr, VM_QUIT, 0, 0);
    party.messageAndRenderLoop(nullptr);
    EXPECT_EQ(view.calls.size(), 2u);
    EXPECT_EQ(stack.renders, 1);  // only after unblanking, and it draws the current state
}

TEST_F(PartyTest, WakeLockWritesTheNameWithItsZeroByteOrFailsWithoutTheNode) {
    // Without the folder there is no node to open, and both calls must report that instead of
    // creating one.
    std::filesystem::remove_all(test::hostPath("/sys/power"));
    EXPECT_EQ(party.wakeLock("velto"), -1);
    EXPECT_EQ(party.wakeUnlock("velto"), -1);
    std::filesystem::create_directories(test::hostPath("/sys/power"));
    // The nodes are made empty beforehand, as the kernel would provide them.
    std::ofstream(test::hostPath("/sys/power/wake_lock")).close();
    std::ofstream(test::hostPath("/sys/power/wake_unlock")).close();
    EXPECT_EQ(party.wakeLock("velto"), 0);
    EXPECT_EQ(party.wakeUnlock("velto"), 0);
    std::ifstream in(test::hostPath("/sys/power/wake_lock"), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Six bytes, the five letters and the zero. The length is given because a string built from
    // the literal alone would stop before the zero.
    EXPECT_EQ(content, std::string("velto\0", 6));
}

}  // namespace
}  // namespace velto
