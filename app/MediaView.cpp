#include "app/MediaView.h"

#include "app/Player.h"
#include "app/PlayingView.h"
#include "app/TitleView.h"
#include "app/Wallpaper.h"
#include "library/db/ArrayMediaInfo.h"
#include "library/db/SqlText.h"
#include "library/db/mediaprovider.h"
#include "playback/Playlist.h"
#include "runtime/Log.h"
#include "runtime/Message.h"
#include "runtime/Time.h"
#include "toolkit/widgets/Button.h"
#include "toolkit/widgets/WidgetCodes.h"

namespace velto {

namespace {

struct ModeLook {
    int mode;
    int titleId;              // 0 keeps the title
    int rightPressed, right;  // -1 keeps the button, 0 none
};

constexpr ModeLook kLooks[] = {
    {MODE_PLAYING, 3, 2391, 2390},
    {MODE_SONGS, 4, 2391, 2390},
    {MODE_ARTISTS, 5, -1, -1},
    {MODE_ALBUMS, 6, 2361, 2355},
    {MODE_BIG_ALBUMS, 6, 2359, 2360},
    {MODE_PLAYLISTS, 105, -1, -1},
    {MODE_GENRES, 107, -1, -1},
    {MODE_ALBUM_SONGS, 0, 0, 0},
    {MODE_GENRE_ARTIST_ALBUM_SONGS, 107, 0, 0},
    {MODE_GENRE_ARTISTS, 107, -1, -1},
    {MODE_GENRE_ARTIST_ALBUMS, 107, -1, -1},
    {MODE_PLAYLIST_SONGS, 0, -1, -1},
    {MODE_ARTIST_ALBUMS, 0, -1, -1},
    {MODE_ARTIST_ALBUM_SONGS, 0, -1, -1},
};

bool isSongMode(int mode) {
    return mode == MODE_SONGS || mode == MODE_ALBUM_SONGS || mode == MODE_GENRE_ARTIST_ALBUM_SONGS ||
           mode == MODE_PLAYLIST_SONGS || mode == MODE_ARTIST_ALBUM_SONGS;
}

std::string quoted(const MediaText& t) {
    return "'" + sqlQuoteDoubled(t ? *t : std::string(kNullText)) + "'";
}

template <class T>
T* make(std::unique_ptr<T>& slot, ListView* list) {
    if (!slot) slot = std::make_unique<T>(list);
    return slot.get();
}

}  // namespace

int MediaListView::compareItems(const ListItem* a, const ListItem* b) {
    bool fa = (a->state & 0x10) != 0, fb = (b->state & 0x10) != 0;
    if (fa != fb) return fa ? -1 : 1;
    std::u32string ta = a->text ? a->text : U"", tb = b->text ? b->text : U"";
    return ta < tb ? -1 : (ta == tb ? 0 : 1);
}

MediaView::MediaView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState)
    : View(caption, parent, rect, style, showState) {}

MediaView::~MediaView() {
    stopAllPainting();
    waitPlayStart();
    // The adapters' threads end before the list they fill goes.
    mAllSongs.reset();
    mAlbumSongs.reset();
    mArtistAlbumSongs.reset();
    mPlaylistSongs.reset();
    mGenreSongs.reset();
    mAlbums.reset();
    mArtistAlbums.reset();
    mGenreArtistAlbums.reset();
    mBigAlbums.reset();
    mArtists.reset();
    mGenreArtists.reset();
    mGenres.reset();
    mPlaying.reset();
    mPlaylists.reset();
    for (Button* b : mSort) delete b;
    delete mList;
    delete mTitle;
}

int MediaView::onCreate() {
    if (mTitle) return 0;
    Rect r(0, 0, width(), kTitleHeight);
    mTitle = new TitleView(U"Title", this, &r, 0, VIEW_SHOWN);
    mTitle->onCreate();
    r = Rect(0, kTitleHeight, width(), height());
    mList = new MediaListView(U"Media List", this, &r, 3, VIEW_SHOWN);
    mList->onCreate();
    mList->setColors(0xFFFFFF, 0x0000FF);
    static const int kTexts[kSortCount] = {93, 94, 95, 96};
    for (int i = 0; i < kSortCount; ++i) {
        Rect br;
        br.setXYWH(i * 192, kTitleHeight, 192, 118);
        mSort[i] = new Button(kSortFirstId + i, U"mOrderBy", this, &br, BUTTON_STYLE_NO_FRAME_BLUE_TEXT,
                              VIEW_HIDDEN);
        mSort[i]->setTextRes(kTexts[i]);
        mSort[i]->setAlpha(255);
        mSort[i]->setFocusFrame(true);
    }
    setKeyFocus();
    invalidate();
    return 0;
}

int MediaView::onDestroy() {
    stopAllPainting();
    waitPlayStart();
    return View::onDestroy();
}

int MediaView::onKeyDown(int keyCode, int) {
    if (keyCode == 158) invalidate();
    return 0;
}

int MediaView::onTouchDown(int, int, int) {
    invalidate();
    return 0;
}

int MediaView::onDraw() {
    return 0;
}

// Nothing but the wallpaper lies behind the lists and buttons.
int MediaView::onRender() {
    setDirty(false);
    mSurfaceEngine->drawTexture(wallpaperBackground(gPlayer().getWallpaperId()), mRect.left, mRect.top,
                                SurfaceEngine::kModeBlend);
    return 0;
}

// ---- levels ----

void MediaView::stopAllPainting() {
    LibraryAdapter* all[] = {mAllSongs.get(),      mAlbumSongs.get(),        mArtistAlbumSongs.get(),
                             mPlaylistSongs.get(), mGenreSongs.get(),        mAlbums.get(),
                             mArtistAlbums.get(),  mGenreArtistAlbums.get(), mBigAlbums.get(),
                             mArtists.get(),       mGenreArtists.get(),      mGenres.get(),
                             mPlaying.get()};
    for (LibraryAdapter* a : all)
        if (a) a->stopPainting();
}

void MediaView::setMode(int mode) {
    stopAllPainting();
    showSort(false);
    mMode = mode;
    VLOGI("library level %d", mode);
    for (const ModeLook& look : kLooks) {
        if (look.mode != mode) continue;
        if (look.titleId) mTitle->setTitleRes(look.titleId);
        if (look.right >= 0) mTitle->setRightImages(look.rightPressed, look.right);
    }
}

void MediaView::showSort(bool show) {
    mSortShown = show;
    for (Button* b : mSort)
        if (b) b->show(show ? VIEW_SHOWN : VIEW_HIDDEN);
    invalidate();
}

void MediaView::rememberPosition(int* slot) {
    if (slot && mList) *slot = mList->getZoneY();
}

void MediaView::initPlayingList() {
    setMode(MODE_PLAYING);
    PlayingListAdapter* a = make(mPlaying, mList);
    mCurrentLibrary = a;
    a->refresh();
}

void MediaView::initMusicList() {
    setMode(MODE_SONGS);
    MusicAdapter* a = make(mAllSongs, mList);
    MusicMemory* m = mMemory;
    a->setRestorePosition([m] { return m->songPos; });
    mCurrentLibrary = a;
    a->setTail(MusicAdapter::orderTail(mMemory->songSort));
}

void MediaView::initArtistList() {
    openArtists(MODE_ARTISTS, std::nullopt);
}

void MediaView::initAlbumlist() {
    openAlbums(MODE_ALBUMS, std::nullopt, std::nullopt);
}

void MediaView::initBigAlbumList() {
    setMode(MODE_BIG_ALBUMS);
    AlbumBigIonAdapter* a = make(mBigAlbums, mList);
    MusicMemory* m = mMemory;
    a->setRestorePosition([m] { return m->albumPos; });
    mCurrentLibrary = a;
    a->refresh();
}

void MediaView::initGenreList() {
    setMode(MODE_GENRES);
    GenreAdapter* a = make(mGenres, mList);
    MusicMemory* m = mMemory;
    a->setRestorePosition([m] { return m->genrePos; });
    mCurrentLibrary = a;
    a->refresh();
}

void MediaView::initPlaylists() {
    setMode(MODE_PLAYLISTS);
    mCurrentLibrary = nullptr;
    make(mPlaylists, mList)->refresh();
}

void MediaView::openArtists(int mode, const MediaText& genre) {
    setMode(mode);
    ArtistAdapter* a = make(mode == MODE_ARTISTS ? mArtists : mGenreArtists, mList);
    a->setGenre(genre);
    MusicMemory* m = mMemory;
    if (mode == MODE_ARTISTS) a->setRestorePosition([m] { return m->artistPos; });
    mCurrentLibrary = a;
    a->refresh();
}

void MediaView::openAlbums(int mode, const MediaText& genre, const MediaText& artist) {
    setMode(mode);
    std::unique_ptr<AlbumAdapter>& slot =
        mode == MODE_ALBUMS ? mAlbums : (mode == MODE_ARTIST_ALBUMS ? mArtistAlbums : mGenreArtistAlbums);
    AlbumAdapter* a = make(slot, mList);
    a->setFilter(genre, artist);
    MusicMemory* m = mMemory;
    if (mode == MODE_ALBUMS) a->setRestorePosition([m] { return m->albumPos; });
    mCurrentLibrary = a;
    a->refresh();
}

MusicAdapter* MediaView::songsFor(int mode) {
    switch (mode) {
        case MODE_ALBUM_SONGS:
            return make(mAlbumSongs, mList);
        case MODE_ARTIST_ALBUM_SONGS:
            return make(mArtistAlbumSongs, mList);
        case MODE_GENRE_ARTIST_ALBUM_SONGS:
            return make(mGenreSongs, mList);
        case MODE_PLAYLIST_SONGS:
            return make(mPlaylistSongs, mList);
        default:
            return make(mAllSongs, mList);
    }
}

void MediaView::openSongs(int mode, const std::string& tail) {
    setMode(mode);
    MusicAdapter* a = songsFor(mode);
    mCurrentLibrary = a;
    if (mode == MODE_PLAYLIST_SONGS)
        a->setStatement(tail);
    else
        a->setTail(tail);
}

// ---- rows ----

void MediaView::openRow(int position) {
    ListItem item;
    item.mask = LIF_ADAPTER;
    item.index = position;
    if (!mList || mList->getItem(item) != 0) return;
    const int index = item.index;
    if (item.param == ROW_PLAYLIST) {
        openPlaylistRow(index);
        return;
    }
    if (item.param == ROW_PLAYING_ENTRY) {
        Playlist* pl = gPlayer().playlist();
        MediaInfo entry;
        if (!pl || !pl->getItem(index, &entry)) return;
        pl->setCurrent(index);
        if (entry.id > 0) gMediaProvider().updateAddTime(0, entry.id);
        pl->startPlay();
        if (PlayingView* pv = gPlayer().playingView()) pv->ViewInit();
        gPlayer().showPlayingView();
        repaintVisibleRows(mList);
        return;
    }
    MediaInfo row;
    if (!mCurrentLibrary || !mCurrentLibrary->rowAt(index, row)) return;  // deleted meanwhile
    switch (item.param) {
        case ROW_SONG:
            startSongs(row, index);
            break;
        case ROW_ALBUM:
            if (mMode == MODE_ALBUMS || mMode == MODE_BIG_ALBUMS) rememberPosition(&mMemory->albumPos);
            mAlbum = row.album;
            if (mMode == MODE_GENRE_ARTIST_ALBUMS)
                openSongs(MODE_GENRE_ARTIST_ALBUM_SONGS,
                          "where genre=" + quoted(mGenre) + " and artist=" + quoted(mArtist) +
                              " and album=" + quoted(mAlbum) + " order by disc_num,track,title_key");
            else if (mMode == MODE_ARTIST_ALBUMS)
                openSongs(MODE_ARTIST_ALBUM_SONGS, "where artist = " + quoted(mArtist) + " and album = " +
                                                       quoted(mAlbum) + " order by disc_num,track,title_key");
            else
                openSongs(MODE_ALBUM_SONGS,
                          "where album=" + quoted(mAlbum) + " order by disc_num,track,name_key");
            break;
        case ROW_ARTIST:
            if (mMode == MODE_ARTISTS) rememberPosition(&mMemory->artistPos);
            mArtist = row.artist;
            if (mMode == MODE_GENRE_ARTISTS)
                openAlbums(MODE_GENRE_ARTIST_ALBUMS, mGenre, mArtist);
            else
                openAlbums(MODE_ARTIST_ALBUMS, std::nullopt, mArtist);
            break;
        case ROW_GENRE:
            rememberPosition(&mMemory->genrePos);
            mGenre = row.genre;
            openArtists(MODE_GENRE_ARTISTS, mGenre);
            break;
        default:
            break;
    }
}

void MediaView::waitPlayStart() {
    if (mPlayThread.joinable()) mPlayThread.join();
}

void MediaView::startSongs(const MediaInfo& row, int index) {
    Playlist* pl = gPlayer().playlist();
    if (!pl || !mCurrentLibrary) return;
    mLastSong = row;
    // A fill still running from the previous tap would mix two lists.
    pl->setAbort(true);
    waitPlayStart();
    pl->clearAllSong();
    mediaprovider& db = gMediaProvider();
    if (!db.isStopped()) {
        db.stopMediaScanner();
        pl->clearBootMusicInfo();
    }
    // The now playing screen shows the tapped song while the list fills.
    pl->setBootMusicInfo(row);
    std::vector<int> ids = mCurrentLibrary->ids();
    ViewBase* playing = gPlayer().playingView();
    mPlayThread = std::thread([this, pl, ids = std::move(ids), index, playing] {
        std::lock_guard<std::mutex> lock(mPlayLock);
        pl->addArrayItem(ids);
        pl->setCurrent(index);
        pl->startPlay();
        pl->clearBootMusicInfo();
        postMessage(playing, VM_NOTIFY, PlayingView::kNotifyRefresh, 0);
        postMessage(this, VM_NOTIFY, kNotifyRepaint, 0);
    });
    if (PlayingView* pv = gPlayer().playingView()) pv->ViewInit();
    gPlayer().showPlayingView();
}

void MediaView::openPlaylistRow(int index) {
    PlaylistItem entry;
    if (!mPlaylists || !mPlaylists->playlistAt(index, entry)) return;
    Playlist* pl = gPlayer().playlist();
    if (!pl) return;
    if (entry.id == PlayListAdapter::kNewPlaylistId) {
        if (mPlaylists->getCount() <= kMaxPlaylistRows) {
            pl->addNewPlaylist();
            mPlaylists->refresh();
        }
        return;
    }
    if (mAddToPlaylist) {
        char where[32];
        snprintf(where, sizeof where, " _id=%d", mLastSong.id);
        std::vector<MediaInfo> rows;
        gMediaProvider().querymusic(where, rows);
        if (!rows.empty()) pl->insertToPlaylist(entry.id, textOrMarker(rows[0].md5), rows[0].track);
        mAddToPlaylist = false;
        gPlayer().mstopPaint = false;
        initMusicList();
        return;
    }
    mCurrentPlaylistId = entry.id;
    char statement[256];
    snprintf(statement, sizeof statement,
             "select music._id from  music,playlistmem where playlistmem.playlist_id=%d and "
             "music.md5=playlistmem.audio_md5 and music.track=playlistmem.audio_track ",
             entry.id);
    openSongs(MODE_PLAYLIST_SONGS, statement);
}

void MediaView::longPressRow(int position) {
    ListItem item;
    item.mask = LIF_ADAPTER;
    item.index = position;
    if (!mList || mList->getItem(item) != 0) return;
    if (item.param == ROW_PLAYLIST) {
        PlaylistItem entry;
        if (mPlaylists && mPlaylists->playlistAt(item.index, entry) && entry.id > 0) {
            mCurrentPlaylistId = entry.id;
            gPlayer().showChosenView(entry);
        }
        return;
    }
    MediaInfo row;
    if (!mCurrentLibrary || !mCurrentLibrary->rowAt(item.index, row)) return;
    if (item.param == ROW_SONG) {
        gPlayer().showMusicOptionView(row, mMode == MODE_PLAYLIST_SONGS ? mCurrentPlaylistId : 0);
        return;
    }
    // A group: its songs, read by the group statement.
    std::string tail = "where ";
    bool any = false;
    if (item.param == ROW_ARTIST) {
        tail += "artist=" + quoted(row.artist) + " ";
        any = true;
    } else if (item.param == ROW_ALBUM) {
        if (mMode == MODE_GENRE_ARTIST_ALBUMS || mMode == MODE_ARTIST_ALBUMS) {
            tail += "artist=" + quoted(mArtist) + " and album=" + quoted(row.album) + " ";
        } else {
            tail += "album=" + quoted(row.album) + " ";
        }
        any = true;
    }
    MediaText genre;
    if (item.param == ROW_GENRE) genre = row.genre;
    if ((item.param == ROW_ALBUM && mMode == MODE_GENRE_ARTIST_ALBUMS) ||
        (item.param == ROW_ARTIST && mMode == MODE_GENRE_ARTISTS))
        genre = mGenre;
    if (genre) tail += std::string(any ? "and " : "") + "genre=" + quoted(genre) + " ";
    ArrayMediaInfo songs;
    gMediaProvider().queryMusicList(tail.c_str(), songs);
    gPlayer().showMusicGroupOption(songs, nullptr);
}

// ---- back and sorting ----

void MediaView::close() {
    stopAllPainting();
    waitPlayStart();
    postMessage(this, VM_DESTROY, 0, 0);
}

void MediaView::back() {
    switch (mMode) {
        case MODE_SONGS:
            rememberPosition(&mMemory->songPos);
            close();
            break;
        case MODE_ARTISTS:
            rememberPosition(&mMemory->artistPos);
            close();
            break;
        case MODE_ALBUMS:
            rememberPosition(&mMemory->albumPos);
            mMemory->bigAlbum = false;
            close();
            break;
        case MODE_BIG_ALBUMS:
            mMemory->bigAlbum = true;
            close();
            break;
        case MODE_GENRES:
            rememberPosition(&mMemory->genrePos);
            close();
            break;
        case MODE_ALBUM_SONGS:
            openAlbums(MODE_ALBUMS, std::nullopt, std::nullopt);
            break;
        case MODE_GENRE_ARTIST_ALBUM_SONGS:
            openAlbums(MODE_GENRE_ARTIST_ALBUMS, mGenre, mArtist);
            break;
        case MODE_GENRE_ARTISTS:
            initGenreList();
            break;
        case MODE_GENRE_ARTIST_ALBUMS:
            openArtists(MODE_GENRE_ARTISTS, mGenre);
            break;
        case MODE_PLAYLIST_SONGS:
            initPlaylists();
            break;
        case MODE_ARTIST_ALBUMS:
            openArtists(MODE_ARTISTS, std::nullopt);
            break;
        case MODE_ARTIST_ALBUM_SONGS:
            openAlbums(MODE_ARTIST_ALBUMS, std::nullopt, mArtist);
            break;
        default:  // now-playing list, playlists
            close();
            break;
    }
}

void MediaView::sortBy(int buttonId) {
    if (buttonId < kSortFirstId || buttonId >= kSortFirstId + kSortCount) return;
    showSort(false);
    if (mMode == MODE_PLAYING && mPlaying) {
        mPlaying->stopPainting();
        mList->deleteAllItems();
        if (Playlist* pl = gPlayer().playlist()) pl->sort(buttonId - kSortFirstId);
        mPlaying->refresh();
    } else if (mMode == MODE_SONGS && mAllSongs) {
        mMemory->songSort = buttonId;
        mAllSongs->stopPainting();
        mList->deleteAllItems();
        mAllSongs->setTail(MusicAdapter::orderTail(buttonId));
    }
}

int MediaView::onNotify(ViewBase* sender, int code, intptr_t param) {
    if (sender && sender == mList) {
        if (code == NM_LIST_CLICK) openRow(int(param));
        if (code == NM_LIST_LONGPRESS) longPressRow(int(param));
        return 0;
    }
    if (sender && sender == mTitle) {
        if (code == NM_TITLE_BACK) {
            back();
        } else if (code == NM_TITLE_RIGHT) {
            if (mMode == MODE_PLAYING || mMode == MODE_SONGS)
                showSort(!mSortShown);
            else if (mMode == MODE_ALBUMS)
                initBigAlbumList();
            else if (mMode == MODE_BIG_ALBUMS)
                initAlbumlist();
        }
        return 0;
    }
    if (!sender && code == kNotifyRepaint) {
        if (mCurrentLibrary) mCurrentLibrary->dropCachedRows();
        if (mList) repaintVisibleRows(mList);
    } else if (!sender && code == kNotifyRefresh) {
        if (isSongMode(mMode) && mCurrentLibrary) mCurrentLibrary->waitPainted();
        if (mList) mList->refreshAdapter();
    }
    return 0;
}

int MediaView::onCommand(int id, int code, ViewBase*) {
    if (id == GESTURE_ID) {
        if (code == GESTURE_CODE_MOVE_LEFT) {
            setSceneSwitchType(1);
            gPlayer().showPlayingView();
        }
        return 0;
    }
    if (id == 1 && code == 0) {
        VLOGI("backEvent");
        gPlayer().showPlayingView();
        postMessage(this, VM_DESTROY, 0, 0);
        return 0;
    }
    if (code != CMD_CLICK) return 0;
    if (id == 2) showSort(!mSortShown);
    if (id >= kSortFirstId && id < kSortFirstId + kSortCount) sortBy(id);
    return 0;
}

}  // namespace velto
