// The player as the screens see it. Every screen goes through the list, so
// the list's view of the engine (DSD equaliser hold, CUE bounds, the boot
// item) is applied in one place.
#include <strings.h>

#include "device/DeviceManager.h"
#include "playback/Playlist.h"
#include "playback/service/MediaPlayerInterface.h"
#include "runtime/Log.h"

namespace velto {

namespace {
constexpr int kEqBands = 10;
}

void Playlist::setBootMusicInfo(const MediaInfo& info) {
    MutexLock lock(mLock);
    mBootInfo = info;
    mBootMusic = true;
}

void Playlist::clearBootMusicInfo() {
    MutexLock lock(mLock);
    mBootMusic = false;
}

int Playlist::getNeedGapless() {
    MutexLock lock(mLock);
    return mNeedGapless;
}

int Playlist::setEqEnabled(int on) {
    if (!mPlayer) return 0;
    on = on ? 1 : 0;
    {
        MutexLock lock(mLock);
        if (on && mEqHeldOffForDsd) {
            VLOGI("equaliser stays off while DSD plays");
            return 0;
        }
    }
    int ok = mPlayer->setEqEnabled(on);
    if (ok) {
        MutexLock lock(mLock);
        mEqOn = on;
    }
    return ok;
}

int Playlist::getEqEnabled() {
    MutexLock lock(mLock);
    return mEqOn;
}

int Playlist::setEqBand(int band, int level) {
    if (!mPlayer || band < 0 || band >= kEqBands) return 0;
    if (mDevice && mDevice->isLineOut()) return 0;
    return mPlayer->setEqBand(band, level);
}

bool Playlist::isPlaying() {
    return mPlayer && mPlayer->isPlaying();
}

int Playlist::getCurrentPosition() {
    return mPlayer ? mPlayer->getCurrentPosition() : 0;
}

int Playlist::getDuration() {
    return mPlayer ? mPlayer->getDuration() : -1;
}

int Playlist::getTrackPosition() {
    MediaInfo item;
    if (!getPlayingItem(&item)) return 0;
    const int cueStart = item.iscue ? item.cuestart : 0;
    int position;
    if (isActive() && mPlayer)
        position = mPlayer->getCurrentPosition() - cueStart;
    else
        position = item.add_time > 0 ? item.add_time - cueStart : 0;
    return position < 0 ? 0 : position;
}

int Playlist::getTrackDuration() {
    MediaInfo item;
    if (!getPlayingItem(&item)) return 0;
    // A CUE track is a stretch of its file and a disc-image track one of
    // many; only the library row knows their lengths.
    bool ownBounds = item.iscue || (item.path && item.path->size() >= 4 &&
                                    strcasecmp(item.path->c_str() + item.path->size() - 4, ".iso") == 0);
    if (!ownBounds && isActive() && mPlayer) {
        int duration = mPlayer->getDuration();
        if (duration > 0) return duration;
    }
    return item.duration > 0 ? item.duration : 0;
}

int Playlist::seekTo(int ms) {
    if (!mPlayer || !isActive()) return -1;
    return mPlayer->seekTo(ms < 0 ? 0 : ms);
}

}  // namespace velto
