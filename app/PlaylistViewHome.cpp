/*
 * Shows the stored playlists under a title bar and adds a song or a group of songs to the one
 * tapped. The caller first states what to add through setRecord. A tap on a row comes in through
 * onNotify and goes to choose, which adds and closes the screen, or makes a new playlist and stays
 * open. A notification from the title bar closes the screen without adding.
 */
#include "app/PlaylistViewHome.h"

#include "app/MediaAdapters.h"
#include "app/MediaView.h"
#include "app/MusicGroupOption.h"
#include "app/Player.h"
#include "app/TitleView.h"
#include "playback/Playlist.h"
#include "runtime/Log.h"
#include "toolkit/widgets/WidgetCodes.h"

namespace velto {

PlaylistViewHome::PlaylistViewHome(const char32_t* caption, View* parent, const Rect* rect, uint32_t style,
                                   int showState)
    : View(caption, parent, rect, style, showState) {}

PlaylistViewHome::~PlaylistViewHome() {
    // The adapter was built on the list, so it goes before the list does.
    delete mAdapter;
    delete mList;
    delete mTitle;
}

int PlaylistViewHome::onCreate() {
    // The title marks the children as built; a second call must not create them again.
    if (mTitle) return 0;
    Rect r(0, 0, width(), kTitleHeight);
    mTitle = new TitleView(U"Title", this, &r, 0, VIEW_SHOWN);
    mTitle->setId(0);
    mTitle->setTitleRes(105);
    mTitle->onCreate();
    r = Rect(0, kTitleHeight, width(), height());
    mList = new MediaListView(U"Playlist List", this, &r, 3, VIEW_SHOWN);
    mList->setId(3);
    mList->onCreate();
    mList->setColors(0xFFFFFF, 0xFFFFFF);
    mAdapter = new PlayListAdapter(mList);
    invalidate();
    return 0;
}

int PlaylistViewHome::onDestroy() {
    return 0;
}

int PlaylistViewHome::onDraw() {
    Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
    if (!b) return 0;
    mCanvas.setBitmap(b);
    mCanvas.clear(0xFF000000u);
    mTexture.create(b);
    return 0;
}

// Keeps its own copy of the record, so the caller's need not outlive the call. Null empties the
// copy and clears mHaveRecord, and a later tap then inserts no single song.
void PlaylistViewHome::setRecord(const MediaInfo* record, bool group) {
    mHaveRecord = record != nullptr;
    mRecord = record ? *record : MediaInfo{};
    mGroup = group;
}

void PlaylistViewHome::refresh() {
    if (mAdapter) mAdapter->refresh();
    invalidate();
}

void PlaylistViewHome::choose(int position) {
    Player& player = gPlayer();
    Playlist* pl = player.playlist();
    PlaylistItem entry;
    if (!pl || !mAdapter || !mAdapter->playlistAt(position, entry)) return;
    if (entry.id == PlayListAdapter::kNewPlaylistId) {
        if (mAdapter->getCount() <= kMaxRows) {
            pl->addNewPlaylist();
            // Shows the new playlist at once. The screen stays open, as nothing has been added yet
            // and the user still has to tap a playlist.
            mAdapter->refresh();
        }
        return;
    }
    if (mGroup) {
        if (MusicGroupOption* group = player.musicGroupOption()) {
            if (!pl->insertAllToPlaylist(entry.id, group->groupSongs()))
                VLOGW("the group could not be added to playlist %d", entry.id);
        }
    } else if (mHaveRecord) {
        pl->insertToPlaylist(entry.id, textOrMarker(mRecord.md5), mRecord.track);
    }
    VLOGI("added to playlist %d", entry.id);
    player.dismissPlaylistViewHome();
}

int PlaylistViewHome::onNotify(ViewBase* sender, int code, intptr_t param) {
    // The test for a null sender matters before onCreate: mList and mTitle are null then and would
    // equal it.
    if (sender && sender == mList && code == NM_LIST_CLICK)
        choose(int(param));
    else if (sender && sender == mTitle)
        gPlayer().dismissPlaylistViewHome();
    return 0;
}

}  // namespace velto
