#pragma once
// The now playing screen: the cover, the track's texts, the seek bar and
// times, the transport buttons, the status bar, the scan percentage and the
// big seek-time overlay. It follows the now-playing list and the player.
#include <cstdint>
#include <memory>
#include <string>

#include "library/db/MediaInfo.h"
#include "platform/imaging/ImageCodec.h"
#include "runtime/Mutex.h"
#include "toolkit/View.h"
#include "toolkit/widgets/ImageView.h"

namespace velto {

class Button;
class CoverView;
class Statusbar;
class StaticView;
class TextView;
class Trackbar;
class Playlist;

// "mm:ss" with at least two digits of minutes.
void formatPlayTime(int ms, char* out, size_t size);
// "16bit / 44.1khz"; SACD image tracks show 1 bit at 2822.4 kHz.
void formatAudioInfo(const char* path, int bitDepth, int sampleRate, char* out, size_t size);

class PlayingView : public View {
  public:
    enum ControlId {
        NEXT_BUTTON = 10,
        PREV_BUTTON = 11,
        PLAY_BUTTON = 12,
        SEEK_BAR = 13,
        COVER_IMAGE = 14,
        PLAY_MODE_BUTTON = 16,
        INFO_BUTTON = 17,
        ADD_BUTTON = 18,
        DELETE_BUTTON = 19,
    };
    static constexpr int kProgressTimer = 13;
    static constexpr uint32_t kProgressMs = 50;
    static constexpr int kHoldTicks = 10;
    static constexpr int kPrevRestartMs = 5000;
    static constexpr int kNoCoverImage = 2640;
    static constexpr int kCoverSize = 768;
    static constexpr int kThumbSize = 200;
    static constexpr int kEmptyTitleString = 92;
    static constexpr int kDeleteQuestion = 109;
    // Notifications without a sender.
    static constexpr int kNotifyProgress = 8;
    static constexpr int kNotifyHoldEnded = 19;
    static constexpr int kNotifyRefresh = 31;
    static constexpr int kNotifyTrackChanged = 5;  // to the library screen
    static constexpr int kDefaultBits = 16;
    static constexpr int kDefaultRate = 44100;

    PlayingView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);
    ~PlayingView() override;

    int onCreate() override;
    int onDestroy() override;
    int onActivate() override;
    int onKeyDown(int keyCode, int param) override;
    int onKeyUp(int keyCode, int param) override;
    int onNotify(ViewBase* sender, int code, intptr_t param) override;
    int onCommand(int id, int code, ViewBase* sender) override;
    int onTimer(int timerId) override;
    int onDraw() override;
    int onDeviceChange(int code, int detail) override;
    int onMessage(int id, intptr_t p1, intptr_t p2) override;

    void ViewInit();
    void updatePlayMode();
    void updateViewParameter();
    void playEventProcess();
    void updateAudioInfo(const MediaInfo& item);
    void previous();
    void next();
    void addPlayinglist();
    void playlistEventCallback(int event);
    // The seek bar's position in milliseconds (the list's seek start).
    int currentSeekPosition();
    // The folder browser's request: play this file once its folder is scanned.
    void setNeedPlayPath(const char* path);
    // One progress step (timer 13).
    void progressStep();

    // What tests look at.
    int coverClicks() const { return mCoverclick; }
    bool isSeeking() const { return mSeeking; }
    int pendingAction() const { return mPendingAction; }
    void resetPendingAction() { mPendingAction = 0; }
    CoverView* coverView() const { return mCover; }
    Statusbar* statusbar() const { return mStatusbar; }
    Trackbar* seekBar() const { return mSeekBar; }
    TextView* elapsedText() const { return mElapsed; }
    TextView* totalText() const { return mTotal; }
    TextView* seekOverlay() const { return mSeekTime; }
    TextView* scanText() const { return mScanPct; }
    TextView* countText() const { return mMusicCount; }
    TextView* audioInfoText() const { return mAudioInfo; }
    StaticView* titleLabel() const { return mTitle; }
    Button* button(int id) const;
    const platform::DecodedPicture& coverPixels() const { return mCoverPicture; }

  private:
    Playlist* list() const;
    bool playing() const;
    void setPlayImages(bool isPlaying);
    void showTopButtons(bool show);
    void showSeekOverlay(int ms);
    void hideSeekOverlay();
    void setElapsed(int ms);
    void setTotal(int ms);
    void setSeekRange(int seconds);
    void seekFromBar();
    void holdRelease(int keyCode, bool post);
    void holdPress(int keyCode);
    void tellLibrary();
    void deletePlaying();
    void loadCover(const MediaInfo& item, const uint8_t* embedded, size_t embeddedLength);
    static bool fileExists(const char* devicePath);
    int durationOf(const MediaInfo& item, int tagDuration);

    std::string mNeedPlayPath;
    bool mHasNeedPlayPath = false;
    int mCoverclick = 0;
    bool mSeeking = false;
    bool mThumbHeld = false;
    int mKeyCode = 0;
    int mKeyDown = 0;
    int mHoldTicks = 0;
    int mHoldActive = 0;
    bool mRewinding = false;
    bool mForwarding = false;
    Mutex mKeyLock;
    Button* mInfoButton = nullptr;
    Button* mAddButton = nullptr;
    Button* mDeleteButton = nullptr;
    Button* mNextButton = nullptr;
    Button* mPrevButton = nullptr;
    Button* mPlayButton = nullptr;
    Button* mPlayModeButton = nullptr;
    platform::DecodedPicture mCoverPicture;
    PixelBlock mCoverBlock;
    Statusbar* mStatusbar = nullptr;
    CoverView* mCover = nullptr;
    StaticView* mTitle = nullptr;
    StaticView* mArtist = nullptr;
    StaticView* mAlbum = nullptr;
    TextView* mAudioInfo = nullptr;
    TextView* mElapsed = nullptr;
    TextView* mTotal = nullptr;
    TextView* mScanPct = nullptr;
    int mScanQuarterLogged = 0;  // quarters of the running scan already logged
    TextView* mSeekTime = nullptr;
    TextView* mMusicCount = nullptr;
    Trackbar* mSeekBar = nullptr;
    int mSeekMax = 0;  // the seek bar's range in seconds
    int mPlayMode = 0;
    int mHoldWasSeek = 0;
    int mPendingAction = 0;
    bool mCreated = false;
    bool mShownLoaded = false;
};

}  // namespace velto
