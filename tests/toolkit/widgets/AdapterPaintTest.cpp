// What an adapter's PaintView may rely on: it runs without the list's
// record lock (so slow painting never blocks a filling thread, and asking
// the list is safe), and it is told whether the list is coasting or its
// thumb is held, so it can paint a cheap row meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "ListFixtures.h"
#include "LoopHarness.h"

using namespace velto;
using listfix::kLibraryRect;
using listfix::ProbeList;
using loop::LoopTest;
using loop::RecordingPage;

namespace {

class StateAdapter : public BaseAdapter {
  public:
    explicit StateAdapter(ListView* list) : BaseAdapter(1), mList(list) {}
    void PaintView(Canvas* canvas, const ListItem* item, bool, int scrollState) override {
        Brush fill(0xFF202428);
        canvas->fillRect(Rect(0, 0, 20, 20), &fill);
        std::lock_guard<std::mutex> l(m);
        states.push_back(scrollState);
        if (askList && !asked) {
            asked = true;
            // Another thread filling the list while this row paints.
            filled = std::async(std::launch::async, [this] {
                ListItem it;
                it.mask = LIF_ADAPTER;
                it.index = 1 << 30;
                return mList->insertItem(it);
            });
            insertedWhilePainting = filled.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
            // Asking the list from here must not deadlock (only tried when
            // the lock is known to be free, so a failure cannot hang).
            if (insertedWhilePainting) countSeen = mList->getItemCount();
            (void)item;
        }
    }
    int refresh() override { return 0; }
    void fill(int rows) {
        mList->setAdapter(this);
        for (int i = 0; i < rows; ++i) {
            ListItem it;
            it.mask = LIF_ADAPTER;
            it.index = i;
            mList->insertItem(it);
        }
        mList->invalidate();
    }
    std::vector<int> take() {
        std::lock_guard<std::mutex> l(m);
        std::vector<int> out;
        out.swap(states);
        return out;
    }
    std::mutex m;
    std::vector<int> states;
    std::future<int> filled;  // outlives PaintView: a held lock must not hang the test
    bool askList = false;
    bool asked = false;
    bool insertedWhilePainting = false;
    int countSeen = -1;

  private:
    ListView* mList;
};

int countWith(const std::vector<int>& states, int flag) {
    int n = 0;
    for (int s : states) n += (s & flag) ? 1 : 0;
    return n;
}

TEST_F(LoopTest, PaintViewRunsOutsideTheRecordLock) {
    RecordingPage page;
    ProbeList list(&page, kLibraryRect);
    StateAdapter adapter(&list);
    adapter.fill(20);
    adapter.askList = true;
    h->run([] {}, 100);
    ASSERT_TRUE(adapter.asked) << "no row was painted";
    adapter.filled.wait();
    EXPECT_TRUE(adapter.insertedWhilePainting) << "a filling thread waited for a row's painting";
    EXPECT_EQ(adapter.countSeen, 21);
    EXPECT_EQ(list.getItemCount(), 21);
}

TEST_F(LoopTest, PaintViewIsToldAboutFlingsAndTheHeldThumb) {
    if (loop::kSlowBuild)
        GTEST_SKIP() << "a fling needs moves 15 ms apart; this build's main loop coalesces them";
    RecordingPage page;
    ProbeList list(&page, kLibraryRect);
    StateAdapter adapter(&list);
    adapter.fill(1000);
    list.setZoneY(-16000);
    h->run([] {}, 50);
    adapter.take();
    h->run(
        [&] {
            h->drag(300, 1100, 300, 500, 10, 15);
            h->up();
            h->waitIdle();
            loop::Harness::waitUntil([&] { return !list.isAnimating(); }, 10000);
        },
        100);
    std::vector<int> flung = adapter.take();
    EXPECT_GT(countWith(flung, LIST_PAINT_FLINGING), 0) << "rows coming into view while coasting";
    EXPECT_EQ(countWith(flung, LIST_PAINT_THUMB_DRAGGED), 0);
    ASSERT_FALSE(flung.empty());
    EXPECT_EQ(flung.back(), 0) << "the rows are painted again at rest; "
                               << testing::PrintToString(std::vector<int>(
                                      flung.end() - std::min<size_t>(flung.size(), 30), flung.end()));

    h->run(
        [&] {
            h->drag(740, 160 + 40, 740, 160 + 1000, 24, 25);
            h->waitIdle();
        },
        50);
    std::vector<int> held = adapter.take();
    EXPECT_GT(countWith(held, LIST_PAINT_THUMB_DRAGGED), 0);
    h->run([&] {
        h->up();
        h->waitIdle();
        loop::Harness::waitUntil([&] { return !list.isAnimating(); }, 10000);
    });
    std::vector<int> released = adapter.take();
    ASSERT_FALSE(released.empty());
    EXPECT_EQ(released.back(), 0);
}

}  // namespace
