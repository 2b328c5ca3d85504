/*
 * Describes the settings pages as tables and supplies the code behind them. An OptionGroup joins a
 * title, its rows, a show function that marks the row of the current setting and a select function
 * that applies a chosen row; either function may be null. A row can point to another group, which
 * makes the tree. The show functions read the device, power manager or playlist and turn the value
 * into a row number, often through the Row helpers at the end, while the select functions go the
 * other way and then mostly call markChosen. Tables, value arrays and helpers therefore have to
 * keep the same order.
 */
#include "app/OptionTree.h"

#include "app/BrightnessView.h"
#include "app/OptionView.h"
#include "app/Player.h"
#include "app/PlayingView.h"
#include "app/SystemInfoView.h"
#include "app/TitleView.h"
#include "device/SystemRecovery.h"
#include "library/db/mediaprovider.h"
#include "playback/Playlist.h"
#include "runtime/Log.h"
#include "runtime/Note.h"
#include "toolkit/ViewZAxis.h"
#include "toolkit/list/ListView.h"

namespace velto {
namespace options {
namespace {

constexpr int kRebootQuestion = 155;
constexpr int kFactoryResetQuestion = 98;
constexpr int kUpdateQuestion = 102;
constexpr int kYesNoStyle = 1;
constexpr int kNever = -1;
// Older firmware stored "never" as -1000.
constexpr int kNeverLegacy = -1000;

void mark(OptionView& page, int row) {
    if (page.list()) page.list()->setSelection(row);
    // A stored value no row stands for (an older firmware's, or a hand
    // edit) leaves the page unmarked; the log tells that apart from a mark.
    if (const OptionGroup* group = page.group()) {
        if (row >= 0 && row < group->count)
            VLOGI("option page %d marks row %d", group->title, row);
        else
            VLOGI("option page %d marks no row", group->title);
    }
}

// Marks the row that was applied. Its own index, not the list's tapped one:
// a choice made without a tap (the USB screen's button) marks its row too.
void markChosen(OptionView& page, const OptionItem& item) {
    const OptionGroup* group = page.group();
    // An item from outside this page's table is ignored, since the subtraction below gives a row
    // only within one array: the address items + 2 becomes row 2.
    if (!group || &item < group->items || &item >= group->items + group->count) return;
    mark(page, static_cast<int>(&item - group->items));
}

// ---- gapless ----

void showGapless(OptionView& page) {
    Playlist* list = gPlayer().playlist();
    // Row 0 is the entry with caption 0, so off is row 1 and on is row 2. Without a playlist the
    // page shows off.
    mark(page, list && list->getGapless() > 0 ? 2 : 1);
}

void selectGapless(OptionView& page, const OptionItem& item) {
    Playlist* list = gPlayer().playlist();
    if (!list) return;
    // The choice is told by the caption, not the value, so changing a text number in kGaplessItems
    // means changing it here too.
    if (item.caption == 17) {
        list->setGapless(0);
    } else if (item.caption == 18) {
        list->setGapless(kGaplessTimeMs);
    }
    markChosen(page, item);
}

// ---- USB mode ----

void restoreVolume() {
    // Line out and the normal output have separate stored volumes, and only the one in use is set.
    // The defaults, 255 and 165, apply when no stored value can be read.
    Player& player = gPlayer();
    int value = 0;
    if (player.isLineOut()) {
        if (!player.getNoteInt(kNoteVolumeLineout, &value)) value = 255;
        player.deviceManager().setLineOutVolume(value);
    } else {
        if (!player.getNoteInt(kNoteVolume, &value)) value = 165;
        player.deviceManager().setVolume(value);
    }
}

void showUsbMode(OptionView& page) {
    // The mode number serves directly as the row, so each mode has to stand in kUsbModeItems at
    // the position equal to its value.
    mark(page, gPlayer().deviceManager().getUSBComputerConnectionMode());
}

void selectUsbMode(OptionView& page, const OptionItem& item) {
    Player& player = gPlayer();
    switch (item.value) {
        case DeviceManager::USB_MASS_STORAGE:
        case DeviceManager::USB_DEBUG:
            player.deviceManager().setUSBComputerConnectionMode(item.value);
            break;
        case DeviceManager::USB_DAC:
            player.deviceManager().setUSBComputerConnectionMode(item.value);
            // Playback is stopped before the USB screen opens; the volume is then set and the row
            // marked as for the other modes.
            if (player.playlist()) player.playlist()->stop();
            player.showUSBView();
            break;
        default:
            // Row 0 matches no mode and leaves here, so neither the volume nor the mark changes.
            return;
    }
    restoreVolume();
    markChosen(page, item);
}

// ---- play mode, filter, gain ----

void showPlayMode(OptionView& page) {
    Playlist* list = gPlayer().playlist();
    mark(page, list ? list->getPlayMode() : 0);
}

void selectPlayMode(OptionView& page, const OptionItem& item) {
    Playlist* list = gPlayer().playlist();
    if (!list) return;
    list->setPlayMode(item.value);
    if (PlayingView* playing = gPlayer().playingView()) playing->invalidate();
    markChosen(page, item);
}

void showDigitalFilter(OptionView& page) {
    mark(page, digitalFilterRow(gPlayer().deviceManager().getDigitalFilter()));
}

void selectDigitalFilter(OptionView& page, const OptionItem& item) {
    gPlayer().deviceManager().setDigitalFilter(item.value);
    markChosen(page, item);
}

void showGain(OptionView& page) {
    mark(page, gainRow(gPlayer().deviceManager().getGain()));
}

void selectGain(OptionView& page, const OptionItem& item) {
    // Row and gain run in opposite directions: row 1 sets gain 1 and row 2 sets gain 0. gainRow
    // holds the reverse mapping and has to change together with this.
    if (item.value == 1)
        gPlayer().deviceManager().setGain(1);
    else if (item.value == 2)
        gPlayer().deviceManager().setGain(0);
    else
        return;
    markChosen(page, item);
}

// ---- system ----

template <class T>
void openChild(OptionView& page, const char32_t* caption, const char* name) {
    // Each opens over the option page and closes back to it.
    T* screen = new T(caption, &page, nullptr, VIEW_STYLE_PAGE, VIEW_SHOWN);
    page.adoptChild(screen);
    screen->onCreate();
    screen->invalidate();
    screen->setKeyFocus();
    VLOGI("screen %s shown", name);
}

// Handles the rows that carry no group of their own. Values 0, 2 and 3 point to the language,
// timer and rescan groups in kSystemItems and do nothing here. Reboot, factory reset and update go
// on only when messageView returns 2, the yes.
void selectSystem(OptionView& page, const OptionItem& item) {
    Player& player = gPlayer();
    switch (item.value) {
        case 1:
            openChild<BrightnessView>(page, U"bright", "Brightness");
            break;
        case 4:
            openChild<SystemInfoView>(page, U"systeminfo", "SystemInfo");
            break;
        case 5:
            if (player.messageView(&page, kRebootQuestion, kYesNoStyle) != 2) return;
            VLOGI("reboot chosen in the settings");
            player.reboot();
            break;
        case 6:
            if (player.messageView(&page, kFactoryResetQuestion, kYesNoStyle) != 2) return;
            VLOGI("factory reset chosen in the settings");
            // The boot mode is set before recovery() is called, and likewise before install()
            // below.
            player.setBootMode(0);
            if (!recovery()) VLOGE("factory reset could not be started");
            break;
        case 7:
            if (player.messageView(&page, kUpdateQuestion, kYesNoStyle) != 2) return;
            VLOGI("firmware update chosen in the settings");
            player.setBootMode(0);
            if (!install()) VLOGE("firmware update could not be started");
            break;
        default:
            break;
    }
}

// Every screen paints its texts again, and this page its rows.
void redrawEverything(OptionView& page) {
    View* views[ViewZAxis::kMaxRendered];
    // Works on a snapshot of at most kMaxRendered views, so the loop does not walk the live stack
    // while invalidating.
    int n = gViewZAxis().snapshot(views, ViewZAxis::kMaxRendered);
    for (int i = 0; i < n; ++i) views[i]->invalidate();
    page.build(page.group());
}

void showLanguage(OptionView& page) {
    mark(page, gPlayer().getLanguage());
}

void selectLanguage(OptionView& page, const OptionItem& item) {
    gPlayer().setLanguage(item.value);
    VLOGI("language %d chosen in the settings", item.value);
    if (page.title()) page.title()->invalidate();
    // Rebuilding the page takes the place of markChosen here, because the row texts themselves
    // have changed language.
    redrawEverything(page);
}

// ---- timers ----

const int kBacklightSeconds[] = {30, 60, 180, 300, 600};
// Indexed by the row's value. These arrays hold seconds, as the setters take them, while the
// getters' results are compared in milliseconds; kNever is passed on unscaled.
const int kAutoPowerOffSeconds[] = {300, 600, 1200, 1800, kNever};
const int kSleepSeconds[] = {kNever, 1800, 3600, 7200};

void showBacklightOff(OptionView& page) {
    mark(page, backlightOffRow(gPlayer().powerManager().getBacklightOffTime()));
}
void selectBacklightOff(OptionView& page, const OptionItem& item) {
    // The value is used as an index into kBacklightSeconds, so anything outside its five entries
    // is dropped.
    if (item.value < 0 || item.value > 4) return;
    gPlayer().powerManager().setBacklightOffTime(kBacklightSeconds[item.value]);
    markChosen(page, item);
}
void showAutoPowerOff(OptionView& page) {
    mark(page, autoPowerOffRow(gPlayer().powerManager().getAutoPowerOffTime()));
}
void selectAutoPowerOff(OptionView& page, const OptionItem& item) {
    if (item.value < 0 || item.value > 4) return;
    gPlayer().powerManager().setAutoPowerOffTime(kAutoPowerOffSeconds[item.value]);
    markChosen(page, item);
}
void showSleepTimer(OptionView& page) {
    mark(page, sleepTimerRow(gPlayer().powerManager().getForcePowerOffTime()));
}
void selectSleepTimer(OptionView& page, const OptionItem& item) {
    // One entry fewer than the other two timers, so the last valid index is 3.
    if (item.value < 0 || item.value > 3) return;
    gPlayer().powerManager().setForcePowerOffTime(kSleepSeconds[item.value]);
    markChosen(page, item);
}

// ---- rescan ----

void selectRescan(OptionView& page, const OptionItem& item) {
    const char* root = rescanRoot(item.value);
    // An unknown row ends here, before the running scan is stopped.
    if (!root) return;
    mediaprovider& db = gMediaProvider();
    // Storage scans run one after another on the scanner's own thread: the
    // stop ends the running walk and the new scan starts only once that
    // walk has really returned, so two scans never overlap and nothing
    // here waits on a guess.
    db.stopMediaScanner();
    db.startVolumeScan(root);
    VLOGI("rescan of %s asked for", root);
    Player& player = gPlayer();
    // Set when the scan is asked for, not when it is done, as the scan runs on its own thread.
    player.mLibraryChanged = true;
    player.showPlayingView();
    page.close();
}

// ---- tables ----

const OptionItem kGaplessItems[] = {
    {0, 0, 0, true, nullptr},
    {1, 0, 17, true, nullptr},
    {2, 0, 18, true, nullptr},
};
// As in the gapless and gain tables, row 0 has caption 0 and stands for no setting, so the real
// choices begin at row 1, and markChosen counts row 0 as well.
const OptionItem kUsbModeItems[] = {
    {0, 0, 0, true, nullptr},
    {1, 0, 121, true, nullptr},
    {2, 0, 122, true, nullptr},
    {3, 0, 123, true, nullptr},
};
const OptionItem kPlayModeItems[] = {
    {0, 2440, 13, false, nullptr},
    {1, 2439, 14, false, nullptr},
    {2, 2442, 15, false, nullptr},
    {3, 2441, 16, false, nullptr},
};
const OptionItem kDigitalFilterItems[] = {
    {0, 0, 156, false, nullptr}, {1, 0, 157, false, nullptr}, {2, 0, 158, false, nullptr},
    {3, 0, 159, false, nullptr}, {4, 0, 160, false, nullptr},
};
const OptionItem kGainItems[] = {
    {0, 0, 0, true, nullptr},
    {1, 0, 141, true, nullptr},
    {2, 0, 140, true, nullptr},
};
// The value is the language number given to setLanguage, and showLanguage uses the same number as
// the row. A new language therefore goes at the end with the next value.
const OptionItem kLanguageItems[] = {
    {0, 0, 48, false, nullptr},   {1, 0, 47, false, nullptr},   {2, 0, 49, false, nullptr},
    {3, 0, 50, false, nullptr},   {4, 0, 51, false, nullptr},   {5, 0, 52, false, nullptr},
    {6, 0, 53, false, nullptr},   {7, 0, 54, false, nullptr},   {8, 0, 55, false, nullptr},
    {9, 0, 110, false, nullptr},  {10, 0, 111, false, nullptr}, {11, 0, 117, false, nullptr},
    {12, 0, 127, false, nullptr}, {13, 0, 129, false, nullptr},
};
// Row i stands for kBacklightSeconds[i]; the two tables below pair with their arrays in the same
// way, so rows and seconds have to be reordered together.
const OptionItem kBacklightItems[] = {
    {0, 0, 36, false, nullptr}, {1, 0, 37, false, nullptr}, {2, 0, 38, false, nullptr},
    {3, 0, 39, false, nullptr}, {4, 0, 40, false, nullptr},
};
const OptionItem kAutoPowerOffItems[] = {
    {0, 0, 42, false, nullptr}, {1, 0, 43, false, nullptr}, {2, 0, 44, false, nullptr},
    {3, 0, 45, false, nullptr}, {4, 0, 46, false, nullptr},
};
const OptionItem kSleepItems[] = {
    {0, 0, 113, false, nullptr},
    {1, 0, 114, false, nullptr},
    {2, 0, 115, false, nullptr},
    {3, 0, 116, false, nullptr},
};
// Only the addresses of the groups are taken, so they can be defined further down.
const OptionItem kTimerItems[] = {
    {0, 0, 35, false, &kBacklightOff},
    {1, 0, 41, false, &kAutoPowerOff},
    {2, 0, 112, false, &kSleepTimer},
};
const OptionItem kRescanItems[] = {
    {0, 0, 134, false, nullptr},
    {1, 0, 135, false, nullptr},
    {2, 0, 136, false, nullptr},
};
// The firmware update has to stay the last row, because kSystemNoUpdate leaves it out simply by
// counting one row less.
const OptionItem kSystemItems[] = {
    {0, 2466, 31, false, &kLanguage}, {1, 2463, 32, false, nullptr},  {2, 2467, 33, false, &kTimers},
    {3, 2468, 118, false, &kRescan},  {4, 2470, 34, false, nullptr},  {5, 2469, 154, false, nullptr},
    {6, 2465, 97, false, nullptr},    {7, 2464, 101, false, nullptr},
};

// Takes the length from the array type at compile time, so a group's count follows its table; a
// plain pointer would not compile.
template <size_t N>
constexpr int count(const OptionItem (&)[N]) {
    return static_cast<int>(N);
}

}  // namespace

const OptionGroup kGapless = {0, 10, count(kGaplessItems), kGaplessItems, showGapless, selectGapless};
const OptionGroup kUsbMode = {0, 120, count(kUsbModeItems), kUsbModeItems, showUsbMode, selectUsbMode};
const OptionGroup kPlayMode = {0, 9, count(kPlayModeItems), kPlayModeItems, showPlayMode, selectPlayMode};
const OptionGroup kDigitalFilter = {
    0, 124, count(kDigitalFilterItems), kDigitalFilterItems, showDigitalFilter, selectDigitalFilter};
const OptionGroup kGain = {0, 133, count(kGainItems), kGainItems, showGain, selectGain};
const OptionGroup kSystem = {0, 12, count(kSystemItems), kSystemItems, nullptr, selectSystem};
const OptionGroup kSystemNoUpdate = {0, 12, count(kSystemItems) - 1, kSystemItems, nullptr, selectSystem};
const OptionGroup kLanguage = {0, 31, count(kLanguageItems), kLanguageItems, showLanguage, selectLanguage};
// Needs neither function: each of its rows opens a group of its own, and there is no setting to
// mark.
const OptionGroup kTimers = {0, 33, count(kTimerItems), kTimerItems, nullptr, nullptr};
const OptionGroup kBacklightOff = {
    0, 35, count(kBacklightItems), kBacklightItems, showBacklightOff, selectBacklightOff};
const OptionGroup kAutoPowerOff = {
    0, 41, count(kAutoPowerOffItems), kAutoPowerOffItems, showAutoPowerOff, selectAutoPowerOff};
const OptionGroup kSleepTimer = {0, 112, count(kSleepItems), kSleepItems, showSleepTimer, selectSleepTimer};
const OptionGroup kRescan = {0, 118, count(kRescanItems), kRescanItems, nullptr, selectRescan};

// Turns milliseconds into a row: 60000 equals 60 * 1000 and gives 1. The match has to be exact;
// anything else gives 5, one past the last row, which mark treats as no row.
int backlightOffRow(int ms) {
    for (int i = 0; i < 5; ++i)
        if (ms == kBacklightSeconds[i] * 1000) return i;
    return 5;
}

int autoPowerOffRow(int ms) {
    // Never is tested first, in both stored forms, and is the last row here. The loop then covers
    // only the four real times: 1200000 gives row 2.
    if (ms == kNever || ms == kNeverLegacy) return 4;
    for (int i = 0; i < 4; ++i)
        if (ms == kAutoPowerOffSeconds[i] * 1000) return i;
    return 5;
}

int sleepTimerRow(int ms) {
    // Here never is the first row, so the loop starts at 1: 3600000 gives row 2, and an unknown
    // time gives 4, past the table.
    if (ms == kNever || ms == kNeverLegacy) return 0;
    for (int i = 1; i < 4; ++i)
        if (ms == kSleepSeconds[i] * 1000) return i;
    return 4;
}

int digitalFilterRow(int value) {
    // Values above 4 move down by one, so 4 and 5 both give row 4, the last one. A value of 6
    // gives 5 and marks nothing.
    return value > 4 ? value - 1 : value;
}

int gainRow(int gain) {
    // An unexpected gain gives 3, past the three rows of kGainItems, so no row is marked.
    return gain == 1 ? 1 : (gain == 0 ? 2 : 3);
}

const char* rescanRoot(int row) {
    switch (row) {
        case 0:
            return "/data/media/0";
        case 1:
            return "/mnt/media_rw";
        case 2:
            // This is a text, not a null pointer, so selectRescan does not return early but passes
            // it to startVolumeScan. Only an unknown row yields nullptr.
            return "null";
        default:
            return nullptr;
    }
}

}  // namespace options
}  // namespace velto
