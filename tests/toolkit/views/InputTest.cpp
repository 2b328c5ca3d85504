/*
 * Drives the input readers with raw device records and checks the messages that come out. The
 * touch tests write records into a FIFO; a reader thread turns them into touch messages with a
 * target view and posts them to the global queue, where next() and quiet() pick them up. The key
 * tests feed a KeyDecoder directly, which passes keys to a KeyTimingTask, and drain() runs that
 * task and collects its messages. Because touches are handled on another thread, a test has to
 * wait for the message of one report before it changes the views.
 */
#include "toolkit/InputReaders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "TestViews.h"
#include "platform/os/DeviceRoot.h"
#include "runtime/Desktop.h"
#include "runtime/KeyTimingTask.h"
#include "runtime/MessageQueue.h"
#include "runtime/Thread.h"

using namespace velto;

namespace {

platform::InputEvent ev(uint16_t type, uint16_t code, int32_t value) {
    platform::InputEvent e{};
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}

// A touch report as the panel sends it: position, touch-major, SYN.
std::vector<platform::InputEvent> report(int panelX, int y) {
    // The SYN record closes the report. Only x is in panel units; y is already a screen
    // coordinate.
    return {ev(platform::EV_ABS_TYPE, kAbsMtPositionX, panelX), ev(platform::EV_ABS_TYPE, kAbsMtPositionY, y),
            ev(platform::EV_ABS_TYPE, kAbsMtTouchMajor, 5), ev(platform::EV_SYN_TYPE, 0, 0)};
}
std::vector<platform::InputEvent> release() {
    // No position is sent, so the up has to get its target from the touch already under way.
    return {ev(platform::EV_KEY_TYPE, kKeyBtnTouch, 0), ev(platform::EV_SYN_TYPE, 0, 0)};
}
// Panel x for a screen x (the panel is 855 units wide).
int panel(int screenX) {
    // Rounds up so that a truncating conversion back lands on the same column: 300 gives 334, and
    // 334 * 768 / 855 is 300, whereas 333 would give 299.
    return (screenX * 855 + 767) / 768;
}

// The touch reader running on a FIFO under a temporary device root.
class TouchFifo : public testviews::StackTest {
  protected:
    void SetUp() override {
        StackTest::SetUp();
        // The process id keeps test processes running side by side out of each other's
        // directories.
        root = testing::TempDir() + "/touch_root_" + std::to_string(getpid());
        std::filesystem::create_directories(root + "/dev/input");
        platform::setDeviceRoot(root);
        ASSERT_EQ(platform::makeInputFifo("/dev/input/event0"), 0);
        // Emptied before the reader starts, so the first message a test sees comes from its own
        // touch.
        gMessageQueue().clear();
        // The reader has to start before the writer opens: a write-only open of a FIFO waits for a
        // reading end, or fails without one in non-blocking mode.
        reader.start(touchRoutine, nullptr);
        writer = platform::openInputWriter("/dev/input/event0");
        ASSERT_GE(writer, 0);
    }
    void TearDown() override {
        // The stop request must precede the join, which waits for the reader to finish. The queue
        // is emptied only after the join, when the thread can no longer post into it.
        stopInputReaders();
        reader.join();
        ::close(writer);
        platform::setDeviceRoot("");
        std::filesystem::remove_all(root);
        gMessageQueue().clear();
        StackTest::TearDown();
    }
    void send(const std::vector<platform::InputEvent>& events) {
        // Each record is 16 bytes, and a short report goes into the FIFO whole with one write. A
        // failed ASSERT leaves only this helper, not the calling test.
        ASSERT_EQ(::write(writer, events.data(), events.size() * 16), ssize_t(events.size() * 16));
    }
    Message next() {
        Message m;
        // A timeout after two seconds is recorded as a failure, but the calling test carries on.
        EXPECT_EQ(gMessageQueue().getMessageMs(m, 2000), 1) << "no message from the touch reader";
        return m;
    }
    bool quiet() {
        Message m;
        // A passing check costs the full 100 ms wait.
        return gMessageQueue().getMessageMs(m, 100) == 0;
    }

    std::string root;
    Thread reader;
    int writer = -1;
};

TEST_F(TouchFifo, StatusStripTouchGoesToTheApplicationOnlyInsideTheStrip) {
    View* page = make(U"page", nullptr, nullptr, VIEW_STYLE_PAGE);
    // Both touches are at y 20, so x decides: 300 goes to the application, shown by a null target,
    // and 50 goes to the page.
    send(report(panel(300), 20));
    Message m = next();
    EXPECT_EQ(m.id, VM_TOUCHDOWN);
    EXPECT_EQ(m.target, nullptr);
    EXPECT_EQ(pointX(m.p1), 300);
    EXPECT_EQ(pointY(m.p1), 20);
    send(release());
    m = next();
    EXPECT_EQ(m.id, VM_TOUCHUP);
    EXPECT_EQ(m.target, nullptr);

    send(report(panel(50), 20));
    m = next();
    EXPECT_EQ(m.id, VM_TOUCHDOWN);
    EXPECT_EQ(m.target, page);
    EXPECT_EQ(pointX(m.p1), 50);
    send(release());
    EXPECT_EQ(next().target, page);
}

TEST_F(TouchFifo, PopupOnTopTakesEveryTouch) {
    make(U"page", nullptr, nullptr, VIEW_STYLE_PAGE);
    Rect box(100, 400, 600, 800);
    View* popup = make(U"popup", nullptr, &box, VIEW_STYLE_POPUP);
    // This point is left of the popup's edge, yet the popup gets it in its own coordinates, as
    // (-90, 800).
    send(report(panel(10), 1200));
    Message m = next();
    EXPECT_EQ(m.target, popup);
    EXPECT_EQ(pointX(m.p1), 10 - 100);
    EXPECT_EQ(pointY(m.p1), 1200 - 400);
    send(release());
    next();
}

TEST_F(TouchFifo, DragLeavingToTheLeftGivesNegativeX) {
    make(U"page", nullptr, nullptr, VIEW_STYLE_PAGE);
    Rect box(200, 300, 500, 700);
    View* target = make(U"target", nullptr, &box, 0);
    send(report(panel(250), 400));
    EXPECT_EQ(next().target, target);
    // The finger is now outside the target, but the view that got the down keeps the touch. Its
    // local x is -100, which has to survive packing into p1.
    send(report(panel(100), 420));
    Message m = next();
    EXPECT_EQ(m.id, VM_TOUCHMOVE);
    EXPECT_EQ(m.target, target);
    EXPECT_EQ(pointX(m.p1), 100 - 200);
    EXPECT_EQ(pointY(m.p1), 120);
    // The gesture word comes from screen coordinates: a 150-pixel step left.
    EXPECT_LT(gestureHorizontalSpeed(uint32_t(m.p2)), 0);
    EXPECT_NE(uint32_t(m.p2) & GESTURE_MOVED, 0u);
    send(release());
    EXPECT_EQ(next().id, VM_TOUCHUP);
}

TEST_F(TouchFifo, TouchOfARemovedViewIsDropped) {
    make(U"page", nullptr, nullptr, VIEW_STYLE_PAGE);
    Rect box(0, 300, 768, 700);
    // Made on the heap because it has to disappear in the middle of a touch.
    auto* doomed = new testviews::CountingView(U"doomed", nullptr, &box, 0);
    send(report(100, 400));
    // Waiting for this message makes sure the down has been routed before the view is deleted.
    EXPECT_EQ(next().target, doomed);
    delete doomed;
    send(report(120, 420));
    // The release posts nothing but still has to end the touch, so that the next report comes out
    // as a down and not a move.
    send(release());
    EXPECT_TRUE(quiet()) << "no move or up for the removed view";
    // The next touch is routed normally again.
    send(report(100, 400));
    Message m = next();
    EXPECT_EQ(m.id, VM_TOUCHDOWN);
    send(release());
    next();
}

TEST_F(TouchFifo, PanelEdgeMapsToTheLastColumnAndBtnTouchEndsTheTouch) {
    View* page = make(U"page", nullptr, nullptr, VIEW_STYLE_PAGE);
    // 854 is the highest position on a panel 855 units wide: 854 * 768 / 855 is 767.
    send(report(854, 600));
    Message m = next();
    EXPECT_EQ(pointX(m.p1), 767);
    // Position only: keeps the pressed state of the report before (a move).
    send({ev(platform::EV_ABS_TYPE, kAbsMtPositionY, 650), ev(platform::EV_SYN_TYPE, 0, 0)});
    m = next();
    EXPECT_EQ(m.id, VM_TOUCHMOVE);
    EXPECT_EQ(pointY(m.p1), 650);
    // Touch-major then BTN_TOUCH in one report: not pressed.
    send({ev(platform::EV_ABS_TYPE, kAbsMtTouchMajor, 3), ev(platform::EV_KEY_TYPE, kKeyBtnTouch, 0),
          ev(platform::EV_SYN_TYPE, 0, 0)});
    // The later record in the report decides: BTN_TOUCH 0 overrides the press that touch-major 3
    // stands for.
    m = next();
    EXPECT_EQ(m.id, VM_TOUCHUP);
    EXPECT_EQ(m.target, page);
    send(release());
    EXPECT_TRUE(quiet()) << "a release after a release is nothing";
}

// ---- keys ----------------------------------------------------------------

class FocusStack : public ViewStackInterface {
  public:
    explicit FocusStack(ViewBase* focus) : mFocus(focus) {}
    // Says yes to every view, because the focus view in these tests is on no real stack.
    bool contains(ViewBase*) override { return true; }
    ViewBase* getKeyFocus() override { return mFocus; }
    bool isRenderPending() override { return false; }
    void clearRenderPending() override {}
    void renderAll() override {}
    bool isAncestor(ViewBase*, ViewBase*) override { return false; }
    ViewBase* touchTargetAt(int, int) override { return nullptr; }

  private:
    ViewBase* mFocus;
};

// Every VM_KEY the key-repeat task reports, as (code, key down).
std::vector<std::pair<int, bool>> drain(KeyTimingTask& task, MessageQueue& queue, uint32_t now) {
    // All passes use the same time, so key records are worked off without any hold time building
    // up.
    for (int i = 0; i < 40; ++i) task.process(now, now);
    std::vector<std::pair<int, bool>> out;
    Message m;
    while (queue.peekMessage(m)) out.push_back({int(m.p1), (m.p2 & 1) != 0});
    return out;
}

TEST(KeyDecoder, SecondKeyIsIgnoredAndAnyReleaseReleases) {
    ViewBase focus;
    FocusStack stack(&focus);
    MessageQueue queue;
    KeyTimingTask task;
    task.setOutputs(&queue, &stack);
    KeyDecoder keys(task, nullptr);
    keys.feed(ev(platform::EV_KEY_TYPE, 163, 1));
    keys.feed(ev(platform::EV_KEY_TYPE, 115, 1));  // ignored: 163 is held
    keys.feed(ev(platform::EV_KEY_TYPE, 115, 0));  // releases as far as we care
    // The release of 115 ended the hold on 163: the code of a release is not compared with the
    // held key.
    EXPECT_EQ(keys.heldKey(), 0);
    keys.feed(ev(platform::EV_KEY_TYPE, 163, 0));  // a second release report
    keys.feed(ev(platform::EV_ABS_TYPE, 163, 1));  // not a key record
    auto got = drain(task, queue, 1000);
    // The ignored press of 115 leaves no entry, but each release does, with its own code, even the
    // one that arrives when nothing is held.
    EXPECT_EQ(got, (std::vector<std::pair<int, bool>>{{163, true}, {115, false}, {163, false}}));
}

TEST(KeyDecoder, AutoRepeatRecordsAreNoRelease) {
    ViewBase focus;
    FocusStack stack(&focus);
    MessageQueue queue;
    KeyTimingTask task;
    task.setOutputs(&queue, &stack);
    KeyDecoder keys(task, nullptr);
    keys.feed(ev(platform::EV_KEY_TYPE, 116, 1));
    // Linux input records use value 2 for auto-repeat; it must neither release the key nor report
    // it again.
    keys.feed(ev(platform::EV_KEY_TYPE, 116, 2));
    keys.feed(ev(platform::EV_KEY_TYPE, 116, 2));
    EXPECT_EQ(keys.heldKey(), 116);
    auto got = drain(task, queue, 1000);
    EXPECT_EQ(got, (std::vector<std::pair<int, bool>>{{116, true}}));
    EXPECT_EQ(task.heldKey(), 116) << "still held: long presses keep working";
    keys.feed(ev(platform::EV_KEY_TYPE, 116, 0));
    got = drain(task, queue, 1001);
    EXPECT_EQ(got, (std::vector<std::pair<int, bool>>{{116, false}}));
}

TEST(KeyReader, MissingDeviceEndsTheThreadWithOneLine) {
    std::string root = testing::TempDir() + "/key_root_" + std::to_string(getpid());
    // Only the root itself is made, without dev/input, so neither reader finds a device.
    std::filesystem::create_directories(root);
    platform::setDeviceRoot(root);
    EXPECT_EQ(keyRoutine(nullptr), nullptr);  // returns instead of blocking
    EXPECT_EQ(touchRoutine(nullptr), nullptr);
    platform::setDeviceRoot("");
    std::filesystem::remove_all(root);
}

}  // namespace
