/*
 * Runs the player application: it brings up the toolkit, devices, library and playlist in a fixed
 * order, shows the first screen and then lives in the message loop. Messages that reach the
 * default handlers become screen changes, playback commands, volume changes or reactions to
 * plugged and unplugged hardware. Top-level screens are created on first use and afterwards raised
 * or sent to the bottom of the view stack, so their pointers double as "already created" flags.
 * Settings are read from and written to the note store, and both ways of stopping go through one
 * shutdown sequence.
 */
#include "app/Player.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "app/DropDownView.h"
#include "app/LanguageSelectedView.h"
#include "app/LibraryGuard.h"
#include "app/MediaScannerView.h"
#include "app/MusicGroupOption.h"
#include "app/MusicInfoView.h"
#include "app/MusicOptionView.h"
#include "app/MyMusiceFrameView.h"
#include "app/PlayingView.h"
#include "app/PlaylistOperateView.h"
#include "app/PlaylistViewHome.h"
#include "app/SettingsFrameView.h"
#include "app/Statusbar.h"
#include "app/SystemDialogs.h"
#include "app/USBView.h"
#include "app/VolumeView.h"
#include "app/Wallpaper.h"
#include "device/settings/SettingProvider.h"
#include "library/db/mediaprovider.h"
#include "platform/os/DeviceRoot.h"
#include "platform/os/Shell.h"
#include "playback/Playlist.h"
#include "runtime/CountdownClock.h"
#include "runtime/Desktop.h"
#include "runtime/KernelListener.h"
#include "runtime/Log.h"
#include "runtime/MessageQueue.h"
#include "runtime/Note.h"
#include "runtime/Shell.h"
#include "runtime/Time.h"
#include "toolkit/Font.h"
#include "toolkit/SceneTransition.h"
#include "toolkit/StockGraphic.h"
#include "toolkit/View.h"
#include "toolkit/ViewZAxis.h"

namespace velto {
namespace {

// A nonzero status is logged and returned; the callers here go on regardless, so a failed command
// does not stop the sequence it belongs to.
int runShell(const char* command) {
    int status = platform::shellRun(command);
    if (status != 0) VLOGW("\"%s\" ended with status %d", command, status);
    return status;
}

// Any stat failure counts as "not there", including a path that exists but cannot be reached.
bool deviceFileExists(const char* devicePath) {
    struct stat st {};
    return ::stat(platform::devicePath(devicePath).c_str(), &st) == 0;
}

const Rect kDialogRect(70, 200, 70 + 628, 200 + 388);

}  // namespace

Player& gPlayer() {
    // Built on the first call, so other code can ask for the player without depending on the order
    // in which globals are initialised.
    static Player player;
    return player;
}

Player::Player() = default;

// Defaulted here, where Playlist.h is included, because destroying the unique_ptr to Playlist
// needs the complete type.
Player::~Player() = default;

// ---- start-up ----

int Player::main() {
    // A nonzero code, such as 3 for damaged resources, becomes the result and the message loop is
    // never entered.
    int rc = start();
    if (rc != 0) return rc;
    return messageAndRenderLoop(nullptr);
}

int Player::start() {
    mDeviceManager.setMute(1, 1);
    sleepMs(500);
    runShell(kPcmBlank);
    mDeviceManager.setMute(0, 0);
    wakeLock(kWakeLockName);

    installToolkit();
    setFrameHost(this);
    // The note database is checked before the later steps read volume, gapless, wallpaper and
    // language settings from it.
    setAsideCorruptDatabase(Note::kDatabase);
    initialize();
    // Without its pictures, strings or fonts the player could only draw
    // garbage; stop here with a clear reason instead.
    const ResourceFile& resources = gStockGraphic.resources();
    char32_t probe[64];
    int probeWidth = 0, probeHeight = 0;
    // An open file is not enough: it must have entries, yield a known string and give the size of
    // a known picture. One failed test ends the start-up with code 3.
    if (!resources.isOpen() || resources.entryCount() <= 0 ||
        gStockGraphic.readString(kProbeString, probe, 64) <= 0 ||
        !resources.pictureSize(kProbePicture, &probeWidth, &probeHeight)) {
        VLOGE("resource file %s is missing or damaged; cannot start", StockGraphic::kResourcePath);
        return 3;
    }
    // Only face 0 is required; a missing further face does not stop the start-up.
    if (!gFontFaces().isLoaded(0)) {
        VLOGE("font %s is missing or damaged; cannot start", StockGraphic::kFontPaths[0]);
        return 3;
    }

    // Each step relies on the one before: the playlist is given the device manager and note store
    // set up here, and the wallpaper is loaded before the first screen is shown.
    bringUpDevices();
    restoreState();
    loadWallpaper();
    showFirstScreen();
    VLOGI("start-up done");
    return 0;
}

// The CPU and activity hooks capture this, so the library must not call them once this Player is
// gone. The scan stopper captures nothing and looks the library up when it is called.
void Player::wireLibrary() {
    mediaprovider& db = gMediaProvider();
    ScanHooks hooks;
    hooks.setCpuFreq = [this](int minKHz, int maxKHz) { mDeviceManager.setCpuFreq(minKHz, maxKHz); };
    hooks.resetActivity = [this] { mPowerManager.resetAutoPowerOffTimer(); };
    db.setHooks(hooks);
    mDeviceManager.setScanStopper([] { gMediaProvider().stopMediaScanner(); });
}

// The note store, clock scale and library hooks are handed over before initDevice and initPower
// run, so they are in place during initialisation. A library that cannot be opened is logged but
// not fatal: the method still returns 0 and the player starts with an empty library.
int Player::bringUpDevices() {
    mDeviceManager.setNote(&note());
    mPowerManager.setNote(&note());
    mPowerManager.setClockScale(countdownClockScale());
    if (mPowerManager.clockScale() != 1)
        VLOGI("idle countdowns run %g times as fast as real time", mPowerManager.clockScale());
    wireLibrary();
    mDeviceManager.initDevice();
    mPowerManager.initPower();
    setAsideCorruptDatabase(mediaprovider::kDatabasePath);
    gMediaProvider().initialize();
    if (!gMediaProvider().isOpen()) VLOGE("library database not available; the library is empty");
    gSettingProvider().initialize();
    if (mDeviceManager.libraryRefreshRequested()) {
        // Cleared before acting on it, so one request leads to one refresh and does not repeat at
        // the next start. With the card present (state 1) it is scanned again; without it, the
        // rows under its mount point are dropped.
        mDeviceManager.clearLibraryRefreshRequest();
        if (mDeviceManager.getDeviceState(DEVICE_SDCARD) == 1) {
            VLOGI("the card changed since the last start: rescanning it");
            gMediaProvider().startVolumeScan(DeviceManager::kCardMountPoint);
        } else {
            gMediaProvider().deleteMusicUnder(DeviceManager::kCardMountPoint);
        }
    }
    return 0;
}

void Player::restoreState() {
    // The context itself is a local, but the pointers in it refer to objects that outlive this
    // call.
    PlaylistContext context;
    context.device = &mDeviceManager;
    context.note = &note();
    context.queue = queue();
    mPlaylist = std::make_unique<Playlist>(context);
    mPlaylist->BootMusicInit();
    mPlaylist->startRestore();
    mDeviceManager._setVolume();
    int gapless = 0;
    // The value is set to 0 again after a failed read, so nothing the read may have left in the
    // variable is used.
    if (!getNoteInt(kNoteGapless, &gapless)) gapless = 0;
    mPlaylist->setGapless(gapless);
}

void Player::loadWallpaper() {
    // A failed load is released at once, so wallpaperPicture then finds no valid picture and
    // returns an empty one.
    if (!gWallpaper().load()) gWallpaper().release();
    int id = kDefaultWallpaperId;
    if (!getNoteInt(kNoteWallpaperId, &id)) id = kDefaultWallpaperId;
    mWallpaperId = id;
    // Writing the id back stores the default when no choice was saved, so later reads of the note
    // find a value.
    setNoteInt(kNoteWallpaperId, id);
}

void Player::showFirstScreen() {
    int language = 0;
    // The presence of the stored id, not its value, tells whether a language was chosen: a stored
    // 0 still leads to the playing screen.
    if (getNoteInt(kNoteLanguageId, &language)) {
        VLOGI("language %d restored", language);
        setLanguage(language);
        showPlayingView();
    } else {
        // Set directly on the graphics object because setLanguage() would also store the id, and
        // the next start would then skip the language screen.
        gStockGraphic.setLanguage(0);
        showLanguageSelectedView();
    }
}

// ---- messages and keys ----

int Player::dispatchMessage(Message& message) {
    // User activity restarts the idle countdowns before the message is passed on. Touch moves are
    // not tested; a drag counts through its touch-down and touch-up.
    if (message.id == VM_KEY || message.id == VM_TOUCHDOWN || message.id == VM_TOUCHUP)
        mPowerManager.resetTimers();
    return Party::dispatchMessage(message);
}

int Player::defaultMessageProcess(Message& message) {
    switch (message.id) {
        case VM_TOUCHDOWN:
            // The vertical position is in the upper 16 bits of p1: 0x00140064 gives 0x14, which is
            // 20. The unsigned cast keeps the shift from spreading a sign bit.
            mTouchDownY = static_cast<int>(static_cast<uint32_t>(message.p1) >> 16);
            return 0;
        case VM_TOUCHMOVE:
            // A pull-down needs both ends: the touch began within the status strip and has now
            // moved below kPullDownY. Further moves repeat the call, which returns early once the
            // drop-down is on top.
            if (pointY(message.p1) > kPullDownY && mTouchDownY <= kStatusStripY) showDropDownView();
            return 0;
        case VM_DEVICECHANGE:
            deviceChange(static_cast<int>(message.p1), static_cast<int>(message.p2));
            return 0;
        case VM_POWEROFF:
            powerOff();
            return 0;
        case VM_BACKLIGHTOFF:
            // The power key handler reads this same flag, so the next short press wakes the screen
            // instead of blanking it.
            gStockGraphic.setScreenBlank(true);
            VLOGI("screen blanked by the backlight timer");
            return 0;
        case kMessageTerminate:
            VLOGW("asked to stop: saving state and restarting");
            reboot();
            return 0;
        default:
            return 0;
    }
}

int Player::defaultKeyProcess(int keyCode, int keyState, int viewResult) {
    // Bit 0 of keyState says the key is down and the remaining bits hold the time in milliseconds:
    // 1501 is a key still down after 1500, 1500 is a release after 1500.
    const bool down = keyState & 1;
    const int held = keyState & ~1;
    const bool shortPress = !down && held < kShortPressMs;
    switch (keyCode) {
        case KEY_CODE_VOLUMEDOWN:
        case KEY_CODE_VOLUMEUP:
            // Key state is not examined, so a release raises the volume popup just as a press
            // does.
            if (!mKeyLock) showVolumeView();
            break;
        case KEY_CODE_POWER:
            // A release after 300 ms toggles the screen. A report of the key still down after 2002
            // ms starts the power-off, and so does a release after 2500 ms if none has started
            // yet.
            if (!down && held <= 2099) {
                if (gStockGraphic.isScreenBlank()) {
                    gStockGraphic.setScreenBlank(false);
                    mDeviceManager.turnOnBacklight();
                    // Waking does not redraw by itself here, so the topmost root view is marked
                    // for painting.
                    if (View* top = gViewZAxis().rootOfTop()) top->invalidate();
                    VLOGI("screen on");
                } else {
                    gStockGraphic.setScreenBlank(true);
                    VLOGI("screen blanked");
                }
            } else if (held > 2000 && !mPowerOffStarted) {
                // Held keys can report repeatedly; the flag is set before powerOff() so that only
                // the first such report starts the shutdown.
                mPowerOffStarted = true;
                powerOff();
            }
            break;
        case KEY_CODE_NEXTSONG:
        case KEY_CODE_PREVIOUSSONG:
            if (mKeyLock) break;
            if (shortPress) {
                if (mPlayingView) {
                    if (keyCode == KEY_CODE_NEXTSONG)
                        mPlayingView->next();
                    else
                        mPlayingView->previous();
                }
                break;
            }
            if (held > 1000) {
                // Only the first report of a hold takes the starting position from the playing
                // screen. Later ones find mFastSeek set and continue from where the playlist's
                // seek has got to.
                if (!mFastSeek && mPlaylist && mPlayingView)
                    mPlaylist->setSeekPosition(mPlayingView->currentSeekPosition());
                mFastSeek = true;
                if (mPlaylist) {
                    if (keyCode == KEY_CODE_NEXTSONG)
                        mPlaylist->fastForward(viewResult);
                    else
                        mPlaylist->rewind(viewResult);
                }
                // While the key stays down the seek goes on. The release takes one last step and
                // then falls through to end the hold.
                if (down) break;
            }
            // A press that has not yet passed 1000 ms also comes here, so mFastSeek is clear
            // before seeking begins.
            mFastSeek = false;
            if (mPlayingView) mPlayingView->onNotify(nullptr, PlayingView::kNotifyHoldEnded, 0);
            break;
        case KEY_CODE_PLAYPAUSE:
            if (mKeyLock) break;
            // Once the lock screen is up, mKeyLock swallows the remaining reports of the same
            // hold, its release included. A release between 1000 and 2000 ms does nothing.
            if (down && held > 2000) {
                showLockView();
            } else if (!down && held < 1000 && mPlayingView) {
                mPlayingView->playEventProcess();
            }
            break;
        default:
            break;
    }
    return 0;
}

void Player::tellViews(int code, int detail) {
    gViewZAxis().broadcast(VM_VIEWDEVICECHANGE, code, detail);
}

void Player::stopIfPlaying() {
    if (mPlaylist && mPlaylist->isActive()) mPlaylist->stop();
}

// Prefers the first partition and falls back to the whole disk for media without a partition
// table. If neither node exists it waits one second and looks once more, blocking the message loop
// meanwhile. The first node found ends the search whatever the mount returns.
void Player::mountUsbStorage() {
    auto mountAt = [](const char* device) { return callMount(device, DeviceManager::kUsbStorageMountPoint); };
    auto prepare = [] {
        // The mount point is created only now, when there is a device to mount on it.
        if (!deviceFileExists(DeviceManager::kUsbStorageMountPoint))
            ::mkdir(platform::devicePath(DeviceManager::kUsbStorageMountPoint).c_str(), 0777);
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (deviceFileExists("/dev/block/sda1")) {
            prepare();
            mountAt("/dev/block/sda1");
            return;
        }
        if (deviceFileExists("/dev/block/sda")) {
            prepare();
            mountAt("/dev/block/sda");
            return;
        }
        if (attempt == 0) sleepMs(1000);
    }
    VLOGW("USB storage arrived without a block device");
}

void Player::deviceChange(int code, int detail) {
    VLOGI("device change %d detail 0x%x", code, detail);
    // The slot number is in bits 8 to 15 of detail: 0x0200 gives slot 2.
    const int slot = (detail >> 8) & 0xFF;
    switch (code) {
        case DBT_SDCARD_ARRIVAL: {
            sleepMs(100);
            // The states are taken before and after the refresh, and only a difference informs the
            // views, opens the dialog and stops playback. A repeated arrival for a volume already
            // known therefore passes unnoticed.
            int before0 = mDeviceManager.getDeviceState(DEVICE_SDCARD);
            int before1 = mDeviceManager.getDeviceState(DEVICE_INTERNAL_STORAGE);
            mDeviceManager.initHotplugDeviceStatus();
            if (before0 != mDeviceManager.getDeviceState(DEVICE_SDCARD) ||
                before1 != mDeviceManager.getDeviceState(DEVICE_INTERNAL_STORAGE)) {
                tellViews(code, detail);
                showSDInsertView(slot);
                stopIfPlaying();
            }
            break;
        }
        case DBT_SDCARD_REMOVE: {
            // Slot 1 is the card and slot 2 the internal storage; a removal for another slot is
            // ignored.
            if (slot != 1 && slot != 2) break;
            const char* mountPoint =
                slot == 1 ? DeviceManager::kCardMountPoint : DeviceManager::kInternalStorage;
            // Nothing may hold a file of the card or write rows for it while
            // it goes: stop playback and the scanner before unmounting.
            if (mPlaylist) mPlaylist->stopForSdcardEject();
            gMediaProvider().stopMediaScanner();
            // The partition's removal and the disk's both come: the second
            // finds the volume gone from the mount table and leaves it be.
            if (mDeviceManager.isMountPoint(mountPoint) != 0) {
                // Quoting passes the mount point to umount as one argument, whatever characters it
                // contains.
                std::string command = std::string("umount ") + platform::shellQuote(mountPoint);
                runShell(command.c_str());
            }
            // The state is cleared even if the volume was already unmounted, and before the
            // broadcast, so a view that asks for it sees the volume as gone.
            mDeviceManager.setDeviceState(slot == 1 ? DEVICE_SDCARD : DEVICE_INTERNAL_STORAGE, 0);
            tellViews(code, detail);
            mLibraryChanged = true;
            mPlaylistChanged = true;
            gMediaProvider().deleteMusicUnder(DeviceManager::kCardMountPoint);
            if (mPlaylist) mPlaylist->clearAllSong();
            if (mPlayingView) mPlayingView->ViewInit();
            if (mSDInsert) dismissSDInsertView();
            break;
        }
        case DBT_HEADSET_CHANGE: {
            int value = 0;
            // Line-out and headphones keep separate stored volumes, so a change of plug applies
            // the one belonging to the new output. With nothing stored, line-out gets 255 and the
            // headphones 165.
            if (isLineOut()) {
                if (!getNoteInt(kNoteVolumeLineout, &value)) value = 255;
                mDeviceManager.setLineOutVolume(value);
            } else {
                if (!getNoteInt(kNoteVolume, &value)) value = 165;
                mDeviceManager.setVolume(value);
            }
            tellViews(code, mDeviceManager.getHeadsetState());
            break;
        }
        case DBT_OTG_STORAGE_ARRIVAL:
            mountUsbStorage();
            mDeviceManager.setDeviceState(DEVICE_USB_STORAGE, 1);
            tellViews(code, detail);
            break;
        case DBT_OTG_STORAGE_REMOVE:
            runShell("umount /mnt/usb_storage");
            mDeviceManager.setDeviceState(DEVICE_USB_STORAGE, 0);
            tellViews(code, detail);
            break;
        case DBT_BATTERY_CHANGE:
            tellViews(code, detail);
            break;
        case DBT_ANDROID_USB_CHANGE: {
            int mode = mDeviceManager.getUSBComputerConnectionMode();
            // Connected in a mode other than debugging, the player stops and shows the USB screen
            // before the mass-storage unit is set up. The else branch can meet mass-storage mode
            // only when the cable is out, and then takes the unit down again.
            if (mDeviceManager.getUsbComputerConnectState() && mode != DeviceManager::USB_DEBUG) {
                stopIfPlaying();
                showUSBView();
                if (mode == DeviceManager::USB_MASS_STORAGE) mDeviceManager.initUsbComputerLun();
            } else if (mode == DeviceManager::USB_MASS_STORAGE) {
                mDeviceManager.exitUsbComputerLun();
            }
            tellViews(code, detail);
            break;
        }
        case DBT_OTG_AUDIO_ARRIVAL:
            stopIfPlaying();
            mDeviceManager.setDeviceState(DEVICE_USB_AUDIO, 1);
            // Equal lower and upper limits, in kHz, ask for a fixed 1.32 GHz while USB audio is
            // attached; the removal case asks for 408 MHz in the same way.
            mDeviceManager.setCpuFreq(1320000, 1320000);
            tellViews(code, detail);
            break;
        case DBT_OTG_AUDIO_REMOVE:
            if (mPlaylist) mPlaylist->stop();
            mDeviceManager.setDeviceState(DEVICE_USB_AUDIO, 0);
            tellViews(code, detail);
            mDeviceManager.setCpuFreq(408000, 408000);
            break;
        case DBT_SPIF_ARRIVAL:
        case DBT_SPIF_REMOVE:
            mDeviceManager.setDeviceState(DEVICE_SPDIF, code == DBT_SPIF_ARRIVAL ? 1 : 0);
            tellViews(code, detail);
            break;
        default:
            break;
    }
}

ViewBase* Player::getSceneView() {
    // Null until the drop-down has been shown for the first time.
    return mDropDownView;
}

// ---- screens ----

void Player::focus(View* view) {
    // Besides the redraw and key focus, this writes the screen name to the log. The name is cut at
    // 40 characters and non-ASCII ones become question marks, which keeps the log line plain.
    if (!view) return;
    view->invalidate();
    view->setKeyFocus();
    if (const char32_t* caption = view->getText()) {
        std::string name;
        for (const char32_t* c = caption; *c && name.size() < 40; ++c)
            name.push_back(*c < 0x80 ? char(*c) : '?');
        VLOGI("screen %s shown", name.c_str());
    }
}

// Returns true only when the screen was just made, which lets callers do one-time wiring. An
// existing screen is shown and raised with its old contents, and the caption, rectangle and style
// passed in are then ignored. Screens made here have no parent, so they are roots in the view
// stack.
template <class T>
bool Player::raiseOrCreate(T*& screen, const char32_t* caption, const Rect* rect, uint32_t style) {
    if (screen) {
        screen->show(VIEW_SHOWN);
        screen->bringViewToTop();
        return false;
    }
    screen = new T(caption, nullptr, rect, style, VIEW_SHOWN);
    screen->onCreate();
    return true;
}

void Player::showPlayingView() {
    if (raiseOrCreate(mPlayingView, U"Playing", nullptr, VIEW_STYLE_PAGE)) {
        mPlayingView->onActivate();
        // Storage scans report their progress to this screen.
        gMediaProvider().setNotifyTargets(mPlayingView, nullptr);
    }
    // Runs on every showing, unlike onActivate, which this screen gets only when it is created.
    mPlayingView->resetPendingAction();
    focus(mPlayingView);
}

void Player::showMyMusiceFrameView() {
    if (raiseOrCreate(mMyMusic, U"My Music", nullptr, VIEW_STYLE_PAGE)) mMyMusic->onActivate();
    // An open library screen or folder browser is shown instead of the menu.
    if (View* child = mMyMusic->openChild()) {
        child->show(VIEW_SHOWN);
        child->bringViewToTop();
        focus(child);
        return;
    }
    focus(mMyMusic);
}

void Player::showSettingsFrameView() {
    raiseOrCreate(mSettingsFrameView, U"Settings", nullptr, VIEW_STYLE_PAGE);
    // The settings screen is activated every time it is raised, not just on creation.
    mSettingsFrameView->onActivate();
    focus(mSettingsFrameView);
}

void Player::showMediaScannerView() {
    // On creation this screen becomes the second scan target, while the playing screen stays the
    // first.
    if (raiseOrCreate(mScannerView, U"MediaScanner", nullptr, VIEW_STYLE_PAGE))
        gMediaProvider().setNotifyTargets(mPlayingView, mScannerView);
    mScannerView->reset();
    mScannerView->onActivate();
    focus(mScannerView);
}

void Player::showMusicInfoView(const MediaInfo* item) {
    raiseOrCreate(mMusicInfo, U"Music Info", nullptr, VIEW_STYLE_PAGE);
    // A null item raises the screen with whatever it showed before.
    if (item) {
        mMusicInfo->setMusicInfo(item);
        mMusicInfo->initView();
    }
    focus(mMusicInfo);
}

void Player::showLanguageSelectedView() {
    raiseOrCreate(mLanguageSelectedView, U"languageselectview", nullptr, VIEW_STYLE_PAGE);
    mLanguageSelectedView->onActivate();
    focus(mLanguageSelectedView);
}

void Player::showLockView() {
    raiseOrCreate(mLockView, U"Playing", nullptr, VIEW_STYLE_PAGE);
    mLockView->onActivate();
    // Stops the volume, track and play keys and the drop-down from acting; the power key does not
    // look at the flag.
    mKeyLock = true;
    VLOGI("key lock on");
    focus(mLockView);
}

void Player::showVolumeView() {
    raiseOrCreate(mVolumeView, U"Volume", nullptr, VIEW_STYLE_POPUP);
    mVolumeView->onActivate();
    focus(mVolumeView);
}

void Player::showUSBView() {
    raiseOrCreate(mUSBView, U"USB", nullptr, VIEW_STYLE_PAGE);
    mUSBView->onActivate();
    focus(mUSBView);
}

void Player::showSDInsertView(int slot) {
    // The card removal handler reads this flag to decide whether the dialog has to be taken down.
    mSDInsert = true;
    raiseOrCreate(mSDInsertView, U"sdinstertview", &kDialogRect, VIEW_STYLE_POPUP);
    mSDInsertView->setSlot(slot);
    mSDInsertView->onActivate();
    focus(mSDInsertView);
}

void Player::showMusicOptionView(const MediaInfo& song, int playlistId) {
    Rect r(0, 0, 768, 1280);
    raiseOrCreate(mMusicOption, U"My MusicOperate", &r, VIEW_STYLE_POPUP);
    mMusicOption->setSong(song);
    if (playlistId > 0) mMusicOption->setPlaylist(playlistId);
    mMusicOption->invalidate();
    focus(mMusicOption);
}

void Player::showMusicGroupOption(const ArrayMediaInfo& songs, const char* folder) {
    raiseOrCreate(mMusicGroup, U"My MusicOption", nullptr, VIEW_STYLE_POPUP);
    mMusicGroup->setGroup(songs);
    mMusicGroup->setMusicGroupDir(folder);
    mMusicGroup->invalidate();
    focus(mMusicGroup);
}

void Player::showPlaylistViewHome(const MediaInfo* item, int type) {
    raiseOrCreate(mPlaylistHome, U"My Playlist", nullptr, VIEW_STYLE_PAGE);
    // The record is set before refresh() so that the rebuilt page already knows it; only type 1
    // turns the second argument on.
    mPlaylistHome->setRecord(item, type == 1);
    mPlaylistHome->refresh();
    mPlaylistHome->onActivate();
    focus(mPlaylistHome);
}

void Player::showChosenView() {
    // Raises the screen only if the overload taking a playlist has already created it; otherwise
    // nothing happens.
    if (mChosen) {
        mChosen->show(VIEW_SHOWN);
        mChosen->bringViewToTop();
        focus(mChosen);
    }
}

void Player::showChosenView(const PlaylistItem& playlist) {
    Rect r(0, 0, 768, 1280);
    raiseOrCreate(mChosen, U"mChosenView", &r, VIEW_STYLE_POPUP);
    mChosen->setPlaylist(playlist);
    mChosen->invalidate();
    focus(mChosen);
}

void Player::showDropDownView() {
    ViewZAxis& stack = gViewZAxis();
    // Touch moves keep calling this during a pull, so it stops when the drop-down is already on
    // top. It also stays away while a question is open or the keys are locked. The scene switch is
    // requested after these tests, so a refused call leaves no transition pending.
    if (mDropDownView && stack.topView() == mDropDownView) return;
    if (mQuestion || mKeyLock) return;
    setSceneSwitchType(3);
    requestSceneSwitch(3);
    Rect r(0, 0, 768, 1280);
    raiseOrCreate(mDropDownView, U"DropDown", &r, VIEW_STYLE_POPUP);
    mDropDownView->invalidate();
    mDropDownView->onActivate();
    focus(mDropDownView);
}

namespace {

// Tells the screen it is inactive and sends it to the bottom, but keeps the object for the next
// showing. It does not move the focus; dismissView does that, but without calling onInactivate, so
// each caller adds the half it needs.
template <class T>
void dismiss(T* screen) {
    if (!screen) return;
    screen->onInactivate();
    screen->sendViewToBottom();
}

}  // namespace

void Player::dismissMusicInfoView() {
    if (mMusicInfo) dismissView(mMusicInfo);
}
void Player::dismissLockView() {
    dismiss(mLockView);
    // Cleared even when there is no lock screen, so the keys cannot stay locked without one.
    mKeyLock = false;
    VLOGI("key lock released");
}
void Player::dismissSDInsertView() {
    dismiss(mSDInsertView);
    // The popup is also hidden, not just sent to the bottom; raiseOrCreate shows it again next
    // time.
    if (mSDInsertView) mSDInsertView->show(VIEW_HIDDEN);
    mSDInsert = false;
}
void Player::dismissMusicGroupOption() {
    if (mMusicGroup) dismissView(mMusicGroup);
}
void Player::dismissChosenView() {
    if (mChosen) dismissView(mChosen);
}
void Player::dismissMusicOptionView() {
    if (mMusicOption) dismissView(mMusicOption);
}
void Player::dismissPlaylistViewHome() {
    if (mPlaylistHome) dismissView(mPlaylistHome);
}
void Player::dismissVolumeView() {
    dismiss(mVolumeView);
    if (mVolumeView) mVolumeView->show(VIEW_HIDDEN);
    // The status bar of the playing screen is brought up to date once the volume popup has gone.
    if (mPlayingView && mPlayingView->statusbar()) mPlayingView->statusbar()->updateVolume();
}
void Player::dismissUSBView() {
    dismiss(mUSBView);
    if (View* top = gViewZAxis().rootOfTop()) focus(top);
}
void Player::dismissMediaScannerView() {
    if (!mScannerView) return;
    // dismissView does not call onInactivate, so the scanner screen gets it here first.
    mScannerView->onInactivate();
    dismissView(mScannerView);
}

void Player::dismissView(View* view) {
    if (!view) return;
    // The view goes to the bottom first, so the lookup that follows normally finds the screen that
    // was beneath it.
    view->sendViewToBottom();
    if (View* top = gViewZAxis().rootOfTop()) focus(top);
}

// Blocks until the dialog is answered by running a nested message loop. Other messages can be
// handled inside that loop, so a caller must expect player state to have changed when the answer
// comes back.
int Player::messageView(View* caller, int messageId, int style) {
    MessageView* dialog =
        new MessageView(U"Message", nullptr, &kDialogRect, static_cast<uint32_t>(style), VIEW_SHOWN);
    dialog->setMessageId(messageId);
    dialog->onCreate();
    dialog->onActivate();
    dialog->setKeyFocus();
    mMessageView = dialog;
    // Keeps the drop-down from opening over the question while the nested loop runs.
    mQuestion = true;
    VLOGI("screen Message %d shown", messageId);
    int answer = messageAndRenderLoop(dialog);
    VLOGI("message %d answered %d", messageId, answer);
    // The member is cleared before the delete so it does not point at a destroyed dialog.
    mMessageView = nullptr;
    delete dialog;
    mQuestion = false;
    mSDInsert = false;
    if (View* top = gViewZAxis().rootOfTop()) focus(top);
    return answer;
}

// ---- settings ----

void Player::setWallpaperId(int id) {
    // The member and the note are changed together, so the next start loads the same id.
    mWallpaperId = id;
    setNoteInt(kNoteWallpaperId, id);
}

// The result points into the wallpaper's own pixel buffer and copies nothing, so it must not be
// used after the wallpaper is released or loaded again.
FramePicture Player::wallpaperPicture() {
    const WallpaperHolder& w = gWallpaper();
    if (!w.valid()) return {};
    return FramePicture{w.picture.pixels.data(), w.picture.width, w.picture.height};
}

void Player::setLanguage(int id) {
    gStockGraphic.setLanguage(id);
    // The stored id is also what showFirstScreen looks for, so a call here makes the next start go
    // straight to the playing screen.
    setNoteInt(kNoteLanguageId, id);
}

int Player::getLanguage() {
    return gStockGraphic.getLanguage();
}

void Player::setBootMode(int value) {
    mDeviceManager.setBootMode(value);
}

// Headset states 2 and 3 count as line-out; other states use the headphone volume.
bool Player::isLineOut() {
    int state = mDeviceManager.getHeadsetState();
    return state == 2 || state == 3;
}

// ---- power ----

void Player::shutdownSequence(const char* command) {
    // Save the list, fold the library's log back into its file, then sync:
    // the databases must open cleanly after the power is cut.
    if (mPlaylist) {
        mPlaylist->savePlayintList();
        mPlaylist->pause();
    }
    // The scanner is stopped before the library is shut down, so it does not go on writing to a
    // database being closed.
    gMediaProvider().stopMediaScanner();
    gMediaProvider().shutdown();
    sleepMs(1000);
    mPowerManager.stopTimers();
    // The output is muted before the codec loses power, so that the switch-off is less likely to
    // be heard.
    mDeviceManager.setMute(-1, 1);
    mDeviceManager.setCodecPower(0);
    runShell("sync");
    VLOGI("%s", command);
    // When mPowerCommand is set it receives the command in place of the shell, after all the
    // saving steps have run.
    if (mPowerCommand)
        mPowerCommand(command);
    else
        runShell(command);
}

void Player::powerOff() {
    // A blanked screen is woken first, otherwise the power-off page could not be seen.
    if (gStockGraphic.isScreenBlank()) {
        gStockGraphic.setScreenBlank(false);
        mDeviceManager.turnOnBacklight();
    }
    PowerOffView* view = new PowerOffView(U"Power off", nullptr, nullptr, VIEW_STYLE_PAGE, VIEW_SHOWN);
    view->onCreate();
    view->setKeyFocus();
    // Painted explicitly because the shutdown sequence blocks this thread and the normal loop gets
    // no turn to draw the page.
    render();
    shutdownSequence("reboot -p");
}

void Player::reboot() {
    // The boot mode is set before the sequence starts, ahead of its sync and the restart.
    setBootMode(0);
    shutdownSequence("reboot");
}

}  // namespace velto
