/*
 * Saves a now-playing list through one Playlist, then builds another over the same note, settings
 * and databases, as a restart would, and compares the two. The saved state is read back in two
 * ways: cursorInit, after which the list can be read at once, or startRestore followed by
 * waitRestore. BootMusicInit may come before either and offers a single item while the list is
 * still empty. An inner block, where there is one, destroys the saving list before the next is
 * built.
 */
#include <gtest/gtest.h>

#include "playback/list/PlaylistFixture.h"

using namespace velto;
using velto::testing::PlaylistFixture;

namespace {

class PersistenceTest : public PlaylistFixture {
  protected:
    // Library rows for the named files, with the ids SQLite gave them.
    std::vector<MediaInfo> library(const std::vector<std::string>& names) {
        // Rows go in one at a time and come back by _id, so result k belongs to names[k]. The
        // query has no filter, so this holds only when the table is empty before the call.
        for (const std::string& n : names) provider->insert("music", item(0, n));
        ArrayMediaInfo rows;
        provider->queryMusicList("order by _id", rows);
        return std::vector<MediaInfo>(rows.begin(), rows.end());
    }
    // Reads by index until getItem returns false, so it needs no count. Each item must have a
    // path, as it is dereferenced unchecked.
    std::vector<std::string> paths(Playlist& list) {
        std::vector<std::string> out;
        MediaInfo info;
        for (int i = 0; list.getItem(i, &info); ++i) out.push_back(*info.path);
        return out;
    }
};

}  // namespace

TEST_F(PersistenceTest, RestartFindsTheSameListPositionAndResumePoint) {
    auto rows = library({"a.flac", "b.flac", "c.flac", "d.flac", "e.flac", "f.flac", "g.flac"});
    std::vector<std::string> expected;
    {
        Playlist list(context());
        // The list becomes e, b, g, so index 1 is b.flac. Library order would be b, e, g and put
        // e.flac there, which the checks on path and order would catch.
        for (int k : {4, 1, 6}) list.addItem(rows[static_cast<size_t>(k)]);  // an order of its own
        list.setCurrent(1);
        ASSERT_EQ(list.startPlay(), 1);
        player.position = 93000;  // the engine's position at power-off
        expected = paths(list);
        // The save comes before stop, so it takes the position from a player that is still
        // running.
        list.savePlayintList();
        list.stop();
    }
    Playlist restarted(context());
    restarted.BootMusicInit();
    ASSERT_TRUE(restarted.hasBootMusic());
    MediaInfo boot;
    restarted.getPlayingItem(&boot);
    EXPECT_EQ(*boot.path, "/music/b.flac");
    // The list may be read only after waitRestore has returned; until then the restore can still
    // be filling it.
    restarted.startRestore();
    restarted.waitRestore();
    // The boot item is given up once the list is back, so the next getPlayingItem has to answer
    // from the restored list.
    EXPECT_FALSE(restarted.hasBootMusic());
    EXPECT_EQ(paths(restarted), expected);
    EXPECT_EQ(restarted.getCurrent(), 1);
    MediaInfo current;
    restarted.getPlayingItem(&current);
    EXPECT_EQ(current.add_time, 93000);
    player.clearCalls();
    restarted.startPlay();
    EXPECT_EQ(player.seeks(), std::vector<int>{93000});
}

// Whatever order the user sorted the list into is the order that comes back,
// ties included, whether the list holds most of the library or a little of it.
TEST_F(PersistenceTest, ASortedListComesBackInTheOrderTheUserSaw) {
    struct Row {
        const char* name;
        const char* titleKey;
        const char* albumKey;
        const char* artistKey;
        int track;
        int times;
    };
    // One sort criterion with rows that give it something to reorder. The expected order is not
    // written down: the restored list is compared with what paths() returned right after sort.
    struct Case {
        int criterion;
        std::vector<Row> rows;  // library order (row ids ascending), also the order added
    };
    const std::vector<Case> cases = {
        {0,
         {{"x1.flac", "same", "a", "a", 1, 1},
          {"x2.flac", "same", "a", "a", 2, 2},
          {"x0.flac", "first", "a", "a", 3, 3}}},
        {1,
         {{"t3.flac", "c", "album", "a", 3, 1},
          {"t1.flac", "a", "album", "a", 1, 2},
          {"t2.flac", "b", "album", "a", 2, 3}}},
        {2,
         {{"u1.flac", "a", "album", "artist", 1, 1},
          {"u3.flac", "b", "album", "artist", 3, 2},
          {"u2.flac", "c", "album", "artist", 2, 3}}},
        {3,
         {{"f2.flac", "a", "a", "a", 1, 2},
          {"f4.flac", "b", "a", "a", 1, 4},
          {"f7.flac", "c", "a", "a", 1, 7}}},
    };
    for (const Case& c : cases) {
        // With 0 the three listed rows are the whole library; with 10 they are 3 of 13.
        for (int others : {0, 10}) {
            // The table outlives each round, so rows of the round before must go first.
            provider->exec("delete from music");
            for (const Row& r : c.rows) {
                MediaInfo info = item(0, r.name);
                info.title_key = r.titleKey;
                info.album_key = r.albumKey;
                info.artist_key = r.artistKey;
                info.disc_num = 1;
                info.track = r.track;
                info.times = r.times;
                provider->insert("music", info);
            }
            for (int k = 0; k < others; ++k)
                provider->insert("music", item(0, "other" + std::to_string(k) + ".flac"));
            ArrayMediaInfo rows;
            // Only the filler names contain "other", so the filter leaves the rows of the case, in
            // the order of c.rows.
            provider->queryMusicList("where path not like '%other%' order by _id", rows);
            ASSERT_EQ(rows.size(), c.rows.size());
            std::vector<std::string> seen;
            {
                Playlist list(context());
                // The list is added as x2, x1, x0. x0 has its own title key, while x2 and x1 tie;
                // a restore that settled the tie by row id would put x1 first and differ from
                // seen.
                if (c.criterion == 0) {
                    // The tie of equal titles keeps the order of the list, which is not the rows' order.
                    list.addItem(rows[1]);
                    list.addItem(rows[0]);
                    list.addItem(rows[2]);
                } else {
                    list.addArray(rows);
                }
                list.sort(c.criterion);
                seen = paths(list);
                list.savePlayintList();
            }
            Playlist restarted(context());
            restarted.cursorInit();
            EXPECT_EQ(paths(restarted), seen)
                << "criterion " << c.criterion << " with " << others << " other rows";
        }
    }
}

TEST_F(PersistenceTest, TheSortCriterionIsKept) {
    auto rows = library({"a.flac", "b.flac", "c.flac", "d.flac"});
    {
        Playlist list(context());
        // c.flac, rows[2], is left out on purpose; the last check looks at its row.
        for (int k : {0, 1, 3}) list.addItem(rows[static_cast<size_t>(k)]);
        list.sort(2);
        list.savePlayintList();
    }
    // Starting from 0 means a query that finds nothing cannot pass the check for 2.
    int order = 0;
    settings.query(SETTING_PLAYLIST_ORDER, &order);
    EXPECT_EQ(order, 2);
    ArrayMediaInfo after;
    provider->queryMusicList("order by _id", after);
    EXPECT_EQ(after[2].inplay, 0) << "a row outside the list";
}

TEST_F(PersistenceTest, MissingFilesAreLeftOutOnRestore) {
    auto rows = library({"a.flac", "b.flac", "c.flac", "d.flac", "e.flac"});
    {
        Playlist list(context());
        list.addItem(rows[0]);
        list.addItem(rows[2]);
        list.savePlayintList();
    }
    // The file goes after the save, so the library row and the saved entry both still name it and
    // the restore itself has to notice.
    root.remove("/music/a.flac");
    Playlist restarted(context());
    restarted.cursorInit();
    EXPECT_EQ(paths(restarted), std::vector<std::string>{"/music/c.flac"});
    // Leaving an item out still counts as a completed load.
    EXPECT_TRUE(restarted.isLoaded());
}

TEST_F(PersistenceTest, ARescanThatRenumbersRowsKeepsTheListAndPosition) {
    auto rows = library({"a.flac", "b.flac", "c.flac", "d.flac", "e.flac"});
    Playlist list(context());
    list.addItem(rows[3]);
    list.addItem(rows[1]);
    list.setCurrent(1);
    list.startPlay();
    player.position = 42000;
    // The library is rebuilt: same files, new row ids.
    provider->exec("delete from music");
    // d.flac was the fourth row and is now the second, b.flac the other way round. Matching the
    // list's items to rows by their old places would swap the two, so the save has to find them by
    // something that survives the rebuild.
    library({"e.flac", "d.flac", "c.flac", "b.flac", "a.flac"});
    list.savePlayintList();
    list.stop();

    Playlist restarted(context());
    restarted.cursorInit();
    EXPECT_EQ(paths(restarted), (std::vector<std::string>{"/music/d.flac", "/music/b.flac"}));
    ASSERT_EQ(restarted.getCurrent(), 1);
    MediaInfo current;
    restarted.getPlayingItem(&current);
    EXPECT_EQ(current.add_time, 42000);
}

TEST_F(PersistenceTest, ReplacingTheListWaitsForARunningRestore) {
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) names.push_back("f" + std::to_string(i) + ".flac");
    auto rows = library(names);
    {
        Playlist list(context());
        for (int i = 0; i < 150; ++i) list.addItem(rows[static_cast<size_t>(i)]);
        list.savePlayintList();
    }
    Playlist restarted(context());
    restarted.startRestore();
    // Called straight after startRestore, while 150 saved items may still be on their way in. The
    // expected counts are the same if the restore has already finished.
    restarted.clearAllSong();
    // Nothing of the restore may land in the emptied list afterwards.
    EXPECT_EQ(restarted.getCount(), 0);
    // A restore still under way would be over after this call, so the count is checked a second
    // time.
    restarted.waitRestore();
    EXPECT_EQ(restarted.getCount(), 0);
    ArrayMediaInfo fresh;
    // rows[399] is not among the 150 saved items, so a count of 1 means the new item alone.
    fresh.add(rows[399]);
    restarted.addArray(fresh);
    EXPECT_EQ(restarted.getCount(), 1);
}

TEST_F(PersistenceTest, TheBootItemPlaysWhileTheListIsRestored) {
    auto rows = library({"a.flac", "b.flac", "c.flac"});
    {
        Playlist list(context());
        list.addItem(rows[0]);
        list.addItem(rows[2]);
        list.setCurrent(1);
        list.startPlay();
        list.savePlayintList();
        list.stop();
    }
    Playlist restarted(context());
    restarted.BootMusicInit();
    // BootMusicInit leaves the list itself empty; the boot item is held apart from it.
    ASSERT_EQ(restarted.getCount(), 0);
    player.clearCalls();
    ASSERT_EQ(restarted.startPlay(), 1);  // nothing restored yet: the boot item stands in
    EXPECT_EQ(player.sources(), std::vector<std::string>{root.host("/music/c.flac")});
    // The list arrives while the boot item is playing: the current index becomes 1, the place of
    // c.flac in the saved list, and the boot item is dropped.
    restarted.cursorInit();
    EXPECT_EQ(restarted.getCurrent(), 1);
    EXPECT_FALSE(restarted.hasBootMusic());
    // A boot item whose file went away is not offered.
    root.remove("/music/c.flac");
    Playlist again(context());
    again.BootMusicInit();
    EXPECT_FALSE(again.hasBootMusic());
}
