/*
 * Runs the quick settings panel from one table, kItems, which gives each item's place, look and
 * action. Touches are matched to an item by itemAt, and a release on the item that was pressed
 * calls its function, which changes the playlist or the device manager. The panel keeps no
 * settings of its own: every repaint first calls computeSelection, which reads them back from the
 * player. An item's id is also its index in kItems and in mSelected, so the three must stay in
 * step.
 */
#include "app/DropDownView.h"

#include <cstdio>

#include "app/Player.h"
#include "app/PlayingView.h"
#include "playback/Playlist.h"

namespace velto {
namespace {

void gaplessOn() {
    if (Playlist* l = gPlayer().playlist()) l->setGapless(kGaplessTimeMs);
}
void gaplessOff() {
    if (Playlist* l = gPlayer().playlist()) l->setGapless(0);
}
// Any time above 0 counts as on, the same test computeSelection uses.
void gaplessToggle() {
    Playlist* l = gPlayer().playlist();
    if (l) l->setGapless(l->getGapless() > 0 ? 0 : kGaplessTimeMs);
}
void gain0() {
    gPlayer().deviceManager().setGain(0);
}
void gain1() {
    gPlayer().deviceManager().setGain(1);
}
void gainToggle() {
    DeviceManager& dm = gPlayer().deviceManager();
    dm.setGain(dm.getGain() == 1 ? 0 : 1);
}
// The table holds plain function pointers without arguments, so the filter number is built in as a
// template parameter, one function per value.
template <int F>
void filter() {
    gPlayer().deviceManager().setDigitalFilter(F);
}
template <int M>
void mode() {
    // The playlist and the playing view are checked separately, as either may be absent.
    Player& p = gPlayer();
    if (p.playlist()) p.playlist()->setPlayMode(M);
    if (p.playingView()) p.playingView()->updatePlayMode();
}

using S = DropDownItem::Style;
// Ids must run from 0 in table order, because onTouchUp indexes the table with the id. Items 9 to
// 13 stand for filters 0 to 4 and items 14 to 17 for play modes 0 to 3; computeSelection and
// onDraw rely on these offsets.
const DropDownItem kItems[DropDownView::kItemCount] = {
    {0, S::TITLE, 36, 0, 220, 150, 0, 0, 144, nullptr, nullptr},
    {1, S::OPTION_RIGHT, 256, 0, 210, 150, 0, 0, 151, gaplessOn, nullptr},
    {2, S::IMAGE_TOGGLE, 466, 16, 172, 118, 2285, 2286, 0, gaplessToggle, nullptr},
    {3, S::OPTION_LEFT, 638, 0, 200, 150, 0, 0, 150, gaplessOff, nullptr},
    {4, S::TITLE, 36, 150, 220, 150, 0, 0, 145, nullptr, nullptr},
    {5, S::OPTION_RIGHT, 256, 150, 210, 150, 0, 0, 142, gain0, nullptr},
    {6, S::IMAGE_TOGGLE, 466, 166, 172, 118, 2285, 2286, 0, gainToggle, nullptr},
    {7, S::OPTION_LEFT, 638, 150, 200, 150, 0, 0, 143, gain1, nullptr},
    {8, S::TITLE, 36, 300, 200, 150, 0, 0, 146, nullptr, nullptr},
    {9, S::NUMBER_BOX, 44, 475, 108, 108, 0, 0, 0, filter<0>, nullptr},
    {10, S::NUMBER_BOX, 187, 475, 108, 108, 0, 0, 0, filter<1>, nullptr},
    {11, S::NUMBER_BOX, 330, 475, 108, 108, 0, 0, 0, filter<2>, nullptr},
    {12, S::NUMBER_BOX, 473, 475, 108, 108, 0, 0, 0, filter<3>, nullptr},
    {13, S::NUMBER_BOX, 616, 475, 108, 108, 0, 0, 0, filter<4>, nullptr},
    {14, S::MODE_IMAGE, 0, 600, 190, 190, 2302, 2301, 0, mode<0>, nullptr},
    {15, S::MODE_IMAGE, 192, 600, 190, 190, 2300, 2299, 0, mode<1>, nullptr},
    {16, S::MODE_IMAGE, 384, 600, 190, 190, 2306, 2305, 0, mode<2>, nullptr},
    {17, S::MODE_IMAGE, 576, 600, 190, 190, 2304, 2303, 0, mode<3>, nullptr},
};

}  // namespace

DropDownView::DropDownView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style,
                           int showState)
    : View(caption, parent, rect, style, showState) {}

const DropDownItem* DropDownView::items() {
    return kItems;
}

// Edges belong to no item. Items 0 and 1 meet at x = 256, so a touch at exactly 256 hits neither,
// while (300, 50) hits item 1.
int DropDownView::itemAt(int x, int y) {
    for (const DropDownItem& it : kItems)
        if (x > it.x && x < it.x + it.width && y > it.y && y < it.y + it.height) return it.id;
    return -1;
}

int DropDownView::onCreate() {
    invalidate();
    return 0;
}

void DropDownView::computeSelection() {
    for (bool& s : mSelected) s = false;
    Player& p = gPlayer();
    Playlist* l = p.playlist();
    // Without a playlist the panel shows gapless as off and, further down, play mode 0.
    bool gapless = l && l->getGapless() > 0;
    if (gapless) {
        mSelected[1] = true;
    } else {
        // A switch is selected together with the label on its right, so its selected image means
        // gapless off here and gain 1 below. With the left label active, the switch keeps its
        // plain image.
        mSelected[2] = true;
        mSelected[3] = true;
    }
    if (p.deviceManager().getGain() == 1) {
        mSelected[6] = true;
        mSelected[7] = true;
    } else {
        mSelected[5] = true;
    }
    int f = p.deviceManager().getDigitalFilter();
    // Filter 2 selects item 11. The range check keeps an unexpected value from marking an item of
    // another group or writing past the array; then no box is selected.
    if (f >= 0 && f <= 4) mSelected[9 + f] = true;
    int m = l ? l->getPlayMode() : 0;
    if (m >= 0 && m <= 3) mSelected[14 + m] = true;
}

int DropDownView::onTouchDown(int x, int y, int gesture) {
    mPressed = itemAt(x, y);
    mDown = Point(x, y);
    return 0;
}

int DropDownView::onTouchUp(int x, int y, int gesture) {
    // y grows downwards, so this is an upward drag of more than 128 pixels. It is tested before
    // the click, so such a drag closes the panel and triggers no item.
    if (mDown.y - y > kCloseRise) {
        setSceneSwitchType(4);
        sendViewToBottom();
    } else if (mPressed >= 0 && itemAt(x, y) == mPressed) {
        const DropDownItem& it = kItems[mPressed];
        if (it.onClick) it.onClick();
        if (it.secondOnClick) it.secondOnClick();
    }
    mPressed = -1;
    mDown = Point(-1, -1);
    // Repaints even when nothing was clicked; this is also how a setting just changed reaches the
    // screen.
    invalidate();
    return 0;
}

int DropDownView::onDraw() {
    // Read afresh at each repaint, so settings changed elsewhere show up as well.
    computeSelection();
    Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
    if (!b) return 0;
    mCanvas.setBitmap(b);
    mCanvas.clear(0xC8000000u);
    Brush panel(0xFF989898u);
    mCanvas.fillRect(Rect(0, 0, 768, 833), &panel);
    mCanvas.setTextMode(TEXT_MODE_TRANSPARENT);
    int filterSelected = -1;
    for (const DropDownItem& it : kItems) {
        Rect r(it.x, it.y, it.x + it.width, it.y + it.height);
        bool sel = mSelected[it.id];
        switch (it.style) {
            case S::TITLE:
                mCanvas.setFontSize(48);
                mCanvas.setTextColor(0x000000);
                mCanvas.drawTextResource(it.stringId, r, DT_ELLIPSIS | DT_VCENTER);
                break;
            case S::OPTION_RIGHT:
            case S::OPTION_LEFT:
                mCanvas.setFontSize(36);
                mCanvas.setTextColor(sel ? 0x000000 : 0x4D4D4D);
                mCanvas.drawTextResource(it.stringId, r, it.style == S::OPTION_RIGHT ? 6 : 4);
                break;
            case S::IMAGE_TOGGLE:
            case S::MODE_IMAGE:
                mCanvas.drawImage(sel ? it.selectedImage : it.image, it.x, it.y, 1);
                break;
            case S::NUMBER_BOX: {
                char digit[12];
                // Boxes are numbered from 1 while filters count from 0: item 9 shows 1 and sets
                // filter 0.
                std::snprintf(digit, sizeof digit, "%d", it.id - 8);
                mCanvas.setFontSize(48);
                if (sel) {
                    filterSelected = it.id - 9;
                    Brush white(0xFFFFFFFFu);
                    mCanvas.fillRect(Rect(r.left + 3, r.top + 6, r.right - 3, r.bottom - 6), &white);
                    mCanvas.setTextColor(0x000000);
                } else {
                    Brush line(0xFF4D4D4Du);
                    // A copy is shrunk by one pixel per round to build the outline from three
                    // nested frames; r stays whole because the digit is centred in it below.
                    Rect f = r;
                    for (int i = 0; i < 3; ++i) {
                        mCanvas.frameRect(f, &line);
                        f = Rect(f.left + 1, f.top + 1, f.right - 1, f.bottom - 1);
                    }
                    mCanvas.setTextColor(0x4D4D4D);
                }
                mCanvas.drawText(digit, -1, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
                break;
            }
        }
    }
    mCanvas.setFontSize(36);
    mCanvas.setTextColor(0x4D4D4D);
    // The filter's text follows from the box found selected in the loop, so it must be drawn after
    // it: filter 3 uses string 159.
    mCanvas.drawTextResource(filterSelected >= 0 ? 156 + filterSelected : 157, Rect(256, 300, 768, 450),
                             DT_CENTER | DT_VCENTER);
    for (int y : {150, 300, 600, 790}) mCanvas.drawImage(2298, 0, y, 1);
    Brush bar(0xFF636363u);
    mCanvas.fillRect(Rect(0, 792, 768, 838), &bar);
    mCanvas.drawImage(2284, 358, 807, 1);
    mTexture.create(b);
    return 0;
}

}  // namespace velto
