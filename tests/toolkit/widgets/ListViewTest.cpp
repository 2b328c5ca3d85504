/*
 * Drives ListView with simulated touches and checks where it scrolls, what it reports to its
 * parent and what it draws. Tests with motion pass h->run a script, which writes finger positions
 * from its own thread while the main loop runs on the test thread. The assertions come after
 * h->run returns, so they read frames, notes and positions once that loop has stopped. Zone
 * positions are 0 at the top and grow negative as the list scrolls on. Each parent page is
 * declared before its list, so it is destroyed after it. Tests of records, sorting and layout call
 * the list without running the loop.
 */
#include "toolkit/list/ListView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "ListFixtures.h"
#include "LoopHarness.h"
#include "toolkit/widgets/WidgetCodes.h"

using namespace velto;
using listfix::kLibraryRect;
using listfix::ProbeList;
using loop::LoopTest;
using loop::RecordingPage;

namespace {

// Height of the list's view: seven rows of 160 pixels. With n rows the last resting position is
// -(n * kRow - kH), so 1000 rows end at -158880.
constexpr int kH = 1120;
constexpr int kRow = 160;

TEST_F(LoopTest, FlingScrollsDeceleratesAndStops) {
    if (loop::kSlowBuild)
        GTEST_SKIP() << "a fling needs moves 15 ms apart; this build's main loop coalesces them";
    RecordingPage page;
    ProbeList list(&page, kLibraryRect);
    listfix::fillText(list, 1000);
    // Puts row 100 at the top, far enough from both ends that neither cuts the fling short.
    list.setZoneY(-16000);
    int released = 0;
    h->run(
        [&] {
            // A quick upward stroke, 60 pixels every 15 ms, let go while moving.
            h->drag(300, 1100, 300, 500, 10, 15);
            h->up();
            loop::Harness::waitUntil([&] { return list.isAnimating(); }, 1000);
            loop::Harness::waitUntil([&] { return !list.isAnimating(); }, 10000);
        },
        100);
    const std::vector<int>& f = list.frames;
    ASSERT_GE(f.size(), 10u);
    // The finger travelled 600 pixels; the content must coast well beyond.
    released = f.back();
    EXPECT_LT(released, -16000 - 600 - 1500);
    EXPECT_GE(released, -(1000 * kRow - kH)) << "never past the end";
    EXPECT_FALSE(list.isAnimating()) << "the fling has run out";
    // Frame-to-frame steps of the animation: fast first, slow last.
    std::vector<int> steps;
    // Repeated positions are left out, since a zero step would spoil the size comparisons below.
    // Steps made during the drag count too, but the finger moves only 60 pixels per report, well
    // under the 223 asked of the fastest step.
    for (size_t i = 1; i < f.size(); ++i)
        if (f[i] != f[i - 1]) steps.push_back(std::abs(f[i] - f[i - 1]));
    ASSERT_GE(steps.size(), 8u);
    int fastest = *std::max_element(steps.begin(), steps.end());
    EXPECT_GE(fastest, kH / 5 - 1);
    // The pacing takes what is left in one step once it is below about 45 pixels.
    EXPECT_LE(steps.back(), 45) << "the last steps are small: the fling decelerates";
    EXPECT_GE(fastest, 4 * steps.back());
    // Compares the last six steps, which makes five pairs. The subtraction is unsigned and would
    // wrap with fewer than six steps; the ASSERT_GE on eight rules that out.
    for (size_t i = steps.size() - 6; i + 1 < steps.size(); ++i)
        EXPECT_GE(steps[i], steps[i + 1]) << "steps shrink towards the end";
}

TEST_F(LoopTest, DragPastTheEndIsDampedAndSpringsBack) {
    RecordingPage page;
    ProbeList list(&page, kLibraryRect);
    listfix::fillText(list, 1000);
    const int bottom = -(1000 * kRow - kH);
    list.setZoneY(bottom);
    h->run(
        [&] {
            // The list already rests at its end, so the finger's whole 600 pixels go into pulling
            // past it.
            h->drag(300, 1100, 300, 500, 12, 40);
            sleepMs(120);  // held still: no fling
            h->up();
            h->waitIdle();
            loop::Harness::waitUntil([&] { return !list.isAnimating(); }, 10000);
        },
        100);
    const std::vector<int>& f = list.frames;
    int deepest = *std::min_element(f.begin(), f.end());
    EXPECT_LT(deepest, bottom) << "pulled past the end";
    // A twentieth of 600 is 30 pixels, and 2 more are allowed: with bottom at -158880, the deepest
    // frame may be -158912.
    EXPECT_GE(deepest, bottom - 600 / 20 - 2) << "at a twentieth of the finger's travel";
    EXPECT_EQ(f.back(), bottom) << "sprang back until the last row meets the bottom";
}

TEST_F(LoopTest, FlingTowardsTheTopEndsAtTheTop) {
    if (loop::kSlowBuild)
        GTEST_SKIP() << "a fling needs moves 15 ms apart; this build's main loop coalesces them";
    RecordingPage page;
    ProbeList list(&page, kLibraryRect);
    listfix::fillText(list, 1000);
    list.setZoneY(-900);
    h->run(
        [&] {
            // The finger covers 700 of the 900 pixels to the top, so the fling has to bring the
            // last 200 and then end at exactly 0.
            h->drag(300, 300, 300, 1000, 7, 15);
            h->up();
            loop::Harness::waitUntil([&] { return !list.isAnimating(); }, 10000);
        },
        300);
    EXPECT_EQ(list.getZoneY(), 0);
    EXPECT_FALSE(list.isAnimating());
}

TEST_F(LoopTest, ShortListCannotBePulledDownAndSpringsBackAfterAPush) {
    RecordingPage page;
    ProbeList list(&page, kLibraryRect);
    // Three rows take 480 pixels of a view of 1120, so there is nothing to scroll to. Pulled down,
    // the list must stay at 0 in every frame; pushed up, it may leave 0 but must return.
    listfix::fillText(list, 3);
    h->run([&] {
        h->drag(300, 400, 300, 900, 5, 40);
        sleepMs(100);
        h->up();
    });
    for (int y : list.frames) EXPECT_EQ(y, 0);
    // Drops the frames of the first drag, so that the minimum below comes from the push alone. The
    // main loop is not running between the two h->run calls.
    list.frames.clear();
    h->run(
        [&] {
            h->drag(300, 900, 300, 300, 6, 40);
            sleepMs(100);
            h->up();
            h->waitIdle();
            loop::Harness::waitUntil([&] { return !list.isAnimating(); }, 10000);
        },
        100);
    EXPECT_LT(*std::min_element(list.frames.begin(), list.frames.end()), 0);
    EXPECT_EQ(list.getZoneY(), 0);
}

// The parent hears of a tap before the list springs back, so what it does
// with the tap (a new screen, a refill) comes before the animation.
TEST_F(LoopTest, TapIsReportedBeforeTheSpringBackStarts) {
    // Looks at the list from inside the click notification. Once the loop has ended it would be
    // too late, because the spring-back is over by then. The base class still records the note for
    // the count below.
    class Page : public RecordingPage {
      public:
        int onNotify(ViewBase* sender, int code, intptr_t param) override {
            if (code == NM_LIST_CLICK && list) animatingAtClick = list->isAnimating() ? 1 : 0;
            return RecordingPage::onNotify(sender, code, param);
        }
        // Set after construction, because the list needs the page as its parent first. While it is
        // null, onNotify leaves animatingAtClick alone.
        ListView* list = nullptr;
        // Stays -1 until a click arrives, then becomes 1 if the list was animating or 0 if it was
        // at rest, so a missing click cannot pass for a 0.
        int animatingAtClick = -1;
    } page;
    ProbeList list(&page, kLibraryRect);
    page.list = &list;
    listfix::fillText(list, 1000);
    const int bottom = -(1000 * kRow - kH);
    list.setZoneY(bottom - 60);  // left past the end by a drag
    h->run(
        [&] {
            h->down(300, 700);
            sleepMs(40);
            h->up();
            loop::Harness::waitUntil([&] { return !list.isAnimating(); }, 10000);
        },
        100);
    ASSERT_EQ(page.notesWith(NM_LIST_CLICK).size(), 1u);
    EXPECT_EQ(page.animatingAtClick, 0) << "the spring-back had started before the tap was reported";
    EXPECT_EQ(list.getZoneY(), bottom) << "and then it springs back";
}

// A painting thread refilling the list while it coasts: the new content
// starts at its top, at rest, instead of coasting on.
TEST_F(LoopTest, RefreshDuringAFlingStopsTheAnimation) {
    if (loop::kSlowBuild)
        GTEST_SKIP() << "a fling needs moves 15 ms apart; this build's main loop coalesces them";
    RecordingPage page;
    ProbeList list(&page, kLibraryRect);
    listfix::NumberAdapter adapter(&list, 1000);
    adapter.refresh();
    list.setZoneY(-16000);
    bool coasted = false;
    h->run(
        [&] {
            h->drag(300, 1100, 300, 500, 10, 15);
            h->up();
            // Records that the list really was coasting when the refresh came. Without this,
            // refreshing a list at rest would also end at 0 and the test would prove nothing.
            coasted = loop::Harness::waitUntil([&] { return list.isAnimating(); }, 1000);
            // Called on the script thread while the main loop is still animating the list. The
            // waitIdle after it lets the loop work off its queue before the script waits for rest.
            adapter.refresh();
            h->waitIdle();
            loop::Harness::waitUntil([&] { return !list.isAnimating(); }, 10000);
        },
        200);
    ASSERT_TRUE(coasted) << "the stroke never started a fling";
    EXPECT_EQ(list.getZoneY(), 0) << "the new content kept the old fling";
    EXPECT_FALSE(list.isAnimating());
}

TEST_F(LoopTest, LongPressWithoutMovingReportsTheRowAndNoClick) {
    RecordingPage page;
    ProbeList list(&page, kLibraryRect);
    listfix::fillText(list, 1000);
    // Starts as true, so the test fails if the script never reaches the check that sets it.
    bool early = true;
    h->run([&] {
        h->down(300, 160 + kRow + 40);  // row 1
        // With the 600 ms further down, the check for an early report comes about 1.3 s after the
        // touch-down, short of the 1.5 s a long press takes.
        sleepMs(700);
        h->move(304, 160 + kRow + 50);  // a tremble, well within 16 pixels
        sleepMs(600);
        early = !page.notesWith(NM_LIST_LONGPRESS).empty();
        // Slow builds take longer to start the timer; it never fires sooner.
        loop::Harness::waitUntil([&] { return !page.notesWith(NM_LIST_LONGPRESS).empty(); }, 5000);
        // The finger stays down a little longer so that a second report would be counted; the
        // release after it must not turn into a click.
        sleepMs(100);
        h->up();
    });
    EXPECT_FALSE(early) << "reported before 1.5 s";
    auto presses = page.notesWith(NM_LIST_LONGPRESS);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].param, 1);
    EXPECT_TRUE(page.notesWith(NM_LIST_CLICK).empty());
}

TEST_F(LoopTest, PressThatMovesIsNoLongPress) {
    RecordingPage page;
    ProbeList list(&page, kLibraryRect);
    listfix::fillText(list, 1000);
    list.setZoneY(-3200);
    h->run([&] {
        h->down(300, 600);
        sleepMs(200);
        // Moves 40 pixels, more than the 16 a trembling finger is allowed. The finger then rests
        // until about 1.7 s after the touch-down, so a press timer still counting from there would
        // have fired.
        h->move(300, 640);
        sleepMs(1500);
        h->up();
    });
    EXPECT_TRUE(page.notesWith(NM_LIST_LONGPRESS).empty());
}

TEST_F(LoopTest, TapReportsTheRowUnderTheFingerAndAGapReportsNothing) {
    RecordingPage page;
    ProbeList list(&page, kLibraryRect);
    listfix::fillText(list, 3);
    h->run([&] {
        // This is 330 pixels into the list, and 330 / 160 gives row 2. The second tap lands 800
        // pixels in, where row 5 would be, but only rows 0 to 2 exist.
        h->down(300, 160 + 2 * kRow + 10);
        sleepMs(40);
        h->up();
        h->waitIdle();                 // a second touch-down drops a first one still queued
        h->down(300, 160 + 5 * kRow);  // below the last row
        sleepMs(40);
        h->up();
    });
    auto clicks = page.notesWith(NM_LIST_CLICK);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].param, 2);
    EXPECT_EQ(clicks[0].sender, &list);
}

TEST_F(LoopTest, TapOnAScrolledListReportsTheRecordShownThere) {
    RecordingPage page;
    ProbeList list(&page, kLibraryRect);
    listfix::fillText(list, 1000);
    list.setZoneY(-(500 * kRow + 80));
    h->run([&] {
        h->down(300, 160 + 100);  // 100 + 80 into row 500
        sleepMs(40);
        h->up();
    });
    auto clicks = page.notesWith(NM_LIST_CLICK);
    ASSERT_EQ(clicks.size(), 1u);
    // The list is scrolled by 80080 and the tap is 100 into the view: 80180 / 160 gives 501.
    EXPECT_EQ(clicks[0].param, 501);
}

TEST_F(LoopTest, LeftSwipeIsReportedOnceAndNotAsAClick) {
    RecordingPage page;
    ProbeList list(&page, kLibraryRect);
    listfix::fillText(list, 1000);
    // Goes 400 pixels left but only 30 down, in about 100 ms, so it is clearly sideways.
    auto swipe = [&] {
        h->drag(700, 600, 300, 630, 5, 20);
        sleepMs(20);
        h->up();
    };
    h->run([&] {
        swipe();
        sleepMs(300);
        swipe();  // within 1.5 s: swallowed
    });
    EXPECT_EQ(page.commandCount(GESTURE_ID, GESTURE_CODE_MOVE_LEFT), 1);
    EXPECT_TRUE(page.notesWith(NM_LIST_CLICK).empty());
    h->run([&] {
        // Longer than the guard whether that is counted from the first swipe or from the swallowed
        // one.
        sleepMs(1600);
        swipe();
    });
    EXPECT_EQ(page.commandCount(GESTURE_ID, GESTURE_CODE_MOVE_LEFT), 2) << "the guard lifts after 1.5 s";
}

TEST_F(LoopTest, ScrollThumbAppearsFromFifteenRecords) {
    // Tries both sides of the limit. The page and list of one round are destroyed before the next
    // begins.
    for (int rows : {14, 15}) {
        RecordingPage page;
        ProbeList list(&page, kLibraryRect);
        listfix::fillText(list, rows);
        list.setZoneY(0);
        h->run([] {}, 150);
        // With the list at its top, a thumb would cover this point, 10 pixels below the upper edge
        // of the view. The mask drops the alpha byte.
        bool thumb = (h->pixel(740, 160 + 10) & 0xFFFFFF) == 0x636363;
        EXPECT_EQ(thumb, rows >= 15) << rows << " rows";
        EXPECT_EQ(list.scrollBar().count, rows);
    }
}

TEST_F(LoopTest, DraggingTheThumbMovesThroughTheWholeList) {
    RecordingPage page;
    ProbeList list(&page, kLibraryRect);
    listfix::fillText(list, 20000);
    h->run(
        [&] {
            // Moves the thumb down 960 pixels of a 968-pixel track. With 20000 rows, each pixel of
            // the finger stands for 3198880 / 968, or about 3304 pixels of content.
            h->drag(740, 160 + 40, 740, 160 + 1000, 24, 25);
            sleepMs(100);
            h->up();
            h->waitIdle();
            loop::Harness::waitUntil([&] { return !list.isAnimating(); }, 10000);
        },
        100);
    // The thumb travelled most of its track, so the list is near its end.
    const int end = -(20000 * kRow - kH);
    EXPECT_LT(list.getZoneY(), end / 2);
    EXPECT_GE(list.getZoneY(), end);
    ScrollBarState s = list.scrollBar();
    EXPECT_GT(s.thumbTop, 500);
    EXPECT_LE(s.thumbTop, 969);
}

// The offset is the distance scrolled down, so its sign is the reverse of a zone position's; top
// is the thumb position expected for it.
struct ThumbCase {
    int count, offset, top;
};

TEST(ScrollThumb, PositionAndDragStepHoldForLongLists) {
    // The values within the track follow 968 * offset / ((count - 7) * 160), where 7 rows fill the
    // view. Halfway through 1000 rows that is 484. For the pull above the top, -9680000 / 7998880
    // is -1.21, which is cut to -1.
    const ThumbCase cases[] = {
        {15, 0, 0},
        {15, 8 * 160, 968},
        {15, 9 * 160, 969},  // past the end: the last pixel row
        {1000, 993 * 160 / 2, 484},
        // 968 x offset passes 2^31 from row 13,900 on.
        {20000, (20000 - 7) * 160, 968},
        {50000, (50000 - 7) * 80, 484},
        {50000, -10000, -1},  // pulled below the top: above the track
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListView::thumbTopFor(c.count, c.offset), c.top) << c.count << " rows at " << c.offset;
    // The finger moving the thumb by its whole travel moves the content by all of it.
    EXPECT_EQ(ListView::thumbDragStep(50000, 968, 0), (50000 - 7) * 160);
    // The arguments are the record count and the finger's old and new place. Ten pixels down move
    // the content up by 79988800 / 968 = 82633 pixels, hence the minus sign.
    EXPECT_EQ(ListView::thumbDragStep(50000, 0, 10), -int(int64_t(49993) * 160 * 10 / 968));
}

TEST_F(LoopTest, RenderStartsAtTheFirstVisibleRowAndDropsTexturesOfHiddenOnes) {
    RecordingPage page;
    ProbeList list(&page, kLibraryRect);
    listfix::NumberAdapter adapter(&list, 1000);
    adapter.refresh();
    // The empty script only gives the loop time to draw.
    h->run([] {}, 100);
    auto first = adapter.takePainted();
    EXPECT_EQ(*first.begin(), 0);
    // Rows 0 to 6 fill the 1120 pixels. Row 7 begins exactly at the lower edge and is painted as
    // well.
    EXPECT_EQ(*first.rbegin(), 7);
    list.setZoneY(-500 * kRow);
    h->run([] {}, 100);
    // Must hold only what was painted since the previous takePainted, or its smallest row would
    // still be 0.
    auto later = adapter.takePainted();
    ASSERT_FALSE(later.empty());
    EXPECT_EQ(*later.begin(), 500);
    EXPECT_EQ(*later.rbegin(), 507);
    EXPECT_EQ(list.lastFirstDrawn(), 500);
    EXPECT_LE(list.texturedCount(), 9) << "rows that left the view gave their textures back";
    EXPECT_LE(list.lastDrawnCount(), 9);
    EXPECT_EQ(adapter.getScrollPos(), -500 * kRow) << "the adapter hears where the list is";
}

// Rows appended one by one land at the end in order; an index inside the
// list inserts before the record there.
TEST_F(LoopTest, InsertItemPlacesRecordsAndRefusesBadItems) {
    RecordingPage page;
    ListView list(U"l", &page, &kLibraryRect, 3, VIEW_SHOWN);
    // Passes on insertItem's result: 0 when inserted, -1 when refused. LIF_PARAM goes into every
    // mask, so a refusal here comes from the index or the sub-item and not from missing content.
    auto add = [&](int index, uint32_t mask, int param, int sub = 0) {
        ListItem it;
        it.mask = mask | LIF_PARAM;
        it.index = index;
        it.param = param;
        it.subItem = sub;
        return list.insertItem(it);
    };
    EXPECT_EQ(add(0, LIF_PARAM, 10), 0);
    EXPECT_EQ(add(5, LIF_PARAM, 11), 0);  // past the count: appended
    EXPECT_EQ(add(1, LIF_PARAM, 12), 0);  // before the record at 1
    EXPECT_EQ(add(0, LIF_PARAM, 13), 0);
    EXPECT_EQ(add(-1, LIF_PARAM, 99), -1);
    EXPECT_EQ(add(0, LIF_PARAM, 99, 1), -1) << "sub-items are set, not inserted";
    ListItem bare;
    bare.mask = LIF_STATE;
    EXPECT_EQ(list.insertItem(bare), -1) << "no content bit";
    std::vector<int> order;
    for (int i = 0; i < list.getItemCount(); ++i) {
        ListItem it;
        it.index = i;
        it.mask = LIF_PARAM;
        ASSERT_EQ(list.getItem(it), 0);
        order.push_back(it.param);
    }
    // The order grows as 10; then 10, 11; then 10, 12, 11; then 13, 10, 12, 11. The refused
    // records left nothing behind.
    EXPECT_EQ(order, (std::vector<int>{13, 10, 12, 11}));
    ListItem out;
    // Equal to the count, so it is the first index out of range.
    out.index = 4;
    EXPECT_EQ(list.getItem(out), -1);
    EXPECT_EQ(list.deleteItem(4), -1);
    EXPECT_EQ(list.setItemState(-1, out), -1);
    // Success is 1 here, while insertItem and getItem answer 0.
    EXPECT_EQ(list.deleteItem(0), 1);
    EXPECT_EQ(list.getItemCount(), 3);
    EXPECT_EQ(list.getZoneHeight(), 3 * kRow);
}

TEST_F(LoopTest, TextIsCopiedInAndOutOnlyWhenItFits) {
    RecordingPage page;
    ListView list(U"l", &page, &kLibraryRect, 3, VIEW_SHOWN);
    char32_t name[] = U"Blue in Green";
    ListItem it;
    it.mask = LIF_TEXT;
    it.text = name;
    ASSERT_EQ(list.insertItem(it), 0);
    name[0] = U'X';  // the list keeps its own copy
    // The name has 13 characters and needs 14 places with its terminator. getItem still returns 0
    // but leaves the buffer alone, which the question mark proves.
    char32_t small[4] = {U'?', 0};
    ListItem out;
    out.mask = LIF_TEXT;
    out.text = small;
    out.textMax = 4;
    ASSERT_EQ(list.getItem(out), 0);
    EXPECT_EQ(std::u32string(small), U"?") << "too long for the caller's buffer";
    char32_t big[32] = {};
    out.text = big;
    out.textMax = 32;
    ASSERT_EQ(list.getItem(out), 0);
    EXPECT_EQ(std::u32string(big), U"Blue in Green");
    // A longer text grows the record's buffer.
    char32_t longer[] = U"Blue in Green (alternate take)";
    // Has 30 characters, 31 with the terminator, so it still fits the 32 places of big.
    it.text = longer;
    ASSERT_EQ(list.setItem(it), 1);
    ASSERT_EQ(list.getItem(out), 0);
    EXPECT_EQ(std::u32string(big), std::u32string(longer));
}

class ByParam : public ListView {
  public:
    using ListView::ListView;
    // Only the sign matters: a negative result puts a before b, which makes the params ascend.
    int compareItems(const ListItem* a, const ListItem* b) override { return a->param - b->param; }
};

TEST_F(LoopTest, SortOrdersByCompareItems) {
    RecordingPage page;
    ByParam list(U"l", &page, &kLibraryRect, 3, VIEW_SHOWN);
    // The 3 and the 9 occur twice, so equal records are compared too. Only params are checked
    // afterwards, so the order among equals is left open.
    const int params[] = {5, 3, 9, 1, 3, 7, 0, 9};
    for (int i = 0; i < 8; ++i) {
        ListItem it;
        it.mask = LIF_PARAM;
        it.index = i;
        it.param = params[i];
        list.insertItem(it);
    }
    ASSERT_EQ(list.sortItems(), 0);
    std::vector<int> order;
    for (int i = 0; i < 8; ++i) {
        ListItem it;
        it.index = i;
        it.mask = LIF_PARAM;
        list.getItem(it);
        order.push_back(it.param);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 3, 3, 5, 7, 9, 9}));
}

struct LayoutCase {
    uint32_t style;
    int count;
    Size zone;
    Rect last;
};

TEST_F(LoopTest, LayoutOfRowsColumnsStripsAndGrids) {
    RecordingPage page;
    // Ten rows of 160 stack up to 1600 pixels. Five strip items of 200 stand side by side, making
    // 1000 pixels of width at the view's own height.
    const LayoutCase cases[] = {
        {3, 10, Size(768, 1600), Rect(0, 1440, 768, 1600)},
        {LIST_STYLE_STRIP, 5, Size(5 * 200, 1120), Rect(800, 0, 1000, 1120)},
        {0, 7, Size(768, 480), Rect(240, 480, 480, 720)},  // three cells a row
    };
    for (const auto& c : cases) {
        ListView list(U"l", &page, &kLibraryRect, c.style, VIEW_SHOWN);
        if (c.style & LIST_STYLE_STRIP) {
            ListLayout l;
            l.itemWidth = 200;
            l.itemHeight = 1120;
            list.setLayout(l);
        }
        listfix::fillText(list, c.count);
        EXPECT_EQ(list.zoneSize(), c.zone) << "style " << c.style;
    }
    // Rows narrower than the view become columns; a part-filled last row counts.
    ListView cols(U"l", &page, &kLibraryRect, 3, VIEW_SHOWN);
    ListLayout l;
    l.itemWidth = 384;
    l.itemHeight = 384;
    cols.setLayout(l);
    listfix::fillText(cols, 5);
    // Two columns of 384 fit into 768, so five items take three rows, the last holding one item:
    // 1152 pixels.
    EXPECT_EQ(cols.zoneSize().height, 3 * 384);
}

}  // namespace

namespace {

TEST_F(LoopTest, HorizontalStripFollowsTheFingerAndDrawsWhatIsInView) {
    RecordingPage page;
    Rect r(0, 400, 768, 640);
    ProbeList strip(&page, r, LIST_STYLE_STRIP);
    ListLayout l;
    l.itemWidth = 200;
    l.itemHeight = 240;
    strip.setLayout(l);
    listfix::fillText(strip, 30);
    h->run([&] {
        // Slow, and ending 120 pixels lower, so the release is neither a fling
        // nor a left swipe.
        h->drag(700, 410, 100, 530, 12, 40);
        sleepMs(100);
        h->up();
        h->waitIdle();
        loop::Harness::waitUntil([&] { return !strip.isAnimating(); }, 10000);
    });
    EXPECT_EQ(strip.getZoneY(), 0) << "a strip never scrolls vertically";
    const int x = strip.getZoneX();
    // The finger travels 600 pixels left in steps of 50, so the bound gives away one step.
    EXPECT_LE(x, -550);
    EXPECT_EQ(strip.lastFirstDrawn(), -x / 200) << "drawing starts at the first item in view";
    // The view is 768 wide, or 3.84 items of 200, so at least four are in view wherever the strip
    // stops between its ends.
    EXPECT_GE(strip.lastDrawnCount(), 4);
}

}  // namespace
