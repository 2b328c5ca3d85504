/*
 * Runs the pop-up volume dial: onKey() rereads the device volume and picks a step from how long
 * the key has been held, and apply() writes a changed volume to the line-out or the normal output.
 * Each volume key report restarts the close timer, whose expiry dismisses the view. Volumes run
 * from 0 to 255 and become a level of 0 to 150 only for drawing.
 */
#include "app/VolumeView.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/Player.h"
#include "app/Statusbar.h"
#include "runtime/Party.h"

namespace velto {

int volumeLevelImage(int level) {
    level = std::clamp(level, 0, 150);
    char mine[8];
    std::snprintf(mine, sizeof mine, "%d", level);
    // Position of this level's text among "0".."150" sorted as strings.
    int before = 0;
    // Counting the smaller texts gives the picture's offset: "10" has "0" and "1" before it and
    // gives 2473, while "2" has 63 texts before it and gives 2534.
    for (int n = 0; n <= 150; ++n) {
        char other[8];
        std::snprintf(other, sizeof other, "%d", n);
        if (std::strcmp(other, mine) < 0) ++before;
    }
    return 2471 + before;
}

// The step is negative here. Below 63 the volume drops straight to 0, the counterpart of the jump
// from 0 to 62 on the way up: with step -1, 64 goes to 63, 62 and then 0.
int volumeAfterDown(int volume, int step) {
    if (volume < 63) return 0;
    int v = std::min(volume + step, 255);
    return v > 0 ? v : 0;
}

int volumeAfterUp(int volume, int step) {
    if (volume == 0) return 62;  // the lowest audible level
    return std::clamp(volume + step, 0, 255);
}

VolumeView::VolumeView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState)
    : View(caption, parent, rect, style, showState) {}

int VolumeView::onCreate() {
    mVolume = mLastVolume = gPlayer().deviceManager().getVolume();
    invalidate();
    return 0;
}

int VolumeView::onActivate() {
    mVolume = gPlayer().deviceManager().getVolume();
    restartClose();
    invalidate();
    return 0;
}

void VolumeView::restartClose() {
    killTimer(kCloseTimer);
    setTimer(kCloseTimer, kCloseMs);
}

void VolumeView::apply(int volume) {
    DeviceManager& dm = gPlayer().deviceManager();
    // A volume already at its limit is neither written nor redrawn.
    if (volume != mVolume) {
        mLastVolume = mVolume;
        mVolume = volume;
        if (dm.isLineOut())
            dm.setLineOutVolume(volume);
        else
            dm.setVolume(volume);
        invalidate();
    }
}

int VolumeView::onKey(int keyCode, int keyState) {
    if (keyCode != KEY_CODE_VOLUMEDOWN && keyCode != KEY_CODE_VOLUMEUP) return 1;
    // The lowest bit is dropped and the rest is compared with kRepeatSlowMs as a hold time. State
    // 1 is the first report, which only resets the key's repeat count.
    int held = keyState & ~1;
    bool first = keyState == 1;
    mVolume = gPlayer().deviceManager().getVolume();
    if (keyCode == KEY_CODE_VOLUMEDOWN) {
        if (first) {
            mDownRepeats = 0;
        } else {
            int step;
            if (held < kRepeatSlowMs) {
                step = -1;
                mDownRepeats = 0;
            } else {
                mDownRepeats += 1;
                step = mDownRepeats == 1 ? -1 : -2;
            }
            apply(volumeAfterDown(mVolume, step));
        }
    } else {
        if (first) {
            mUpRepeats = 0;
        } else {
            mUpRepeats = held < kRepeatSlowMs ? 0 : mUpRepeats + 1;
            // Once the hold time reaches 300 the steps run 1, 0, 2, 2 and so on: 100 becomes 101,
            // 101, 103, 105.
            int step = mUpRepeats < 2 ? 1 : (mUpRepeats == 2 ? 0 : 2);
            apply(volumeAfterUp(mVolume, step));
        }
    }
    restartClose();
    return 0;
}

int VolumeView::onTimer(int timerId) {
    if (timerId == kCloseTimer) {
        killTimer(kCloseTimer);
        gPlayer().dismissVolumeView();
    }
    return 0;
}

int VolumeView::onDraw() {
    Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
    if (!b) return 0;
    mCanvas.setBitmap(b);
    mCanvas.clear(0xC8000000u);
    mCanvas.drawImage(2622, 196, 464, 1);
    int level = volumeLevel(mVolume);
    // Drawn at the same place as the dial picture, so it must come after it.
    mCanvas.drawImage(volumeLevelImage(level), 196, 464, 1);
    mCanvas.setTextMode(TEXT_MODE_TRANSPARENT);
    mCanvas.setTextColor(0xFFFFFF);
    mCanvas.setFontSize(28);
    Rect dial(196, 464 + 120, 196 + 376, 464 + 376 + 120);
    Rect caption(dial.left, dial.top, dial.right, dial.top + 40);
    if (gPlayer().isLineOut())
        mCanvas.drawText("LINEOUT", -1, caption, DT_CENTER | DT_SINGLELINE);
    else
        mCanvas.drawTextResource(79, caption, DT_CENTER | DT_SINGLELINE);
    mCanvas.setFontSize(72);
    char text[8];
    std::snprintf(text, sizeof text, "%d", level);
    mCanvas.drawText(text, -1, Rect(dial.left, dial.top + 32, dial.right, dial.top + 32 + 90),
                     DT_CENTER | DT_SINGLELINE);
    mTexture.create(b);
    return 0;
}

}  // namespace velto
