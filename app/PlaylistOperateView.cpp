/*
 * Draws three tiles for one stored playlist and carries out the one that is tapped. setPlaylist
 * has to come first, because playing, exporting and deleting all work on mItem. The touch handlers
 * let FrameView deal with the touch and then repaint, so that onDraw can show the tile
 * mPressedTile points at. The tapped tile reaches onFunction, which acts on its id and then closes
 * the page.
 */
#include "app/PlaylistOperateView.h"

#include "app/MediaView.h"
#include "app/MyMusiceFrameView.h"
#include "app/Player.h"
#include "app/PlayingView.h"
#include "library/db/ArrayMediaInfo.h"
#include "playback/Playlist.h"
#include "runtime/Log.h"
#include "runtime/Message.h"
#include "toolkit/Canvas.h"

namespace velto {

// The two small tiles are stacked beside the tall one with a gap of 24: 378 + 251 + 24 = 653. Both
// columns end at the same height, 378 + 526 = 653 + 251 = 904.
const FrameTile PlaylistOperateView::kTiles[kTileCount] = {
    {0, 122, 378, 251, 526, 2385, 2384, 88},
    {1, 397, 378, 251, 251, 2366, 2367, 131},
    {2, 397, 653, 251, 251, 2364, 2365, 91},
};

PlaylistOperateView::PlaylistOperateView(const char32_t* caption, View* parent, const Rect* rect,
                                         uint32_t style, int showState)
    : FrameView(caption, parent, rect, style, showState, kTiles, kTileCount) {}

int PlaylistOperateView::onDestroy() {
    return 0;
}

// The page's own swipe and back-corner commands would open another menu.
int PlaylistOperateView::onCommand(int, int, ViewBase*) {
    return 0;
}

// Goes straight to View and skips FrameView's rendering, since onDraw here paints the tiles
// itself.
int PlaylistOperateView::onRender() {
    return View::onRender();
}

int PlaylistOperateView::onDraw() {
    Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
    if (!b) return 0;
    mCanvas.setBitmap(b);
    mCanvas.clear(0xC8000000u);
    mCanvas.setTextMode(TEXT_MODE_TRANSPARENT);
    for (const FrameTile& t : kTiles) {
        // Compares addresses, so the loop must use references into kTiles, the same array the
        // constructor gave to FrameView. A copy of the tile would never match.
        const bool down = &t == mPressedTile;
        Rect r;
        r.setXYWH(t.x, t.y, t.width, t.height);
        Brush fill(down ? 0xFF969696u : 0xFF525252u);
        mCanvas.fillRect(r, &fill);
        Brush frame(0xFF0F0F0Fu);
        mCanvas.frameRect(r, &frame);
        if (down) {
            Rect inner = r;
            inner.deflate(Rect(2, 2, 2, 2));
            mCanvas.frameRect(inner, &frame);
        }
        // Tile 0 is 526 high and the others 251, so its picture moves down by half the difference,
        // 275 / 2 rounded up to 138. The label follows the picture: it starts at 378 + 138 + 182 =
        // 698 in tile 0 and at 560 in tile 1.
        const int imageTop = t.y + (t.id == 0 ? 138 : 0);
        mCanvas.drawImage(down ? t.pressedImage : t.image, t.x, imageTop, 1);
        Rect label = r;
        label.top = imageTop + 182;
        mCanvas.setFontSize(36);
        mCanvas.setTextColor(down ? 0x000000 : 0xFFFFFF);
        mCanvas.drawTextResource(t.label, label, DT_CENTER);
    }
    mTexture.create(b);
    return 0;
}

int PlaylistOperateView::onTouchDown(int x, int y, int gesture) {
    int r = FrameView::onTouchDown(x, y, gesture);
    invalidate();
    return r;
}

int PlaylistOperateView::onTouchUp(int x, int y, int gesture) {
    int r = FrameView::onTouchUp(x, y, gesture);
    invalidate();
    return r;
}

int PlaylistOperateView::play() {
    Playlist* pl = gPlayer().playlist();
    if (!pl) return 0;
    ArrayMediaInfo rows;
    pl->queryPlaylistMusic(rows, mItem.id);
    // The rows are read before the current list is cleared, so an empty playlist returns 0 and
    // leaves the current list as it was.
    if (rows.empty()) return 0;
    pl->clearAllSong();
    pl->addArray(rows);
    pl->playMediaInfo(rows[0]);
    pl->startPlay();
    if (PlayingView* pv = gPlayer().playingView()) pv->ViewInit();
    gPlayer().showPlayingView();
    return 1;
}

// Reloads the media page only when it exists and is listing playlists; in another mode its rows
// are left alone.
void PlaylistOperateView::deleteConfirmed() {
    Playlist* pl = gPlayer().playlist();
    if (!pl) return;
    pl->delPlaylist(mItem.id);
    if (MyMusiceFrameView* menu = gPlayer().myMusicView())
        if (MediaView* media = menu->mediaView())
            if (media->mode() == MODE_PLAYLISTS) media->initPlaylists();
}

int PlaylistOperateView::onFunction(const FrameTile* tile) {
    Player& player = gPlayer();
    // A null tile becomes -1 and takes the default branch, so it does nothing but still closes the
    // page.
    switch (tile ? tile->id : -1) {
        case 0:
            play();
            break;
        case 1:
            if (Playlist* pl = player.playlist())
                VLOGI("playlist export: %d", pl->exportM3u(mItem.id, textOrMarker(mItem.name)));
            break;
        case 2:
            // Only the answer 2 deletes; with another answer the playlist stays.
            if (player.messageView(this, kDeleteQuestion, 1) == 2) deleteConfirmed();
            break;
        default:
            break;
    }
    // Reached after each branch, so the page closes even if the delete was declined or the
    // playlist had no songs.
    postMessage(this, VM_DESTROY, 0, 0);
    player.dismissChosenView();
    return 0;
}

}  // namespace velto
