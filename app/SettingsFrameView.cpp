/*
 * Shows the settings menu and opens a sub-screen or option page for the tapped tile. onFunction
 * picks the target by tile id: some ids have a screen of their own, and the rest go through
 * groupOf to the shared option page. Sub-screens are made on first use and owned here through
 * three pointers. When one reports its end, all three are deleted and the menu takes the key focus
 * back.
 */
#include "app/SettingsFrameView.h"

#include <sys/stat.h>

#include "app/BalanceView.h"
#include "app/EqView.h"
#include "app/OptionView.h"
#include "app/Player.h"
#include "device/SystemRecovery.h"
#include "platform/os/DeviceRoot.h"
#include "runtime/Log.h"
#include "toolkit/SceneTransition.h"
#include "toolkit/widgets/WidgetCodes.h"

namespace velto {

// The order is not that of the ids, so look a tile up by its id and not by its index: the fourth
// entry has id 9. The columns start 240 apart, 228 of width and 12 of gap. The tall last tile ends
// level with the bottom row: 764 + 466 = 1002 + 228 = 1230.
const FrameTile SettingsFrameView::kTiles[kTileCount] = {
    {0, 390, 48, 348, 348, 2450, 2451, 8},   {1, 30, 406, 228, 348, 2446, 2447, 128},
    {2, 270, 406, 228, 348, 2454, 2455, 10}, {9, 510, 406, 228, 348, 2452, 2453, 133},
    {4, 30, 764, 228, 228, 2456, 2457, 11},  {5, 270, 764, 228, 228, 2460, 2461, 120},
    {7, 30, 1002, 228, 228, 2458, 2459, 9},  {8, 270, 1002, 228, 228, 2448, 2449, 124},
    {3, 510, 764, 228, 466, 2444, 2445, 12},
};

SettingsFrameView::SettingsFrameView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style,
                                     int showState)
    : FrameView(caption, parent, rect, style, showState, kTiles, kTileCount) {
    setBackground(kPageImage);
    setTitle(kPageCaption);
}

SettingsFrameView::~SettingsFrameView() {
    deleteSubScreens();
}

int SettingsFrameView::onCreate() {
    invalidate();
    return 0;
}

// The page is kept: closing only leaves the screen for the one below.
int SettingsFrameView::onDestroy() {
    // The page itself lives on, but its sub-screens do not, so the next visit builds them afresh.
    deleteSubScreens();
    gPlayer().dismissView(this);
    return 0;
}

// Returns null for an id without options. Ids 0, 1 and 4 are among these, and onFunction handles
// them before asking here.
const OptionGroup* SettingsFrameView::groupOf(int tileId) {
    switch (tileId) {
        case 2:
            return &options::kGapless;
        case 5:
            return &options::kUsbMode;
        case 7:
            return &options::kPlayMode;
        case 8:
            return &options::kDigitalFilter;
        case 9:
            return &options::kGain;
        case 3: {
            struct stat st {};
            // Looks for the file on every call, so an image copied over while the menu is open
            // counts at the next tap. If stat fails for whatever reason, the group without the
            // update is used.
            bool update = ::stat(platform::devicePath(kUpdateImage).c_str(), &st) == 0;
            return update ? &options::kSystem : &options::kSystemNoUpdate;
        }
        default:
            return nullptr;
    }
}

int SettingsFrameView::onFunction(const FrameTile* tile) {
    if (!tile) return 0;
    switch (tile->id) {
        case 0:
            showEqView();
            break;
        case 1:
            showBalanceView();
            break;
        case 4:
            gPlayer().showMusicInfoView();
            break;
        default:
            if (const OptionGroup* group = groupOf(tile->id)) showOptionView(group);
            break;
    }
    return 0;
}

// Takes the pointer by reference so that a new screen is stored in the caller's member. A screen
// that already exists is shown again and brought to the top, keeping its state.
template <class T>
static void raise(T*& screen, View* parent, const char32_t* caption, const char* name) {
    if (!screen) {
        screen = new T(caption, parent, nullptr, VIEW_STYLE_PAGE, VIEW_SHOWN);
        screen->onCreate();
    } else {
        screen->show(VIEW_SHOWN);
        screen->bringViewToTop();
    }
    screen->invalidate();
    screen->setKeyFocus();
    VLOGI("screen %s shown", name);
}

void SettingsFrameView::showEqView() {
    raise(mEqView, this, U"EqView", "EqView");
}

void SettingsFrameView::showBalanceView() {
    raise(mBalanceView, this, U"BalanceView", "BalanceView");
}

void SettingsFrameView::showOptionView(const OptionGroup* group) {
    // An existing option page is only brought forward and the group argument is not used; build
    // runs once, right after creation. To show another group, the old page must be deleted first,
    // as onChildDestroy does.
    if (mOptionView) {
        mOptionView->show(VIEW_SHOWN);
        mOptionView->bringViewToTop();
    } else {
        mOptionView = new OptionView(U"Option View", this, nullptr, VIEW_STYLE_PAGE, VIEW_SHOWN);
        mOptionView->onCreate();
        mOptionView->build(group);
    }
    mOptionView->invalidate();
    mOptionView->setKeyFocus();
    VLOGI("screen Option View shown (title %d)", mOptionView->group() ? mOptionView->group()->title : 0);
}

void SettingsFrameView::deleteSubScreens() {
    delete mEqView;
    delete mBalanceView;
    delete mOptionView;
    // Cleared pointers make the next open create a new screen and let this run repeatedly, from
    // onDestroy and again from the destructor.
    mEqView = nullptr;
    mBalanceView = nullptr;
    mOptionView = nullptr;
}

// Whichever child ends, all three go. The menu then repaints and takes the keys again, as opening
// the child had moved the focus there.
int SettingsFrameView::onChildDestroy(ViewBase*, intptr_t) {
    deleteSubScreens();
    invalidate();
    setKeyFocus();
    return 0;
}

int SettingsFrameView::onCommand(int id, int code, ViewBase* sender) {
    // A swipe to the right or the back command leaves for the playing screen. The transition type
    // is set before that screen is asked for; other commands go on to FrameView.
    if ((id == kSwipeCommandId && code == GESTURE_CODE_MOVE_RIGHT) || (id == kBackCommandId && code == 0)) {
        setSceneSwitchType(2);
        gPlayer().showPlayingView();
        return 0;
    }
    return FrameView::onCommand(id, code, sender);
}

}  // namespace velto
