/*
 * Draws the now-playing screen and turns its buttons, keys, seek bar and gestures into calls on
 * the playlist owned by the application object. onCreate builds the child widgets once, hooks the
 * screen to the playlist and starts the timer; ViewInit then refills the widgets from the playing
 * item whenever the track changes. Between those refills progressStep moves the time, steps CUE
 * tracks on and turns a held key into a seek. The hold state is shared under mKeyLock, and
 * mSeeking keeps the progress updates off the bar while a seek is under way. Player events and
 * library scan notices arrive through onMessage and onNotify.
 */
#include "app/PlayingView.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/CoverView.h"
#include "app/MyMusiceFrameView.h"
#include "app/Player.h"
#include "app/Statusbar.h"
#include "app/Wallpaper.h"
#include "library/db/ArrayMediaInfo.h"
#include "library/db/SqlText.h"
#include "library/db/mediaprovider.h"
#include "library/tags/TagReader.h"
#include "platform/os/DeviceRoot.h"
#include "playback/Playlist.h"
#include "playback/service/MediaPlayerInterface.h"
#include "runtime/KernelListener.h"
#include "runtime/Log.h"
#include "runtime/Time.h"
#include "toolkit/widgets/Button.h"
#include "toolkit/widgets/StaticView.h"
#include "toolkit/widgets/TextView.h"
#include "toolkit/widgets/Trackbar.h"
#include "toolkit/widgets/WidgetCodes.h"

namespace velto {
namespace {

// The length test comes first because a name shorter than four characters would make the pointer
// run before its start; a null path counts as length 0. Case is ignored, so "A.ISO" matches too.
bool endsWithIso(const char* path) {
    size_t n = path ? std::strlen(path) : 0;
    return n >= 4 && strcasecmp(path + n - 4, ".iso") == 0;
}

// The album thumbnail: width, height (int32), then the pixels. Written under
// a temporary name and renamed, so a reader never meets half a file.
void writeThumbnail(const char* devicePath, const uint8_t* bytes, size_t length) {
    // The picture is decoded before any file is opened, so bytes that do not decode leave no
    // temporary file behind.
    platform::DecodedPicture thumb;
    if (!platform::decodeBuffer(bytes, length, PlayingView::kThumbSize, PlayingView::kThumbSize, &thumb) ||
        thumb.pixels.empty())
        return;
    std::string host = platform::devicePath(devicePath);
    std::string temporary = host + ".part";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) {
        VLOGW("cannot write the thumbnail %s", devicePath);
        return;
    }
    // The two numbers are written in the machine's own byte order, followed directly by 32-bit
    // pixels. Whatever reads the thumbnail must expect the same layout.
    int32_t size[2] = {thumb.width, thumb.height};
    bool ok =
        std::fwrite(size, sizeof size, 1, f) == 1 &&
        std::fwrite(thumb.pixels.data(), sizeof(uint32_t), thumb.pixels.size(), f) == thumb.pixels.size();
    // fclose stands on the left of the && so that the file is closed even after a failed write.
    // Its result counts as well, since buffered data may reach the disk only at this point.
    ok = std::fclose(f) == 0 && ok;
    // On failure only the ".part" file is removed; a thumbnail already stored under the final name
    // stays as it was.
    if (!ok || std::rename(temporary.c_str(), host.c_str()) != 0) std::remove(temporary.c_str());
}

// A tag the file does not have is stored as the missing-value marker; the
// screen shows a blank line for it rather than the marker itself.
const char* shownText(const MediaText& text) {
    const char* t = textOrNull(text);
    return (!t || !std::strcmp(t, kNullText)) ? " " : t;
}

}  // namespace

// Minutes are not split into hours, so 3725000 ms gives 62 minutes and 3725 - 3720 = 5 seconds,
// shown as "62:05". Negative times show as "00:00", and fractions of a second are cut off, not
// rounded.
void formatPlayTime(int ms, char* out, size_t size) {
    if (ms < 0) ms = 0;
    int minutes = ms / 60000;
    int seconds = ms / 1000 - minutes * 60;
    std::snprintf(out, size, "%s%d:%s%d", minutes < 10 ? "0" : "", minutes, seconds <= 9 ? "0" : "", seconds);
}

// Builds the format label: 24 and 44100 give "24bit / 44.1khz". For a path ending in .iso both
// arguments are replaced by fixed values, which gives "1bit / 2822.4khz" whatever the caller read
// from the tags. Zero or negative values fall back to the defaults; path may be null.
void formatAudioInfo(const char* path, int bitDepth, int sampleRate, char* out, size_t size) {
    if (endsWithIso(path)) {
        bitDepth = 1;
        sampleRate = 2822400;
    }
    if (bitDepth <= 0) bitDepth = PlayingView::kDefaultBits;
    if (sampleRate <= 0) sampleRate = PlayingView::kDefaultRate;
    std::snprintf(out, size, "%dbit / %.1fkhz", bitDepth, sampleRate / 1000.0);
}

PlayingView::PlayingView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style,
                         int showState)
    : View(caption, parent, rect, style, showState) {}

// The playlist holds a plain pointer to this view, set in onCreate, so it has to be cleared before
// the view is gone. The list itself can already be missing at that point.
PlayingView::~PlayingView() {
    if (Playlist* l = list()) l->setPlayingView(nullptr);
}

Playlist* PlayingView::list() const {
    return gPlayer().playlist();
}

bool PlayingView::playing() const {
    Playlist* l = list();
    return l && l->isPlaying();
}

// Maps a command id to its widget. The result is null for an unknown id, and also for a known one
// until onCreate has built the buttons.
Button* PlayingView::button(int id) const {
    switch (id) {
        case NEXT_BUTTON:
            return mNextButton;
        case PREV_BUTTON:
            return mPrevButton;
        case PLAY_BUTTON:
            return mPlayButton;
        case PLAY_MODE_BUTTON:
            return mPlayModeButton;
        case INFO_BUTTON:
            return mInfoButton;
        case ADD_BUTTON:
            return mAddButton;
        case DELETE_BUTTON:
            return mDeleteButton;
        default:
            return nullptr;
    }
}

// Builds the children once; a second call returns at the mCreated test. The flag is set at the top
// because ViewInit, called near the end, does nothing without it. ViewInit also uses the status
// bar, texts, seek bar and cover without null checks, so they must all exist before that call.
int PlayingView::onCreate() {
    if (mCreated) return 0;
    mCreated = true;
    Rect r(0, 0, 768, 768);
    mCover = new CoverView(this, &r);
    r = Rect(0, 0, 768, Statusbar::kHeight);
    mStatusbar = new Statusbar(this, &r);
    mStatusbar->onCreate();

    auto topButton = [&](int id, const char32_t* caption, int x, int image, int pressed) {
        Rect br(x, 66, x + 256, 66 + 150);
        Button* b = new Button(id, caption, this, &br, BUTTON_STYLE_NO_FRAME, VIEW_HIDDEN);
        b->setImage(image);
        b->setPressedImage(pressed);
        b->setAlpha(168);
        b->setImagePos(93, 40);
        return b;
    };
    mInfoButton = topButton(INFO_BUTTON, U"mMediaInfoViewButton", 0, 2416, 2415);
    mAddButton = topButton(ADD_BUTTON, U"mPlaylistAddButton", 256, 2420, 2419);
    mDeleteButton = topButton(DELETE_BUTTON, U"mMediaInfoViewButton", 512, 2418, 2417);

    auto text = [&](int id, const char32_t* caption, const Rect& tr, int alpha, uint32_t colour, int size,
                    int align, int show) {
        TextView* t = new TextView(id, caption, this, &tr, 0, show);
        t->setAlpha(alpha);
        t->setTextColor(colour);
        t->setFontSize(size);
        t->setAlign(align);
        return t;
    };
    mMusicCount = text(15, U"mMusicCount", Rect(0, 668, 768, 768), 165, 0xFFFFFF, 48, 1, VIEW_HIDDEN);

    r = Rect(29, 783, 29 + 768, 783 + 76);
    mTitle = new StaticView(U"mMusicName", this, &r, 0, VIEW_SHOWN);
    mTitle->setTextColor(0xC0C0C0);
    mTitle->setFontSize(56);

    r = Rect(642, 900, 642 + 93, 900 + 82);
    mPlayModeButton =
        new Button(PLAY_MODE_BUTTON, U"mPlayModeButton", this, &r, BUTTON_STYLE_NO_FRAME, VIEW_SHOWN);
    // No image is set here: updatePlayMode picks it from the list's mode when ViewInit runs.
    mPlayModeButton->setImagePos(5, 7);

    r = Rect(29, 866, 29 + 620, 866 + 60);
    mArtist = new StaticView(U"mArtist", this, &r, 0, VIEW_SHOWN);
    mArtist->setTextColor(0x808080);
    mArtist->setFontSize(36);
    r = Rect(29, 926, 29 + 620, 926 + 60);
    mAlbum = new StaticView(U"mAlbumNameStatic", this, &r, 0, VIEW_SHOWN);
    mAlbum->setTextColor(0x808080);
    mAlbum->setFontSize(36);

    r = Rect(0, 996, 768, 996 + 80);
    mSeekBar = new Trackbar(SEEK_BAR, U"mSeekBar", this, &r, TRACKBAR_CENTRED_THUMB, VIEW_SHOWN);
    TrackbarStyle ts;
    ts.images[0] = 2432;
    ts.images[1] = 2435;
    ts.images[2] = 2433;
    ts.images[3] = 2436;
    ts.images[4] = 0;
    ts.thumbSize = Size(40, 40);
    ts.margins = Rect(46, 35, 46, 35);
    mSeekBar->setStyle(ts);
    mSeekBar->setJumpToTouch(0);
    // Only a starting range. ViewInit, further down, replaces it with the track's length in
    // seconds, or with 0 when there is nothing to show.
    setSeekRange(1000);
    mSeekBar->setPosition(0);

    mAudioInfo = text(15, U"mAudioInfo", Rect(280, 1063, 480, 1103), 0, 0xFFFFFF, 24, 1, VIEW_SHOWN);
    mElapsed = text(-1, U"playtimetext", Rect(50, 1063, 210, 1103), 0, 0xFFFFFF, 25, 0, VIEW_SHOWN);
    mScanPct = text(-1, U"mScanPCTText", Rect(284, 284, 484, 484), 100, 0xEFEFEF, 48, 1, VIEW_HIDDEN);
    mSeekTime = text(-1, U"showplaytimetext", Rect(284, 284, 484, 484), 200, 0xFFFFFF, 48, 1, VIEW_HIDDEN);
    mTotal = text(-1, U"playtimetext", Rect(562, 1063, 722, 1103), 0, 0xFFFFFF, 25, 2, VIEW_SHOWN);

    auto transport = [&](int id, const char32_t* caption, int x, int image, int pressed) {
        Rect br(x, 1109, x + 151, 1109 + 151);
        Button* b = new Button(id, caption, this, &br, BUTTON_STYLE_NO_FRAME, VIEW_SHOWN);
        b->setImage(image);
        b->setPressedImage(pressed);
        return b;
    };
    mPrevButton = transport(PREV_BUTTON, U"mPrevButton", 65, 2424, 2425);
    mPlayButton = transport(PLAY_BUTTON, U"mPlayButton", 308, 2429, 2430);
    mNextButton = transport(NEXT_BUTTON, U"mNextButton", 552, 2427, 2428);

    if (Playlist* l = list()) {
        l->setPlayingView(this);
        // A track that starts (fresh, by a CUE step or gaplessly) refreshes
        // the screen on the main thread.
        l->setTrackStartHook([this](int) { postMessage(this, VM_NOTIFY, kNotifyRefresh, 0); });
    }
    // Stopping the timer first leaves a single progress timer running, whatever was set before.
    killTimer(kProgressTimer);
    setTimer(kProgressTimer, kProgressMs);
    ViewInit();
    invalidate();
    return 0;
}

int PlayingView::onDestroy() {
    killTimer(kProgressTimer);
    return View::onDestroy();
}

// Playback may have started or stopped while another screen was in front, so the play button is
// brought back in line with the list.
int PlayingView::onActivate() {
    setPlayImages(playing());
    return 0;
}

void PlayingView::setPlayImages(bool isPlaying) {
    if (!mPlayButton) return;
    mPlayButton->setImage(isPlaying ? 2437 : 2429);
    mPlayButton->setPressedImage(isPlaying ? 2438 : 2430);
    mPlayButton->invalidate();
}

void PlayingView::showTopButtons(bool show) {
    int state = show ? VIEW_SHOWN : VIEW_HIDDEN;
    for (View* v : {static_cast<View*>(mInfoButton), static_cast<View*>(mAddButton),
                    static_cast<View*>(mDeleteButton), static_cast<View*>(mMusicCount)})
        if (v) v->show(state);
    invalidate();
}

void PlayingView::setElapsed(int ms) {
    char t[24];
    formatPlayTime(ms, t, sizeof t);
    mElapsed->setText(t);
}

void PlayingView::setTotal(int ms) {
    char t[24];
    formatPlayTime(ms, t, sizeof t);
    mTotal->setText(t);
}

// The range is in whole seconds. mSeekMax keeps the same value because progressStep takes the
// track length from it rather than asking the player on each step.
void PlayingView::setSeekRange(int seconds) {
    mSeekMax = seconds < 0 ? 0 : seconds;
    mSeekBar->setRange(0, mSeekMax);
}

void PlayingView::showSeekOverlay(int ms) {
    char t[24];
    formatPlayTime(ms, t, sizeof t);
    mSeekTime->setText(t);
    mSeekTime->show(VIEW_SHOWN);
}

// Clearing mSeeking is what lets progressStep write the elapsed time and the bar again; hiding the
// text alone would leave both frozen.
void PlayingView::hideSeekOverlay() {
    mSeekTime->show(VIEW_HIDDEN);
    mSeeking = false;
    invalidate();
}

// Takes a device path and checks it under the root that platform::devicePath maps it to. Null and
// the missing-value marker both mean there is no file; a directory counts as existing.
bool PlayingView::fileExists(const char* devicePath) {
    if (!devicePath || !std::strcmp(devicePath, kNullText)) return false;
    struct stat st {};
    return ::stat(platform::devicePath(devicePath).c_str(), &st) == 0;
}

void PlayingView::updatePlayMode() {
    static const int kModeImages[4] = {2413, 2414, 2411, 2412};
    Playlist* l = list();
    mPlayMode = l ? l->getPlayMode() : 0;
    // A mode outside 0 to 3 is shown as mode 0, which keeps the index inside the four-entry image
    // table.
    if (mPlayMode < 0 || mPlayMode > 3) mPlayMode = 0;
    if (mPlayModeButton) {
        mPlayModeButton->setImage(kModeImages[mPlayMode]);
        mPlayModeButton->setPressedImage(kModeImages[mPlayMode]);
        mPlayModeButton->invalidate();
    }
}

// Refills the whole screen from the list's current item. It reads tags and decodes the cover, so
// it belongs to track changes; updateViewParameter is the lighter refresh for a play or pause.
// Calls before onCreate are ignored.
void PlayingView::ViewInit() {
    if (!mCreated) return;
    VLOGD("ViewInit");
    setPlayImages(playing());
    updatePlayMode();
    mStatusbar->updateEqLabel();
    mStatusbar->updateVolume();
    Playlist* l = list();
    MediaInfo item;
    bool have = l && l->getPlayingItem(&item);
    // Remembered so that progressStep can notice the moment the list finishes loading and run this
    // once more.
    mShownLoaded = l && l->isLoaded();
    if (have && fileExists(textOrNull(item.path))) {
        char count[32];
        // The list counts from 0 and the screen from 1, so index 4 of 12 entries reads "5/12".
        std::snprintf(count, sizeof count, "%d/%d", l->getCurrent() + 1, l->getCount());
        VLOGI("now playing %s %s at %d ms", count, textOrMarker(item.path), item.add_time);
        mMusicCount->setText(count);
        mTitle->setTextBytes(shownText(item.title));
        mArtist->setTextBytes(shownText(item.artist));
        mAlbum->setTextBytes(shownText(item.album));
        updateAudioInfo(item);
        if (!l->isLoaded()) {
            // Until the list is loaded the top buttons stay hidden, and the cover's click cycle
            // goes back to its start so that the next accepted click shows them.
            mAddButton->show(VIEW_HIDDEN);
            mInfoButton->show(VIEW_HIDDEN);
            mDeleteButton->show(VIEW_HIDDEN);
            mMusicCount->show(VIEW_HIDDEN);
            mCoverclick = 0;
            mStatusbar->show(VIEW_SHOWN);
        }
    } else {
        // Reached when the list has no playing item, and also when the item's file is not on the
        // storage, for example after a card was taken out. Every field is blanked so that nothing
        // of the last track stays visible.
        mTitle->setTextRes(kEmptyTitleString);
        mArtist->setTextBytes(" ");
        mAlbum->setTextBytes(" ");
        mAudioInfo->show(VIEW_HIDDEN);
        showTopButtons(false);
        // mCoverBlock points into the pixels of mCoverPicture, so picture, block and bitmap are
        // cleared together.
        mCoverPicture.reset();
        mCoverBlock = PixelBlock{};
        mCover->setBitmap(nullptr);
        mCover->setImageRes(kNoCoverImage);
        setSeekRange(0);
        mSeekBar->setPosition(0);
        mSeekBar->invalidate();
        setElapsed(0);
        setTotal(0);
    }
    invalidate();
}

// CUE tracks and .iso items use the stored duration, because the player works on the whole file
// and not on the one track. For other items the player's value is used while playing, and the
// caller's tag value otherwise.
int PlayingView::durationOf(const MediaInfo& item, int tagDuration) {
    if (item.iscue || endsWithIso(textOrNull(item.path))) return item.duration;
    Playlist* l = list();
    if (l && l->isPlaying()) return l->getDuration();
    return tagDuration;
}

// Fills the format label, times, seek bar and cover from the file's tags. A file that cannot be
// opened still gets the default format and a total time from durationOf, and the cover may still
// come from a stored picture.
void PlayingView::updateAudioInfo(const MediaInfo& item) {
    VLOGD("updateAudioInfo");
    const char* path = textOrNull(item.path);
    TagReader reader;
    int bits = kDefaultBits, rate = kDefaultRate, tagDuration = 0;
    bool opened = path && reader.open(path, true);
    if (opened) {
        if (reader.bitDepth() > 0) bits = reader.bitDepth();
        if (reader.sampleRate() > 0) rate = reader.sampleRate();
        tagDuration = reader.duration();
    }
    int D = durationOf(item, tagDuration);
    // add_time holds the saved position within the file. For a CUE track the start is taken off:
    // add_time 195000 with cuestart 180000 gives 15000, shown as "00:15".
    int P = item.add_time - (item.iscue ? item.cuestart : 0);
    char info[48];
    formatAudioInfo(path, bits, rate, info, sizeof info);
    mAudioInfo->setText(info);
    mAudioInfo->show(VIEW_SHOWN);
    setSeekRange(D / 1000);
    // A saved position beyond the track's length cannot belong to it, so the bar and the elapsed
    // time start at 0 instead.
    mSeekBar->setPosition(D < P ? 0 : P / 1000);
    mSeekBar->invalidate();
    setTotal(D);
    setElapsed(D < P ? 0 : P);
    const uint8_t* embedded = nullptr;
    size_t embeddedLength = 0;
    // The picture bytes come from the reader, so loadCover has to use them before this method
    // returns and the reader is destroyed.
    if (opened && reader.getPicture() != 0 && reader.pictureBytes()) {
        embedded = reader.pictureBytes();
        embeddedLength = reader.pictureLength();
    }
    loadCover(item, embedded, embeddedLength);
}

// Tries the stored cover file first, then the picture embedded in the tags, then the stock image.
// A cover file that exists but does not decode does not fall through to the embedded picture.
void PlayingView::loadCover(const MediaInfo& item, const uint8_t* embedded, size_t embeddedLength) {
    // mCoverBlock still points at the old pixels after this reset. It must be refilled, or the
    // bitmap taken off the cover, before the method ends, as the paths below do.
    mCoverPicture.reset();
    const char* cover = textOrNull(item.coverimg_path);
    if (fileExists(cover)) {
        if (!platform::decodeFile(platform::devicePath(cover).c_str(), kCoverSize, kCoverSize,
                                  &mCoverPicture))
            VLOGW("cover %s does not decode", cover);
    } else if (embedded) {
        if (!platform::decodeBuffer(embedded, embeddedLength, kCoverSize, kCoverSize, &mCoverPicture))
            VLOGW("embedded picture of %s does not decode", textOrMarker(item.path));
        // The thumbnail is written only when the item names a path for it and nothing is there
        // yet, so the extra decoding is done once for each thumbnail path and not at every track
        // start.
        const char* thumb = textOrNull(item.img_path);
        if (thumb && std::strcmp(thumb, kNullText) && !fileExists(thumb))
            writeThumbnail(thumb, embedded, embeddedLength);
    } else {
        mCover->setBitmap(nullptr);
        mCover->setImageRes(kNoCoverImage);
        return;
    }
    // A picture that does not decode leaves the cover empty (no stock image):
    // there was a source, it just could not be shown.
    mCoverBlock.pixels = mCoverPicture.pixels.empty() ? nullptr : mCoverPicture.pixels.data();
    mCoverBlock.width = mCoverPicture.width;
    mCoverBlock.height = mCoverPicture.height;
    mCover->setImageRes(0);
    mCover->setBitmap(&mCoverBlock);
}

// Refreshes only the times and the seek bar, without touching tags or cover. With 0 passed as the
// tag value, a paused ordinary track gets no length from durationOf, so the player's own duration
// is asked for next.
void PlayingView::updateViewParameter() {
    Playlist* l = list();
    MediaInfo item;
    if (!l || !l->getPlayingItem(&item)) return;
    int D = durationOf(item, 0);
    if (D <= 0) D = l->getDuration();
    int P = item.add_time - (item.iscue ? item.cuestart : 0);
    // Only ordinary tracks take the live position from the player here. A CUE track keeps the
    // saved position relative to its start until progressStep brings the live one.
    if (l->isPlaying() && !item.iscue) {
        P = l->getCurrentPosition();
        if (P < 0) P = 0;
    }
    setSeekRange(D / 1000);
    mSeekBar->setPosition(P / 1000);
    mSeekBar->invalidate();
    setTotal(D);
    setElapsed(P);
}

// Play, pause or start, depending on the list's state. The position shown on the bar is read
// before the call and passed along in milliseconds, so a bar at 83 gives 83000; -1 stands for no
// bar. The images are set afterwards, since only then does playing() tell the new state.
void PlayingView::playEventProcess() {
    VLOGD("playEventProcess");
    Playlist* l = list();
    if (!l) return;
    int shown = mSeekBar ? mSeekBar->getPosition() * 1000 : -1;
    l->playPauseOrStart(shown);
    setPlayImages(playing());
    updateViewParameter();
    invalidate();
}

int PlayingView::currentSeekPosition() {
    return mSeekBar ? mSeekBar->getPosition() * 1000 : 0;
}

// Records a song to be played once a folder scan has found it. The request stays pending until
// addPlayinglist serves it; a null path withdraws it.
void PlayingView::setNeedPlayPath(const char* path) {
    mHasNeedPlayPath = path != nullptr;
    mNeedPlayPath = path ? path : "";
}

// Either screen may not have been created yet, so both pointers are tested.
void PlayingView::tellLibrary() {
    // The library screen moves its playing mark.
    if (MyMusiceFrameView* menu = gPlayer().myMusicView())
        if (MediaView* media = menu->mediaView()) postMessage(media, VM_NOTIFY, kNotifyTrackChanged, 0);
}

// Early in a playing track this goes to the previous entry; later than kPrevRestartMs it restarts
// the current one. For a CUE track both the test and the restart are relative to its start:
// position 185000 with cuestart 180000 counts as 5000 ms in. When paused it steps back at once.
void PlayingView::previous() {
    Playlist* l = list();
    if (!l) return;
    if (l->isPlaying()) {
        MediaInfo item;
        bool have = l->getPlayingItem(&item);
        int cueStart = have && item.iscue ? item.cuestart : 0;
        int p = l->getCurrentPosition() - cueStart;
        if (p <= kPrevRestartMs)
            l->playPrev(0);
        else
            l->seekTo(cueStart);
    } else {
        l->playPrev(0);
    }
    gPlayer().mstopPaint = true;
    ViewInit();
    if (l->isLoaded()) tellLibrary();
}

void PlayingView::next() {
    Playlist* l = list();
    if (!l) return;
    l->playNext(0);
    gPlayer().mstopPaint = true;
    ViewInit();
    if (l->isLoaded()) tellLibrary();
}

// Starts a possible hold, for hardware keys and on-screen buttons alike. Nothing moves yet:
// progressStep counts the ticks and decides whether this becomes a seek.
void PlayingView::holdPress(int keyCode) {
    MutexLock lock(mKeyLock);
    mKeyCode = keyCode;
    mKeyDown = 1;
    mHoldTicks = 0;
    mHoldActive = 0;
}

// Ends a press. With post set (hardware keys) a short press is turned into a click command for the
// matching button. Without it (on-screen buttons) the button sends its own click, so the result is
// only kept in mHoldWasSeek for onCommand to check.
void PlayingView::holdRelease(int keyCode, bool post) {
    bool wasSeek;
    {
        MutexLock lock(mKeyLock);
        // Has to be read before the fields below are reset, as they are the only record that the
        // press had become a seek.
        wasSeek = mKeyCode == keyCode && mHoldActive;
        mKeyCode = 0;
        mKeyDown = 0;
        mHoldTicks = 0;
        mHoldActive = 0;
        Playlist* l = list();
        if (mRewinding && l) l->rewind(0);
        if (mForwarding && l) l->fastForward(0);
        mRewinding = mForwarding = false;
        // Called directly while mKeyLock is held. The branch it reaches only hides the overlay and
        // takes no lock of its own; keep it that way when changing it.
        onNotify(nullptr, kNotifyHoldEnded, 0);
    }
    if (post) {
        if (!wasSeek)
            postMessage(this, VM_COMMAND,
                        packCommand(keyCode == KEY_CODE_PREVIOUSSONG ? NEXT_BUTTON : PREV_BUTTON, CMD_CLICK),
                        0);
    } else {
        mHoldWasSeek = wasSeek ? 1 : 0;
    }
}

int PlayingView::onKeyDown(int keyCode, int param) {
    if (keyCode == 158 || keyCode == KEY_CODE_NEXTSONG || keyCode == KEY_CODE_PREVIOUSSONG) {
        holdPress(keyCode);
        return 0;
    }
    return -1;
}

int PlayingView::onKeyUp(int keyCode, int param) {
    if (keyCode != KEY_CODE_NEXTSONG && keyCode != KEY_CODE_PREVIOUSSONG) return -1;
    holdRelease(keyCode, true);
    return 0;
}

// Seeks to where the bar was let go, only while playing. When paused the bar just keeps its place,
// and playEventProcess passes that position on at the next press of play.
void PlayingView::seekFromBar() {
    Playlist* l = list();
    if (!l || !l->isPlaying()) return;
    MediaInfo item;
    if (!l->getPlayingItem(&item)) return;
    int position = mSeekBar->getPosition() * 1000;
    if (item.iscue) {
        // The bar counts from the track's start, the player from the file's. With cuestart 180000
        // and duration 60000, a bar at 45 seeks to 225000; a bar at 60 would land on the next
        // track, so it is ignored.
        if (item.cuestart + position < item.cuestart + item.duration) l->seekTo(item.cuestart + position);
    } else {
        l->seekTo(position);
    }
}

// Seek bar notices are handled first and end there; everything else is chosen by code alone, so
// the sender may be null, as holdRelease passes it.
int PlayingView::onNotify(ViewBase* sender, int code, intptr_t param) {
    if (sender && sender == mSeekBar) {
        if (code == NM_TRACK_THUMB) {
            mThumbHeld = true;
            showSeekOverlay(mSeekBar->getPosition() * 1000);
            // From here until hideSeekOverlay, progressStep leaves the elapsed time and the bar
            // alone, so playback does not pull the thumb away during the drag.
            mSeeking = true;
            mThumbHeld = false;
        } else if (code == NM_TRACK_CHANGING) {
            if (mSeeking) {
                int ms = mSeekBar->getPosition() * 1000;
                setElapsed(ms);
                showSeekOverlay(ms);
            }
        } else if (code == NM_TRACK_CHANGED) {
            if (mSeekBar->isThumbGrabbed() && mSeeking) {
                hideSeekOverlay();
                seekFromBar();
            }
        }
        return 0;
    }
    switch (code) {
        case kNotifyProgress:
            progressStep();
            break;
        case kNotifySeekPosition: {
            int p = static_cast<int>(param);
            // The held key keeps moving the target; what is shown stops at the track's end.
            const int end = mSeekBar->getMax() * 1000;
            // With a bar maximum of 200, a target of 203500 is shown as 200000. A maximum of 0
            // means the length is unknown, and then there is no upper limit.
            if (end > 0 && p > end) p = end;
            if (p < 0) p = 0;
            setElapsed(p);
            showSeekOverlay(p);
            mSeekBar->setPosition(p / 1000);
            mSeekBar->invalidate();
            mSeeking = true;
            break;
        }
        case MEDIA_SCANNER_START:
            gPlayer().mScanning = true;
            mScanQuarterLogged = 0;
            mScanPct->setText("1%");
            mScanPct->show(VIEW_SHOWN);
            break;
        case MEDIA_SCANNER_END:
            gPlayer().mScanning = false;
            gPlayer().mScanDone = true;
            mScanPct->show(VIEW_HIDDEN);
            invalidate();
            break;
        case kNotifyHoldEnded:
            hideSeekOverlay();
            break;
        case MEDIA_SCANNER_PROGRESS: {
            int p = static_cast<int>(param);
            if (p > 100) p = 100;
            char t[16];
            std::snprintf(t, sizeof t, "%d%%", p);
            mScanPct->setText(t);
            // A long scan leaves a trace of its pace in the log, a line a quarter.
            if (p / 25 > mScanQuarterLogged && p < 100) {
                // Integer division gives the quarter: 26 logs a line, 49 is still quarter 1 and
                // stays quiet, 50 logs again. A jump from 20 to 80 logs one line only.
                mScanQuarterLogged = p / 25;
                VLOGI("library scan at %d%%", p);
            }
            break;
        }
        case MEDIA_FILE_SCANNER_END:
            gPlayer().mScanning = false;
            gPlayer().dismissMediaScannerView();
            // The folder scan the browser started for the request has ended:
            // that is the scan it waits for, not an earlier storage scan.
            if (mHasNeedPlayPath) {
                // Must come before addPlayinglist, which returns without doing anything while this
                // flag is false.
                gPlayer().mScanDone = true;
                addPlayinglist();
            }
            break;
        case MEDIA_FILE_SCANNER_START:
            gPlayer().showMediaScannerView();
            break;
        case kNotifyRefresh:
            ViewInit();
            break;
        default:
            break;
    }
    return 0;
}

// Handles clicks from the widgets as well as the commands that holdRelease posts for the hardware
// keys. Ids not known here return -1.
int PlayingView::onCommand(int id, int code, ViewBase* sender) {
    Playlist* l = list();
    switch (id) {
        case NEXT_BUTTON:
        case PREV_BUTTON: {
            // The next button goes with KEY_CODE_PREVIOUSSONG and the previous button with
            // KEY_CODE_NEXTSONG. holdRelease and progressStep use the same pairing, so all three
            // have to change together.
            int key = id == NEXT_BUTTON ? KEY_CODE_PREVIOUSSONG : KEY_CODE_NEXTSONG;
            if (code == CMD_PRESS) {
                holdPress(key);
            } else if (code == CMD_RELEASE) {
                holdRelease(key, false);
            } else if (code == CMD_CLICK) {
                // The click that follows a held button is swallowed once, otherwise a seek would
                // end by changing the track. Commands without a sender are let through.
                if (sender && mHoldWasSeek) {
                    mHoldWasSeek = 0;
                    return 0;
                }
                if (id == NEXT_BUTTON)
                    next();
                else
                    previous();
            }
            return 0;
        }
        case PLAY_BUTTON:
            if (code == CMD_CLICK) playEventProcess();
            return 0;
        case COVER_IMAGE:
            if (code == CMD_CLICK && l && l->isLoaded()) {
                // Clicks on the cover run through three states: the first shows the top buttons,
                // the second hides them and the status bar, the third brings the status bar back
                // and resets the counter to 0.
                mCoverclick += 1;
                if (mCoverclick == 1) {
                    showTopButtons(true);
                } else if (mCoverclick == 2) {
                    showTopButtons(false);
                    mStatusbar->show(VIEW_HIDDEN);
                    updatePlayMode();
                } else {
                    showTopButtons(false);
                    mStatusbar->show(VIEW_SHOWN);
                    mCoverclick = 0;
                }
                invalidate();
            }
            return 0;
        case PLAY_MODE_BUTTON:
            if (code == CMD_CLICK && l) {
                // The modes go round in a ring: 0, 1, 2, 3 and then (3 + 1) % 4 = 0 again.
                int mode = (l->getPlayMode() + 1) % 4;
                l->setPlayMode(mode);
                updatePlayMode();
            }
            return 0;
        case INFO_BUTTON:
            if (code == CMD_CLICK) {
                MediaInfo item;
                if (l && l->getPlayingItem(&item)) gPlayer().showMusicInfoView(&item);
            }
            return 0;
        case ADD_BUTTON:
            if (code == CMD_CLICK) {
                MediaInfo item;
                if (l && l->getPlayingItem(&item)) gPlayer().showPlaylistViewHome(&item, 0);
            }
            return 0;
        case DELETE_BUTTON:
            if (code == CMD_CLICK) deletePlaying();
            return 0;
        case GESTURE_ID:
            if (code == GESTURE_CODE_MOVE_LEFT) {
                setSceneSwitchType(1);
                gPlayer().showSettingsFrameView();
            } else if (code == GESTURE_CODE_MOVE_RIGHT) {
                setSceneSwitchType(2);
                gPlayer().showMyMusiceFrameView();
            }
            return 0;
        default:
            return -1;
    }
}

// Deletes the playing file, its library rows and its list entries once the user has answered yes
// (2). Playback stops first, so the player is not left reading a removed file. If the file cannot
// be removed this is only logged, and the rows and entries still go.
void PlayingView::deletePlaying() {
    Playlist* l = list();
    if (!l) return;
    if (gPlayer().messageView(this, kDeleteQuestion, 1) != 2) return;
    MediaInfo item;
    if (!l->getPlayingItem(&item) || !item.path) return;
    if (playing() || l->isActive()) l->stop();
    std::string path = *item.path;
    if (::unlink(platform::devicePath(path).c_str()) != 0) VLOGW("cannot remove %s", path.c_str());
    mediaprovider& db = gMediaProvider();
    if (item.iscue) {
        ArrayMediaInfo rows;
        // All tracks of a CUE sheet share one file, so deleting it affects every row with that
        // path. They have to be read before the delete, because afterwards there is nothing left
        // to find the list entries by.
        db.queryBoundArray("select * from music where path=?", {MediaText(path)}, rows);
        db.deleteMusicOnPath(path.c_str());
        for (const MediaInfo& row : rows) {
            // Looked up again for each row, since every removal shifts the indexes behind it. Rows
            // that are not in the list are skipped.
            int at = l->findItem(row);
            if (at >= 0) l->removeItem(at);
        }
    } else {
        db.deleteMusicOnPath(path.c_str());
        int current = l->getCurrent();
        if (current >= 0) l->removeItem(current);
    }
    // Removing the last entry can leave the index past the end: an index of 4 in a list now 4 long
    // goes back to 0.
    if (l->getCount() > 0 && l->getCurrent() >= l->getCount()) l->setCurrent(0);
    gPlayer().mLibraryChanged = true;
    ViewInit();
}

// Serves the request recorded by setNeedPlayPath once the scan is done: the list is replaced by
// the songs of the same folder and the requested one is started. If the scan did not find the
// song, the list is left empty.
void PlayingView::addPlayinglist() {
    VLOGD("addPlayinglist");
    Playlist* l = list();
    if (!l || !mHasNeedPlayPath || !gPlayer().mScanDone) return;
    mediaprovider& db = gMediaProvider();
    ArrayMediaInfo found;
    db.queryBoundArray("select * from music where path = ?", {MediaText(mNeedPlayPath)}, found);
    l->clearAllSong();
    if (!found.empty()) {
        std::string folder = mNeedPlayPath.substr(0, mNeedPlayPath.rfind('/'));
        ArrayMediaInfo files;
        // Escaped so that "_" or "%" in a folder name match only themselves.
        std::string direct = sqlLikeEscape(folder, false) + "/%";
        // Together the two patterns select only files directly in the folder. For "/a/b",
        // "/a/b/x.mp3" matches the first alone and is taken, while "/a/b/c/y.mp3" matches both and
        // is left out.
        std::string deeper = sqlLikeEscape(folder, false) + "/%/%";
        db.queryBoundArray(
            "select * from music where path like ? escape '\\' and not path like ? escape '\\'",
            {MediaText(direct), MediaText(deeper)}, files);
        l->addArray(files);
        l->sort(2);
        l->playMediaInfo(found[0]);
        l->startPlay();
    }
    // The request is used up whether or not the song was found, so a later scan does not replace
    // the list again.
    mHasNeedPlayPath = false;
    mNeedPlayPath.clear();
    ViewInit();
    gPlayer().showPlayingView();
    gPlayer().mScanDone = false;
}

// Reacts to the end of a track. A plain end of file has the list move on through callbackPlay; at
// a gapless end there is no such call and only the screen has to follow.
void PlayingView::playlistEventCallback(int event) {
    VLOGD("playlistEventCallback %d", event);
    Playlist* l = list();
    if (!l) return;
    if (event == quorline::MEDIA_PLAYER_EOF) {
        l->callbackPlay();
        // In gapless playback the refresh is left to the track-start hook and the gapless event
        // below. Repeat-one is excepted and refreshes here.
        if (l->getNeedGapless() && l->getPlayMode() != PLAY_MODE_REPEAT_ONE) return;
        gPlayer().mstopPaint = true;
        // In order, a list that ran out after its last entry starts over
        // from the top the next time play is pressed.
        if (l->getPlayMode() == PLAY_MODE_ORDER && !l->isActive() && l->getCount() > 0 &&
            l->getCurrent() == l->getCount() - 1)
            l->setCurrent(0);
        ViewInit();
        if (l->isLoaded()) tellLibrary();
    } else if (event == quorline::MEDIA_PLAYER_GAPLESS_EOF) {
        // Index 0 after a gapless step in order mode is taken to mean that the list has wrapped
        // round. Order mode ends with the last entry, so playback stops and the index is put back
        // there.
        if (l->getPlayMode() == PLAY_MODE_ORDER && l->getCurrent() == 0) {
            l->stop();
            l->setCurrent(l->getCount() - 1);
        }
        gPlayer().mstopPaint = true;
        ViewInit();
        if (l->isLoaded()) tellLibrary();
    }
}

int PlayingView::onMessage(int id, intptr_t p1, intptr_t p2) {
    if (id == VM_PLAYER_EVENT) {
        // An end of track of a player the list has since replaced must not
        // move the new track on.
        Playlist* l = list();
        if (l && !l->isCurrentPlayerEvent(p1, p2)) return 0;
        playlistEventCallback(static_cast<int>(p1));
        return 0;
    }
    return 0;
}

// One tick of the screen, run by the timer and by kNotifyProgress. While playing it advances a key
// hold, updates time and bar, and moves a CUE track on at its end; with nothing playing only the
// loading check and the USB check do any work.
void PlayingView::progressStep() {
    Playlist* l = list();
    // The start-up restore fills the list in the background; show its
    // count and buttons once it is done.
    if (l && !mShownLoaded && l->isLoaded()) ViewInit();
    Player& player = gPlayer();
    bool isPlaying = l && l->isPlaying();
    if (isPlaying && l) {
        {
            MutexLock lock(mKeyLock);
            if (mKeyDown) {
                // Ticks are counted only while playing, so a key held during pause never becomes a
                // seek and its release counts as a click.
                mHoldTicks += 1;
                if (mHoldTicks > kHoldTicks) {
                    // The seek target is set from the bar on the first seeking tick only. Setting
                    // it on each tick would keep throwing away the distance already covered.
                    if (!mHoldActive) l->setSeekPosition(mSeekBar->getPosition() * 1000);
                    mHoldActive = 1;
                    if (mKeyCode == KEY_CODE_NEXTSONG) {
                        mRewinding = true;
                        l->rewind(1);
                    } else if (mKeyCode == KEY_CODE_PREVIOUSSONG) {
                        mForwarding = true;
                        l->fastForward(1);
                    }
                }
            }
        }
        MediaInfo item;
        bool have = l->getPlayingItem(&item);
        int P = l->getCurrentPosition();
        if (have && item.iscue) {
            P -= item.cuestart;
            // A position slightly before the track's start is shown as 0. One lying more than a
            // whole track length before it is corrected by a seek: with cuestart 180000 and
            // duration 60000 that is any file position below 120000.
            if (P < -item.duration) {
                l->seekTo(item.cuestart);
                P = 0;
            }
        }
        if (P < 0) P = 0;
        // The length is in whole seconds, so a track of 200700 ms gives 200000 here, and the
        // display rests during the last 700 ms.
        int D = mSeekMax * 1000;
        if (D >= P && !mSeeking) {
            setElapsed(P);
            if (!mThumbHeld) {
                // Within the last second the bar is set to its end: with D 200000 and P 199200 it
                // shows 200, where plain division would leave it at 199.
                mSeekBar->setPosition(D - P <= 1000 ? D / 1000 : P / 1000);
                mSeekBar->invalidate();
            }
        }
        player.powerManager().resetAutoPowerOffTimer();
        // The file goes on after a CUE track, so the track's end is found by position and not by
        // an end-of-file event: P 60200 in a track of 60000 moves the list on. A duration of 0 is
        // left out, as it would trigger a step on nearly every tick.
        if (have && item.iscue && P > item.duration && item.duration > 0) {
            l->callbackPlay();
            ViewInit();
        }
    }
    DeviceManager& dm = player.deviceManager();
    // A computer connected in mode 1 or 2 keeps the device from switching itself off, even with
    // nothing playing.
    int usbMode = dm.getUSBComputerConnectionMode();
    if ((usbMode == 1 || usbMode == 2) && dm.getUsbComputerConnectState())
        player.powerManager().resetAutoPowerOffTimer();
}

int PlayingView::onTimer(int timerId) {
    if (timerId == kProgressTimer) progressStep();
    return 0;
}

// Paints only the background; the child views draw themselves. The texture is made from the bitmap
// last, when all of it has been painted.
int PlayingView::onDraw() {
    Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
    if (!b) return 0;
    mCanvas.setBitmap(b);
    mCanvas.clear(0xFF000000u);
    drawWallpaperBackground(mCanvas, gPlayer().getWallpaperId());
    // Darkens the wallpaper from y 768 down, where the cover ends and the texts and controls
    // begin.
    Brush shade(0xC8000000u);
    mCanvas.fillRect(Rect(0, 768, 768, 1280), &shade);
    mTexture.create(b);
    return 0;
}

// Output changes stop playback, while a headset change with detail 0 only pauses it, so the
// position is kept. The button images are set by hand because these changes do not run ViewInit.
int PlayingView::onDeviceChange(int code, int detail) {
    Playlist* l = list();
    if (!l) return 0;
    switch (code) {
        case DBT_HEADSET_CHANGE:
            if (detail == 0 && playing()) {
                l->pause();
                setPlayImages(false);
            }
            break;
        case DBT_OTG_AUDIO_ARRIVAL:
            if (playing()) l->stop();
            setPlayImages(false);
            break;
        case DBT_OTG_AUDIO_REMOVE:
            l->stop();
            break;
        case DBT_SPIF_ARRIVAL:
        case DBT_SPIF_REMOVE:
            l->stop();
            setPlayImages(false);
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace velto
