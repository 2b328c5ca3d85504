// Starting items: the CUE and gapless branches, output selection, the
// S/PDIF rate gate, the equaliser and the wake lock.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "device/DeviceManager.h"
#include "device/settings/SettingProvider.h"
#include "library/db/mediaprovider.h"
#include "platform/os/DeviceRoot.h"
#include "platform/os/WakeLock.h"
#include "playback/AudioProbe.h"
#include "playback/Playlist.h"
#include "playback/service/MediaPlayerInterface.h"
#include "runtime/Log.h"
#include "runtime/Time.h"
#include "runtime/ViewBase.h"

namespace velto {

namespace {

// The two S/PDIF limits are compared with a strict "less than", so 192000 Hz PCM and a DSD rate of
// 5644800 still pass.
constexpr int kMaxPcmRateForSpdif = 192001;
constexpr int kMaxDsdRateForSpdif = 5644801;
constexpr int kCodecMaxRate = 192000;
// Positions of up to one second, this value included, are not worth a seek: the file simply plays
// from its beginning.
constexpr int kResumeThresholdMs = 1000;
constexpr int kCueMuteMs = 1000;

// Compares the tail without regard to case, so "A.DSF" matches ".dsf". The length test comes first
// because a shorter path would put the compared pointer before the start of the string.
bool hasSuffix(const std::string& path, const char* suffix) {
    size_t n = std::strlen(suffix);
    return path.size() >= n && strcasecmp(path.c_str() + path.size() - n, suffix) == 0;
}

bool isSacdImage(const std::string& path) {
    return hasSuffix(path, ".iso");
}
// An .iso counts as DSD here and as an SACD image above, so both flags are true for it in
// tryPlayCurrent().
bool isDsdFile(const std::string& path) {
    return hasSuffix(path, ".dsf") || hasSuffix(path, ".dff") || hasSuffix(path, ".iso");
}

// The text "null" is this class's own marker for "no path" (startPlay() writes it), so it is
// refused along with empty and absent paths.
bool knownPath(const MediaText& path) {
    return path && !path->empty() && *path != kNullText && *path != "null";
}

// Items hold device paths; the file system is reached through the root.
bool fileUsable(const std::string& path) {
    struct stat st;
    return ::stat(platform::devicePath(path).c_str(), &st) == 0 && st.st_size > 9;
}

// The path alone is not enough: the tracks of one CUE file share it and differ in cuestart and
// track.
bool sameItem(const MediaInfo& a, const MediaInfo& b) {
    return a.id == b.id && a.path == b.path && a.cuestart == b.cuestart && a.track == b.track;
}

}  // namespace

// Guesses from samples whether a file holds only silence, so that the output can be muted for it.
// It reads 1024 bytes at one, two and three quarters of the file; for 65536 bytes these are
// offsets 16384, 32768 and 49152. A single block that fails the test, or a short read, makes the
// answer false. Other file types, and sizes outside 64 KiB to 6 MiB, are never judged silent.
bool Playlist::isSilentFile(const char* devicePath) {
    if (!devicePath) return false;
    std::string path(devicePath);
    bool wav = hasSuffix(path, ".wav");
    bool mp3 = hasSuffix(path, ".mp3");
    if (!wav && !mp3) return false;
    std::string host = platform::devicePath(path);
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return false;
    if (st.st_size < 65536 || st.st_size > 6291456) return false;
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool silent = true;
    for (int quarter = 1; quarter <= 3 && silent; ++quarter) {
        unsigned char block[1024];
        ssize_t n = ::pread(fd, block, sizeof block, static_cast<off_t>(st.st_size) * quarter / 4);
        if (n != static_cast<ssize_t>(sizeof block)) {
            silent = false;
            break;
        }
        int zeros = 0, full = 0;
        for (unsigned char b : block) {
            zeros += b == 0;
            full += b == 0xFF;
        }
        // A silent WAV block must be zero throughout, while an MP3 block passes with at least 912
        // of its 1024 bytes at 0xFF.
        silent = wav ? zeros == static_cast<int>(sizeof block) : full >= 912;
    }
    ::close(fd);
    return silent;
}

int Playlist::play() {
    // Lets a stop of the previous item settle before the next is built.
    sleepMs(100);
    // Taken only after the sleep, and held for the whole search for a playable item, so two starts
    // cannot interleave their calls to the player. mLock is separate and is held just briefly for
    // the fields.
    MutexLock sequence(mPlayLock);
    return playLocked();
}

// Forgets what was playing before it starts the current item. With the path at "null",
// tryPlayCurrent() can take neither the seek-only shortcuts nor the gapless hand-over, so the item
// gets a full start.
int Playlist::startPlay() {
    {
        MutexLock lock(mLock);
        mCurrentPath = "null";
        mNextPath = "null";
        mCurrentCue = 0;
        mCurrentCueStart = -1;
        mNeedGapless = 0;
        mGaplessPlay = 0;
        mHandedToEngine.clear();
        mPaused = false;
    }
    return play();
}

// Runs with mPlayLock held. Skip and Failed are treated alike: both move the list on and try
// again. Returns 1 once an item has started, and 0 when there is nothing to try or the attempts
// are used up.
int Playlist::playLocked() {
    if (!mPlayer) return 0;
    int count;
    {
        MutexLock lock(mLock);
        count = static_cast<int>(mItems.size());
        if (count == 0 && !mBootMusic) return 0;  // an empty list does nothing
    }
    // Each item is tried at most once; then the list stops.
    int tries = count > 0 ? count : 1;
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (tryPlayCurrent() == Attempt::Started) return 1;
        if (!advanceForSkip()) break;
        // The skip waited for a fill behind the start: its rows count too.
        tries = std::max(tries, getCount());
    }
    VLOGW("no item of the list can be played");
    stop();
    return 0;
}

// Starts the current item in the cheapest way that fits: a seek in the running player, a gapless
// hand-over, or a full stop, prepare and start. The item and the previous state are copied under
// mLock first, because the player calls that follow run without it and the list may change
// meanwhile.
Playlist::Attempt Playlist::tryPlayCurrent() {
    MediaInfo item;
    int index = -1;
    std::string previousPath;
    int previousCue = 0;
    int previousCueStart = -1;
    int needGapless = 0;
    int gaplessTime = 0;
    std::string queuedPath;
    {
        MutexLock lock(mLock);
        // The boot music stands in only while no valid row is current. Its index stays -1, so
        // commitStart() marks no row and adds no history for it.
        if (mBootMusic && (mCurrent < 0 || mCurrent >= static_cast<int>(mItems.size()))) {
            item = mBootInfo;
        } else if (mCurrent >= 0 && mCurrent < static_cast<int>(mItems.size())) {
            item = mItems[static_cast<size_t>(mCurrent)];
            index = mCurrent;
        } else {
            VLOGW("play null");
            return Attempt::Skip;
        }
        previousPath = mCurrentPath;
        previousCue = mCurrentCue;
        previousCueStart = mCurrentCueStart;
        needGapless = mNeedGapless;
        gaplessTime = mGaplessTime;
        queuedPath = mNextPath;
    }
    const std::string path = item.path ? *item.path : std::string();
    const bool sacd = isSacdImage(path);
    const bool dsd = isDsdFile(path);
    const bool cue = item.iscue != 0;
    const bool samePath = path == previousPath;
    const bool playing = samePath && mPlayer->isPlaying();

    // Records a successful start. Rows may have moved since the item was copied, so the index is
    // checked against the copy and looked up again if it no longer fits; writing through the old
    // index could mark another song as played. The hook runs after mLock is released.
    auto commitStart = [&](bool resetAddTime) {
        int at = index;
        {
            MutexLock lock(mLock);
            if (at >= 0 &&
                (at >= static_cast<int>(mItems.size()) || !sameItem(mItems[static_cast<size_t>(at)], item)))
                at = findItemLocked(item);
            if (at >= 0) {
                MediaInfo& current = mItems[static_cast<size_t>(at)];
                current.played = 1;
                // Cleared after a full or gapless start, since the resume point has served its
                // purpose. The switch between CUE tracks passes false and leaves it alone.
                if (resetAddTime) current.add_time = 0;
                mHistory.push_back(at);
            }
            mCurrentPath = path;
            mCurrentCue = cue ? 1 : 0;
            mCurrentCueStart = cue ? item.cuestart : -1;
            mStartTime = monotonicMs();
            mActive = true;
            mPaused = false;
        }
        if (mTrackStartHook) mTrackStartHook(at);
    };

    // The same plain file again: back to its start, no new player.
    if (!cue && !previousCue && playing && !sacd) {
        VLOGI("playPath run here===%s", path.c_str());
        retirePlayerEvents();
        mPlayer->seekTo(20);
        MutexLock lock(mLock);
        mGaplessPlay = 0;
        return Attempt::Started;
    }
    // Tracks of one CUE file switch by seeking within the running player.
    if (cue && previousCue && playing) {
        // The start offset tells the tracks of one CUE file apart. The same offset restarts the
        // track without a new history entry. A different one, say 240000 after 0, seeks there and
        // is recorded as a new start.
        if (item.cuestart == previousCueStart) {
            {
                MutexLock lock(mLock);
                mGaplessPlay = 0;
            }
            mPlayer->seekTo(item.cuestart);
            return Attempt::Started;
        }
        VLOGI("cue playing");
        retirePlayerEvents();
        {
            MutexLock lock(mLock);
            mGaplessPlay = 0;
            mNeedGapless = 0;
        }
        mPlayer->seekTo(item.cuestart);
        commitStart(false);
        setWakeLock();
        return Attempt::Started;
    }

    {
        MutexLock lock(mLock);
        mCurrentPath = path;
        mCurrentCue = cue ? 1 : 0;
        mCurrentCueStart = cue ? item.cuestart : -1;
    }
    // Checked before the player is touched; Skip makes playLocked() go on to the next item.
    if (!fileUsable(path)) {
        VLOGW("playpath yichang playPath===%s", path.c_str());
        return Attempt::Skip;
    }

    bool silent = false;
    const std::string hostPath = platform::devicePath(path);
    bool continued = false;
    // The engine can carry on only if this is the very file it was given. queueGapless() fills
    // mNextPath even when it queues nothing, so a matching path proves little without
    // mNeedGapless.
    if (!sacd && !previousCue && needGapless && gaplessTime > 0 && queuedPath == path &&
        mPlayer->isPlaying()) {
        VLOGI("gaplessPlay");
        int ok = mPlayer->gaplessPlay(hostPath.c_str());
        silent = isSilentFile(path.c_str());
        {
            MutexLock lock(mLock);
            if (ok) {
                // Counts hand-overs in a row: two after a fresh start give 2, and the next full
                // start sets it back to 0.
                ++mGaplessPlay;
                VLOGI("gaplessPlay sucess");
            } else {
                mGaplessPlay = 0;
                VLOGW("gaplessPlay failed");
            }
            mSilent = silent;
        }
        // When the engine did not move on to the file (it ran out before the
        // hand-over could be confirmed), the file is started afresh instead.
        continued = ok != 0;
        // The full start sets the mute in startService(), which a continued file never reaches, so
        // it is set here.
        if (continued && mDevice) mDevice->setMute(silent ? 1 : 0, -1);
    }
    if (!continued) {
        {
            MutexLock lock(mLock);
            mGaplessPlay = 0;
        }
        mPlayer->stop();
        // The old player and its engine thread are gone: nothing it raised applies now.
        retirePlayerEvents();
        silent = isSilentFile(path.c_str());
        {
            MutexLock lock(mLock);
            mSilent = silent;
            mDsd = dsd;
            mIso = sacd;
        }
        // Failures of setDataSource() and prepare() go only to the log; the result of
        // startService() decides whether the attempt failed.
        if (mPlayer->setDataSource(hostPath.c_str()))
            VLOGI("setSource() success!");
        else
            VLOGE("setSource() fail!");
        selectOutputInterface(path, dsd);
        if (mPlayer->prepare())
            VLOGI("prepare() success!");
        else
            VLOGE("prepare() fail!");
        // Needs the prepared image. Track 0 means that no particular track was asked for.
        if (sacd && item.track != 0) mPlayer->selectTrack(item.track, 1);
        // Hides the jump to the CUE track's start, which comes after start(). The volume returns
        // through startMuteRelease(), or directly through restoreVolume() if the start fails.
        if (cue && mDevice) mDevice->setDeviceValue(DeviceManager::kCodecVolNode, 0);
        // A resumed file jumps before it starts: started first, the engine
        // would already have sent the file's first moments to the output.
        // (A CUE track's jump happens with the codec volume at 0.)
        if (!cue && item.add_time > kResumeThresholdMs) mPlayer->seekTo(item.add_time);
        if (!startService(dsd)) {
            // The failed item keeps no seek, history or gapless state of its own.
            if (cue) restoreVolume();
            MutexLock lock(mLock);
            mNeedGapless = 0;
            // The path was recorded before the start was tried. Left in place, it would let a
            // later attempt at this file pass for one that is already current.
            mCurrentPath = "null";
            mCurrentCue = 0;
            mCurrentCueStart = -1;
            return Attempt::Failed;
        }
        if (cue) {
            // add_time is a position in the whole file and not in the track, so the second seek
            // replaces the first and does not add to it. A track at 240000 that was left 30
            // seconds in has add_time 270000 and ends up exactly there.
            if (item.cuestart > kResumeThresholdMs) {
                if (mPlayer->seekTo(item.cuestart) >= 0) VLOGI("seek success");
            }
            if (item.add_time > kResumeThresholdMs) mPlayer->seekTo(item.add_time);
            startMuteRelease(kCueMuteMs);
        } else if (item.add_time > kResumeThresholdMs) {
            // Reached only after a successful start, so a file that failed to start keeps its
            // stored resume point. Only rows with a positive id are updated.
            if (item.id > 0) mProvider->updateAddTime(0, item.id);
        }
    }

    // Comes before commitStart(), so the next path and the gapless flag are already set when the
    // start hook runs.
    queueGapless(item, index, sacd);
    commitStart(true);
    setWakeLock();
    return Attempt::Started;
}

// Checks the S/PDIF limit, starts the player and sets the mute. It needs a prepared source,
// because the rates come from getStreamInfo(): the second value is tested for PCM and the third
// for DSD. A 352800 Hz PCM file is refused without calling start(), and the false result sends
// playLocked() on to the next item.
bool Playlist::startService(bool dsd) {
    bool allowed = true;
    if (mDevice && mDevice->getSpdifState() != 0) {
        int info[6] = {};
        mPlayer->getStreamInfo(&info[0], &info[1], &info[2], &info[3], &info[4], &info[5]);
        VLOGI("audioinfo====%d,%d,%d,%d,%d,%d", info[0], info[1], info[2], info[3], info[4], info[5]);
        // An S/PDIF receiver cannot lock on faster streams.
        allowed = dsd ? info[2] < kMaxDsdRateForSpdif : info[1] < kMaxPcmRateForSpdif;
    }
    bool started = allowed && mPlayer->start();
    if (started)
        VLOGI("start() success!");
    else
        VLOGE("start() fail!");
    bool silent;
    {
        MutexLock lock(mLock);
        silent = mSilent;
    }
    if (mDevice) mDevice->setMute(silent ? 1 : 0, -1);
    return started;
}

// Picks the first output that applies: USB audio, then S/PDIF, then the device's own codec. On the
// first two, the DSD mode is the PCM mode plus 256 (259 for 3, 257 for 1), and neither the codec
// mode nor the equaliser is changed.
void Playlist::selectOutputInterface(const std::string& path, bool dsd) {
    VLOGI("selectOutputInterface");
    if (mDevice && mDevice->getDeviceState(DEVICE_USB_AUDIO)) {
        mPlayer->setOutputMode(dsd ? 259 : 3);
    } else if (mDevice && mDevice->getSpdifState() != 0) {
        mPlayer->setOutputMode(dsd ? 257 : 1);
    } else if (dsd) {
        if (mDevice) mDevice->setCodecMode(CODEC_MODE_USB_HOST_BRIDGE);
        mPlayer->setOutputMode(2);
        setEqOff();
    } else {
        // The player is not prepared yet at this point, so the rate is probed from the file
        // itself.
        int rate = probeSampleRate(platform::devicePath(path).c_str());
        VLOGI("audioinfo[1]===%d", rate);
        if (mDevice)
            mDevice->setCodecMode(rate <= kCodecMaxRate ? CODEC_MODE_SOC : CODEC_MODE_USB_HOST_BRIDGE);
        // Uses the same limit as the codec mode above, so the two agree: 192000 gives the SoC mode
        // with output 0, and 352800 gives the bridge with output 4.
        mPlayer->setOutputMode(rate > kCodecMaxRate ? 4 : 0);
        loadEqFromNote();
    }
}

// Leaves the stored setting alone, so the user's choice comes back through loadEqFromNote() when a
// PCM file next plays on the codec.
void Playlist::setEqOff() {
    if (mPlayer) mPlayer->setEqEnabled(0);
    MutexLock lock(mLock);
    mEqOn = 0;
    mEqHeldOffForDsd = true;
}

void Playlist::loadEqFromNote() {
    if (!mPlayer) return;
    int on = 0;
    int preset = 0;
    // A failed query or a negative value falls back to 0, which means equaliser off and preset 0.
    if (!mSettings->query(SETTING_EQ_OPEN, &on) || on < 0) on = 0;
    if (!mSettings->query(SETTING_EQMODE, &preset) || preset < 0) preset = 0;
    int bands[kEqBandCount] = {};
    mSettings->EqQuery(preset, bands);
    VLOGI("eqOpen====%d", on);
    VLOGI("equaliser preset %d loaded", preset);
    mPlayer->setEqEnabled(on);
    {
        MutexLock lock(mLock);
        mEqOn = on;
        mEqHeldOffForDsd = false;
    }
    // Line-out feeds an external amplifier, which keeps its own tone controls.
    if (mDevice && mDevice->isLineOut()) return;
    for (int band = 0; band < kEqBandCount; ++band) mPlayer->setEqBand(band, bands[band]);
}

// Decides whether the engine gets the following file in advance, and notes the answer for the next
// tryPlayCurrent(). With ten items played in order, index 9 is the last and queues nothing. CUE
// tracks, SACD images, shuffle and repeat-one are left out too, as is boot music, whose index is
// -1.
void Playlist::queueGapless(const MediaInfo& item, int index, bool sacd) {
    std::string nextPath = "null";
    bool queue = false;
    {
        MutexLock lock(mLock);
        int count = static_cast<int>(mItems.size());
        bool last = index == count - 1;
        int next = getNextItemLocked();
        const MediaInfo* nextItem =
            next >= 0 && next < count && index >= 0 ? &mItems[static_cast<size_t>(next)] : nullptr;
        // Copied while the lock is held, because nextItem points into mItems and must not be used
        // after the lock is released.
        if (nextItem && knownPath(nextItem->path)) nextPath = *nextItem->path;
        // In order the list ends at its last item, and repeat-one replays by a
        // seek, so neither hands over to another file.
        queue = !item.iscue && (mPlayMode != PLAY_MODE_ORDER || !last) && !sacd &&
                mPlayMode != PLAY_MODE_SHUFFLE && mPlayMode != PLAY_MODE_REPEAT_ONE && mGaplessTime > 0 &&
                nextItem && knownPath(nextItem->path) && !nextItem->iscue;
        mNextPath = nextPath;
    }
    const std::string hostNext = platform::devicePath(nextPath);
    if (queue) queue = mPlayer->setNextSongForGapless(hostNext.c_str()) != 0;
    {
        MutexLock lock(mLock);
        mNeedGapless = queue ? 1 : 0;
        // Holds the host path as the engine received it, whereas mNextPath keeps the device path
        // that tryPlayCurrent() compares.
        mHandedToEngine = queue ? hostNext : std::string();
    }
    mPlayer->setGaplessTime(queue ? kGaplessTimeMs : 0);
}

// Takes the level from the stored settings and not from the codec, so whoever set the volume to 0
// need not remember the earlier level. Line-out has a setting of its own.
void Playlist::restoreVolume() {
    if (!mDevice) return;
    if (mDevice->isLineOut()) {
        int volume = 255;
        readNoteInt("system_volume_lineout", &volume);
        mDevice->setLineOutVolume(volume);
    } else {
        int volume = 165;
        readNoteInt("system_volume", &volume);
        mDevice->setVolume(volume);
    }
}

// Body of the helper thread. The output is looked up after the wait, so a change to line-out in
// the meantime is respected.
void Playlist::CloseMuteRunnig(int ms) {
    sleepMs(static_cast<uint32_t>(ms));
    restoreVolume();
}

// Because of that join, a second CUE start within the delay waits here for the first helper to
// finish. The lambda uses this, so the list must outlive the thread.
void Playlist::startMuteRelease(int ms) {
    // start() joins a previous run first, so at most one helper exists.
    mMuteThread.start([this, ms] { CloseMuteRunnig(ms); });
}

void Playlist::pause() {
    if (!mPlayer) return;
    if (mPlayer->pause())
        VLOGI("pause() success!");
    else
        VLOGE("pause() fail!");
    {
        MutexLock lock(mLock);
        mPaused = true;
    }
    releaseWakeLock();
}

// Ends playback and clears the paused, active and gapless state. The events are retired once the
// player has stopped, so late ones from the ended item are dropped. The refresh hook runs without
// mLock and can therefore call isPaused() or isActive().
void Playlist::stop() {
    if (mPlayer) {
        if (mPlayer->stop())
            VLOGI("stop() success!");
        else
            VLOGE("stop() fail!");
    }
    retirePlayerEvents();
    {
        MutexLock lock(mLock);
        mPaused = false;
        mActive = false;
        mNeedGapless = 0;
        mHandedToEngine.clear();
    }
    if (mRefreshHook) mRefreshHook();
    sleepMs(100);
    releaseWakeLock();
}

bool Playlist::isPaused() {
    MutexLock lock(mLock);
    return mPaused;
}

bool Playlist::isActive() {
    MutexLock lock(mLock);
    return mActive;
}

// One button for three cases: pause while playing, resume while paused, otherwise a fresh start.
// shownPositionMs counts from the start of the track; a negative value means the player is asked
// instead, and the CUE offset is taken off its answer.
int Playlist::playPauseOrStart(int shownPositionMs) {
    if (!mPlayer) {
        VLOGE("gQuorlineplayer=NULL");
        return PLAY_NOTHING;
    }
    if (mPlayer->isPlaying()) {
        pause();
        return PLAY_PAUSED;
    }
    bool paused;
    int cueStart;
    {
        MutexLock lock(mLock);
        paused = mPaused;
        cueStart = mCurrentCue ? mCurrentCueStart : 0;
    }
    if (paused) {
        if (mDevice && mDevice->getDeviceValue(DeviceManager::kCodecModeNode) == CODEC_MODE_USB_HOST_BRIDGE)
            mDevice->setCodecMode(CODEC_MODE_USB_HOST_BRIDGE);
        int shown = shownPositionMs >= 0 ? shownPositionMs : mPlayer->getCurrentPosition() - cueStart;
        if (shown < 0) shown = 0;
        mPlayer->start();
        // Turns the track position back into a file position, half a second further on: 30000
        // shown in a CUE track that starts at 240000 seeks to 270500.
        mPlayer->seekTo(shown + 500 + cueStart);
        {
            MutexLock lock(mLock);
            mPaused = false;
            mActive = true;
        }
        setWakeLock();
        return PLAY_RESUMED;
    }
    return startPlay() ? PLAY_STARTED : PLAY_NOTHING;
}

void Playlist::setSeekPosition(int ms) {
    MutexLock lock(mLock);
    mSeekPosition = ms < 0 ? 0 : ms;
}

int Playlist::getSeekPosition() {
    MutexLock lock(mLock);
    return mSeekPosition;
}

// Moves the seek position one second per call. It counts from the track's start, so the CUE offset
// is added only for the player: 59500 becomes 60500, and with an offset of 240000 the seek goes to
// 300500. A non-zero flag moves just the shown position. When nothing plays, the position is kept
// as the item's resume point.
void Playlist::fastForward(int flag) {
    bool playing = mPlayer && mPlayer->isPlaying();
    int position;
    int cueStart;
    {
        MutexLock lock(mLock);
        mSeekPosition += 1000;
        position = mSeekPosition;
        cueStart = mCurrentCue ? mCurrentCueStart : 0;
        if (!playing) storeResumePointLocked(position);
    }
    if (playing && flag == 0) mPlayer->seekTo(position + cueStart);
    if (mPlayingView) mPlayingView->onNotify(nullptr, kNotifySeekPosition, position);
}

void Playlist::rewind(int flag) {
    bool playing = mPlayer && mPlayer->isPlaying();
    int position;
    int cueStart;
    {
        MutexLock lock(mLock);
        // Stops at the track's start: 1500 becomes 500, while 1000 or less becomes 0.
        mSeekPosition = mSeekPosition > 1000 ? mSeekPosition - 1000 : 0;
        position = mSeekPosition;
        cueStart = mCurrentCue ? mCurrentCueStart : 0;
        if (!playing) storeResumePointLocked(position);
    }
    if (playing && flag == 0) mPlayer->seekTo(position + cueStart);
    if (mPlayingView) mPlayingView->onNotify(nullptr, kNotifySeekPosition, position);
}

// The caller holds mLock. Does nothing when no valid row is current.
void Playlist::storeResumePointLocked(int trackPosition) {
    if (mCurrent < 0 || mCurrent >= static_cast<int>(mItems.size())) return;
    MediaInfo& item = mItems[static_cast<size_t>(mCurrent)];
    // A resume point is a position in the file, as the engine reports it
    // when the list is saved: a CUE track's lies past its start.
    item.add_time = trackPosition + (item.iscue ? item.cuestart : 0);
}

void Playlist::stopForSdcardEject() {
    if (!mPlayer) return;
    // A paused item counts as active, because isPlaying() alone would miss it.
    bool active = mPlayer->isPlaying() || isPaused();
    if (active && getPlayingItem(nullptr)) stop();
}

namespace {
// Held while something plays, so the board does not suspend under the music.
constexpr const char* kWakeLockName = "playerlock";
}  // namespace

// The flag allows one acquire per hold, so starting song after song does not stack locks and a
// single release is enough. It changes under mLock, but the platform call is made outside it.
void Playlist::setWakeLock() {
    {
        MutexLock lock(mLock);
        if (mWakeLockHeld) return;
        mWakeLockHeld = true;
    }
    platform::acquireWakeLock(kWakeLockName);
}

void Playlist::releaseWakeLock() {
    {
        MutexLock lock(mLock);
        if (!mWakeLockHeld) return;
        mWakeLockHeld = false;
    }
    platform::releaseWakeLock(kWakeLockName);
}

}  // namespace velto
