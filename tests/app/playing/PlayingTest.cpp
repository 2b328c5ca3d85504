// The now playing screen with real playback on the null output: track
// changes and seeking by keys, the cover's taps and swipes, the seek bar,
// delete and the player events.
#include <gtest/gtest.h>

#include "app/CoverView.h"
#include "app/Statusbar.h"
#include "playback/service/MediaPlayerInterface.h"
#include "tests/app/support/AppHarness.h"
#include "toolkit/widgets/Button.h"
#include "toolkit/widgets/TextView.h"
#include "toolkit/widgets/Trackbar.h"

using namespace velto;

namespace {

// Without a player this gives -1, which a wait for a position above some mark cannot mistake for
// progress.
int position() {
    return quorline::gQuorlineplayer ? quorline::gQuorlineplayer->getCurrentPosition() : -1;
}
bool isPlaying() {
    return quorline::gQuorlineplayer && quorline::gQuorlineplayer->isPlaying();
}

// Fixture for tests that need sound to be running. SetUp fills the play list, and playAt then
// brings one entry to steady playback, so that each test begins from a known track and a position
// that is already moving.
class Playing : public apptest::AppTest {
  protected:
    void SetUp() override {
        // Set before the base SetUp, which builds on the options. The tests count on 60 s tracks,
        // for example when one seeks to 59000.
        apptest::Harness::options().seconds = 60;
        AppTest::SetUp();
        // If the base class skipped the test, filling the list must be skipped as well.
        if (IsSkipped()) return;
        h->fillList();
    }
    // Starts list entry `index` and waits until it plays past `ms`.
    void playAt(int index, int ms = 300) {
        h->call([index] {
            Playlist* l = gPlayer().playlist();
            l->setCurrent(index);
            l->startPlay();
            gPlayer().playingView()->ViewInit();
        });
        // Both conditions are needed: the playing flag alone says nothing about the position,
        // which has to move past the mark before a test measures from it.
        h->run([&] { h->waitUntil([&] { return isPlaying() && position() > ms; }, 8000); });
        // A fatal assertion ends this helper, not the test that called it.
        ASSERT_TRUE(isPlaying());
    }
};

}  // namespace

TEST_F(Playing, PreviousEarlyInATrackGoesBackAndLaterRestartsIt) {
    playAt(1);
    h->run([&] {
        // playAt returns soon after 300 ms, well inside the five seconds in which previous changes
        // the track.
        h->key(KEY_CODE_PREVIOUSSONG, 80);
        h->waitUntil([&] { return h->list()->getCurrent() == 0; }, 3000);
    });
    EXPECT_EQ(h->list()->getCurrent(), 0) << "within 5 s previous goes back a track";

    playAt(1);
    h->call([] { quorline::gQuorlineplayer->seekTo(9000); });
    // Waiting for the seek to arrive matters: a key sent too soon would be judged by the old,
    // early position and go back a track.
    h->run([&] { h->waitUntil([&] { return position() > 9000; }, 3000); });
    h->run([&] {
        h->key(KEY_CODE_PREVIOUSSONG, 80);
        h->waitUntil([&] { return position() < 3000; }, 3000);
    });
    EXPECT_EQ(h->list()->getCurrent(), 1) << "later it stays on the track";
    EXPECT_LT(position(), 3000) << "and restarts it";
}

TEST_F(Playing, HoldingNextSeeksForwardOnceAndAShortHoldDoesNeither) {
    playAt(0);
    h->run([&] {
        h->key(KEY_CODE_NEXTSONG, 700);
        // Leaves time for a wrong skip or seek to show. Ordinary playback has reached little more
        // than a second by now, far below the 3500 limit.
        sleepMs(300);
    });
    EXPECT_EQ(h->list()->getCurrent(), 0) << "a 700 ms press does not change the track";
    EXPECT_LT(position(), 3500) << "nor seek";

    int before = position();
    h->run([&] {
        h->key(KEY_CODE_NEXTSONG, 3000);
        // The hold and the longest wait add up to about six seconds of normal play, so a gain of
        // 8000 can only come from seeking.
        h->waitUntil([&] { return position() > before + 8000; }, 3000);
    });
    EXPECT_EQ(h->list()->getCurrent(), 0) << "a seek is no track change";
    EXPECT_GT(position(), before + 8000) << "two seconds of repeats move about twenty steps of 1000 ms";
    EXPECT_FALSE(h->player().isFastSeeking());
    EXPECT_FALSE(h->playing()->seekOverlay()->isShown()) << "the release hides the seek time";
}

TEST_F(Playing, ThreeCoverTapsCycleTheOverlaysBackToPlain) {
    playAt(0);
    PlayingView* pv = h->playing();
    // The state expected after each tap. The click counter runs 1, 2 and back to 0; the buttons
    // and the count text show only at 1, and the status bar is hidden only at 2.
    struct Step {
        int clicks;
        bool buttons;
        bool statusbar;
    } steps[] = {{1, true, true}, {2, false, false}, {0, false, true}};
    for (const Step& s : steps) {
        h->run([&] {
            // Read before the tap, so that the wait ends on any change and a wrong new value is
            // reported by the expectations instead of a timeout.
            int before = pv->coverClicks();
            h->tap(384, 420);
            h->waitUntil([&] { return pv->coverClicks() != before; }, 2000);
        });
        EXPECT_EQ(pv->coverClicks(), s.clicks);
        EXPECT_EQ(pv->button(PlayingView::DELETE_BUTTON)->isShown(), s.buttons) << s.clicks;
        EXPECT_EQ(pv->countText()->isShown(), s.buttons) << s.clicks;
        EXPECT_EQ(pv->statusbar()->isShown(), s.statusbar) << s.clicks;
    }
}

TEST_F(Playing, ASecondSwipeWithinTheGuardIsIgnored) {
    h->run([&] {
        h->drag(100, 400, 600, 400, 5, 20);
        h->waitUntil([&] { return h->logCount("screen My Music shown") == 1; }, 2000);
        // Straight back to this screen, still within the guard.
        h->onMain([] { gPlayer().showPlayingView(); });
        h->drag(100, 400, 600, 400, 5, 20);
        // A swipe that is ignored leaves nothing to wait for, so a fixed pause gives a second "My
        // Music" line the chance to appear.
        sleepMs(300);
    });
    EXPECT_EQ(h->logCount("screen My Music shown"), 1) << "a right swipe asks for the music menu once";
    EXPECT_TRUE(h->playing()->coverView()->swipeGuard());
    h->run([&] {
        // The left swipe must come after the guard has dropped, or it would be ignored like the
        // one before.
        h->waitUntil([&] { return !h->playing()->coverView()->swipeGuard(); }, 3000);
        h->drag(600, 400, 100, 400, 5, 20);
        h->waitUntil([&] { return h->logCount("screen Settings shown") == 1; }, 2000);
    });
    EXPECT_EQ(h->logCount("screen Settings shown"), 1) << "after 1.5 s a left swipe opens the settings";
}

TEST_F(Playing, TheSeekBarSeeksOnlyAfterItsThumbWasGrabbed) {
    playAt(0);
    // The thumb sits near the left end early in a 60 s track.
    h->run([&] {
        // Starts at x 500, far from the thumb, and moves as a real seek would. Position must stay
        // near what playback alone reaches.
        h->drag(500, 1036, 650, 1036, 6, 30);
        sleepMs(300);
    });
    EXPECT_LT(position(), 5000) << "a drag away from the thumb does nothing";
    EXPECT_FALSE(h->playing()->isSeeking());

    h->run([&] {
        h->drag(45, 1036, 400, 1036, 36, 15);
        // The track is only a few seconds in, and the wait lasts three at most, so passing 20000
        // takes a seek.
        h->waitUntil([] { return position() > 20000; }, 3000);
    });
    EXPECT_GT(position(), 20000) << "a drag of the thumb to the middle seeks there";
    EXPECT_FALSE(h->playing()->seekOverlay()->isShown());
}

TEST_F(Playing, DeleteAsksAndOnlyYesRemovesTheFileItsRowsAndTheEntry) {
    playAt(0);
    MediaInfo first;
    ASSERT_TRUE(h->list()->getItem(0, &first));
    // Resolved while the entry still exists. The path and the copied MediaInfo are needed after
    // "yes" has removed the entry from the list.
    std::string host = platform::devicePath(*first.path);
    struct Case {
        int buttonX;
        bool removes;
    } cases[] = {{70 + 314 + 150, false}, {70 + 150, true}};  // no, then yes
    for (const Case& c : cases) {
        h->run(
            [&] {
                h->postCall(
                    [] { gPlayer().playingView()->onCommand(PlayingView::DELETE_BUTTON, 0, nullptr); });
                h->waitUntil([] { return gPlayer().isQuestionUp(); }, 3000);
                sleepMs(200);
                // A touch outside the question is swallowed by its modal loop.
                int clicks = gPlayer().playingView()->coverClicks();
                // The click counter of the cover is compared across this tap: an unchanged count
                // together with a question that is still up shows that the touch went nowhere.
                h->tap(384, 680);
                sleepMs(200);
                EXPECT_EQ(gPlayer().playingView()->coverClicks(), clicks);
                EXPECT_TRUE(gPlayer().isQuestionUp());
                h->tap(c.buttonX, 200 + 388 - 60);
                h->waitUntil([] { return !gPlayer().isQuestionUp(); }, 3000);
            },
            300);
        // The three checks cover the file, the library row and the play list entry. After "no" all
        // are still there with three entries; after "yes" all are gone and two entries remain.
        EXPECT_EQ(!std::filesystem::exists(host), c.removes);
        EXPECT_EQ(gMediaProvider().isMusicExist(first.path->c_str()) == 0, c.removes);
        EXPECT_EQ(h->list()->getCount(), c.removes ? 2 : 3);
    }
    EXPECT_EQ(h->list()->getCurrent(), 0);
}

TEST_F(Playing, TheEndOfTheLastTrackInOrderStopsAtTheStart) {
    playAt(2);
    // Leaves about one second of the 60 s track, so its natural end comes within the wait.
    h->call([] { quorline::gQuorlineplayer->seekTo(59000); });
    h->run([&] { h->waitUntil([] { return !gPlayer().playlist()->isActive(); }, 8000); });
    EXPECT_FALSE(h->list()->isActive()) << "play mode 0 ends after the last track";
    EXPECT_EQ(h->list()->getCurrent(), 0) << "and the list is back at its start";
}

TEST_F(Playing, PullingTheHeadphonesPauses) {
    playAt(0);
    h->call([] { gPlayer().deviceChange(DBT_HEADSET_CHANGE, 0); });
    h->run([] {}, 300);
    EXPECT_FALSE(isPlaying());
    // The list must be paused, not merely silent: isPlaying alone would also be false after a
    // stop.
    EXPECT_TRUE(h->list()->isPaused());
}

TEST_F(Playing, HoldingTheOnScreenNextButtonSeeksAndItsClickIsIgnored) {
    playAt(0);
    int before = position();
    h->run([&] {
        h->touch(627, 1184);
        // The first half second only arms the seeking, which leaves about a second of ticks.
        // Normal play during the hold and the wait stays under five seconds, so it cannot produce
        // the 8000 asked for.
        sleepMs(1500);
        h->release();
        h->waitUntil([&] { return position() > before + 8000; }, 3000);
        // The release also produces a click. This pause gives a wrong track change time to happen
        // before the current entry is checked.
        sleepMs(200);
    });
    EXPECT_GT(position(), before + 8000) << "about one second of music per tick after half a second";
    EXPECT_EQ(h->list()->getCurrent(), 0) << "the click after a seeking hold does not skip";
    h->run([&] {
        h->tap(627, 1184);
        h->waitUntil([&] { return h->list()->getCurrent() == 1; }, 3000);
    });
    EXPECT_EQ(h->list()->getCurrent(), 1) << "a plain tap goes to the next track";
}

TEST_F(Playing, ACueTrackCountsItsFiveSecondsFromItsOwnStart) {
    // Two CUE tracks of one 60 s file, as the scanner lists a sheet.
    h->call([] {
        Playlist* l = gPlayer().playlist();
        MediaInfo file;
        // The entry is copied out before the list is cleared, because both CUE tracks are built
        // from it.
        ASSERT_TRUE(l->getItem(0, &file));
        l->clearAllSong();
        for (int t = 0; t < 2; ++t) {
            MediaInfo m = file;
            m.id = 9000 + t;
            m.iscue = 1;
            m.track = t + 1;
            // The tracks cover 0 to 20000 and 20000 to 40000 of the same file. Separate ids and
            // md5 values keep the two entries apart although they share one path.
            m.cuestart = 20000 * t;
            m.duration = 20000;
            m.title = "Cue " + std::to_string(t + 1);
            m.md5 = *file.md5 + std::to_string(t);
            l->addItem(m);
        }
    });
    // Starts the second CUE track and, if asked, seeks into it. Positions and seek targets count
    // from the start of the file, so 1000 into the track means 21000. The first wait makes sure
    // playback has reached the CUE start before seeking.
    auto playSecond = [&](int intoTrackMs) {
        h->call([] {
            Playlist* l = gPlayer().playlist();
            l->setCurrent(1);
            l->startPlay();
            gPlayer().playingView()->ViewInit();
        });
        h->run([&] { h->waitUntil([] { return isPlaying() && position() >= 20000; }, 8000); });
        if (intoTrackMs > 0) {
            h->call([&] { gPlayer().playlist()->seekTo(20000 + intoTrackMs); });
            h->run([&] { h->waitUntil([&] { return position() >= 20000 + intoTrackMs; }, 3000); });
        }
    };
    // Measured from the start of the file, 21 s would be past the five-second limit and restart
    // the track, so going back proves that cuestart is subtracted.
    playSecond(1000);
    h->run([&] {
        h->key(KEY_CODE_PREVIOUSSONG, 80);
        h->waitUntil([&] { return h->list()->getCurrent() == 0; }, 3000);
    });
    EXPECT_EQ(h->list()->getCurrent(), 0) << "1 s into the second CUE track (21 s into the file) goes back";

    playSecond(8000);
    h->run([&] {
        h->key(KEY_CODE_PREVIOUSSONG, 80);
        // Playback stood at 28000, so a value below 24000 means it jumped back. The lower bound of
        // 20000 checked afterwards rules out a jump to the start of the file.
        h->waitUntil([&] { return position() < 24000; }, 3000);
    });
    EXPECT_EQ(h->list()->getCurrent(), 1) << "8 s into it restarts it";
    EXPECT_GE(position(), 20000) << "at the CUE start, not the file's";
    EXPECT_LT(position(), 24000);
}
