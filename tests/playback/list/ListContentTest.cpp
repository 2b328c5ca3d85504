/*
 * Drives a Playlist through its public calls and checks the rows, their order, the current item
 * and the history that result. The library provider, the message queue and a recording player come
 * from the fixture, and each test gets a new list built on them. The sort tests also call the
 * ordering functions directly, comparing one with a plain reference. The event tests act as the
 * engine: they invoke the player's callback by hand, take the posted messages from the queue and
 * ask the list whether each still belongs to its current player.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "playback/PlaylistSort.h"
#include "playback/list/PlaylistFixture.h"
#include "runtime/Message.h"

using namespace velto;
using velto::testing::PlaylistFixture;

namespace {

class ListContentTest : public PlaylistFixture {
  protected:
    std::unique_ptr<Playlist> list;
    void SetUp() override {
        // The base setup comes first, because context() hands the list the objects the fixture
        // owns.
        PlaylistFixture::SetUp();
        list = std::make_unique<Playlist>(context());
    }
    std::vector<int> ids() {
        std::vector<int> out;
        MediaInfo info;
        // getItem() returns false past the last row, which ends the loop; an empty list gives an
        // empty vector.
        for (int i = 0; list->getItem(i, &info); ++i) out.push_back(info.id);
        return out;
    }
};

}  // namespace

TEST_F(ListContentTest, BulkAddsSkipWhatIsThereByIdOrByPath) {
    MediaInfo byPath = item(-1, "loose.flac");
    list->addItem(item(1, "a.flac"));
    list->addItem(byPath);
    ArrayMediaInfo rows;
    rows.add(item(1, "a.flac"));  // same id
    rows.add(item(2, "b.flac"));
    rows.add(item(2, "b.flac"));      // twice in one batch
    rows.add(item(-1, "a.flac"));     // id unknown, path of item 1
    rows.add(item(7, "loose.flac"));  // path of the id -1 item
    rows.add(item(3, "c.flac"));
    list->addArray(rows);
    // Of the six rows only ids 2 and 3 get in. The entry already in the list wins, so loose.flac
    // keeps its id -1 and does not take over the 7.
    EXPECT_EQ(ids(), (std::vector<int>{1, -1, 2, 3}));
    EXPECT_TRUE(list->isLoaded());
    // The id is unknown, so the path has to find it, at index 3.
    EXPECT_EQ(list->findItem(item(-1, "c.flac")), 3);
    EXPECT_EQ(list->findItem(item(9, "zzz.flac")), -1);
}

TEST_F(ListContentTest, AddArrayItemReadsRowsInTheGivenOrder) {
    std::vector<int> stored;
    for (const char* name : {"a.flac", "b.flac", "c.flac", "d.flac"})
        provider->insert("music", item(0, name));
    // The ids are read back from the library instead of being assumed, so the test does not depend
    // on how they are numbered.
    IntList all;
    provider->queryIdList(all, nullptr);
    ASSERT_EQ(all.size(), 4);
    list->addItem(item(all.at(1), "b.flac"));
    // Five ids are asked for and two rows are added: all.at(1) is in the list already, 9999 has no
    // row in the library, and the second all.at(3) repeats the first.
    list->addArrayItem({all.at(3), all.at(1), 9999, all.at(0), all.at(3)});
    EXPECT_EQ(ids(), (std::vector<int>{all.at(1), all.at(3), all.at(0)}));
    MediaInfo d;
    // Index 1 is the first row added; its path must have been read from the library, since only an
    // id was passed in.
    list->getItem(1, &d);
    EXPECT_EQ(d.path, std::optional<std::string>("/music/d.flac"));
}

TEST_F(ListContentTest, AbortEndsABulkAddEarly) {
    ArrayMediaInfo rows;
    for (int i = 0; i < 10; ++i) rows.add(item(i + 1, "f" + std::to_string(i) + ".flac"));
    // Set before the call, so addArray() must respect a flag that is already up and not clear it
    // on entry.
    list->setAbort(true);
    list->addArray(rows);
    EXPECT_EQ(list->getCount(), 0);
}

TEST_F(ListContentTest, RemovingKeepsTheCurrentItemAndHistoryAligned) {
    ArrayMediaInfo rows;
    for (int i = 0; i < 5; ++i) rows.add(item(i + 1, "f" + std::to_string(i) + ".flac"));
    list->addArray(rows);
    list->setCurrent(1);
    list->startPlay();
    list->playNext(1);
    list->playNext(1);    // history 1, 2, 3; current 3 (id 4)
    // The list becomes ids 1, 2, 4, 5. History 1, 2, 3 loses its entry 2, and the 3 behind it
    // slides down to 2, as does the current index.
    list->removeItem(2);  // id 3, in the history
    MediaInfo current;
    list->getPlayingItem(&current);
    EXPECT_EQ(current.id, 4);
    EXPECT_EQ(list->history(), (std::vector<int>{1, 2}));  // ids 2 and 4
    list->removeItem(3);                                   // id 5, after the current one: nothing moves
    list->getPlayingItem(&current);
    EXPECT_EQ(current.id, 4);
    // An index past the end changes nothing: the count stays at the 3 left by the two removals.
    list->removeItem(9);
    EXPECT_EQ(list->getCount(), 3);
    // Index 1 holds id 2, which is both the earlier history entry and the row before the current
    // one.
    list->playPrev(1);
    list->getPlayingItem(&current);
    EXPECT_EQ(current.id, 2);
}

TEST_F(ListContentTest, ClearingResetsTheResumePointAndHistory) {
    MediaInfo song = item(0, "a.flac");
    provider->insert("music", song);
    IntList all;
    provider->queryIdList(all, nullptr);
    // The resume point is put in the library row as well as in the item, so the 0 read back at the
    // end shows that clearing reaches the database and not just the list.
    provider->updateAddTime(40000, all.at(0));
    song.id = all.at(0);
    song.add_time = 40000;
    list->addItem(song);
    list->setCurrent(0);
    list->clearAllSong();
    EXPECT_EQ(list->getCount(), 0);
    EXPECT_TRUE(list->history().empty());
    ArrayMediaInfo rows;
    provider->queryMusicList("", rows);
    EXPECT_EQ(rows[0].add_time, 0);
}

TEST_F(ListContentTest, SortMatchesAdjacentSwapSortingAndKeepsTheCurrentItem) {
    // A fixed seed gives the same items on every run, so a mismatch can be reproduced.
    std::mt19937 random(7);
    std::vector<MediaInfo> items;
    for (int i = 0; i < 300; ++i) {
        MediaInfo m;
        m.id = i + 1;
        m.path = "/m/" + std::to_string(i);
        // Few distinct values, so ties are everywhere and stability shows.
        m.title_key = std::string(1, static_cast<char>('a' + random() % 5));
        m.album_key = std::string(1, static_cast<char>('a' + random() % 3));
        m.artist_key = std::string(1, static_cast<char>('a' + random() % 3));
        m.disc_num = static_cast<int>(random() % 2);
        m.track = static_cast<int>(random() % 4);
        m.times = static_cast<int>(random() % 20);
        // Six items, at indexes 0, 50 and so on to 250, have no title key, so comparing absent
        // keys is covered too.
        if (i % 50 == 0) m.title_key.reset();
        items.push_back(m);
    }
    for (int criterion = 0; criterion <= 3; ++criterion) {
        // Both functions return indexes into items, not ids. Equal results over so many ties mean
        // that tied items end up in the same order as with adjacent swaps.
        EXPECT_EQ(playlistSortOrder(criterion, items), playlistBubbleSortOrder(criterion, items))
            << criterion;
    }
    ArrayMediaInfo rows;
    for (const MediaInfo& m : items) rows.add(m);
    list->addArray(rows);
    list->setCurrent(17);
    list->sort(PLAYLIST_SORT_ARTIST);
    MediaInfo current;
    list->getPlayingItem(&current);
    // Index 17 held id 18 before the sort. The current index has to follow that item to its new
    // place.
    EXPECT_EQ(current.id, 18);
    std::vector<int> expected;
    for (int k : playlistBubbleSortOrder(PLAYLIST_SORT_ARTIST, items)) expected.push_back(items[k].id);
    EXPECT_EQ(ids(), expected);
}

TEST_F(ListContentTest, SortCriteriaOrders) {
    auto m = [](int id, const char* album, int disc, int track, const char* title, const char* artist,
                int times) {
        MediaInfo x;
        x.id = id;
        x.album_key = album;
        x.disc_num = disc;
        x.track = track;
        x.title_key = title;
        x.artist_key = artist;
        x.times = times;
        return x;
    };
    std::vector<MediaInfo> items = {m(1, "b", 1, 2, "z", "x", 5), m(2, "a", 2, 1, "y", "x", 9),
                                    m(3, "a", 1, 3, "x", "w", 1), m(4, "a", 1, 1, "w", "x", 7)};
    auto order = [&](int c) {
        std::vector<int> out;
        for (int k : playlistSortOrder(c, items)) out.push_back(items[k].id);
        return out;
    };
    // Title keys w, x, y, z belong to ids 4, 3, 2, 1.
    EXPECT_EQ(order(0), (std::vector<int>{4, 3, 2, 1}));
    // Album a comes first: disc 1 with tracks 1 and 3 (ids 4, 3), then disc 2 (id 2). Album b with
    // id 1 is last.
    EXPECT_EQ(order(1), (std::vector<int>{4, 3, 2, 1}));  // album, disc, track
    // Artist w puts id 3 first. Ids 2 and 4 agree in artist, album and track, and stay in input
    // order although 4 has the lower disc number.
    EXPECT_EQ(order(2), (std::vector<int>{3, 2, 4, 1}));  // artist, album, highest track first
    // The times run downwards: 9, 7, 5, 1.
    EXPECT_EQ(order(3), (std::vector<int>{2, 4, 1, 3}));  // newest first
}

TEST_F(ListContentTest, EngineEventsArePostedAsPlayerEvents) {
    // No song has been started, so the callback must be in place from setup on.
    ASSERT_NE(player.callback, nullptr);
    player.callback(player.userData, 2, 0, 0);
    player.callback(player.userData, 1, 100, 0);
    Message m;
    ASSERT_EQ(queue.peekMessage(m), 1);
    EXPECT_EQ(m.id, VM_PLAYER_EVENT);
    // The event code travels in p1 and its first argument in p2, and messages come out in the
    // order they were posted.
    EXPECT_EQ(m.p1, 2);
    EXPECT_TRUE(list->isCurrentPlayerEvent(m.p1, m.p2));
    ASSERT_EQ(queue.peekMessage(m), 1);
    EXPECT_EQ(m.p1, 1);
    EXPECT_EQ(m.p2, 100);
}

// An end of track still in the queue when the user moves on belongs to the
// player that was replaced; applied to the new one it would skip a track.
TEST_F(ListContentTest, EventsOfAReplacedPlayerAreStale) {
    struct Case {
        const char* name;
        std::function<void()> userAction;
    };
    // Each entry is a way for the user to leave a.flac while its end is still waiting in the
    // queue.
    const Case cases[] = {
        {"next", [this] { list->playNext(1); }},
        {"previous", [this] { list->playPrev(1); }},
        {"a tapped song",
         [this] {
             list->playMediaInfo(item(3, "c.flac"));
             list->play();
         }},
        {"stop", [this] { list->stop(); }},
        {"a new list", [this] { list->clearAllSong(); }},
    };
    for (const Case& c : cases) {
        list->clearAllSong();
        list->addItem(item(1, "a.flac"));
        list->addItem(item(2, "b.flac"));
        list->setCurrent(0);
        ASSERT_EQ(list->startPlay(), 1) << c.name;
        // Drops whatever the start or the previous case posted, so the next message taken out is
        // the end raised below.
        queue.clear();
        player.callback(player.userData, 2, 0, 0);  // the end of a.flac, not yet handled
        c.userAction();
        Message m;
        ASSERT_EQ(queue.peekMessage(m), 1) << c.name;
        EXPECT_EQ(m.id, VM_PLAYER_EVENT);
        EXPECT_FALSE(list->isCurrentPlayerEvent(m.p1, m.p2)) << c.name;
        // After stop and after a new list nothing is playing, yet an event raised from then on
        // must still count as current.
        player.callback(player.userData, 2, 0, 0);  // what the new player reports
        ASSERT_EQ(queue.peekMessage(m), 1) << c.name;
        EXPECT_TRUE(list->isCurrentPlayerEvent(m.p1, m.p2)) << c.name;
    }
}

// The engine goes on by itself at a gapless hand-over and reports both ends;
// confirming the queued file keeps the same player, so neither is stale.
TEST_F(ListContentTest, EventsOfAGaplessHandOverStayCurrent) {
    // Set before the start, so that startPlay() can queue b.flac; the player confirms a hand-over
    // only for the path that was queued.
    list->setGapless(kGaplessTimeMs);
    list->addItem(item(1, "a.flac"));
    list->addItem(item(2, "b.flac"));
    list->addItem(item(3, "c.flac"));
    list->setCurrent(0);
    ASSERT_EQ(list->startPlay(), 1);
    queue.clear();
    // Both events are posted before either is handled, as happens when the engine runs ahead of
    // the list.
    player.callback(player.userData, 2, 0, 0);
    player.callback(player.userData, 3, 0, 0);
    Message end, handOver;
    ASSERT_EQ(queue.peekMessage(end), 1);
    ASSERT_EQ(queue.peekMessage(handOver), 1);
    ASSERT_TRUE(list->isCurrentPlayerEvent(end.p1, end.p2));
    list->callbackPlay();
    ASSERT_EQ(player.countOf("gaplessPlay"), 1);
    // The one prepare is that of a.flac. A second would mean that b.flac was started afresh
    // instead of being confirmed.
    EXPECT_EQ(player.prepares, 1);
    // This message was posted before callbackPlay() moved the list on, and it must survive that
    // move.
    EXPECT_TRUE(list->isCurrentPlayerEvent(handOver.p1, handOver.p2));
}
