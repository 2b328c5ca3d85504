#pragma once
// The library browser: all songs, albums (rows or a grid of covers),
// artists, genres, the now-playing list and the stored playlists, and the
// levels below them. Its title's back arrow climbs one level or closes it.
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/MediaAdapters.h"
#include "library/db/MediaInfo.h"
#include "toolkit/View.h"
#include "toolkit/list/ListView.h"

namespace velto {

class Button;
class TitleView;

// Rows with state bit 0x10 come first, the others by caption.
class MediaListView : public ListView {
  public:
    using ListView::ListView;
    int compareItems(const ListItem* a, const ListItem* b) override;
};

// What the library screen remembers between openings; the "My Music" menu
// owns it.
struct MusicMemory {
    int songPos = 0;
    int albumPos = 0;
    int artistPos = 0;
    int genrePos = 0;
    bool bigAlbum = false;
    int songSort = 17;  // sort button id of all songs
    void resetPositions() { songPos = albumPos = artistPos = genrePos = 0; }
};

enum MediaMode : int {
    MODE_NONE = -1,
    MODE_PLAYING = 1,
    MODE_SONGS = 2,
    MODE_ARTISTS = 4,
    MODE_ALBUMS = 5,
    MODE_BIG_ALBUMS = 6,
    MODE_PLAYLISTS = 7,
    MODE_GENRES = 8,
    MODE_ALBUM_SONGS = 9,
    MODE_GENRE_ARTIST_ALBUM_SONGS = 11,
    MODE_GENRE_ARTISTS = 12,
    MODE_GENRE_ARTIST_ALBUMS = 13,
    MODE_PLAYLIST_SONGS = 15,
    MODE_ARTIST_ALBUMS = 16,
    MODE_ARTIST_ALBUM_SONGS = 17,
};

class MediaView : public View {
  public:
    static constexpr int kTitleHeight = 160;
    static constexpr int kSortFirstId = 17;  // title, album, artist, add
    static constexpr int kSortCount = 4;
    static constexpr int kNotifyRepaint = 5;
    static constexpr int kNotifyRefresh = 2;
    static constexpr int kMaxPlaylistRows = 8;

    MediaView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);
    ~MediaView() override;

    int onCreate() override;
    int onDestroy() override;
    int onKeyDown(int keyCode, int param) override;
    int onTouchDown(int x, int y, int gesture) override;
    int onNotify(ViewBase* sender, int code, intptr_t param) override;
    int onCommand(int id, int code, ViewBase* sender) override;
    int onDraw() override;
    int onRender() override;

    // Top-level entries of the "My Music" menu.
    void initPlayingList();
    void initMusicList();
    void initArtistList();
    void initAlbumlist();
    void initBigAlbumList();
    void initPlaylists();
    void initGenreList();

    void setMemory(MusicMemory* memory) { mMemory = memory; }
    void setAddToPlaylist(bool on) { mAddToPlaylist = on; }

    // Taps and long presses on list row `position`, as the list reports them.
    void openRow(int position);
    void longPressRow(int position);
    void back();
    void sortBy(int buttonId);

    int mode() const { return mMode; }
    MediaListView* list() const { return mList; }
    TitleView* title() const { return mTitle; }
    LibraryAdapter* currentLibraryAdapter() const { return mCurrentLibrary; }
    PlayListAdapter* playlistAdapter() const { return mPlaylists.get(); }
    bool sortShown() const { return mSortShown; }
    const MediaInfo& lastSong() const { return mLastSong; }
    int currentPlaylistId() const { return mCurrentPlaylistId; }
    // Waits for the play-start thread (tests, closing).
    void waitPlayStart();

  private:
    void setMode(int mode);
    void showSort(bool show);
    void stopAllPainting();
    void close();
    void startSongs(const MediaInfo& row, int index);
    void openSongs(int mode, const std::string& tail);
    void openAlbums(int mode, const MediaText& genre, const MediaText& artist);
    void openArtists(int mode, const MediaText& genre);
    void openPlaylistRow(int index);
    MusicAdapter* songsFor(int mode);
    void rememberPosition(int* slot);

    int mMode = MODE_NONE;
    MediaListView* mList = nullptr;
    TitleView* mTitle = nullptr;
    Button* mSort[kSortCount] = {};
    bool mSortShown = false;
    MusicMemory mOwnMemory;
    MusicMemory* mMemory = &mOwnMemory;

    // One adapter per role, made on first use and kept.
    std::unique_ptr<MusicAdapter> mAllSongs, mAlbumSongs, mArtistAlbumSongs, mPlaylistSongs, mGenreSongs;
    std::unique_ptr<AlbumAdapter> mAlbums, mArtistAlbums, mGenreArtistAlbums;
    std::unique_ptr<AlbumBigIonAdapter> mBigAlbums;
    std::unique_ptr<ArtistAdapter> mArtists, mGenreArtists;
    std::unique_ptr<GenreAdapter> mGenres;
    std::unique_ptr<PlayingListAdapter> mPlaying;
    std::unique_ptr<PlayListAdapter> mPlaylists;
    LibraryAdapter* mCurrentLibrary = nullptr;

    // Where the drill-down stands.
    MediaText mGenre, mArtist, mAlbum;
    MediaInfo mLastSong;
    bool mAddToPlaylist = false;
    int mCurrentPlaylistId = 0;

    std::mutex mPlayLock;
    std::thread mPlayThread;
};

}  // namespace velto
