/*
 * Drives the toolkit's widgets with simulated touches and direct calls, then checks what they
 * report to their parent, the value or offset they end with and, in some tests, the pixels on the
 * screen. A test makes a RecordingPage as the parent and builds its views on it. A script given to
 * h->run presses, moves and lifts the finger with pauses between steps; once run returns, the test
 * reads what the page recorded. Where no loop is needed, the widget's methods are called directly
 * and their results or the message queue are read. Tests that need glyphs skip themselves without
 * a device image.
 */
#include <gtest/gtest.h>

#include <vector>

#include <algorithm>

#include "LoopHarness.h"
#include "toolkit/widgets/Button.h"
#include "toolkit/widgets/StaticView.h"
#include "toolkit/widgets/TextView.h"
#include "toolkit/widgets/Trackbar.h"
#include "toolkit/widgets/WidgetCodes.h"

using namespace velto;
using loop::LoopTest;
using loop::RecordingPage;

namespace {

// Holds the main thread for a while, as a heavy screen update would.
class BusyView : public View {
  public:
    // No parent, an empty rectangle and VIEW_HIDDEN: the view is there just to receive a posted
    // message and has no area that could take the touches meant for the button.
    BusyView() : View(U"busy", nullptr, &kNowhere, 0, VIEW_HIDDEN) {}
    static inline const Rect kNowhere{0, 0, 0, 0};
    int onMessage(int, intptr_t, intptr_t) override {
        // Must outlast the touches queued behind it. The bounce test spends about 20 + 30 = 50 ms
        // before it lifts the finger, so 150 ms leaves room on a slow machine.
        sleepMs(150);
        return 0;
    }
};

TEST_F(LoopTest, BouncingFingerOnAButtonPostsOneClick) {
    RecordingPage page;
    Rect r(100, 400, 300, 500);
    Button button(7, U"mPlayButton", &page, &r, BUTTON_STYLE_NO_FRAME, VIEW_SHOWN);
    BusyView busy;
    h->run([&] {
        // The contact is lost and made again while the main thread is busy,
        // so both touch-downs are queued before the first is handled.
        gMessageQueue().postMessage(&busy, 100, 0, 0);
        // Gives the main loop time to enter BusyView::onMessage. Without the pause the first
        // touch-down could be handled before the thread is held, and the two downs would not wait
        // in the queue together.
        sleepMs(20);
        h->down(150, 420);
        h->release();
        h->down(152, 421);
        sleepMs(30);
        h->up();
    });
    // Two touch-downs went in, yet the parent must see a single press, release and click, or one
    // tap on a play button would toggle twice.
    EXPECT_EQ(page.commandCount(7, CMD_PRESS), 1);
    EXPECT_EQ(page.commandCount(7, CMD_RELEASE), 1);
    EXPECT_EQ(page.commandCount(7, CMD_CLICK), 1);
    EXPECT_FALSE(button.isPressed());
}

// Calls the button directly and never runs the loop, so nothing drains the queue and its size
// shows exactly how many messages the button has posted.
TEST_F(LoopTest, SecondPressWhileTheFirstIsQueuedIsDroppedAndLeavesTheButtonUp) {
    RecordingPage page;
    Rect r(100, 400, 300, 500);
    Button button(3, U"b", &page, &r, 0, VIEW_SHOWN);
    // Two presses handled back to back, before the parent saw the first.
    button.onTouchDown(5, 5, 0);
    button.onTouchDown(5, 5, 0);
    // The second press resets the button to up and posts nothing, so the queue still holds just
    // the first press.
    EXPECT_FALSE(button.isPressed());
    EXPECT_EQ(gMessageQueue().size(), 1u);
    button.onTouchUp(5, 5, 0);
    EXPECT_EQ(gMessageQueue().size(), 1u) << "a release without a press sends nothing";
}

TEST_F(LoopTest, ButtonReleasedOutsideItsRectangleStillClicks) {
    RecordingPage page;
    Rect r(100, 400, 300, 500);
    Button button(9, U"b", &page, &r, 0, VIEW_SHOWN);
    h->run([&] {
        h->down(150, 450);
        sleepMs(20);
        // Far outside the 100..300 by 400..500 button. The view that took the touch-down keeps the
        // touch, so the release still reaches it and counts as a click.
        h->move(600, 900);
        sleepMs(20);
        h->up();
    });
    EXPECT_EQ(page.commandCount(9, CMD_PRESS), 1);
    EXPECT_EQ(page.commandCount(9, CMD_RELEASE), 1);
    EXPECT_EQ(page.commandCount(9, CMD_CLICK), 1);
}

// The seek bar of the now playing screen: 768 wide, margins 46/35, 40 x 40 thumb.
TrackbarStyle seekStyle() {
    TrackbarStyle s;
    int ids[5] = {2432, 2435, 2433, 2436, 0};
    std::copy(ids, ids + 5, s.images);
    s.thumbSize = Size(40, 40);
    // Insets for left, top, right and bottom, not a rectangle. On a 768-wide view the bar is 768 -
    // 46 - 46 = 676 wide, and less the 40-pixel thumb the travel is 636, the divisor in the worked
    // numbers below.
    s.margins = Rect(46, 35, 46, 35);
    return s;
}

TEST_F(LoopTest, GrabModeDragReportsPositionsInRangeAndCommitsOnRelease) {
    RecordingPage page;
    Rect r(0, 900, 768, 1010);
    Trackbar bar(2, U"mSeekBar", &page, &r, 0, VIEW_SHOWN);
    bar.setStyle(seekStyle());
    bar.setRange(0, 1000);
    bar.setPosition(500);
    bar.setJumpToTouch(0);
    // The thumb's left edge: 46 + 636 * 500 / 1000 = 364.
    h->run([&] {
        // Lands on the thumb, which covers 364 to 404 across and 935 to 975 down; in grab mode the
        // drag has to take hold of it there.
        h->down(370, 950);
        // 760 and 767 lie past the right end of the travel and 60 and 0 before its left end, so
        // both clamps are exercised. The last step, 300, sets the committed value.
        for (int x : {400, 520, 640, 760, 767, 500, 200, 60, 0, 300}) {
            h->waitIdle();  // every step reaches the bar, however slow the build
            h->move(x, 952);
        }
        sleepMs(25);
        h->up();
    });
    EXPECT_EQ(page.notesWith(NM_TRACK_THUMB).size(), 1u);
    auto changing = page.notesWith(NM_TRACK_CHANGING);
    // Has to be an ASSERT: max_element and min_element on an empty list return end(), which must
    // not be dereferenced below.
    ASSERT_GE(changing.size(), 4u);
    for (auto& n : changing) {
        EXPECT_GE(n.param, 0);
        EXPECT_LE(n.param, 1000);
    }
    auto top = std::max_element(changing.begin(), changing.end(),
                                [](auto& a, auto& b) { return a.param < b.param; });
    auto bottom = std::min_element(changing.begin(), changing.end(),
                                   [](auto& a, auto& b) { return a.param < b.param; });
    EXPECT_EQ(top->param, 1000) << "past the right end clamps to the maximum";
    EXPECT_EQ(bottom->param, 0) << "past the left end clamps to the minimum";
    // One commit for the whole drag, sent at the release. The division that follows rounds up:
    // plain division of 234000 by 636 would give 367.
    EXPECT_EQ(page.notesWith(NM_TRACK_CHANGED).size(), 1u);
    // Released at 300: d = 300 - 46 - 20 = 234, (234 * 1000 + 635) / 636 = 368.
    EXPECT_EQ(bar.getPosition(), 368);
    EXPECT_FALSE(bar.isTracking());
}

TEST_F(LoopTest, GrabModeDragThatNeverReachesTheThumbChangesNothing) {
    RecordingPage page;
    Rect r(0, 900, 768, 1010);
    Trackbar bar(2, U"mSeekBar", &page, &r, 0, VIEW_SHOWN);
    bar.setStyle(seekStyle());
    bar.setRange(0, 1000);
    bar.setPosition(0);  // thumb at 46
    bar.setJumpToTouch(0);
    h->run([&] {
        h->down(600, 950);
        // None of these points, nor the touch-down at 600, falls on the thumb, which covers 46 to
        // 86.
        for (int x : {560, 500, 420, 700}) {
            sleepMs(25);
            h->move(x, 950);
        }
        sleepMs(25);
        h->up();
    });
    EXPECT_TRUE(page.notes.empty());
    EXPECT_EQ(bar.getPosition(), 0);
}

// setJumpToTouch is not called here, so the bar keeps its default mode, in which a touch anywhere
// on it moves the thumb.
TEST_F(LoopTest, JumpModeReportsZeroOnTouchDownThenEveryNewValueAndNothingOnRelease) {
    RecordingPage page;
    Rect r(0, 900, 768, 1010);
    Trackbar bar(4, U"mVolume", &page, &r, 0, VIEW_SHOWN);
    bar.setStyle(seekStyle());
    bar.setRange(0, 100);
    h->run([&] {
        h->down(366, 950);
        // 430 and 431 map to the same value: (364 * 100 + 635) / 636 and (365 * 100 + 635) / 636
        // are both 58. The second of them must not be reported again.
        for (int x : {430, 430 + 1, 600}) {
            sleepMs(25);
            h->move(x, 950);
        }
        sleepMs(25);
        h->up();
    });
    auto changing = page.notesWith(NM_TRACK_CHANGING);
    ASSERT_GE(changing.size(), 2u);
    EXPECT_EQ(changing[0].param, 0) << "the jump is reported with 0";
    // Starts at 2 because entry 0 is the fixed 0 of the jump, not a position; comparing entry 1
    // with it would say nothing about repeats.
    for (size_t i = 2; i < changing.size(); ++i) EXPECT_NE(changing[i].param, changing[i - 1].param);
    EXPECT_EQ(changing.back().param, bar.getPosition());
    EXPECT_TRUE(page.notesWith(NM_TRACK_CHANGED).empty());
}

// One touch point in the view's coordinates, the style flags of the bar it hits, and the value
// expected on a range of 0 to 1000.
struct ValueCase {
    uint32_t style;
    int x, y;
    int expected;
};

// In the plain style the thumb's centre travels from half a thumb inside one end to half a thumb
// inside the other, so x = 26 + 20 + 338 gives 338 * 1000 / 676 = 500. With TRACKBAR_CENTRED_THUMB
// the full 716 pixels count, and the ends are 26 and 742. TRACKBAR_MIN_AT_BOTTOM swaps the ends of
// a vertical bar.
TEST_F(LoopTest, TrackbarMapsTouchPointsToValues) {
    RecordingPage page;
    // Bar 716 wide, thumb 40: usable length 676.
    Rect r(0, 0, 768, 100);
    TrackbarStyle s;
    s.thumbSize = Size(40, 40);
    s.margins = Rect(26, 10, 26, 10);
    const ValueCase cases[] = {
        {0, 26 + 20, 50, 0},           // thumb centre at the left end
        {0, 26 + 20 + 676, 50, 1000},  // and at the right end
        {0, 26 + 20 + 338, 50, 500},
        {0, -40, 50, 0},  // beyond either end: clamped
        {0, 900, 50, 1000},
        {TRACKBAR_CENTRED_THUMB, 26, 50, 0},
        {TRACKBAR_CENTRED_THUMB, 26 + 716, 50, 1000},
        {TRACKBAR_VERTICAL, 0, 10 + 20, 0},
        {TRACKBAR_VERTICAL, 0, 90 - 20, 1000},  // bar 80 high, usable 40
        {TRACKBAR_VERTICAL | TRACKBAR_MIN_AT_BOTTOM, 0, 90 - 20, 0},
        {TRACKBAR_VERTICAL | TRACKBAR_MIN_AT_BOTTOM, 0, 10 + 20, 1000},
    };
    for (const auto& c : cases) {
        Trackbar bar(1, U"t", &page, &r, c.style, VIEW_SHOWN);
        bar.setStyle(s);
        bar.setRange(0, 1000);
        EXPECT_EQ(bar.valueAt(Point(c.x, c.y)), c.expected)
            << "style " << c.style << " at " << c.x << "," << c.y;
    }
}

TEST_F(LoopTest, TrackbarWithoutARangeNeverDividesByZero) {
    RecordingPage page;
    Rect r(0, 0, 768, 100);
    Trackbar bar(1, U"t", &page, &r, 0, VIEW_SHOWN);
    TrackbarStyle s;
    s.thumbSize = Size(40, 40);
    bar.setStyle(s);
    // Minimum equals maximum, so the length of the range is 0 and cannot be a divisor; a touch
    // anywhere must give the minimum, 50.
    bar.setRange(50, 50);
    bar.setPosition(60);
    EXPECT_EQ(bar.valueAt(Point(400, 50)), 50);
    EXPECT_EQ(bar.thumbPosition(Rect(0, 0, 768, 100)).x, 768 - 40) << "the thumb sits at the end";
    // The thumb is wider than the 768-pixel bar, which makes the usable length 768 - 800 = -32.
    // The value falls back to the minimum.
    s.thumbSize = Size(800, 40);  // no usable length at all
    bar.setStyle(s);
    bar.setRange(0, 10);
    EXPECT_EQ(bar.valueAt(Point(400, 50)), 0);
}

TEST_F(LoopTest, LongRangesDoNotOverflowTheThumbOffset) {
    RecordingPage page;
    Rect r(0, 0, 768, 100);
    Trackbar bar(1, U"t", &page, &r, 0, VIEW_SHOWN);
    TrackbarStyle s;
    s.thumbSize = Size(40, 40);
    bar.setStyle(s);
    // A three-hour track in milliseconds times a 728-pixel bar passes 2^31.
    bar.setRange(0, 10800000);
    // 728 * 10,000,000 is 7,280,000,000, so the product needs 64 bits; divided by 10,800,000 it
    // gives an offset of 674.
    bar.setPosition(10000000);
    EXPECT_EQ(bar.valueOffset(728), int(int64_t(728) * 10000000 / 10800000));
    // The same product in the other direction: half a thumb plus the full 728 pixels of travel
    // must give back the maximum exactly.
    EXPECT_EQ(bar.valueAt(Point(20 + 728, 50)), 10800000);
}

TEST_F(LoopTest, APositionPastTheRangeIsStoredButDrawnAtTheEnd) {
    RecordingPage page;
    Rect r(0, 0, 768, 100);
    Trackbar bar(1, U"t", &page, &r, 0, VIEW_SHOWN);
    TrackbarStyle s;
    s.thumbSize = Size(40, 40);
    bar.setStyle(s);
    bar.setRange(0, 4);
    // Unclamped, the offset would be 728 * 8 / 4 = 1456, twice the length of the bar.
    bar.setPosition(8);
    EXPECT_EQ(bar.getPosition(), 8) << "the value is kept as given";
    EXPECT_EQ(bar.valueOffset(728), 728) << "the fill ends with the bar";
    EXPECT_EQ(bar.thumbPosition(Rect(0, 0, 768, 100)).x, 768 - 40) << "the thumb stays on the bar";
}

TEST_F(LoopTest, LongTitleDragStopsAtBothEndsAndShortTitleIgnoresDrags) {
    if (!haveImage()) GTEST_SKIP() << "no device image with fonts: build the image targets";
    RecordingPage page;
    Rect r(100, 300, 500, 380);
    StaticView title(U"mMusicName", &page, &r, 0, VIEW_SHOWN);
    title.setFontSize(56);
    title.setTextColor(0xC0C0C0);
    title.setText(U"A title far too long to fit the label on one line of this screen");
    const int textWidth = title.textExtent().width;
    // The text must overflow the 400-pixel view, or there is nothing to drag. The later checks
    // need more: a first 600-pixel drag must not reach the left edge and a second must, so the
    // width has to lie between 1000 and 1600. Keep this in mind when changing the text or the font
    // size.
    ASSERT_GT(textWidth, 400);
    h->run([&] {
        h->drag(400, 320, 100, 322, 3, 30);  // right to left: the text follows
        for (int i = 0; i < 8; ++i) {
            sleepMs(20);
            // Runs from x = 100 down to -1300, continuing the same touch, since drag leaves the
            // finger down until up is called.
            h->move(100 - 200 * i, 322);  // far past the end
        }
        sleepMs(20);
        h->up();
    });
    EXPECT_EQ(title.offset(), 400 - textWidth) << "the text's right edge stops at the view's";
    auto dragRight = [&] {
        h->drag(100, 320, 700, 320, 6, 20);
        sleepMs(20);
        h->up();
    };
    h->run(dragRight);
    EXPECT_EQ(title.offset(), 400 - textWidth + 600) << "the offset follows the finger";
    h->run(dragRight);
    EXPECT_EQ(title.offset(), 0) << "and stops with the text's left edge at the view's";

    Rect wide(100, 500, 700, 560);
    StaticView shortTitle(U"mArtist", &page, &wide, 0, VIEW_SHOWN);
    shortTitle.setFontSize(36);
    shortTitle.setText(U"Short");
    h->run([&] {
        h->drag(300, 520, 120, 520, 4, 20);
        sleepMs(20);
        h->up();
    });
    EXPECT_EQ(shortTitle.offset(), 0);
}

TEST_F(LoopTest, DraggedTitleReachesTheScreenAndKeepsItsPlaceWhenRepainted) {
    if (!haveImage()) GTEST_SKIP() << "no device image with fonts: build the image targets";
    RecordingPage page;
    Rect r(100, 300, 500, 380);
    StaticView title(U"mMusicName", &page, &r, 0, VIEW_SHOWN);
    title.setFontSize(56);
    title.setTextColor(0xC0C0C0);
    title.setText(U"WWWW a title far too long to fit the label on one line MMMM");
    auto label = [&] {
        std::vector<uint32_t> px;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) px.push_back(h->pixel(x, y));
        return px;
    };
    // An empty script still runs the loop, so the title is painted before its pixels are taken as
    // the baseline.
    h->run([] {}, 50);
    const std::vector<uint32_t> atRest = label();
    // The finger is still down when this script ends and is lifted in the next one, so these
    // pixels show the title in the middle of a drag.
    h->run([&] {
        h->drag(450, 320, 150, 320, 5, 30);
        h->waitIdle();
    });
    ASSERT_LT(title.offset(), 0);
    const std::vector<uint32_t> dragged = label();
    EXPECT_TRUE(dragged != atRest) << "the screen still shows the title where it was";
    h->run([&] {
        h->up();
        title.invalidate();
        h->waitIdle();
    });
    EXPECT_TRUE(label() == dragged) << "a repaint moved the title back";
}

TEST_F(LoopTest, DisabledTextViewDrawsGreyAndIgnoresTouches) {
    if (!haveImage()) GTEST_SKIP() << "no device image with fonts: build the image targets";
    RecordingPage page;
    Rect r(0, 600, 768, 700);
    TextView text(5, U"mInfo", &page, &r, 0, VIEW_SHOWN);
    text.setFontSize(48);
    text.setText("Disabled row");
    text.setEnabled(0);
    h->run([&] {
        h->down(100, 650);
        sleepMs(40);
    });
    // Read while the finger is still down; after the release the view would be up whether or not
    // it had ignored the touch. The last line of the test lifts the finger.
    EXPECT_FALSE(text.isPressed());
    int grey = 0, red = 0;
    for (int y = 600; y < 700; ++y)
        for (int x = 0; x < 768; ++x) {
            // Drops the alpha byte so that just the colour is compared. Pixels blended at the
            // edges of letters match neither count.
            uint32_t p = h->pixel(x, y) & 0xFFFFFF;
            grey += p == 0x787878;
            red += p == 0xFF0000;
        }
    EXPECT_GT(grey, 50) << "text drawn in the disabled colour";
    EXPECT_EQ(red, 0) << "not in the normal text colour";
    h->run([&] { h->up(); }, 100);
}

}  // namespace

#include "toolkit/widgets/ImageView.h"
#include "toolkit/widgets/ValueTextView.h"

namespace {

TEST_F(LoopTest, ImageViewAndValueRowReportTapsTheirOwnWay) {
    RecordingPage page;
    Rect cover(0, 160, 280, 440), row(0, 500, 768, 560);
    ImageView image(2, U"mAlbumImage", &page, &cover, 0, VIEW_SHOWN);
    ValueTextView value(11, U"mAudioInfo", &page, &row, 0, VIEW_SHOWN);
    h->run([&] {
        h->down(100, 300);
        sleepMs(30);
        h->up();
        // Lets the picture's tap be handled completely before the second tap starts on the row.
        h->waitIdle();
        h->down(400, 520);
        sleepMs(30);
        h->up();
    });
    auto clicks = page.notesWith(NM_IMAGE_CLICK);
    ASSERT_EQ(clicks.size(), 1u) << "the picture calls its parent directly";
    EXPECT_EQ(clicks[0].sender, &image);
    EXPECT_EQ(page.commandCount(11, CMD_CLICK), 1) << "the row posts a click";
}

TEST_F(LoopTest, ImageViewShowsACallerPixelBlockInsideItsFrame) {
    RecordingPage page;
    Rect cover(100, 200, 300, 400);
    ImageView image(2, U"cover", &page, &cover, 0, VIEW_SHOWN);
    // PixelBlock holds a bare pointer into this vector, so the vector has to stay alive and
    // unresized while the view may draw it.
    std::vector<uint32_t> red(50 * 40, 0xFFFF0000);
    PixelBlock block{red.data(), 50, 40};
    image.setImageRes(2357);
    image.setBitmap(&block);
    // Relative to the view: the 50 by 40 block covers x 20 to 69 and y 30 to 69. The pixel checks
    // take its first corner, its last corner and the point just past it.
    image.setBitmapPos(20, 30);
    h->run([] {}, 100);
    EXPECT_EQ(h->pixel(100, 200), 0xFF969696u) << "two-pixel grey frame";
    EXPECT_EQ(h->pixel(101, 201), 0xFF969696u);
    EXPECT_EQ(h->pixel(102, 202), 0xFF000000u);
    EXPECT_EQ(h->pixel(100 + 20, 200 + 30), 0xFFFF0000u) << "the block, not the stock picture";
    EXPECT_EQ(h->pixel(100 + 69, 200 + 69), 0xFFFF0000u);
    EXPECT_EQ(h->pixel(100 + 70, 200 + 70), 0xFF000000u);
    image.setImageRes(0);
    // Clearing the picture number gives state -1 although the bitmap has not been taken away.
    EXPECT_EQ(image.imageState(), -1);
}

}  // namespace
