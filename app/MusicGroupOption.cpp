#include "app/MusicGroupOption.h"

#include <unistd.h>

#include "app/DeleteDir.h"
#include "app/MusicOptionView.h"
#include "app/OptionTiles.h"
#include "app/Player.h"
#include "app/PlayingView.h"
#include "library/db/mediaprovider.h"
#include "platform/os/DeviceRoot.h"
#include "playback/Playlist.h"
#include "runtime/Log.h"
#include "runtime/Message.h"

namespace velto {

const FrameTile MusicGroupOption::kTiles[kTileCount] = {
    {1, 122, 378, 251, 526, 2385, 2384, 88},
    {3, 397, 378, 251, 251, 2353, 2354, 105},
    {4, 397, 653, 251, 251, 2364, 2365, 91},
};

MusicGroupOption::MusicGroupOption(const char32_t* caption, View* parent, const Rect* rect, uint32_t style,
                                   int showState)
    : FrameView(caption, parent, rect, style, showState, kTiles, kTileCount) {}

int MusicGroupOption::onDestroy() {
    View::onDestroy();
    return 0;
}

// The page's own swipe and back-corner commands would open another menu.
int MusicGroupOption::onCommand(int, int, ViewBase*) {
    return 0;
}

int MusicGroupOption::onRender() {
    return View::onRender();
}

int MusicGroupOption::onDraw() {
    Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
    if (!b) return 0;
    mCanvas.setBitmap(b);
    paintOptionTiles(mCanvas, mTiles, mTileCount, mPressedTile, OptionLook{false, 1});
    mTexture.create(b);
    return 0;
}

int MusicGroupOption::onTouchDown(int x, int y, int gesture) {
    int r = FrameView::onTouchDown(x, y, gesture);
    invalidate();
    return r;
}

int MusicGroupOption::onTouchUp(int x, int y, int gesture) {
    int r = FrameView::onTouchUp(x, y, gesture);
    invalidate();
    return r;
}

void MusicGroupOption::setMusicGroupDir(const char* path) {
    if (path)
        mMusicGroupDir = std::string(path);
    else
        mMusicGroupDir.reset();
}

void MusicGroupOption::playAll() {
    Playlist* pl = gPlayer().playlist();
    if (!pl || mGroupSongs.empty()) return;
    pl->clearAllSong();
    pl->addArray(mGroupSongs);
    pl->playMediaInfo(mGroupSongs[0]);
    pl->startPlay();
    if (PlayingView* pv = gPlayer().playingView()) pv->ViewInit();
    gPlayer().showPlayingView();
}

void MusicGroupOption::deleteConfirmed() {
    Playlist* pl = gPlayer().playlist();
    if (!pl) return;
    bool stopped = false;
    for (size_t i = 0; i < mGroupSongs.size(); ++i) {
        const MediaInfo& song = mGroupSongs[i];
        MediaInfo playing;
        if (pl->getPlayingItem(&playing) && pl->isPlaying() && playing.path && song.path &&
            *playing.path == *song.path) {
            pl->stop();
            stopped = true;
        }
        if (song.path) unlink(platform::devicePath(*song.path).c_str());
        int at = pl->findItem(song);
        if (at >= 0) pl->removeItem(at);
        gMediaProvider().deleteMusicById(song.id);
    }
    if (mMusicGroupDir) {
        delete_dir(mMusicGroupDir->c_str());
        mMusicGroupDir.reset();
    }
    if (stopped && gPlayer().playingView())
        postMessage(gPlayer().playingView(), VM_NOTIFY, PlayingView::kNotifyRefresh, 0);
    refreshOpenMusicScreens();
}

int MusicGroupOption::onFunction(const FrameTile* tile) {
    Player& player = gPlayer();
    switch (tile ? tile->id : 0) {
        case 1:
            playAll();
            break;
        case 3:
            // A group without library rows has nothing to add.
            if (!mGroupSongs.empty()) player.showPlaylistViewHome(&mGroupSongs[0], 1);
            break;
        case 4:
            if (player.messageView(this, MusicOptionView::kDeleteQuestion, 1) == 2) deleteConfirmed();
            break;
        default:
            break;
    }
    player.dismissMusicGroupOption();
    postMessage(this, VM_DESTROY, 0, 0);
    return 0;
}

}  // namespace velto
