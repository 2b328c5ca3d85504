#pragma once
// The application object: brings the device up in a fixed order, owns the
// device and power managers and every screen, decides what the hardware keys
// do, reacts to device changes and powers the device off or reboots it.
#include <atomic>
#include <cstdint>
#include <memory>

#include "device/DeviceManager.h"
#include "device/PowerManager.h"
#include "runtime/Party.h"
#include "toolkit/frame/FrameHost.h"

namespace velto {

class View;
class Playlist;
class PlayingView;
class VolumeView;
class DropDownView;
class SDInsertView;
class LockView;
class LanguageSelectedView;
class MessageView;
class SettingsFrameView;
class USBView;
struct MediaInfo;
class ArrayMediaInfo;
class MyMusiceFrameView;
class MusicOptionView;
class MusicGroupOption;
class PlaylistViewHome;
class PlaylistOperateView;
class PlaylistItem;
class MusicInfoView;
class MediaScannerView;

class Player : public Party, public FrameHost {
  public:
    static constexpr const char* kWakeLockName = "velto";
    static constexpr const char* kPcmBlank = "/system/bin/pcmblank 12";
    static constexpr int kDefaultWallpaperId = 2644;
    static constexpr int kStatusStripY = 55;
    static constexpr int kPullDownY = 80;
    static constexpr int kShortPressMs = 500;
    // Posted without a target when the system asks the process to stop
    // (SIGTERM): the reboot sequence runs, so nothing is lost.
    static constexpr int kMessageTerminate = 0x5E00;
    // A string and the last picture every screen set needs: a resource file
    // cut short loses them first.
    static constexpr int kProbeString = 31;
    static constexpr int kProbePicture = 2651;

    Player();
    ~Player() override;

    // The start-up sequence, then the main loop. Returns the loop's result,
    // or a non-zero code when the device image cannot be used.
    int main();
    // The sequence without the loop (tests run the loop themselves).
    int start();

    int dispatchMessage(Message& message) override;
    int defaultMessageProcess(Message& message) override;
    int defaultKeyProcess(int keyCode, int keyState, int viewResult) override;
    void deviceChange(int code, int detail) override;
    ViewBase* getSceneView() override;

    // Screens.
    void showPlayingView();
    void showMyMusiceFrameView() override;
    void showSettingsFrameView() override;
    void showMediaScannerView();
    void showMusicInfoView(const MediaInfo* item = nullptr);
    void showLanguageSelectedView();
    void showLockView();
    void showVolumeView();
    void showUSBView();
    void showSDInsertView(int slot);
    // playlistId > 0: the song is listed in that stored playlist, and its
    // delete removes only the playlist entry.
    void showMusicOptionView(const MediaInfo& song, int playlistId = 0);
    // folder: set for a folder group, whose delete also removes the folder.
    void showMusicGroupOption(const ArrayMediaInfo& songs, const char* folder);
    void showPlaylistViewHome(const MediaInfo* item, int type);
    void showChosenView();
    // The options page of one stored playlist.
    void showChosenView(const PlaylistItem& playlist);
    void showDropDownView();

    void dismissMusicInfoView();
    void dismissLockView();
    void dismissSDInsertView();
    void dismissMusicGroupOption() override;
    void dismissChosenView() override;
    void dismissMusicOptionView() override;
    void dismissPlaylistViewHome();
    void dismissVolumeView();
    void dismissUSBView();
    void dismissMediaScannerView();
    void dismissView(View* view);

    // The modal question: 2 (yes) or 3 (no).
    int messageView(View* caller, int messageId, int style);

    void setWallpaperId(int id);
    int getWallpaperId() const { return mWallpaperId; }
    int wallpaperImage() override { return mWallpaperId; }
    FramePicture wallpaperPicture() override;
    void setLanguage(int id);
    int getLanguage();
    void setBootMode(int value);
    bool isLineOut();
    void powerOff();
    void reboot();

    DeviceManager& deviceManager() { return mDeviceManager; }
    PowerManager& powerManager() { return mPowerManager; }
    Playlist* playlist() { return mPlaylist.get(); }
    PlayingView* playingView() const { return mPlayingView; }
    MyMusiceFrameView* myMusicView() const { return mMyMusic; }
    MusicOptionView* musicOptionView() const { return mMusicOption; }
    MusicGroupOption* musicGroupOption() const { return mMusicGroup; }
    PlaylistViewHome* playlistViewHome() const { return mPlaylistHome; }
    PlaylistOperateView* chosenView() const { return mChosen; }
    MusicInfoView* musicInfoView() const { return mMusicInfo; }
    MediaScannerView* mediaScannerView() const { return mScannerView; }
    VolumeView* volumeView() const { return mVolumeView; }
    DropDownView* dropDownView() const { return mDropDownView; }
    SDInsertView* sdInsertView() const { return mSDInsertView; }
    LockView* lockView() const { return mLockView; }
    LanguageSelectedView* languageSelectedView() const { return mLanguageSelectedView; }
    SettingsFrameView* settingsFrameView() const { return mSettingsFrameView; }
    USBView* usbView() const { return mUSBView; }

    bool isKeyLocked() const { return mKeyLock; }
    bool isQuestionUp() const { return mQuestion; }
    bool isSDInsertUp() const { return mSDInsert; }
    bool isPowerOffStarted() const { return mPowerOffStarted; }
    bool isFastSeeking() const { return mFastSeek; }

    // Flags other screens share with the library screens of later work.
    std::atomic<bool> mstopPaint{false};
    std::atomic<bool> mScanning{false};
    std::atomic<bool> mScanDone{false};
    bool mLibraryChanged = false;
    bool mPlaylistChanged = false;

    // Start-up pieces, exposed so tests can run the sequence in parts.
    int bringUpDevices();
    void restoreState();
    void loadWallpaper();
    void showFirstScreen();

    // The power-off and reboot sequences end with the shell's power
    // command; tests replace it so the process keeps running.
    void setPowerCommandHook(int (*hook)(const char* command)) { mPowerCommand = hook; }

  private:
    template <class T>
    bool raiseOrCreate(T*& screen, const char32_t* caption, const struct Rect* rect, uint32_t style);
    void focus(View* view);
    void tellViews(int code, int detail);
    void stopIfPlaying();
    void shutdownSequence(const char* command);
    void mountUsbStorage();
    void wireLibrary();

    DeviceManager mDeviceManager;
    PowerManager mPowerManager;
    std::unique_ptr<Playlist> mPlaylist;

    PlayingView* mPlayingView = nullptr;
    MyMusiceFrameView* mMyMusic = nullptr;
    MusicOptionView* mMusicOption = nullptr;
    MusicGroupOption* mMusicGroup = nullptr;
    PlaylistViewHome* mPlaylistHome = nullptr;
    PlaylistOperateView* mChosen = nullptr;
    MusicInfoView* mMusicInfo = nullptr;
    MediaScannerView* mScannerView = nullptr;
    VolumeView* mVolumeView = nullptr;
    DropDownView* mDropDownView = nullptr;
    SDInsertView* mSDInsertView = nullptr;
    LockView* mLockView = nullptr;
    LanguageSelectedView* mLanguageSelectedView = nullptr;
    MessageView* mMessageView = nullptr;
    SettingsFrameView* mSettingsFrameView = nullptr;
    USBView* mUSBView = nullptr;

    bool mQuestion = false;
    bool mSDInsert = false;
    bool mKeyLock = false;
    bool mPowerOffStarted = false;
    bool mFastSeek = false;
    int mTouchDownY = 0;
    int mWallpaperId = kDefaultWallpaperId;
    int (*mPowerCommand)(const char* command) = nullptr;
};

// The one application object.
Player& gPlayer();

}  // namespace velto
