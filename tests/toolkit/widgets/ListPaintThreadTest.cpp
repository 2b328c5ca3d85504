// Rows inserted by a painting thread while the main thread renders and the
// finger scrolls: the list's record lock keeps the two apart. Run under the
// thread sanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ListFixtures.h"
#include "LoopHarness.h"

using namespace velto;
using listfix::kLibraryRect;
using listfix::ProbeList;
using loop::LoopTest;
using loop::RecordingPage;

#if defined(__SANITIZE_THREAD__)
// The sanitizer calls this for every report it prints.
extern "C" void __tsan_on_report(void*) {
    ++loop::raceReports();
}
#endif

namespace {

TEST_F(LoopTest, PaintingThreadFillsTheListWhileItIsRenderedAndScrolled) {
    RecordingPage page;
    ProbeList list(&page, kLibraryRect);
    constexpr int kRows = 20000;
    listfix::NumberAdapter adapter(&list, kRows);
    std::atomic<int> refreshes{0};
    std::atomic<bool> painting{true};
    std::thread painter([&] {
        while (painting.load()) {
            adapter.refresh();
            ++refreshes;
            sleepMs(5);
        }
    });
    h->run(
        [&] {
            for (int i = 0; i < 4; ++i) {
                h->drag(300, 1100, 300, 400, 8, 15);
                h->up();
                sleepMs(150);
            }
            painting.store(false);
        },
        400);
    painter.join();
    EXPECT_GE(refreshes.load(), 2);
    EXPECT_EQ(list.getItemCount(), kRows);
    EXPECT_EQ(list.getZoneHeight(), kRows * 160);
    // A last frame after the painter stopped shows the rows the offset names.
    h->run([&] { loop::Harness::waitUntil([&] { return !list.isAnimating(); }, 10000); }, 50);
    adapter.takePainted();
    list.setZoneY(-1600);
    h->run([] {}, 150);
    auto painted = adapter.takePainted();
    ASSERT_FALSE(painted.empty());
    EXPECT_EQ(*painted.begin(), 10);
    EXPECT_LE(*painted.rbegin(), 17);
}

TEST_F(LoopTest, RowsAppendedInOrderKeepTheirPlacesAcrossRenders) {
    RecordingPage page;
    ProbeList list(&page, kLibraryRect);
    listfix::NumberAdapter adapter(&list, 0);
    list.setAdapter(&adapter);
    std::atomic<bool> done{false};
    std::thread painter([&] {
        for (int i = 0; i < 50000; ++i) {
            ListItem it;
            it.mask = LIF_ADAPTER;
            it.index = i;
            list.insertItem(it);
            if (i % 5000 == 0) list.invalidate();
        }
        list.invalidate();
        done = true;
    });
    h->run([&] {
        while (!done) sleepMs(10);
    });
    painter.join();
    EXPECT_EQ(list.getItemCount(), 50000);
    EXPECT_EQ(list.getZoneHeight(), 50000 * 160);
    adapter.takePainted();
    list.setZoneY(-(49000 * 160));
    h->run([] {}, 150);
    auto painted = adapter.takePainted();
    ASSERT_FALSE(painted.empty());
    EXPECT_EQ(*painted.begin(), 49000) << "each appended row is where its index says";
}

}  // namespace
