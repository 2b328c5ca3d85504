/*
 * Runs the playlist calls of the list against the fixture's provider and device root, and checks
 * both the answers and what is left in the tables and on disk. Music rows are inserted through the
 * provider, playlists and members through the list, and members are tied to music by md5 and track
 * instead of by row id. A playlist therefore has to exist before its id can be looked up by name
 * and members added. The later tests cover the M3U export and the adding of a whole group when a
 * write fails part way.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "playback/list/PlaylistFixture.h"

using namespace velto;
using velto::testing::PlaylistFixture;

namespace {

class StoredPlaylistTest : public PlaylistFixture {
  protected:
    std::unique_ptr<Playlist> list;
    void SetUp() override {
        PlaylistFixture::SetUp();
        list = std::make_unique<Playlist>(context());
    }
    std::vector<std::string> names() {
        PlaylistItemArray all;
        list->queryPlaylists(all);
        std::vector<std::string> out;
        for (size_t i = 0; i < all.size(); ++i) out.push_back(all[i].name.value_or("?"));
        return out;
    }
    // Answers the first match, or -1 when no playlist has that name.
    int idOf(const std::string& name) {
        PlaylistItemArray found;
        list->queryPlaylists(found, name.c_str());
        return found.empty() ? -1 : found[0].id;
    }
    std::string exported(const std::string& name) {
        return root.read(std::string(Playlist::kM3uExportFolder) + name + ".m3u");
    }
};

}  // namespace

TEST_F(StoredPlaylistTest, GeneratedNamesTakeTheFirstFreeNumber) {
    list->addNewPlaylist();
    list->addNewPlaylist();
    list->addNewPlaylist();
    EXPECT_EQ(names(), (std::vector<std::string>{"Playlist1", "Playlist2", "Playlist3"}));
    // Deleting the first of three leaves a gap, and the generator fills it with 1 instead of going
    // on to 4. It only writes the name into the buffer, which is why two playlists remain at the
    // end.
    list->delPlaylist(idOf("Playlist1"));
    char name[32];
    list->genPlaylistName(name, sizeof name);
    EXPECT_STREQ(name, "Playlist1");
    list->newPlaylist("Playlist2");  // an existing name is not created twice
    EXPECT_EQ(names().size(), 2u);
}

TEST_F(StoredPlaylistTest, MembersFollowTheFileAndTrackAcrossRescans) {
    MediaInfo a = item(0, "a.flac");
    std::vector<MediaInfo> cue = {cueTrack(0, "disc.flac", 1, 0), cueTrack(0, "disc.flac", 2, 200000),
                                  cueTrack(0, "disc.flac", 3, 400000)};
    provider->insert("music", a);
    for (const MediaInfo& t : cue) provider->insert("music", t);
    list->newPlaylist("mix");
    int mix = idOf("mix");
    list->insertToPlaylist(mix, a.md5->c_str(), a.track);
    // The three CUE tracks share one file and so one md5; the track number 2 is what singles out
    // this member.
    list->insertToPlaylist(mix, cue[1].md5->c_str(), 2);

    IntList ids;
    EXPECT_EQ(list->queryPlaylistMemberIds(ids, mix), 2);  // exactly the members
    ArrayMediaInfo rows;
    list->queryPlaylistMusic(rows, mix);
    // One row for a.flac plus three for the CUE file makes 4, although the playlist has 2 members.
    // Use the member ids where the exact tracks matter.
    EXPECT_EQ(rows.size(), 4u);  // the md5 join yields every track of the CUE file

    // Rescanned under the same path: new row, same md5, same place.
    provider->deleteMusicOnPath("/music/a.flac");
    provider->insert("music", a);
    ids.clear();
    EXPECT_EQ(list->queryPlaylistMemberIds(ids, mix), 2);
    // Moved away: no longer found, but the member row stays.
    provider->deleteMusicOnPath("/music/a.flac");
    ids.clear();
    EXPECT_EQ(list->queryPlaylistMemberIds(ids, mix), 1);
    // Nothing is added to the playlist again here, so the return to 2 proves that the member row
    // outlived the music row.
    provider->insert("music", a);
    ids.clear();
    EXPECT_EQ(list->queryPlaylistMemberIds(ids, mix), 2);

    list->removeFromPlaylist(mix, a.md5->c_str());
    ids.clear();
    EXPECT_EQ(list->queryPlaylistMemberIds(ids, mix), 1);
}

TEST_F(StoredPlaylistTest, DeletingAPlaylistRemovesItsMembers) {
    MediaInfo a = item(0, "a.flac");
    provider->insert("music", a);
    list->newPlaylist("one");
    list->newPlaylist("two");
    list->insertToPlaylist(idOf("one"), a.md5->c_str(), a.track);
    // The same track twice gives two member rows, and both are counted.
    list->insertToPlaylist(idOf("one"), a.md5->c_str(), a.track);  // the chooser does not check
    list->insertToPlaylist(idOf("two"), a.md5->c_str(), a.track);
    IntList ids;
    EXPECT_EQ(list->queryPlaylistMemberIds(ids, idOf("one")), 2);
    int one = idOf("one");
    list->delPlaylist(one);
    IntList count;
    // Counts the table itself, since rows left behind by a deleted playlist would not show up in a
    // query by playlist. Three were added, two belonged to the deleted one, so 1 is left.
    provider->queryIntList(count, "select count(*) from playlistmem");
    EXPECT_EQ(count.at(0), 1);
    EXPECT_EQ(names(), std::vector<std::string>{"two"});
}

TEST_F(StoredPlaylistTest, ExportWritesOnePathPerLineWithCrLf) {
    // The apostrophe would end a quoted SQL string early if the path or name were pasted into a
    // statement unescaped.
    provider->insert("music", item(0, "it's.flac"));
    provider->insert("music", item(0, "b.flac"));
    list->newPlaylist("road trip");
    int id = idOf("road trip");
    list->insertToPlaylist(id, md5OfPath("/music/it's.flac").c_str(), 1000);
    list->insertToPlaylist(id, md5OfPath("/music/b.flac").c_str(), 1000);
    EXPECT_EQ(list->exportM3u(id, "road trip"), 1);  // the folder is made on the way
    EXPECT_EQ(exported("road trip"), "/music/it's.flac\r\n/music/b.flac\r\n");
    // Masking with others_write tests that one bit and leaves the remaining permissions open.
    auto perms = std::filesystem::status(root.host(std::string(Playlist::kM3uExportFolder) + "road trip.m3u"))
                     .permissions();
    EXPECT_EQ(perms & std::filesystem::perms::others_write, std::filesystem::perms::others_write);

    list->newPlaylist("empty");
    EXPECT_EQ(list->exportM3u(idOf("empty"), "empty"), 1);
    // Tells an empty file from a missing one, which the comparison of contents alone might not.
    EXPECT_TRUE(root.exists(std::string(Playlist::kM3uExportFolder) + "empty.m3u"));
    EXPECT_EQ(exported("empty"), "");
}

TEST_F(StoredPlaylistTest, ExportNamesCannotLeaveTheFolder) {
    // Slashes in the name become underscores and the dots stay, so "../../escape" is written as
    // ".._.._escape.m3u" inside the export folder.
    list->newPlaylist("../../escape");
    EXPECT_EQ(list->exportM3u(idOf("../../escape"), "../../escape"), 1);
    EXPECT_FALSE(root.exists("/data/media/0/ulvend/veltoPlayer/escape.m3u"));
    EXPECT_TRUE(root.exists(std::string(Playlist::kM3uExportFolder) + ".._.._escape.m3u"));
}

// A group added to a playlist goes in whole or not at all: a write that
// fails half way (the card full, the power gone) leaves the old members.
TEST_F(StoredPlaylistTest, AGroupIsAddedWholeOrNotAtAll) {
    ArrayMediaInfo group;
    for (int i = 0; i < 5; ++i) {
        MediaInfo m = item(0, "g" + std::to_string(i) + ".flac");
        provider->insert("music", m);
        group.add(m);
    }
    list->newPlaylist("whole");
    list->newPlaylist("broken");
    const int whole = idOf("whole"), broken = idOf("broken");
    // The old member that has to survive the failed group.
    list->insertToPlaylist(broken, group[0].md5->c_str(), group[0].track);
    auto members = [&](int id) {
        IntList ids;
        return list->queryPlaylistMemberIds(ids, id);
    };
    EXPECT_TRUE(list->insertAllToPlaylist(whole, group));
    EXPECT_EQ(members(whole), 5);

    // The third write of the group fails.
    const std::string stop =
        "create temp trigger stop_third before insert on playlistmem when (select count(*) "
        "from playlistmem where playlist_id=" +
        std::to_string(broken) + ") >= 3 begin select raise(abort, 'full'); end";
    // The trigger counts the rows of this playlist before each insert. With one old member the
    // first two writes see 1 and 2 and pass, and the third sees 3 and aborts. In SQLite an abort
    // undoes only the failing statement, so the two earlier writes disappear only if the whole
    // group is rolled back; otherwise 3 members would remain. A temp trigger belongs to the
    // connection that made it, so the list has to write through this provider's connection.
    ASSERT_EQ(provider->exec(stop.c_str()), 0);
    EXPECT_FALSE(list->insertAllToPlaylist(broken, group));
    EXPECT_EQ(members(broken), 1) << "the playlist keeps only its old member";
}
