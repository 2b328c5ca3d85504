// The stored-playlist chooser and options page on the real application:
// the playlist limit, adding a folder group in order, playing an empty
// playlist, and the delete question.
#include <gtest/gtest.h>

#include "app/MediaAdapters.h"
#include "app/MusicGroupOption.h"
#include "app/PlaylistOperateView.h"
#include "app/PlaylistViewHome.h"
#include "library/db/ArrayMediaInfo.h"
#include "tests/app/support/AppHarness.h"

using namespace velto;

namespace {

// Shared helpers for the stored-playlist tests. A test makes a playlist with newPlaylist, wraps
// its id in a PlaylistItem with itemFor, drives the views inside h->call, and then queries the
// list object again to see what was really stored.
class Playlists : public apptest::AppTest {
  protected:
    int playlistCount() {
        PlaylistItemArray all;
        h->list()->queryPlaylists(all);
        return int(all.size());
    }
    // Creates the playlist and then looks it up by name to learn its id. The first match wins, so
    // each test uses a name of its own. When the lookup finds nothing the result is 0, which is
    // why callers assert an id above 0.
    int newPlaylist(const char* name) {
        int id = 0;
        h->call([&] {
            h->list()->newPlaylist(name);
            PlaylistItemArray found;
            h->list()->queryPlaylists(found, name);
            id = found.empty() ? 0 : found[0].id;
        });
        return id;
    }
    // Only the id ties this item to a stored playlist. The name is made up, so id 5 gives "p5"
    // whatever name was stored.
    PlaylistItem itemFor(int id) {
        PlaylistItem item;
        item.id = id;
        item.name = std::string("p") + std::to_string(id);
        return item;
    }
};

}  // namespace

TEST_F(Playlists, TheChooserMakesAnEighthPlaylistButNoNinth) {
    h->call([&] { gPlayer().showPlaylistViewHome(nullptr, 0); });
    PlaylistViewHome* home = gPlayer().playlistViewHome();
    ASSERT_NE(home, nullptr);
    while (playlistCount() < 7) newPlaylist(("fill" + std::to_string(playlistCount())).c_str());
    // The fill loop stops at seven, but a board that already starts with eight or more skips it
    // and this step too. The limit check below then still applies.
    if (playlistCount() == 7) {
        h->call([&] {
            home->refresh();
            home->choose(home->adapter()->getCount() - 1);
        });
        EXPECT_EQ(playlistCount(), 8) << "seven and the new row: an eighth";
    }
    ASSERT_GE(playlistCount(), 8);
    // The count is compared with this value rather than with a fixed 8, so a start above eight is
    // also covered.
    int before = playlistCount();
    h->call([&] {
        home->refresh();
        home->choose(home->adapter()->getCount() - 1);
    });
    EXPECT_EQ(playlistCount(), before) << "no ninth";
    h->run([] {}, 300);
    h->screenshot("playlist-chooser.png");
    h->call([] { gPlayer().dismissPlaylistViewHome(); });
}

TEST_F(Playlists, AddingAFolderGroupAddsEveryRowInItsOrder) {
    ArrayMediaInfo rows;
    // Descending path order makes the final comparison meaningful: a playlist that came back
    // sorted by ascending path would not match.
    gMediaProvider().queryMusicList("order by path desc", rows);
    ASSERT_GE(rows.size(), 3u);
    int id = newPlaylist("Group order");
    ASSERT_GT(id, 0);
    h->call([&] {
        // The group page gets all rows first, and the chooser opened on top of it gets just the
        // first one. The member check below proves that the whole group is added.
        gPlayer().showMusicGroupOption(rows, nullptr);
        gPlayer().showPlaylistViewHome(&rows[0], 1);
        PlaylistViewHome* home = gPlayer().playlistViewHome();
        for (int i = 0; i < home->adapter()->getCount(); ++i) {
            PlaylistItem p;
            // The target is found by id, not by position, and rows for which playlistAt returns
            // false are passed over.
            if (home->adapter()->playlistAt(i, p) && p.id == id) home->choose(i);
        }
        gPlayer().dismissMusicGroupOption();
    });
    IntList ids;
    h->list()->queryPlaylistMemberIds(ids, id);
    // Fatal on purpose: the loop below indexes ids by the row number and needs equal sizes.
    ASSERT_EQ(size_t(ids.size()), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(ids.at(int(i)), rows[i].id) << i;
}

TEST_F(Playlists, PlayingAnEmptyPlaylistDoesNothingButClose) {
    int id = newPlaylist("Empty one");
    ASSERT_GT(id, 0);
    int count = h->list()->getCount();
    // Starts at -1 so that a play() that never ran cannot pass for the expected 0.
    int result = -1;
    h->call([&] {
        gPlayer().showChosenView(itemFor(id));
        result = gPlayer().chosenView()->play();
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(h->list()->getCount(), count) << "the now-playing list is untouched";
}

TEST_F(Playlists, DeleteAsksAndNoKeepsThePlaylist) {
    int id = newPlaylist("Keep or not");
    ASSERT_GT(id, 0);
    h->call([&] { gPlayer().showChosenView(itemFor(id)); });
    h->run([] {}, 300);
    h->screenshot("playlist-options.png");
    // Queries afresh on every call, so each answer to the question is judged by the stored state.
    auto exists = [&] {
        PlaylistItemArray all;
        h->list()->queryPlaylists(all);
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].id == id) return true;
        return false;
    };
    struct Case {
        int buttonX;
        bool removes;
    } cases[] = {{70 + 314 + 150, false}, {70 + 150, true}};  // no, then yes
    // "No" has to come first, since the same playlist must survive it for "yes" to remove. The
    // taps land at x 534 for no and 220 for yes, both at y 528.
    for (const Case& c : cases) {
        h->run(
            [&] {
                // Posted rather than called, so that this script can go on to tap the answer while
                // the question is still up.
                h->postCall([&] {
                    gPlayer().showChosenView(itemFor(id));
                    gPlayer().chosenView()->onFunction(&PlaylistOperateView::kTiles[2]);
                });
                h->waitUntil([] { return gPlayer().isQuestionUp(); }, 3000);
                sleepMs(200);
                h->tap(c.buttonX, 200 + 388 - 60);
                h->waitUntil([] { return !gPlayer().isQuestionUp(); }, 3000);
            },
            300);
        EXPECT_EQ(exists(), !c.removes);
    }
}
