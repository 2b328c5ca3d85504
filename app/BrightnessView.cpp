/*
 * Runs the page that sets the backlight and picks the wallpaper. The slider writes straight to the
 * device manager, while a click in the list goes to chooseWallpaper, which stores the id in the
 * player and repaints the rendered views. The list's items come from WallPaperListAdapter: refresh
 * decides how many there are, relist fills the list, and PaintView draws each one against the
 * player's current id. An item's index is the link between the id table, the stock images and the
 * click parameter.
 */
#include "app/BrightnessView.h"

#include "app/BalanceView.h"
#include "app/EqView.h"
#include "app/Player.h"
#include "app/PlayingView.h"
#include "app/SettingsFrameView.h"
#include "app/TitleView.h"
#include "app/Wallpaper.h"
#include "platform/os/DeviceRoot.h"
#include "runtime/Log.h"
#include "toolkit/Canvas.h"
#include "toolkit/ViewZAxis.h"
#include "toolkit/list/ListView.h"
#include "toolkit/widgets/Trackbar.h"
#include "toolkit/widgets/WidgetCodes.h"

namespace velto {

// Indexed by list item. The last entry, 0, belongs to the custom picture, which has no stock
// image, so kItemImages is one shorter.
const int WallPaperListAdapter::kWallpaperIds[4] = {2644, 2626, 2627, 0};
const int WallPaperListAdapter::kItemImages[3] = {2649, 2650, 2651};

// The inverse of kWallpaperIds: 2626 gives item 1 and 0 gives item 3. With -1, PaintView marks no
// item as chosen.
int WallPaperListAdapter::itemOf(int wallpaperId) {
    for (int i = 0; i < 4; ++i)
        if (kWallpaperIds[i] == wallpaperId) return i;
    return -1;
}

// The fourth item is listed only when both the full picture loads and its thumbnail decodes at
// item size; otherwise the count stays at the three stock pictures. The count must be settled
// before relist, which inserts that many items.
int WallPaperListAdapter::refresh() {
    WallpaperHolder& wallpaper = gWallpaper();
    if (!wallpaper.load()) {
        wallpaper.release();
        mThumbnail.reset();
        mCount = 3;
    } else if (!platform::decodeFile(platform::devicePath(WallpaperHolder::kPath).c_str(), kItemWidth,
                                     kItemHeight, &mThumbnail)) {
        mThumbnail.reset();
        mCount = 3;
    } else {
        mCount = 4;
    }
    return relist();
}

int WallPaperListAdapter::relist() {
    if (!mList) return mCount;
    mList->setAdapter(this);
    // Emptied first, since the loop below inserts every item again and would otherwise add to the
    // old ones.
    mList->deleteAllItems();
    ListLayout layout;
    layout.itemWidth = kItemWidth;
    layout.itemHeight = kItemHeight;
    mList->setLayout(layout);
    for (int i = 0; i < mCount; ++i) {
        ListItem item;
        item.mask = LIF_ADAPTER;
        item.index = i;
        mList->insertItem(item);
    }
    mList->invalidate();
    return mCount;
}

void WallPaperListAdapter::PaintView(Canvas* canvas, const ListItem* item, bool, int) {
    if (!canvas || !item) return;
    const int chosen = itemOf(gPlayer().getWallpaperId());
    const Rect all(0, 0, kItemWidth, kItemHeight);
    // The chosen item is filled to its edges; the others stop 2 pixels short on each side, from 2
    // to 316 across and 2 to 524 down.
    if (item->index == chosen) {
        Brush frame(0xC8000000u);
        canvas->fillRect(all, &frame);
    } else {
        Brush frame(0xC80F0F0Fu);
        canvas->fillRect(Rect(2, 2, kItemWidth - 2, kItemHeight - 2), &frame);
    }
    // The bounds keep the index inside the three stock images; item 3 is drawn from the thumbnail
    // instead, and only while the full wallpaper is valid too.
    if (item->index >= 0 && item->index < 3)
        canvas->drawImage(kItemImages[item->index], 0, 0, 1);
    else if (item->index == 3 && hasThumbnail() && gWallpaper().valid())
        canvas->drawPixels(mThumbnail.pixels.data(), 0, 0, mThumbnail.width, mThumbnail.height);
}

BrightnessView::BrightnessView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style,
                               int showState)
    : View(caption, parent, rect, style, showState) {}

BrightnessView::~BrightnessView() {
    // The list lets go of the adapter before the adapter is deleted, so the list's own destruction
    // cannot reach a freed object.
    if (mList) mList->setAdapter(nullptr);
    delete mAdapter;
    delete mList;
    delete mSlider;
    delete mTitle;
}

int BrightnessView::onCreate() {
    if (mTitle) return 0;
    Rect r(0, 0, width(), TitleView::kHeight);
    mTitle = new TitleView(U"Title", this, &r, 0, VIEW_SHOWN);
    mTitle->setTitleRes(32);
    mTitle->onCreate();
    Rect sr(56, 526, 56 + 653, 526 + 69);
    mSlider = new Trackbar(1, U"bright", this, &sr, 0, VIEW_SHOWN);
    mSlider->setRange(0, 100);
    TrackbarStyle style;
    style.images[0] = 2276;
    style.images[1] = 2275;
    style.images[2] = 2277;
    style.thumbSize = Size(68, 69);
    style.margins = Rect(0, 34, 0, 34);
    mSlider->setStyle(style);
    mSlider->setPosition(gPlayer().deviceManager().getBacklightBrightness());
    // As tall as one item, 526, so the items form a single row. Three take 954 pixels and four
    // take 1272, both wider than the 768 of the list.
    Rect lr(0, 754, 768, 754 + 526);
    mList = new ListView(U"bright List", this, &lr, 4, VIEW_SHOWN);
    mList->onCreate();
    mList->setColors(0xFFFFFF, 0xFFFFFF);
    if (!mAdapter) mAdapter = new WallPaperListAdapter(mList);
    // Needs the list already created, as it fills it at once.
    mAdapter->refresh();
    setKeyFocus();
    invalidate();
    return 0;
}

void BrightnessView::chooseWallpaper(int item) {
    // Checked against the current count, not the size of the id table, so item 3 is refused while
    // no custom picture is listed.
    if (item < 0 || item >= mAdapter->getCount()) return;
    Player& player = gPlayer();
    player.setWallpaperId(WallPaperListAdapter::kWallpaperIds[item]);
    VLOGI("wallpaper %d chosen", WallPaperListAdapter::kWallpaperIds[item]);
    // Every screen painting the wallpaper shows the new one, this list's
    // frames included.
    View* views[ViewZAxis::kMaxRendered];
    int n = gViewZAxis().snapshot(views, ViewZAxis::kMaxRendered);
    for (int i = 0; i < n; ++i) views[i]->invalidate();
    // Only the frames have changed, so relist is enough; refresh would decode the card's picture
    // again.
    mAdapter->relist();
}

int BrightnessView::onNotify(ViewBase* sender, int code, intptr_t param) {
    if (sender == mSlider && code == NM_TRACK_CHANGING) {
        gPlayer().deviceManager().setBacklightBrightness(mSlider->getPosition());
    } else if (sender == mList && code == NM_LIST_CLICK) {
        chooseWallpaper(static_cast<int>(param));
    } else if (sender == mTitle && code == NM_TITLE_BACK) {
        postMessage(this, VM_DESTROY, 0, 0);
    }
    return 0;
}

int BrightnessView::onDraw() {
    Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
    if (!b) return 0;
    mCanvas.setBitmap(b);
    mCanvas.clear(0xFF0F0F0Fu);
    drawWallpaperBackground(mCanvas, gPlayer().getWallpaperId());
    mCanvas.setTextMode(TEXT_MODE_TRANSPARENT);
    mCanvas.setFontSize(48);
    mCanvas.setTextColor(0xFFFFFF);
    mCanvas.drawTextResource(32, Rect(47, 160, 47 + 200, 160 + 70), DT_VCENTER);
    mCanvas.drawImage(2273, 56, 280, 1);
    mCanvas.drawText("wallpaper", 9, Rect(47, 622, 47 + 300, 622 + 80), DT_VCENTER);
    Brush line(0xFF000000u);
    mCanvas.fillRect(Rect(0, 240, 768, 243), &line);
    mCanvas.fillRect(Rect(0, 737, 768, 740), &line);
    mTexture.create(b);
    return 0;
}

}  // namespace velto
