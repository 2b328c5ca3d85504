// Frames of a list, a grid of covers and a tile page, rendered by the main
// loop into the offscreen presenter and written as PNG files under
// <build>/snapshots for people to look at.
#include <gtest/gtest.h>

#include <string>

#include "ListFixtures.h"
#include "LoopHarness.h"
#include "MusicMenuTiles.h"
#include "toolkit/frame/FrameView.h"

using namespace velto;
using listfix::kLibraryRect;
using loop::LoopTest;
using loop::RecordingPage;

namespace {

// A page with a title bar, as the library screens have.
class TitledPage : public RecordingPage {
  public:
    // Keeps the pointer and makes no copy, so the string must outlive the page, as a literal does.
    explicit TitledPage(const char32_t* title) : mTitle(title) {}
    // Draws into a bitmap obtained from the surface engine and makes the page's texture from it as
    // the last step, once everything is on it. Without a bitmap it returns early and leaves the
    // texture as it was.
    int onDraw() override {
        Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
        if (!b) return 0;
        mCanvas.setBitmap(b);
        mCanvas.clear(0xFF101418);
        Brush bar(0xFF1E2328);
        mCanvas.fillRect(Rect(0, 0, 768, 160), &bar);
        mCanvas.drawImage(2388, 56, 53, 1);
        mCanvas.setTextMode(TEXT_MODE_TRANSPARENT);
        mCanvas.setTextColor(0xE0E0E0);
        mCanvas.setFontSize(56);
        mCanvas.drawText(mTitle, -1, Rect(140, 0, 720, 160), DT_VCENTER | DT_SINGLELINE);
        mTexture.create(b);
        return 0;
    }

  private:
    const char32_t* mTitle;
};

// Big covers as the album grid shows them: a 340 x 340 frame, a cover made
// up from the album number (a two-colour gradient) and a strip with its name.
class CoverAdapter : public BaseAdapter {
  public:
    CoverAdapter() : BaseAdapter(6) {}
    void PaintView(Canvas* canvas, const ListItem* item, bool, int) override {
        Bitmap* b = canvas->bitmap();
        const int w = b->width(), n = item->index;
        Brush frame(0xC8525252);
        canvas->fillRect(Rect(0, 0, 340, 340), &frame);
        // The remainder stays below 0x606060, so the sum is at most 0x80909F. The second colour is
        // at least 0x305071, so neither leaves its 24 bits.
        const uint32_t a = 0x203040u + uint32_t(n * 0x1F0B07) % 0x606060u;
        const uint32_t c = 0x80A0C0u - uint32_t(n * 0x0B1F13) % 0x505050u;
        for (int y = 22; y < 22 + 296; ++y) {
            for (int x = 22; x < 22 + 296; ++x) {
                // Runs along the diagonal from 0 at the upper left corner to 254 at the lower
                // right, where x + y - 44 is 590.
                int t = (x + y - 44) * 255 / 592;
                // Blends one colour channel, in signed arithmetic because the second colour's
                // channel may be the smaller. For album 0, red goes from 32 to 128; at t = 127 it
                // is 32 + 96 * 127 / 255 = 79.
                auto mix = [&](int shift) {
                    int ca = int(a >> shift & 0xFF), cc = int(c >> shift & 0xFF);
                    return uint32_t(ca + (cc - ca) * t / 255) << shift;
                };
                b->pixels32()[size_t(y) * w + x] = 0xFF000000u | mix(16) | mix(8) | mix(0);
            }
        }
        // Drawn after the gradient, which reaches down to row 317 and would otherwise overwrite
        // the strip from row 242 on.
        Brush strip(0xA0000000);
        canvas->fillRect(Rect(0, 242, 340, 340), &strip);
        canvas->setTextColor(0xFFFFFF);
        canvas->setFontSize(36);
        std::u32string name = U"Album ";
        for (char ch : std::to_string(n + 1)) name += char32_t(ch);
        canvas->drawText(name.c_str(), -1, Rect(0, 242, 340, 340), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    // Nothing to reload: the test inserts the records itself.
    int refresh() override { return 0; }
};

class Snapshot : public LoopTest {
  protected:
    // The base SetUp comes first because it sets h, which haveImage reads.
    void SetUp() override {
        LoopTest::SetUp();
        if (!haveImage()) GTEST_SKIP() << "no device image with fonts and pictures: build the image targets";
    }
};

TEST_F(Snapshot, SongList) {
    TitledPage page(U"All songs");
    ListView list(U"mList", &page, &kLibraryRect, 3, VIEW_SHOWN);
    list.onCreate();
    list.setColors(0xC0C0C0, 0xFFFFFF);
    const char32_t* titles[] = {U"So What",
                                U"Freddie Freeloader",
                                U"Blue in Green",
                                U"All Blues",
                                U"Flamenco Sketches",
                                U"Take Five",
                                U"Blue Rondo \u00E0 la Turk",
                                U"\u6708\u4EAE\u4EE3\u8868\u6211\u7684\u5FC3",
                                U"Strange Meadow Lark"};
    for (int i = 0; i < 40; ++i) {
        // The copy gives insertItem a writable buffer. It lasts only for this round, which is
        // enough because the list keeps its own copy of the text.
        std::u32string t = titles[i % 9];
        ListItem it;
        it.mask = LIF_TEXT | LIF_IMAGE;
        it.index = i;
        it.text = t.data();
        it.image = 2371;
        list.insertItem(it);
    }
    // Scrolls by 540 pixels, so row 3 is cut 60 pixels in and the selected row 5 is fully in view.
    list.setZoneY(-3 * 160 - 60);
    list.setSelection(5);
    h->run([] {}, 200);
    ASSERT_TRUE(h->savePng("list.png"));
    ScrollBarState s = list.scrollBar();
    EXPECT_EQ(h->pixel(740, 160 + s.thumbTop + 10) & 0xFFFFFF, 0x636363u) << "the thumb is drawn";
}

TEST_F(Snapshot, CoverGrid) {
    TitledPage page(U"Albums");
    // Declared before the grid, so it is still alive when the grid is destroyed.
    CoverAdapter covers;
    ListView grid(U"mGrid", &page, &kLibraryRect, 3, VIEW_SHOWN);
    grid.onCreate();
    grid.setAdapter(&covers);
    ListLayout l;
    l.itemWidth = 384;  // two columns
    l.itemHeight = 384;
    grid.setLayout(l);
    for (int i = 0; i < 24; ++i) {
        ListItem it;
        it.mask = LIF_ADAPTER;
        it.index = i;
        grid.insertItem(it);
    }
    grid.setZoneY(-200);
    h->run([] {}, 200);
    ASSERT_TRUE(h->savePng("grid.png"));
    // Second column, third row: the cells are laid out two to a row.
    EXPECT_NE(h->pixel(384 + 170, 160 - 200 + 2 * 384 + 150) & 0xFFFFFF, 0x101418u);
    // The view shows content from 200 to 1320. Rows of 384 make that rows 0 to 3, the first and
    // last only in part.
    EXPECT_EQ(grid.lastDrawnCount(), 8) << "four rows of two are in view";
}

TEST_F(Snapshot, TilePageWithAPressedTile) {
    class Menu : public FrameView {
      public:
        Menu()
            : FrameView(U"MyMusiceFrameView", nullptr, nullptr, VIEW_STYLE_PAGE, VIEW_SHOWN,
                        musicmenu::kTiles, musicmenu::kTileCount) {
            setBackground(2394);
            setTitle(2);
        }
    } page;
    h->run([&] {
        // The script ends with the finger still down, so the tile stays pressed for the picture
        // and the checks after the loop.
        h->down(560, 560);  // on tile 2
        sleepMs(100);
    });
    ASSERT_NE(page.pressedTile(), nullptr);
    ASSERT_TRUE(h->savePng("frame.png"));
    // Tile 2 starts at x = 394 and tile 1 at x = 30, and both span y = 500, so the two points lie
    // on their left edges.
    EXPECT_EQ(h->pixel(394, 500), 0xFF969696u) << "the pressed tile's outline";
    EXPECT_EQ(h->pixel(30, 500), 0xFF525252u) << "a normal tile's outline";
    // Lifts the finger in a second run, because up() waits for the main loop to handle the
    // release.
    h->run([&] { h->up(); }, 100);
}

}  // namespace
