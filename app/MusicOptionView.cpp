/*
 * Runs the pop-up menu for one song: setSong stores the song, setPlaylist may then turn it into a
 * playlist entry, and onFunction acts on the tapped tile. The song is first read again from the
 * library by its id, so the actions use the current row where there is one. A delete goes on to
 * deleteConfirmed, which either takes the song out of one stored playlist or removes it from the
 * running playlist, the library and the disk. Whichever tile was tapped, the menu closes
 * afterwards.
 */
#include "app/MusicOptionView.h"

#include <unistd.h>

#include <cstdio>

#include "app/FinderView.h"
#include "app/MyMusiceFrameView.h"
#include "app/OptionTiles.h"
#include "app/Player.h"
#include "app/PlayingView.h"
#include "library/db/ArrayMediaInfo.h"
#include "library/db/SqlText.h"
#include "library/db/mediaprovider.h"
#include "platform/os/DeviceRoot.h"
#include "playback/Playlist.h"
#include "playback/service/MediaPlayerInterface.h"
#include "runtime/Log.h"
#include "runtime/Message.h"

namespace velto {

const FrameTile MusicOptionView::kTiles[kTileCount] = {
    {1, 122, 378, 251, 251, 2385, 2384, 88},
    {2, 396, 378, 251, 251, 2369, 2370, 11},
    {3, 122, 652, 251, 251, 2353, 2354, 105},
    {4, 396, 652, 251, 251, 2364, 2365, 91},
};

void refreshOpenMusicScreens() {
    MyMusiceFrameView* menu = gPlayer().myMusicView();
    if (!menu) return;
    if (MediaView* media = menu->mediaView()) {
        // The cached rows go first, so that the refresh below does not draw on rows read before
        // the delete.
        if (LibraryAdapter* a = media->currentLibraryAdapter()) a->dropCachedRows();
        if (media->list()) media->list()->refreshAdapter();
    } else if (FinderView* finder = menu->finderView()) {
        finder->fillListView();
    }
}

MusicOptionView::MusicOptionView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style,
                                 int showState)
    : FrameView(caption, parent, rect, style, showState, kTiles, kTileCount) {}

int MusicOptionView::onDestroy() {
    View::onDestroy();
    return 0;
}

// The page's own swipe and back-corner commands would open another menu.
int MusicOptionView::onCommand(int, int, ViewBase*) {
    return 0;
}

int MusicOptionView::onRender() {
    return View::onRender();
}

int MusicOptionView::onDraw() {
    Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
    if (!b) return 0;
    mCanvas.setBitmap(b);
    // No tile here has the id -1, so none gets the lowered picture.
    paintOptionTiles(mCanvas, mTiles, mTileCount, mPressedTile, OptionLook{true, -1});
    mTexture.create(b);
    return 0;
}

int MusicOptionView::onTouchDown(int x, int y, int gesture) {
    int r = FrameView::onTouchDown(x, y, gesture);
    invalidate();
    return r;
}

int MusicOptionView::onTouchUp(int x, int y, int gesture) {
    int r = FrameView::onTouchUp(x, y, gesture);
    invalidate();
    return r;
}

// Resets the type and the playlist id, so setPlaylist has to be called after it; called before,
// its choice would be lost.
void MusicOptionView::setSong(const MediaInfo& song) {
    mSong = song;
    mOperateType = OPERATE_TYPE_MUSIC;
    mPlaylistId = 0;
}

void MusicOptionView::setPlaylist(int playlistId) {
    mOperateType = OPERATE_TYPE_MUSIC_PLAYLIST;
    mPlaylistId = playlistId;
}

namespace {

// Compares paths, not ids, so another library row of the same file counts as playing too. A
// missing path on either side gives false.
bool playingPath(const MediaInfo& row) {
    Playlist* pl = gPlayer().playlist();
    MediaInfo playing;
    return pl && pl->getPlayingItem(&playing) && pl->isPlaying() && playing.path && row.path &&
           *playing.path == *row.path;
}

}  // namespace

void MusicOptionView::deleteConfirmed(const MediaInfo& row) {
    Playlist* pl = gPlayer().playlist();
    if (!pl) return;
    bool stopped = false;
    if (playingPath(row)) {
        pl->stop();
        stopped = true;
    }
    if (mOperateType == OPERATE_TYPE_MUSIC_PLAYLIST) {
        VLOGI("OPERATE_TYPE_MUSIC_PLAYLIST");
        pl->removeFromPlaylist(mPlaylistId, textOrMarker(row.md5));
    } else if (row.path) {
        // Several rows may share the path. They are gathered before deleteMusicOnPath, since
        // afterwards the query would no longer find them, and each position is looked up afresh
        // because a removal can shift the others.
        ArrayMediaInfo same;
        std::string tail = "where path='" + sqlQuoteDoubled(*row.path) + "'";
        gMediaProvider().queryMusicList(tail.c_str(), same);
        for (size_t i = 0; i < same.size(); ++i) {
            int at = pl->findItem(same[i]);
            if (at >= 0) pl->removeItem(at);
        }
        gMediaProvider().deleteMusicOnPath(row.path->c_str());
        if (unlink(platform::devicePath(*row.path).c_str()) != 0)
            VLOGW("could not remove %s", row.path->c_str());
    }
    if (stopped && gPlayer().playingView())
        postMessage(gPlayer().playingView(), VM_NOTIFY, PlayingView::kNotifyRefresh, 0);
    refreshOpenMusicScreens();
}

int MusicOptionView::onFunction(const FrameTile* tile) {
    Player& player = gPlayer();
    char where[32];
    snprintf(where, sizeof where, " _id=%d", mSong.id);
    std::vector<MediaInfo> rows;
    gMediaProvider().querymusic(where, rows);
    // A song deleted meanwhile: only the playlist entry can still go.
    const bool have = !rows.empty();
    // Refers into rows or to mSong without a copy, so rows has to live until deleteConfirmed has
    // returned.
    const MediaInfo& row = have ? rows[0] : mSong;
    Playlist* pl = player.playlist();
    switch (tile ? tile->id : 0) {
        case 1:
            if (have && pl) {
                pl->playMediaInfo(row);
                pl->startPlay();
                if (player.playingView()) player.playingView()->ViewInit();
                refreshOpenMusicScreens();
                player.dismissMusicOptionView();
                player.showPlayingView();
            }
            break;
        case 2:
            if (have) player.showMusicInfoView(&row);
            break;
        case 3:
            player.showPlaylistViewHome(&mSong, 0);
            break;
        case 4:
            // A playlist entry can be deleted even when its song has left the library. The
            // question stands last in the condition, so it is not asked when there is nothing to
            // delete; 2 is the yes.
            if ((have || mOperateType == OPERATE_TYPE_MUSIC_PLAYLIST) &&
                player.messageView(this, kDeleteQuestion, 1) == 2)
                deleteConfirmed(row);
            break;
        default:
            break;
    }
    player.dismissMusicOptionView();
    postMessage(this, VM_DESTROY, 0, 0);
    return 0;
}

}  // namespace velto
