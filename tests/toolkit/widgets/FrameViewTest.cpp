/*
 * Drives a tile page through a running loop with scripted touches and checks what the page
 * reports. A script passed to h->run() presses, drags and releases; the page turns that into a
 * tile function, a closing step or a swipe command, and MusicMenu and TestHost count the outcome.
 * The host is registered globally, so it must be set before a page needs it and reset before it
 * dies. The later tests check painting by pixel and by paint count, and the last one calls find()
 * directly without the loop.
 */
#include "toolkit/frame/FrameView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "LoopHarness.h"
#include "MusicMenuTiles.h"
#include "toolkit/frame/FrameHost.h"
#include "toolkit/widgets/WidgetCodes.h"

using namespace velto;
using loop::LoopTest;

namespace {

using musicmenu::kTiles;

// The three dismiss calls share one counter, so each closing of the page adds 3 to it.
class TestHost : public FrameHost {
  public:
    void dismissChosenView() override { ++dismissed; }
    void dismissMusicGroupOption() override { ++dismissed; }
    void dismissMusicOptionView() override { ++dismissed; }
    void showSettingsFrameView() override { ++settings; }
    void showMyMusiceFrameView() override { ++music; }
    std::atomic<int> dismissed{0}, settings{0}, music{0};
};

class MusicMenu : public FrameView {
  public:
    // The 7 is the number of entries in kTiles and has to change with that table, as do the paint
    // counts expected further down.
    MusicMenu() : FrameView(U"MyMusiceFrameView", nullptr, nullptr, VIEW_STYLE_PAGE, VIEW_SHOWN, kTiles, 7) {
        setBackground(2394);
        setTitle(2);
        setPageValue(2401);
    }
    int onFunction(const FrameTile* tile) override {
        functions.push_back(tile->id);
        return 0;
    }
    int onCommand(int id, int code, ViewBase* sender) override {
        if (id == kBackCommandId) ++backs;
        if (id == GESTURE_ID) commands.push_back(code);
        // The base still handles the command after it is recorded; without this call the page
        // would stop reacting to gestures and back.
        return FrameView::onCommand(id, code, sender);
    }
    int onDestroy() override {
        // Counts closing steps, not the end of the object: the page is a local of the test, and
        // one page can be closed twice.
        ++destroys;
        return FrameView::onDestroy();
    }
    std::vector<int> functions;  // main thread only
    std::vector<int> commands;
    int backs = 0;
    int destroys = 0;
};

class FrameLoop : public LoopTest {
  protected:
    void SetUp() override {
        LoopTest::SetUp();
        setFrameHost(&host);
    }
    void TearDown() override {
        // Unregistered before the base teardown, because the host is a member of this fixture and
        // is destroyed with it.
        setFrameHost(nullptr);
        LoopTest::TearDown();
    }
    void tap(int x, int y) {
        h->down(x, y);
        sleepMs(40);
        h->up();
        h->waitIdle();  // a second touch-down drops a first one still queued
    }
    TestHost host;
};

TEST_F(FrameLoop, TapOnATileCallsItsFunctionAndKeepsThePage) {
    MusicMenu page;
    h->run([&] { tap(200, 550); });
    EXPECT_EQ(page.functions, std::vector<int>{1});
    EXPECT_EQ(host.dismissed, 0);
    EXPECT_EQ(page.destroys, 0);
    EXPECT_EQ(page.commands, std::vector<int>{GESTURE_CODE_NONE}) << "a release without a swipe";
    EXPECT_EQ(page.pressedTile(), nullptr);
}

TEST_F(FrameLoop, TapOnATileEdgeOrOnEmptySpaceClosesThePage) {
    MusicMenu page;
    h->run([&] {
        // Tile 1 accepts x from 31 to 377, so 30 just misses it, and 386 lies between it and the
        // next column, which starts at 394.
        tap(30, 550);   // the left edge of tile 1
        tap(386, 600);  // the gap between tiles 1 and 2
    });
    EXPECT_TRUE(page.functions.empty());
    EXPECT_EQ(host.dismissed, 2 * 3) << "the three option pop-ups, twice";
    EXPECT_EQ(page.destroys, 2);
}

TEST_F(FrameLoop, SlowDragFromOneTileToAnotherClosesWithoutAFunction) {
    MusicMenu page;
    h->run([&] {
        // The press lands on tile 1 and the release far outside it, so no tile counts as tapped.
        h->drag(200, 550, 560, 550, 24, 25);  // 15-pixel steps: no speed
        sleepMs(60);
        h->up();
    });
    EXPECT_TRUE(page.functions.empty());
    EXPECT_EQ(page.destroys, 1);
    // 360 pixels to the right counts as a right swipe even without speed.
    EXPECT_EQ(page.commands, std::vector<int>{GESTURE_CODE_MOVE_RIGHT});
}

TEST_F(FrameLoop, SwipeClosesThePageAndOpensTheOtherMenuOnce) {
    MusicMenu page;
    auto swipeRight = [&] {
        // The 500 pixels are covered in 5 moves 15 ms apart, about 100 pixels per move, which
        // gives the drag real speed.
        h->drag(100, 700, 600, 700, 5, 15);
        h->up();
    };
    h->run([&] {
        swipeRight();
        sleepMs(300);
        swipeRight();  // within 1.5 s
    });
    EXPECT_EQ(page.destroys, 2) << "each swipe runs the closing step";
    EXPECT_EQ(host.settings, 1) << "but only one swipe is reported";
    EXPECT_EQ(host.music, 0);
    EXPECT_TRUE(page.functions.empty());
    h->run([&] {
        // Outlasts the 1.5 s during which a further swipe goes unreported.
        sleepMs(1600);
        h->drag(600, 700, 100, 700, 5, 15);
        h->up();
    });
    EXPECT_EQ(host.music, 1) << "a left swipe after the guard opens the music menu";
}

TEST_F(FrameLoop, TouchInTheBackCornerPostsBackEvenOverATile) {
    const FrameTile corner[] = {{9, 0, 60, 300, 300, 2406, 2407, 3}};
    class CornerPage : public MusicMenu {
      public:
        explicit CornerPage(const FrameTile* t) {
            // Stores the pointer, not a copy, so the array must outlive the page; corner is
            // declared before page and is therefore destroyed after it. The tile covers 0 to 300
            // across and 60 to 360 down, which includes the touch at (40, 80).
            mTiles = t;
            mTileCount = 1;
        }
    } page(corner);
    h->run([&] { tap(40, 80); });
    EXPECT_EQ(page.backs, 1);
    EXPECT_EQ(page.functions, std::vector<int>{9}) << "the tile under the corner is still tapped";
}

class WallpaperHost : public TestHost {
  public:
    int wallpaperImage() override { return 0; }
    // Hands out a pointer into the vector, so the host must stay alive and pixels must not be
    // resized while the picture is in use.
    FramePicture wallpaperPicture() override { return {pixels.data(), 768, 1280}; }
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(768) * 1280, 0xFF2050A0);
};

TEST_F(FrameLoop, CustomWallpaperShowsBehindTheTiles) {
    WallpaperHost custom;
    setFrameHost(&custom);
    const FrameTile one[] = {{0, 394, 40, 348, 348, 2406, 2407, 3}};
    class Plain : public FrameView {
      public:
        explicit Plain(const FrameTile* t)
            : FrameView(U"p", nullptr, nullptr, VIEW_STYLE_PAGE, VIEW_SHOWN, t, 1) {}
    } page(one);
    h->run([] {}, 50);
    // The only tile ends at 394 + 348 = 742 across and 40 + 348 = 388 down, so both sampled points
    // show bare wallpaper. The mask drops the alpha byte before comparing.
    EXPECT_EQ(h->pixel(10, 1270) & 0xFFFFFF, 0x2050A0u);
    EXPECT_EQ(h->pixel(200, 600) & 0xFFFFFF, 0x2050A0u);
    // custom is a local, so the fixture's host goes back in before custom is destroyed.
    setFrameHost(&host);
}

TEST_F(FrameLoop, TilesArePaintedOncePerChangeNotEveryFrame) {
    MusicMenu page;
    // A small view that invalidates itself forces frames while the page stays unchanged.
    Rect corner(700, 1200, 768, 1280);
    View ticker(U"ticker", nullptr, &corner, 0, VIEW_SHOWN);
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            ticker.invalidate();
            h->waitIdle();
        }
    };
    h->run([&] { frames(10); });
    // The count is cumulative: 7 first paints, 1 for the pressed look, none on release, then 7
    // more after the page is invalidated, giving 15.
    EXPECT_EQ(page.tilePaints(), 7) << "each tile once, however many frames";
    h->run([&] {
        h->press(200, 550);
        frames(5);
    });
    EXPECT_EQ(page.tilePaints(), 8) << "the pressed look of the pressed tile";
    h->run([&] {
        h->up();
        frames(5);
    });
    EXPECT_EQ(page.tilePaints(), 8) << "the normal look was kept";
    h->run([&] {
        page.invalidate();
        frames(3);
    });
    EXPECT_EQ(page.tilePaints(), 15) << "a repaint of the page paints its tiles again";
}

TEST(FrameFind, EdgesAreOutsideTheTile) {
    class Page : public FrameView {
      public:
        Page() : FrameView(U"p", nullptr, nullptr, VIEW_STYLE_PAGE, VIEW_HIDDEN, kTiles, 7) {}
    } page;
    struct Case {
        // Each pair straddles an edge: x = 30 and x = 378 miss tile 1 while 31 and 377 hit it, and
        // y = 399 misses while 400 hits. A miss returns null, which the loop maps to -1.
        int x, y, id;
    } cases[] = {{31, 400, 1},  {30, 500, -1}, {377, 500, 1},  {378, 500, -1}, {200, 399, -1},
                 {200, 746, 1}, {395, 41, 0},  {600, 1232, 5}, {600, 1233, -1}};
    for (auto c : cases) {
        const FrameTile* t = page.find(c.x, c.y);
        EXPECT_EQ(t ? t->id : -1, c.id) << c.x << "," << c.y;
    }
}

}  // namespace
