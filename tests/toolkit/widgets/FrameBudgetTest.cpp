// Rows that come into view when a frame has no time left wait for the next
// frames instead of making the frame late, one row at least per frame.
#include <gtest/gtest.h>

#include <vector>

#include "ListFixtures.h"
#include "LoopHarness.h"
#include "toolkit/FrameBudget.h"

using namespace velto;
using listfix::kLibraryRect;
using listfix::ProbeList;
using loop::LoopTest;
using loop::RecordingPage;

namespace {

// Seven rows fill the view; the eighth, its top on the bottom edge, is painted too.
constexpr int kRowsInView = 1120 / 160 + 1;

TEST_F(LoopTest, AFrameOutOfTimePaintsOneRowAndLeavesTheRestToTheNextFrames) {
    RecordingPage page;
    ProbeList list(&page, kLibraryRect);
    listfix::NumberAdapter adapter(&list, 1000);
    adapter.refresh();
    std::vector<int> unpainted, paintedPerFrame;
    std::vector<bool> asksForAnother;
    for (int frame = 0; frame < kRowsInView + 2; ++frame) {
        FrameBudget::begin(kDeferrableFrameUs);
        list.onRender();
        FrameBudget::end();
        unpainted.push_back(list.lastUnpaintedCount());
        paintedPerFrame.push_back(int(adapter.takePainted().size()));
        asksForAnother.push_back(list.isDirty());
    }
    EXPECT_EQ(unpainted, (std::vector<int>{7, 6, 5, 4, 3, 2, 1, 0, 0, 0}));
    EXPECT_EQ(paintedPerFrame, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(asksForAnother,
              (std::vector<bool>{true, true, true, true, true, true, true, false, false, false}))
        << "a frame that put rows off asks for the next one; a complete one does not";
    EXPECT_EQ(list.texturedCount(), kRowsInView);
}

TEST_F(LoopTest, OutsideAFrameOrWithTimeLeftEveryRowInViewIsPaintedAtOnce) {
    RecordingPage page;
    ProbeList list(&page, kLibraryRect);
    listfix::NumberAdapter adapter(&list, 1000);
    adapter.refresh();
    list.onRender();
    EXPECT_EQ(list.lastUnpaintedCount(), 0);
    EXPECT_EQ(adapter.takePainted().size(), size_t(kRowsInView));

    list.setZoneY(-300 * 160);
    FrameBudget::begin();
    list.onRender();
    FrameBudget::end();
    // How many fit depends on the machine's load; never none, and the rest
    // are left for the next frame, not lost.
    const int left = list.lastUnpaintedCount();
    EXPECT_LT(left, kRowsInView);
    EXPECT_EQ(int(adapter.takePainted().size()), kRowsInView - left);
    list.onRender();
    EXPECT_EQ(list.lastUnpaintedCount(), 0);
    EXPECT_EQ(int(adapter.takePainted().size()), left);
}

// Waiting on purpose inside a pass (a fling pacing its steps) is no work:
// the rows that come into view after it still get the frame's share.
TEST(FrameBudget, WaitingInsideThePassDoesNotUseUpTheShare) {
    FrameBudget::begin(kDeferrableFrameUs);
    EXPECT_TRUE(FrameBudget::spent());
    FrameBudget::noteIdle(kDeferrableFrameUs);
    EXPECT_FALSE(FrameBudget::spent());
    EXPECT_EQ(FrameBudget::idleUs(), kDeferrableFrameUs);
    FrameBudget::end();
    EXPECT_FALSE(FrameBudget::spent()) << "outside a pass nothing is put off";
    FrameBudget::begin();
    EXPECT_EQ(FrameBudget::idleUs(), 0) << "each pass counts its own waiting";
    FrameBudget::end();
}

}  // namespace
