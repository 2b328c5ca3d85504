/*
 * Fills a page once, on creation, with a title bar and four rows of label and value. The values
 * come from system properties and the file system, with "-" standing for what cannot be read, and
 * are not refreshed while the page is open. A back report from the title bar closes the page.
 */
#include "app/SystemInfoView.h"

#include <cstdio>

#include "app/Player.h"
#include "app/TitleView.h"
#include "app/Wallpaper.h"
#include "device/SystemRecovery.h"
#include "platform/os/Properties.h"
#include "toolkit/widgets/ValueTextView.h"

namespace velto {

SystemInfoView::SystemInfoView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style,
                               int showState)
    : View(caption, parent, rect, style, showState) {}

SystemInfoView::~SystemInfoView() {
    for (ValueTextView*& r : mRows) {
        delete r;
        r = nullptr;
    }
    delete mTitle;
}

std::string SystemInfoView::formatSpace(bool readable, uint64_t availableKib, uint64_t totalKib) {
    // A file system that reports more free than total space is not being
    // read correctly either.
    if (!readable || availableKib > totalKib) return "-";
    char text[96];
    // The casts come before the divisions, which would otherwise drop the fraction: 1572864 of
    // 2097152 KiB gives "1.50G left/2.00G".
    std::snprintf(text, sizeof text, "%.2fG left/%.2fG", double(availableKib) / 1024.0 / 1024.0,
                  double(totalKib) / 1024.0 / 1024.0);
    return text;
}

std::string SystemInfoView::spaceOf(const char* path) {
    uint64_t total = 0, available = 0, free = 0;
    bool ok = space_info_kib(path, &total, &available, &free) == 1;
    return formatSpace(ok, available, total);
}

int SystemInfoView::onCreate() {
    if (mTitle) return 0;
    Rect r(0, 0, width(), TitleView::kHeight);
    mTitle = new TitleView(U"Title", this, &r, 0, VIEW_SHOWN);
    mTitle->setTitleRes(34);
    mTitle->onCreate();

    std::string model = platform::getProperty("ro.product.model");
    std::string firmware = platform::getProperty("ro.product.firmware");
    // The order ties each value to its label, string 56 + i, and to its place, 80 pixels further
    // down per row: row 2 shows /data with label 58 at y 410.
    const std::string values[kRows] = {
        model.empty() ? "-" : model,
        firmware.empty() ? "-" : "V " + firmware,
        spaceOf("/data"),
        spaceOf("/mnt/media_rw/"),
    };
    for (int i = 0; i < kRows; ++i) {
        Rect rr(107, 250 + 80 * i, 107 + 661, 250 + 80 * i + 150);
        mRows[i] = new ValueTextView(i, U"value", this, &rr, 0, VIEW_SHOWN);
        mRows[i]->setLabelRes(56 + i);
        mRows[i]->setFontSize(48);
        mRows[i]->setColors(0xEFEFEF, 0xB4B4B4);
        mRows[i]->setValue(values[i].c_str());
    }
    invalidate();
    return 0;
}

int SystemInfoView::onNotify(ViewBase* sender, int code, intptr_t) {
    // Posted rather than done at once, because the title bar making this call belongs to the view
    // and is deleted with it.
    if (sender == mTitle && code == NM_TITLE_BACK) postMessage(this, VM_DESTROY, 0, 0);
    return 0;
}

int SystemInfoView::onDraw() {
    return paintWallpaperPage(*this, mSurfaceEngine, gPlayer().getWallpaperId());
}

}  // namespace velto
