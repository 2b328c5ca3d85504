/*
 * Shows the USB mode and, in DAC mode, keeps the output going with a repeating timer that rewrites
 * the volume, unmutes and resets the auto power-off timer. The connection mode held by the
 * DeviceManager decides what is drawn, whether touches count and whether the timer acts. The view
 * is dismissed when its button is pressed or the computer is disconnected.
 */
#include "app/USBView.h"

#include "app/OptionView.h"
#include "app/Player.h"
#include "app/SettingsFrameView.h"
#include "runtime/KernelListener.h"
#include "runtime/Log.h"
#include "runtime/Note.h"
#include "runtime/Time.h"
#include "toolkit/list/ListView.h"

namespace velto {

USBView::USBView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState)
    : View(caption, parent, rect, style, showState) {}

int USBView::onCreate() {
    setTimer(kKeepAliveTimer, kKeepAliveMs);
    invalidate();
    return 0;
}

int USBView::onActivate() {
    // The CPU gets higher values while the view is active; onInactivate() sets lower ones.
    gPlayer().deviceManager().setCpuFreq(600000, 1320000);
    return 0;
}

int USBView::onInactivate() {
    gPlayer().deviceManager().setCpuFreq(216000, 408000);
    return 0;
}

int USBView::onTouchDown(int x, int y, int) {
    mDown = Point(x, y);
    return 0;
}

int USBView::onTouchUp(int, int, int) {
    Player& player = gPlayer();
    DeviceManager& device = player.deviceManager();
    if (device.getUSBComputerConnectionMode() == DeviceManager::USB_MASS_STORAGE) return 0;
    // Only the height of the press counts, not its x or the point where the finger lifts.
    if (mDown.y >= kButtonTop && mDown.y <= kButtonBottom) {
        // Sound stays muted across the mode switch and for 100 ms after it; the sleep blocks this
        // thread meanwhile.
        device.setMute(1, 1);
        player.dismissUSBView();
        device.setUSBComputerConnectionMode(DeviceManager::USB_DEBUG);
        // An open settings page is brought in line with the new mode, whose value serves as the
        // list row.
        if (SettingsFrameView* settings = player.settingsFrameView())
            if (OptionView* page = settings->optionView())
                if (page->list()) page->list()->setSelection(DeviceManager::USB_DEBUG);
        sleepMs(kUnmuteDelayMs);
        device.setMute(0, 0);
        VLOGI("back to DAP mode");
    }
    mDown = Point(-1, -1);
    return 0;
}

int USBView::onTimer(int timerId) {
    if (timerId != kKeepAliveTimer) return 0;
    Player& player = gPlayer();
    if (player.deviceManager().getUSBComputerConnectionMode() != DeviceManager::USB_DAC) return 0;
    int value = 0;
    if (player.isLineOut()) {
        // Without a stored volume the fallback is 255 for line out and 165 otherwise.
        if (!player.getNoteInt(kNoteVolumeLineout, &value)) value = 255;
        player.deviceManager().setLineOutVolume(value);
    } else {
        if (!player.getNoteInt(kNoteVolume, &value)) value = 165;
        player.deviceManager().setVolume(value);
    }
    player.deviceManager().setMute(0, 0);
    player.powerManager().resetAutoPowerOffTimer();
    return 0;
}

int USBView::onDeviceChange(int code, int) {
    // A change that leaves the computer connected does not close the view.
    if (code == DBT_ANDROID_USB_CHANGE && !gPlayer().deviceManager().getUsbComputerConnectState())
        gPlayer().dismissUSBView();
    return 0;
}

int USBView::onDraw() {
    Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
    if (!b) return 0;
    mCanvas.setBitmap(b);
    mCanvas.clear(0xFF000000u);
    mCanvas.setTextMode(TEXT_MODE_TRANSPARENT);
    mCanvas.setFontSize(72);
    mCanvas.setTextColor(0xFFFFFF);
    if (gPlayer().deviceManager().getUSBComputerConnectionMode() == DeviceManager::USB_MASS_STORAGE) {
        // The number after the text is its length, so it must change with the text.
        mCanvas.drawText("Card Reader", 11, Rect(0, 0, width(), height()), DT_CENTER | DT_VCENTER);
    } else {
        mCanvas.drawText("USB DAC", 7, Rect(0, 0, width(), height()), DT_CENTER | DT_VCENTER);
        Rect button(56, 1000, 56 + 656, 1000 + 160);
        Brush fill(0xFF0F0F0Fu);
        mCanvas.fillRect(button, &fill);
        mCanvas.setFontSize(48);
        mCanvas.drawText("Back to DAP Mode", 16, button, DT_CENTER | DT_VCENTER);
    }
    mTexture.create(b);
    return 0;
}

}  // namespace velto
