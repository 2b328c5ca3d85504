// The "My Music" menu and the library screen on the real application: the
// levels and their statements, drill-down and back, the album grid and its
// preference, sorting, playing from a list, stored playlists and the row
// painting.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/MediaAdapters.h"
#include "app/MediaView.h"
#include "app/MyMusiceFrameView.h"
#include "app/TitleView.h"
#include "app/Wallpaper.h"
#include "library/db/ArrayMediaInfo.h"
#include "library/tags/PictureCache.h"
#include "platform/os/DeviceRoot.h"
#include "platform/surface/Presenter.h"
#include "tests/app/support/AppHarness.h"
#include "toolkit/widgets/WidgetCodes.h"

using namespace velto;

namespace {

// One row to insert. times is the column that the sort by add orders on; its values run from 5 to
// 70 and follow neither the order of kSongs nor the titles, so a sort on the wrong column shows.
struct Song {
    const char* file;
    const char* title;
    const char* artist;
    const char* album;
    const char* genre;
    int disc, track, times;
};

// Album "Fifth" is stored out of order; its disc/track/name order is
// a1 a2 a3 (disc 1) b1 b2 b3 (disc 2). The album name with a quote checks
// that values from rows are quoted, not pasted.
const Song kSongs[] = {
    {"f-b2.wav", "B two", "Ann", "Fifth", "Jazz", 2, 2, 40},
    {"f-a3.wav", "A three", "Ann", "Fifth", "Jazz", 1, 3, 10},
    {"f-b1.wav", "B one", "Ann", "Fifth", "Jazz", 2, 1, 50},
    {"f-a1.wav", "A one", "Ann", "Fifth", "Jazz", 1, 1, 30},
    {"f-b3.wav", "B three", "Ann", "Fifth", "Jazz", 2, 3, 60},
    {"f-a2.wav", "A two", "Ann", "Fifth", "Jazz", 1, 2, 20},
    {"q-1.wav", "Quoted", "Bo'b", "It's", "Rock", 1, 1, 70},
    {"q-2.wav", "Other", "Ann", "Solo", "Rock", 1, 1, 5},
};
const char* const kOrderedFifth[] = {"A one", "A two", "A three", "B one", "B two", "B three"};

// The songs are inserted once and shared by the tests, so a test that changes a row, the sort or
// the album view has to put it back. SetUp closes the library screen but does not reset these.
class Library : public apptest::AppTest {
  protected:
    // GoogleTest looks this name up on the fixture itself, so the empty function hides any that
    // the base class has.
    static void SetUpTestSuite() {}
    void SetUp() override {
        AppTest::SetUp();
        if (IsSkipped()) return;
        static bool inserted = false;
        if (!inserted) {
            inserted = true;
            h->call([] { addSongs(); });
        }
        // A test that failed part way may have left a level open. Closing here gives the next one
        // a closed screen to start from.
        closeLibrary();
    }

    static void addSongs() {
        std::string folder = "/data/media/0/Lib";
        std::filesystem::create_directories(platform::devicePath(folder.c_str()));
        for (const Song& s : kSongs) {
            std::string path = folder + "/" + s.file;
            apptest::writeTuneWav(platform::devicePath(path.c_str()), 30);
            MediaInfo m;
            m.path = path;
            m.name = s.file;
            m.name_key = s.file;
            m.title = s.title;
            m.title_key = s.title;
            m.artist = s.artist;
            m.artist_key = s.artist;
            m.album = s.album;
            m.album_key = s.album;
            m.genre = s.genre;
            m.genre_key = s.genre;
            m.track = s.track;
            m.disc_num = s.disc;
            m.times = s.times;
            // The playlist test writes the same value out by hand, as in "md5-f-a2.wav", so the
            // form must not change here alone.
            m.md5 = std::string("md5-") + s.file;
            // Solo has a picture; the harness made it for its own album.
            m.img_path = std::string(s.album) == "Solo" ? "/data/media/0/Music/Album A/cover.png" : kNullText;
            m.coverimg_path = kNullText;
            gMediaProvider().insert("music", m);
        }
    }

    MyMusiceFrameView* menu() { return gPlayer().myMusicView(); }
    MediaView* media() { return menu() ? menu()->mediaView() : nullptr; }

    // Opens a tile of the menu, as a tap on it does, and waits for the rows.
    void openTile(int id) {
        h->call([&] {
            gPlayer().showMyMusiceFrameView();
            // id is an index into kTiles. The tests rely on 0 for the current list, 1 for songs, 3
            // for artists, 4 for albums, 5 for playlists and 6 for genres.
            menu()->onFunction(&MyMusiceFrameView::kTiles[id]);
        });
        settle();
    }
    // The albums tile as the big-cover grid, whichever album view it opens in.
    void openGrid() {
        openTile(4);
        // The album tile opens in the view that was last preferred, and the right title button
        // switches between the two, so it may be pressed only when the rows are shown.
        if (media()->mode() != MODE_BIG_ALBUMS) {
            h->call([&] { media()->onNotify(media()->title(), NM_TITLE_RIGHT, 0); });
            settle();
        }
    }
    // Back to the album rows (the preference the other tests expect), closed.
    void closeGrid() {
        // The switch comes before the closing because closing from the grid would make the grid
        // the preference, and the tests that expect MODE_ALBUMS from tile 4 would fail.
        h->call([&] { media()->onNotify(media()->title(), NM_TITLE_RIGHT, 0); });
        settle();
        closeLibrary();
    }
    // The centre of a grid cell's cover on screen.
    uint32_t coverCentre(int index) {
        // Two columns of 384 pixels, starting 160 down. Cell 3 is in column 1 and row 1: x = 384 +
        // 22 + 170 = 576, y = 160 + 384 + 22 + 120 = 686. Scrolling is not taken into account, so
        // the grid must be at its top.
        return h->pixel((index % 2) * 384 + 22 + 170, 160 + (index / 2) * 384 + 22 + 120);
    }
    // Waits on the main thread for the painting thread of the level shown.
    void settle() {
        // With the screen closed or no library adapter there is nothing to wait for, so this can
        // follow the back step that closes the screen.
        h->call([&] {
            if (MediaView* m = media())
                if (LibraryAdapter* a = m->currentLibraryAdapter()) a->waitPainted();
        });
        h->run([] {});
    }
    void back() {
        h->call([&] { media()->onNotify(media()->title(), NM_TITLE_BACK, 0); });
        settle();
    }
    void closeLibrary() {
        // These tests open at most four levels, so eight steps are ample; the limit keeps a back
        // that has no effect from looping for ever.
        for (int i = 0; i < 8 && media(); ++i) back();
        ASSERT_EQ(media(), nullptr);
    }
    // Position of the row whose library record has this field value.
    int rowWhere(const std::function<bool(const MediaInfo&)>& match) {
        int found = -1;
        h->call([&] {
            LibraryAdapter* a = media()->currentLibraryAdapter();
            // The first match wins and a row that cannot be read is passed over. With no match the
            // result is -1, which open() turns into a failure.
            for (int i = 0; i < a->getCount() && found < 0; ++i) {
                MediaInfo r;
                if (a->rowAt(i, r) && match(r)) found = i;
            }
        });
        return found;
    }
    void open(int position) {
        ASSERT_GE(position, 0);
        h->call([&] { media()->openRow(position); });
        settle();
    }
    std::vector<std::string> rowTexts(MediaText MediaInfo::*field) {
        std::vector<std::string> out;
        h->call([&] {
            LibraryAdapter* a = media()->currentLibraryAdapter();
            for (int i = 0; i < a->getCount(); ++i) {
                MediaInfo r;
                // field is a pointer to a member, so one function serves title, artist, album and
                // genre. A missing row or value gives "?", which keeps index i equal to row i.
                out.push_back(a->rowAt(i, r) && (r.*field) ? *(r.*field) : "?");
            }
        });
        return out;
    }
};

}  // namespace

TEST(RowNumber, KeepsFourCharactersUpTo999ThenLosesTheLeadingSpace) {
    // The number is padded to three digits behind a space, so 10 gives " 010". At 1000 the digits
    // take the place of the space, and 12345 simply grows to five characters.
    const std::pair<int, const char*> cases[] = {{1, " 001"},    {9, " 009"},     {10, " 010"},
                                                 {99, " 099"},   {100, " 100"},   {999, " 999"},
                                                 {1000, "1000"}, {12345, "12345"}};
    for (auto& [n, text] : cases) EXPECT_EQ(formatRowNumber(n), text) << n;
}

TEST_F(Library, TappingTheFifthSongOfAnAlbumPlaysTheAlbumInDiscTrackOrderFromThere) {
    openTile(4);
    ASSERT_EQ(media()->mode(), MODE_ALBUMS);
    open(rowWhere([](const MediaInfo& r) { return r.album == std::string("Fifth"); }));
    ASSERT_EQ(media()->mode(), MODE_ALBUM_SONGS);
    std::vector<std::string> titles = rowTexts(&MediaInfo::title);
    ASSERT_EQ(titles, std::vector<std::string>(std::begin(kOrderedFifth), std::end(kOrderedFifth)));

    // Row 4 is the fifth song, "B two". The whole album must enter the list with the current index
    // at 4, not just the songs from there on.
    h->call([&] { media()->openRow(4); });
    // Playback is started apart from openRow, so the list is read only once waitPlayStart has
    // returned.
    h->call([&] { media()->waitPlayStart(); });
    h->run([] {});
    Playlist* l = h->list();
    ASSERT_EQ(l->getCount(), 6);
    for (int i = 0; i < 6; ++i) {
        MediaInfo e;
        ASSERT_TRUE(l->getItem(i, &e));
        EXPECT_EQ(*e.title, kOrderedFifth[i]) << i;
    }
    EXPECT_EQ(l->getCurrent(), 4);
    MediaInfo playing;
    ASSERT_TRUE(l->getPlayingItem(&playing));
    EXPECT_EQ(*playing.title, "B two");
    EXPECT_EQ(media()->lastSong().title, std::optional<std::string>("B two"));
    EXPECT_EQ(gViewZAxis().topPage(), static_cast<View*>(h->playing())) << "the now playing screen is shown";
}

TEST_F(Library, BackFromAGenresArtistsAlbumSongsClimbsOneLevelAtATimeThenCloses) {
    openTile(6);
    ASSERT_EQ(media()->mode(), MODE_GENRES);
    open(rowWhere([](const MediaInfo& r) { return r.genre == std::string("Rock"); }));
    ASSERT_EQ(media()->mode(), MODE_GENRE_ARTISTS);
    std::vector<std::string> artists = rowTexts(&MediaInfo::artist);
    std::sort(artists.begin(), artists.end());
    EXPECT_EQ(artists, (std::vector<std::string>{"Ann", "Bo'b"})) << "only the genre's artists";
    // This path carries an apostrophe in the artist and in the album, so each further level works
    // only if the values are quoted in its query.
    open(rowWhere([](const MediaInfo& r) { return r.artist == std::string("Bo'b"); }));
    ASSERT_EQ(media()->mode(), MODE_GENRE_ARTIST_ALBUMS);
    EXPECT_EQ(rowTexts(&MediaInfo::album), std::vector<std::string>{"It's"});
    open(0);
    ASSERT_EQ(media()->mode(), MODE_GENRE_ARTIST_ALBUM_SONGS);
    EXPECT_EQ(rowTexts(&MediaInfo::title), std::vector<std::string>{"Quoted"});

    const int expected[] = {MODE_GENRE_ARTIST_ALBUMS, MODE_GENRE_ARTISTS, MODE_GENRES};
    for (int mode : expected) {
        back();
        ASSERT_NE(media(), nullptr);
        EXPECT_EQ(media()->mode(), mode);
    }
    EXPECT_GE(rowTexts(&MediaInfo::genre).size(), 2u) << "Jazz, Rock and whatever the scan found";
    back();
    EXPECT_EQ(media(), nullptr) << "back from the top level closes the screen";
    EXPECT_EQ(gViewZAxis().topPage(), static_cast<View*>(menu()));
}

TEST_F(Library, TheGridSwitchKeepsTheLevelAndClosingFromTheGridMakesItThePreference) {
    openTile(4);
    ASSERT_EQ(media()->mode(), MODE_ALBUMS);
    int albums = 0;
    h->call([&] { albums = media()->currentLibraryAdapter()->getCount(); });
    h->call([&] { media()->onNotify(media()->title(), NM_TITLE_RIGHT, 0); });
    settle();
    ASSERT_EQ(media()->mode(), MODE_BIG_ALBUMS);
    h->call([&] {
        EXPECT_EQ(media()->currentLibraryAdapter()->getCount(), albums);
        EXPECT_EQ(media()->list()->getItemCount(), albums);
    });
    // Leaving from the grid stores it as the preference. The second half of the test leaves from
    // the rows again, which also restores what the other tests expect.
    back();
    EXPECT_TRUE(menu()->memory().bigAlbum);
    openTile(4);
    EXPECT_EQ(media()->mode(), MODE_BIG_ALBUMS) << "the grid is preferred now";
    h->call([&] { media()->onNotify(media()->title(), NM_TITLE_RIGHT, 0); });
    settle();
    EXPECT_EQ(media()->mode(), MODE_ALBUMS);
    back();
    EXPECT_FALSE(menu()->memory().bigAlbum);
    openTile(4);
    EXPECT_EQ(media()->mode(), MODE_ALBUMS);
}

TEST_F(Library, SortingAllSongsByAddUsesTheInsertionCounter) {
    openTile(1);
    ASSERT_EQ(media()->mode(), MODE_SONGS);
    h->call([&] { media()->onCommand(MediaView::kSortFirstId + 3, CMD_CLICK, nullptr); });
    settle();
    std::vector<std::string> titles = rowTexts(&MediaInfo::title);
    std::vector<std::string> ours;
    // The scan adds songs of its own, so only titles from kSongs are kept, in the order shown.
    for (auto& t : titles)
        for (const Song& s : kSongs)
            if (t == s.title) ours.push_back(t);
    // Ascending times: "Other" has 5, "A three" 10, "A two" 20 and so on to "Quoted" with 70. It
    // is not the order in which kSongs was inserted, which would start with "B two".
    EXPECT_EQ(ours, (std::vector<std::string>{"Other", "A three", "A two", "A one", "B two", "B one",
                                              "B three", "Quoted"}));
    EXPECT_EQ(menu()->memory().songSort, MediaView::kSortFirstId + 3);
    // Back to title order for the other tests, which also checks title_key.
    h->call([&] { media()->sortBy(MediaView::kSortFirstId); });
    settle();
    titles = rowTexts(&MediaInfo::title);
    EXPECT_TRUE(std::is_sorted(titles.begin(), titles.end())) << "title order";
}

TEST_F(Library, TheSortButtonsShowFromTheTitleOnlyInSongAndPlayingLevels) {
    openTile(1);
    // The same title button depends on the level: it shows or hides the sort buttons among songs,
    // switches between rows and grid among albums, and leaves the artists as they are.
    h->call([&] { media()->onNotify(media()->title(), NM_TITLE_RIGHT, 0); });
    EXPECT_TRUE(media()->sortShown());
    h->call([&] { media()->onNotify(media()->title(), NM_TITLE_RIGHT, 0); });
    EXPECT_FALSE(media()->sortShown());
    back();
    openTile(3);
    h->call([&] { media()->onNotify(media()->title(), NM_TITLE_RIGHT, 0); });
    EXPECT_FALSE(media()->sortShown());
    EXPECT_EQ(media()->mode(), MODE_ARTISTS);
}

TEST_F(Library, ARowDeletedMeanwhileOpensNothing) {
    openTile(3);
    int row = rowWhere([](const MediaInfo& r) { return r.artist == std::string("Bo'b"); });
    ASSERT_GE(row, 0);
    int id = 0;
    // The id is read while the record still exists. The cached rows are then dropped, so that
    // opening the row has to ask the library, which no longer has it.
    h->call([&] { id = media()->currentLibraryAdapter()->idAt(row); });
    h->call([&] {
        media()->currentLibraryAdapter()->dropCachedRows();
        gMediaProvider().deleteMusicById(id);
    });
    open(row);
    EXPECT_EQ(media()->mode(), MODE_ARTISTS);
    // Put it back for the other tests.
    h->call([] {
        // This artist has a single song, so the deletion removed the artist as well, and tests
        // that open "Bo'b" need the record back.
        for (const Song& s : kSongs)
            if (std::string(s.file) == "q-1.wav") {
                MediaInfo m;
                m.path = std::string("/data/media/0/Lib/") + s.file;
                m.name = m.name_key = s.file;
                m.title = m.title_key = s.title;
                m.artist = m.artist_key = s.artist;
                m.album = m.album_key = s.album;
                m.genre = m.genre_key = s.genre;
                m.track = s.track;
                m.disc_num = s.disc;
                m.times = s.times;
                m.md5 = std::string("md5-") + s.file;
                gMediaProvider().insert("music", m);
            }
    });
}

TEST_F(Library, TheEighthPlaylistCanBeCreatedFromTheListAndANinthCannot) {
    openTile(5);
    ASSERT_EQ(media()->mode(), MODE_PLAYLISTS);
    auto count = [&] {
        int n = 0;
        // The adapter's last row is the one for a new playlist, so the count of playlists is one
        // less. That row's position therefore equals count(), which is what the loop below opens.
        h->call([&] { n = media()->playlistAdapter()->getCount() - 1; });
        return n;
    };
    // Other tests may have made playlists already, so the loop fills up to seven from whatever is
    // there. guard ends it when a new one fails to appear.
    for (int guard = 0; count() < 7 && guard < 10; ++guard) h->call([&] { media()->openRow(count()); });
    ASSERT_EQ(count(), 7);
    h->call([&] { media()->openRow(7); });
    EXPECT_EQ(count(), 8) << "seven playlists and the new row: an eighth is made";
    h->call([&] { media()->openRow(8); });
    EXPECT_EQ(count(), 8) << "no ninth";
    // Eight playlists and the row for a new one, which stays in the list although it no longer
    // adds anything.
    h->call([&] { EXPECT_EQ(media()->list()->getItemCount(), 9); });
}

TEST_F(Library, APlaylistsSongsAreItsMembers) {
    openTile(5);
    int playlistId = 0;
    h->call([&] {
        PlaylistItem first;
        // A count of 1 means there is only the row for a new playlist, so one is created and the
        // adapter refreshed before row 0 is read.
        if (media()->playlistAdapter()->getCount() == 1) {
            h->list()->newPlaylist("Members");
            media()->playlistAdapter()->refresh();
        }
        ASSERT_TRUE(media()->playlistAdapter()->playlistAt(0, first));
        ASSERT_GT(first.id, 0);
        playlistId = first.id;
        // Members are named by md5 and track number, not by path. Both are given as in kSongs:
        // track 2 for "A two" and track 1 for "Other".
        h->list()->insertToPlaylist(first.id, "md5-f-a2.wav", 2);
        h->list()->insertToPlaylist(first.id, "md5-q-2.wav", 1);
    });
    open(0);
    ASSERT_EQ(media()->mode(), MODE_PLAYLIST_SONGS);
    EXPECT_EQ(media()->currentPlaylistId(), playlistId);
    std::vector<std::string> titles = rowTexts(&MediaInfo::title);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"A two", "Other"}));
    h->run([] {});
    h->screenshot("library-playlist-songs.png");
    back();
    EXPECT_EQ(media()->mode(), MODE_PLAYLISTS);
}

TEST_F(Library, CoversAreDecodedOffTheMainThreadAndPaintedWhenReady) {
    openGrid();
    ASSERT_EQ(media()->mode(), MODE_BIG_ALBUMS);
    int solo = rowWhere([](const MediaInfo& r) { return r.album == std::string("Solo"); });
    ASSERT_GE(solo, 0);
    auto* grid = static_cast<PictureAdapter*>(media()->currentLibraryAdapter());
    h->run([&] { h->waitUntil([&] { return grid->decodedCount() > 0; }, 5000); }, 300);
    EXPECT_GT(grid->decodedCount(), 0);
    // The centre of Solo's cover cell: the warm picture, not the stock disc.
    uint32_t p = coverCentre(solo);
    // Bits 16 to 23 are the red channel: 0xFFC02020 would give 0xC0, or 192, and pass the limit of
    // 150.
    EXPECT_GT((p >> 16) & 0xFF, 150u) << std::hex << p;
    h->screenshot("library-album-grid-cover.png");
    closeGrid();
}

// A song whose folder holds a picture points at the scanner's raw cache of
// that picture (width, height, pixels), not at an encoded image: the grid
// must show it rather than the stock disc.
TEST_F(Library, TheGridShowsAFolderPictureFromTheScannersRawCache) {
    const std::string cache = genImgPath("RAWSOLO");
    std::filesystem::create_directories(platform::devicePath("/data/.album_img"));
    ASSERT_TRUE(writeRawFolderCache(cache, "/data/media/0/Music/Album A/cover.png"));
    h->call([&] {
        gMediaProvider().execBound(
            "update music set img_path=?, coverimg_path=? where album='Solo'",
            {MediaText(cache.c_str()), MediaText("/data/media/0/Music/Album A/cover.png")});
    });
    openGrid();
    ASSERT_EQ(media()->mode(), MODE_BIG_ALBUMS);
    int solo = rowWhere([](const MediaInfo& r) { return r.album == std::string("Solo"); });
    ASSERT_GE(solo, 0);
    auto* grid = static_cast<PictureAdapter*>(media()->currentLibraryAdapter());
    // Waits for this one cell. A decoded count above zero could come from any other album and say
    // nothing about Solo.
    h->run([&] { h->waitUntil([&] { return grid->hasPicture(solo); }, 5000); }, 300);
    EXPECT_TRUE(grid->hasPicture(solo));
    uint32_t p = coverCentre(solo);
    EXPECT_GT((p >> 16) & 0xFF, 150u) << std::hex << p;
    closeGrid();
    // Puts back the paths that addSongs gave Solo, so that the other cover test finds the encoded
    // picture whenever it runs.
    h->call([&] {
        gMediaProvider().execBound(
            "update music set img_path=?, coverimg_path=? where album='Solo'",
            {MediaText("/data/media/0/Music/Album A/cover.png"), MediaText(kNullText)});
    });
}

TEST_F(Library, TheNowPlayingLevelListsTheListAndATapMakesTheEntryCurrent) {
    h->fillList();
    int count = h->list()->getCount();
    ASSERT_GE(count, 3);
    openTile(0);
    ASSERT_EQ(media()->mode(), MODE_PLAYING);
    h->call([&] { EXPECT_EQ(media()->list()->getItemCount(), count); });
    open(2);
    EXPECT_EQ(h->list()->getCurrent(), 2);
    EXPECT_EQ(gViewZAxis().topPage(), static_cast<View*>(h->playing()));
    h->call([] { gPlayer().playlist()->stop(); });
}

TEST_F(Library, ShotsOfTheMenuAndTheTopLevels) {
    h->fillList();
    h->call([] { gPlayer().showMyMusiceFrameView(); });
    h->run([] {}, 400);
    h->screenshot("my-music.png");
    const std::pair<int, const char*> shots[] = {{1, "library-songs.png"},     {4, "library-albums.png"},
                                                 {3, "library-artists.png"},   {6, "library-genres.png"},
                                                 {5, "library-playlists.png"}, {0, "library-playing.png"}};
    for (auto& [tile, file] : shots) {
        openTile(tile);
        h->run([] {}, 400);
        // The first rows are painted: the row area is not the bare background.
        h->screenshot(file);
        closeLibrary();
    }
    openTile(4);
    h->call([&] { media()->onNotify(media()->title(), NM_TITLE_RIGHT, 0); });
    settle();
    h->run([] {}, 600);
    h->screenshot("library-album-grid.png");
    h->call([&] { media()->onNotify(media()->title(), NM_TITLE_RIGHT, 0); });
    settle();
    closeLibrary();
}

TEST_F(Library, ShotsInOtherScripts) {
    // Language rows of the first-run list (two Chinese scripts and one more), then back to English.
    for (int language : {1, 2, 6}) {
        h->call([&] { gPlayer().setLanguage(language); });
        h->call([] { gPlayer().showMyMusiceFrameView(); });
        h->run([] {}, 400);
        h->screenshot("my-music-" + std::to_string(language) + ".png");
        openTile(1);
        h->run([] {}, 400);
        h->screenshot("library-songs-" + std::to_string(language) + ".png");
        closeLibrary();
    }
    h->call([] { gPlayer().setLanguage(0); });
}

// The library screens blit one kept background: it must follow every change
// of the wallpaper id and of the card's picture, not show the first one kept.
TEST_F(Library, TheKeptBackgroundFollowsTheWallpaper) {
    namespace fs = std::filesystem;
    const std::string picture = platform::devicePath(WallpaperHolder::kPath);
    // Returns a copy of the pixels: wallpaperBackground hands out a reference to a surface that is
    // kept and painted again, so a stored reference could end up comparing the new picture with
    // itself.
    auto pixelsOf = [](int id) {
        const platform::SurfaceTexture& t = wallpaperBackground(id);
        return std::vector<uint32_t>(t.pixels(), t.pixels() + size_t(t.width()) * t.height());
    };
    h->call([&] {
        const std::vector<uint32_t> first = pixelsOf(2626), second = pixelsOf(2644);
        ASSERT_EQ(first.size(), size_t(768 * 1280));
        EXPECT_NE(first, second);
        EXPECT_EQ(pixelsOf(2626), first) << "back to the first id";

        std::vector<uint32_t> blue(768 * 1280, 0xFF2060C0u);
        platform::writePng(picture.c_str(), blue.data(), 768, 1280, 768);
        ASSERT_EQ(gWallpaper().load(), 1);
        // 768 * 640 + 384 is the pixel in row 640, column 384: the middle of a 768 x 1280 picture.
        EXPECT_EQ(pixelsOf(0)[768 * 640 + 384], 0xFF2060C0u) << "the card's picture";
        std::vector<uint32_t> red(768 * 1280, 0xFFC02020u);
        platform::writePng(picture.c_str(), red.data(), 768, 1280, 768);
        ASSERT_EQ(gWallpaper().load(), 1);
        // The id stays 0 while the file changes, so a background kept by the id alone would still
        // be blue here.
        EXPECT_EQ(pixelsOf(0)[768 * 640 + 384], 0xFFC02020u) << "a new picture under the same id";
        fs::remove(picture);
        gWallpaper().release();
        EXPECT_EQ(pixelsOf(0), pixelsOf(WallpaperHolder::kFallbackImage)) << "no picture: the stock fallback";
    });
}
