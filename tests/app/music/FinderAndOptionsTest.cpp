// The folder browser and the song and group pop-ups on the real
// application: hidden names, CUE tracks, literal folder matches, names that
// are not UTF-8, card removal, and what each delete removes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/FinderView.h"
#include "app/MusicGroupOption.h"
#include "app/MusicOptionView.h"
#include "app/MyMusiceFrameView.h"
#include "app/TitleView.h"
#include "library/db/ArrayMediaInfo.h"
#include "platform/os/DeviceRoot.h"
#include "tests/app/support/AppHarness.h"
#include "toolkit/widgets/WidgetCodes.h"

using namespace velto;
namespace fs = std::filesystem;

namespace {

// A device path. Whatever touches the disk passes it through platform::devicePath first, while
// library rows and the browser keep it as it stands.
const char* const kRoot = "/data/media/0";

// Builds a library row whose sort keys equal the shown values. The name is what follows the last
// slash: "/a/one.wav" gives "one.wav". The track number is part of md5 so that two CUE tracks in
// one file get different values, ending in "-1" and "-2".
MediaInfo songRow(const std::string& path, const std::string& title, int iscue = 0, int track = 1) {
    MediaInfo m;
    m.path = path;
    m.name = path.substr(path.rfind('/') + 1);
    m.name_key = m.name;
    m.title = m.title_key = title;
    m.artist = m.artist_key = std::string("Finder");
    m.album = m.album_key = std::string("Folders");
    m.genre = m.genre_key = std::string("Test");
    m.track = track;
    m.iscue = iscue;
    m.md5 = "md5-" + path + "-" + std::to_string(track);
    m.img_path = m.coverimg_path = std::string(kNullText);
    return m;
}

// Each test starts with a newly opened browser, but the folders and library rows are made once and
// shared. A test that deletes some of them affects those that run later, so the order of the tests
// matters: the one that deletes a_b/two.wav comes after the one that expects it in the list.
class Finder : public apptest::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // A skip in the base SetUp only leaves that function, so it has to be tested again here
        // before the rest runs.
        if (IsSkipped()) return;
        static bool made = false;
        if (!made) {
            made = true;
            h->call([] { makeTree(); });
        }
        // Open children are destroyed first, so that tile 2 starts a new browser instead of
        // showing one left in some folder.
        h->call([&] {
            closeChildren();
            gPlayer().showMyMusiceFrameView();
            gPlayer().myMusicView()->onFunction(&MyMusiceFrameView::kTiles[2]);
        });
        h->run([] {});
        ASSERT_NE(finder(), nullptr);
    }
    void TearDown() override {
        if (!IsSkipped()) h->call([] { closeChildren(); });
        h->run([] {});
    }
    static void closeChildren() {
        if (MyMusiceFrameView* m = gPlayer().myMusicView()) {
            if (m->finderView()) m->onChildDestroy(m->finderView(), 0);
            if (m->mediaView()) m->onChildDestroy(m->mediaView(), 0);
        }
    }
    // The wav flag chooses the content, not the name: with it a tune is written even to
    // Album.flac, without it the file holds a single "x", enough where a test needs only the
    // file's presence.
    static void file(const std::string& device, bool wav = true) {
        fs::create_directories(fs::path(platform::devicePath(device)).parent_path());
        if (wav)
            apptest::writeTuneWav(platform::devicePath(device), 20);
        else
            std::ofstream(platform::devicePath(device)) << "x";
    }
    static void makeTree() {
        std::string r = kRoot;
        for (const char* d : FinderView::kHiddenAtInternalRoot)
            fs::create_directories(platform::devicePath(r + "/" + d));
        fs::create_directories(platform::devicePath(r + "/Deep/Android"));
        fs::create_directories(platform::devicePath(r + "/.hidden"));
        file(r + "/Deep/Android/x.flac", false);
        // A sheet, its own file's two tracks, and a "live" file with its own.
        file(r + "/Cue/Album.cue", false);
        file(r + "/Cue/Album.flac");
        file(r + "/Cue/Album (live).flac");
        file(r + "/Cue/notes.txt", false);
        // Both tracks share one path and differ in track number; iscue is 1 for them. The fourth
        // row below has the same path with iscue 0 and stands for the whole file.
        gMediaProvider().insert("music", songRow(r + "/Cue/Album.flac", "First", 1, 1));
        gMediaProvider().insert("music", songRow(r + "/Cue/Album.flac", "Second", 1, 2));
        gMediaProvider().insert("music", songRow(r + "/Cue/Album (live).flac", "Live one", 1, 1));
        gMediaProvider().insert("music", songRow(r + "/Cue/Album.flac", "Album", 0, 0));
        // "a_b" must not match its sibling "axb" as a like pattern would.
        file(r + "/a_b/one.wav");
        file(r + "/a_b/two.wav");
        file(r + "/axb/other.wav");
        gMediaProvider().insert("music", songRow(r + "/a_b/one.wav", "One"));
        gMediaProvider().insert("music", songRow(r + "/a_b/two.wav", "Two"));
        gMediaProvider().insert("music", songRow(r + "/axb/other.wav", "Elsewhere"));
        // A Latin-1 name, as a card written elsewhere holds it.
        std::string latin = r + "/Latin/caf\xE9.wav";
        // The byte E9 followed by a dot is not valid UTF-8, so the name cannot be read as UTF-8 as
        // it stands. The row gets the very same bytes, which is what lets the file be matched to
        // it.
        file(latin);
        gMediaProvider().insert("music", songRow(latin, "Cafe"));
        // A folder group to delete.
        file(r + "/Group/g1.wav");
        file(r + "/Group/g2.wav");
        gMediaProvider().insert("music", songRow(r + "/Group/g1.wav", "G1"));
        gMediaProvider().insert("music", songRow(r + "/Group/g2.wav", "G2"));
    }

    // Asks the menu again on every call instead of keeping a pointer, since closeChildren destroys
    // the browser between tests. Null when the menu or the browser is not open.
    FinderView* finder() {
        MyMusiceFrameView* m = gPlayer().myMusicView();
        return m ? m->finderView() : nullptr;
    }
    // A position of -1, from a search that found nothing, fails here before it can reach the
    // browser. The assertion leaves only this function; the calling test goes on.
    void click(int position, bool longPress = false) {
        ASSERT_GE(position, 0);
        h->call([&] { finder()->click(position, longPress); });
        h->run([] {});
    }
    // Opens internal storage (from the storage list), then the named folders.
    void walk(std::initializer_list<const char*> folders) {
        // The storage step is taken only from the storage list. Deeper down the names are followed
        // from the current folder, so walk({}) and then walk({"Deep"}) ends in Deep.
        if (finder()->depth() == 0) {
            int storage = -1;
            h->call([&] {
                // Bits 16 to 23 of a storage entry's attribute tell the storages apart: 0x00010000
                // gives 1, the one opened here. If none has it, storage stays -1 and click reports
                // it.
                for (size_t i = 0; i < finder()->entries().size(); ++i)
                    if (((finder()->entries()[i].attribute >> 16) & 0xFF) == 1) storage = int(i);
            });
            click(storage);
        }
        for (const char* f : folders) {
            int at = -1;
            std::u32string name;
            // Widening byte by byte is right for ASCII names only; a folder with other letters
            // would need real decoding.
            for (const char* c = f; *c; ++c) name.push_back(char32_t(*c));
            h->call([&] { at = finder()->find(FILE_ATTRIBUTE_DIRECTORY, name); });
            click(at);
        }
    }
    // The whole attribute is compared, not single bits, so each kind of row is asked for on its
    // own.
    std::vector<std::u32string> shown(int attribute) {
        std::vector<std::u32string> out;
        h->call([&] {
            for (auto& e : finder()->entries())
                if (e.attribute == attribute) out.push_back(e.shown);
        });
        return out;
    }
    std::vector<std::string> listTitles() {
        std::vector<std::string> out;
        h->call([&] {
            for (int i = 0; i < h->list()->getCount(); ++i) {
                MediaInfo e;
                h->list()->getItem(i, &e);
                out.push_back(e.title ? *e.title : "?");
            }
        });
        return out;
    }
};

// The path is pasted between single quotes, so it must not contain one. The count covers CUE
// tracks as well, since they carry the path of their file.
size_t rowsAt(const std::string& path) {
    ArrayMediaInfo rows;
    gMediaProvider().queryMusicList(("where path='" + path + "'").c_str(), rows);
    return rows.size();
}

bool has(const std::vector<std::u32string>& v, const std::u32string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

TEST_F(Finder, TheNineAndroidFoldersAreHiddenAtTheInternalRootOnly) {
    walk({});
    EXPECT_EQ(finder()->depth(), 1);
    auto folders = shown(FILE_ATTRIBUTE_DIRECTORY);
    for (const char* hidden : FinderView::kHiddenAtInternalRoot) {
        std::u32string name;
        for (const char* c = hidden; *c; ++c) name.push_back(char32_t(*c));
        EXPECT_FALSE(has(folders, name)) << hidden;
    }
    EXPECT_FALSE(has(folders, U".hidden"));
    EXPECT_TRUE(has(folders, U"Deep"));
    h->screenshot("finder-internal-root.png");
    walk({"Deep"});
    EXPECT_TRUE(has(shown(FILE_ATTRIBUTE_DIRECTORY), U"Android")) << "deeper, the name is shown";
}

TEST_F(Finder, ASheetListsItsOwnFilesTracksAndTheFileItself) {
    walk({"Cue"});
    auto tracks = shown(FILE_ATTRIBUTE_CUETRACK);
    // The vectors must be equal, so an extra "(01) Live one" would fail the test as well as a
    // wrong order.
    EXPECT_EQ(tracks, (std::vector<std::u32string>{U"(01) First", U"(02) Second"}))
        << "not the tracks of Album (live).flac";
    auto files = shown(FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(has(files, U"Album.flac"));
    EXPECT_TRUE(has(files, U"Album (live).flac"));
    EXPECT_FALSE(has(files, U"notes.txt"));
    h->run([] {}, 300);
    h->screenshot("finder-cue-folder.png");

    int second = -1;
    h->call([&] { second = finder()->find(FILE_ATTRIBUTE_CUETRACK, U"(02) Second"); });
    click(second);
    MediaInfo playing;
    ASSERT_TRUE(h->list()->getPlayingItem(&playing));
    EXPECT_EQ(*playing.title, "Second");
    EXPECT_EQ(playing.iscue, 1);
}

TEST_F(Finder, AFolderWithLikeCharactersPlaysOnlyItsOwnFiles) {
    walk({"a_b"});
    int one = -1;
    h->call([&] { one = finder()->find(FILE_ATTRIBUTE_NORMAL, U"one.wav"); });
    click(one);
    auto titles = listTitles();
    // Sorted because only the set of songs matters here. If the folder name were used as a
    // pattern, "Elsewhere" from axb would be a third title.
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"One", "Two"})) << "axb/other.wav is another folder's";
    MediaInfo playing;
    ASSERT_TRUE(h->list()->getPlayingItem(&playing));
    EXPECT_EQ(*playing.title, "One");
}

TEST_F(Finder, ANameThatIsNotUtf8IsShownDecodedAndOpenedByItsBytes) {
    walk({"Latin"});
    ASSERT_EQ(finder()->entries().size(), 1u);
    // The entry is a reference into the browser's own list, so everything needed from it is read
    // before the click.
    const FinderView::Entry& e = finder()->entries()[0];
    EXPECT_EQ(e.bytes, "caf\xE9.wav");
    // Only the ASCII start is compared; which character the byte E9 is decoded to is left open.
    EXPECT_EQ(e.shown.substr(0, 3), U"caf");
    click(0);
    MediaInfo playing;
    ASSERT_TRUE(h->list()->getPlayingItem(&playing));
    EXPECT_EQ(*playing.title, "Cafe");
}

TEST_F(Finder, RemovingTheCardBeingBrowsedReturnsToTheStorageList) {
    walk({"Cue"});
    ASSERT_EQ(finder()->depth(), 2);
    // Another host's removal leaves the browser where it is.
    h->call([&] { finder()->onDeviceChange(2, 1 << 8); });
    EXPECT_EQ(finder()->depth(), 2) << "the SD card is not what is browsed";
    h->call([&] { finder()->onDeviceChange(2, 2 << 8); });
    EXPECT_EQ(finder()->depth(), 0);
    EXPECT_EQ(finder()->currentPath(), "/mnt");
}

TEST_F(Finder, BackClimbsFolderByFolderThenClosesTheBrowser) {
    walk({"Deep", "Android"});
    EXPECT_EQ(finder()->currentPath(), std::string(kRoot) + "/Deep/Android");
    // The walk ended at depth 3: the storage, Deep and Android. Two steps back reach the storage's
    // root, and the third below leaves it for the storage list.
    const char* expected[] = {"/data/media/0/Deep", "/data/media/0"};
    for (const char* path : expected) {
        h->call([&] { finder()->goBack(); });
        EXPECT_EQ(finder()->currentPath(), path);
    }
    h->call([&] { finder()->goBack(); });
    EXPECT_EQ(finder()->depth(), 0);
}

TEST_F(Finder, DeletingAFolderGroupRemovesItsFilesRowsAndTheFolder) {
    walk({});
    int group = -1;
    h->call([&] { group = finder()->find(FILE_ATTRIBUTE_DIRECTORY, U"Group"); });
    click(group, true);
    MusicGroupOption* pop = gPlayer().musicGroupOption();
    ASSERT_NE(pop, nullptr);
    ASSERT_EQ(pop->groupSongs().size(), 2u);
    EXPECT_EQ(*pop->groupSongs()[0].title, "G1");
    ASSERT_TRUE(pop->groupDir().has_value());
    h->call([&] { pop->deleteConfirmed(); });
    EXPECT_FALSE(fs::exists(platform::devicePath(std::string(kRoot) + "/Group")));
    EXPECT_EQ(rowsAt(std::string(kRoot) + "/Group/g1.wav"), 0u);
    EXPECT_EQ(rowsAt(std::string(kRoot) + "/Group/g2.wav"), 0u);
    EXPECT_FALSE(has(shown(FILE_ATTRIBUTE_DIRECTORY), U"Group")) << "the browser was refilled";
}

TEST_F(Finder, TheSongMenuFromAPlaylistRemovesTheEntryAndFromSongsTheFile) {
    const std::string path = std::string(kRoot) + "/a_b/two.wav";
    ArrayMediaInfo rows;
    gMediaProvider().queryMusicList(("where path='" + path + "'").c_str(), rows);
    ASSERT_EQ(rows.size(), 1u);
    const MediaInfo song = rows[0];
    int playlist = 0;
    h->call([&] {
        h->list()->newPlaylist("For delete");
        PlaylistItemArray all;
        h->list()->queryPlaylists(all);
        // The new playlist is taken to be the last one the query returns. Its id is needed both to
        // add the song and to open the menu on it.
        playlist = all[all.size() - 1].id;
        h->list()->insertToPlaylist(playlist, song.md5->c_str(), song.track);
    });
    auto members = [&] {
        ArrayMediaInfo m;
        h->list()->queryPlaylistMusic(m, playlist);
        return m.size();
    };
    ASSERT_EQ(members(), 1u);
    h->call([&] { gPlayer().showMusicOptionView(song, playlist); });
    MusicOptionView* pop = gPlayer().musicOptionView();
    ASSERT_NE(pop, nullptr);
    EXPECT_EQ(pop->operateType(), OPERATE_TYPE_MUSIC_PLAYLIST);
    h->call([&] { pop->deleteConfirmed(song); });
    EXPECT_EQ(members(), 0u);
    EXPECT_TRUE(fs::exists(platform::devicePath(path))) << "the file stays";
    EXPECT_EQ(rowsAt(path), 1u);

    // Without a playlist argument the same menu works on the library: deleting now takes the file
    // and its row. pop still points to the view used before.
    h->call([&] { gPlayer().showMusicOptionView(song); });
    EXPECT_EQ(pop->operateType(), OPERATE_TYPE_MUSIC) << "every opening sets the type";
    h->call([&] { pop->deleteConfirmed(song); });
    EXPECT_FALSE(fs::exists(platform::devicePath(path)));
    EXPECT_EQ(rowsAt(path), 0u);
}

TEST_F(Finder, DeletingThePlayingSongStopsPlaybackAndAPausedOneDoesNot) {
    // Each case makes its own file and row, because deleting removes both. The pause flag doubles
    // as the expected result: after the deletion isActive must be false for the song that was
    // playing and true for the paused one.
    struct Case {
        const char* file;
        bool pause;
    } cases[] = {{"/Stop/playing.wav", false}, {"/Stop/paused.wav", true}};
    for (const Case& c : cases) {
        const std::string path = std::string(kRoot) + c.file;
        h->call([&] {
            file(path);
            gMediaProvider().insert("music", songRow(path, c.file));
        });
        ArrayMediaInfo rows;
        gMediaProvider().queryMusicList(("where path='" + path + "'").c_str(), rows);
        ASSERT_EQ(rows.size(), 1u);
        h->call([&] {
            h->list()->clearAllSong();
            h->list()->addArray(rows);
            h->list()->playMediaInfo(rows[0]);
            h->list()->startPlay();
        });
        h->run([&] { h->waitUntil([&] { return h->list()->isPlaying(); }, 5000); });
        ASSERT_TRUE(h->list()->isPlaying());
        if (c.pause) {
            h->call([&] { h->list()->pause(); });
            h->run([&] { h->waitUntil([&] { return !h->list()->isPlaying(); }, 3000); });
        }
        h->call([&] { gPlayer().showMusicOptionView(rows[0]); });
        h->call([&] { gPlayer().musicOptionView()->deleteConfirmed(rows[0]); });
        EXPECT_EQ(h->list()->isActive(), c.pause) << c.file;
        EXPECT_FALSE(fs::exists(platform::devicePath(path)));
    }
}

TEST_F(Finder, ShotsOfThePopUps) {
    ArrayMediaInfo rows;
    gMediaProvider().queryMusicList("where title='One'", rows);
    ASSERT_FALSE(rows.empty());
    h->call([&] { gPlayer().showMusicOptionView(rows[0]); });
    h->run([] {}, 300);
    h->screenshot("song-options.png");
    h->call([&] { gPlayer().dismissMusicOptionView(); });
    h->call([&] { gPlayer().showMusicGroupOption(rows, nullptr); });
    h->run([] {}, 300);
    h->screenshot("group-options.png");
    h->call([&] { gPlayer().dismissMusicGroupOption(); });
    h->run([] {});
}

#include "sim/demo/AudioFiles.h"

TEST_F(Finder, AnSacdImageIsListedTwiceAndItsTrackListReturnsToTheFolder) {
    const std::string folder = std::string(kRoot) + "/Sacd";
    h->call([&] {
        fs::create_directories(platform::devicePath(folder));
        // Enough files that the image rows sit below the first screen.
        for (int i = 0; i < 12; ++i) file(folder + "/f" + std::to_string(10 + i) + ".wav", false);
        std::vector<demo::SacdTrack> tracks(3);
        for (int i = 0; i < 3; ++i) {
            tracks[size_t(i)].title = "Movement " + std::to_string(i + 1);
            tracks[size_t(i)].audio.left.assign(2822400 / 8, 0x69);
            tracks[size_t(i)].audio.right.assign(2822400 / 8, 0x69);
        }
        ASSERT_TRUE(demo::writeSacdImage(platform::devicePath(folder + "/disc.iso"), "Disc", "Band", tracks));
    });
    walk({"Sacd"});
    int whole = -1, asFolder = -1;
    h->call([&] {
        // The image has one name and two rows, told apart only by attribute: one plays the whole
        // disc, the other opens its track list.
        whole = finder()->find(FILE_ATTRIBUTE_SACDISO, U"disc.iso");
        asFolder = finder()->find(FILE_ATTRIBUTE_SACDISOFOLDER, U"disc.iso");
    });
    ASSERT_GE(whole, 0);
    ASSERT_GE(asFolder, 0);
    EXPECT_EQ(asFolder, 0) << "opened as a folder it sorts with the folders";
    h->screenshot("finder-sacd-folder.png");

    click(whole);  // not in the library yet: read, then played
    MediaInfo playing;
    ASSERT_TRUE(h->list()->getPlayingItem(&playing));
    EXPECT_EQ(*playing.title, "Movement 1");
    EXPECT_EQ(h->list()->getCount(), 3);

    h->call([&] {
        // The list is scrolled to a known position before the image is opened, so that the way
        // back has something to restore.
        finder()->list()->setZoneY(-200);
        asFolder = finder()->find(FILE_ATTRIBUTE_SACDISOFOLDER, U"disc.iso");
    });
    click(asFolder);
    EXPECT_EQ(shown(FILE_ATTRIBUTE_SACDTRACK),
              (std::vector<std::u32string>{U"(01) Movement 1", U"(02) Movement 2", U"(03) Movement 3"}));
    int third = -1;
    h->call([&] { third = finder()->find(FILE_ATTRIBUTE_SACDTRACK, U"(03) Movement 3"); });
    click(third);
    ASSERT_TRUE(h->list()->getPlayingItem(&playing));
    EXPECT_EQ(*playing.title, "Movement 3");
    h->call([] { gPlayer().playlist()->stop(); });

    h->call([&] { finder()->goBack(); });
    EXPECT_EQ(finder()->currentPath(), folder) << "back to the folder the image is in";
    int zone = 0;
    h->call([&] { zone = finder()->list()->getZoneY(); });
    EXPECT_EQ(zone, -200) << "at the same scroll position";
}

TEST_F(Finder, ADataIsoIsMountedAndItsTopFolderPlays) {
    const std::string folder = std::string(kRoot) + "/Iso";
    h->call([&] {
        // The image itself is only a one-byte file. The content a mount would give is put in place
        // beforehand, so what is tested is that the command is issued and that the folder is then
        // scanned and played.
        file(folder + "/Data.iso", false);
        // What the mount shows: the image's top folder, named like the image.
        file(folder + "/Data/Data/inside.wav");
    });
    walk({"Iso"});
    int iso = -1;
    h->call([&] { iso = finder()->find(FILE_ATTRIBUTE_ISOIMAGE, U"Data.iso"); });
    ASSERT_GE(iso, 0);
    // The log may already hold mounts, so the count is taken before the click and only the
    // difference is checked.
    const int before = h->logCount("cmdResult=busybox mount");
    click(iso);
    MediaInfo playing;
    ASSERT_TRUE(h->list()->getPlayingItem(&playing));
    EXPECT_EQ(*playing.path, folder + "/Data/Data/inside.wav") << "scanned, then played";
    h->call([] { gPlayer().playlist()->stop(); });
    EXPECT_EQ(h->logCount("cmdResult=busybox mount") - before, 1) << "the command and its result are logged";
}
