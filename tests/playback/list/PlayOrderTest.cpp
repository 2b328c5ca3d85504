#include <gtest/gtest.h>

#include <set>

#include "playback/list/PlaylistFixture.h"

using namespace velto;
using velto::testing::PlaylistFixture;

namespace {

class PlayOrderTest : public PlaylistFixture {
  protected:
    std::unique_ptr<Playlist> list;
    void fill(int n) {
        list = std::make_unique<Playlist>(context());
        ArrayMediaInfo rows;
        for (int i = 0; i < n; ++i) rows.add(item(i + 1, "t" + std::to_string(i) + ".flac"));
        list->addArray(rows);
        list->setCurrent(0);
    }
};

}  // namespace

TEST_F(PlayOrderTest, InOrderStopsAfterTheLastItem) {
    fill(3);
    ASSERT_EQ(list->startPlay(), 1);
    list->callbackPlay();
    list->callbackPlay();
    EXPECT_EQ(list->getCurrent(), 2);
    EXPECT_TRUE(player.isPlaying());
    list->callbackPlay();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(list->isActive());
    EXPECT_EQ(player.prepares, 3);
    EXPECT_EQ(list->history(), (std::vector<int>{0, 1, 2}));
}

TEST_F(PlayOrderTest, RepeatAllWrapsToTheFirstItem) {
    fill(2);
    list->setPlayMode(PLAY_MODE_REPEAT_ALL);
    list->startPlay();
    list->callbackPlay();
    list->callbackPlay();
    EXPECT_EQ(list->getCurrent(), 0);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.prepares, 3);
}

TEST_F(PlayOrderTest, NextAndPreviousWrapInEveryOrderedMode) {
    fill(3);
    list->startPlay();
    list->playPrev(1);
    EXPECT_EQ(list->getCurrent(), 2);  // fewer than two entries of history
    list->playNext(1);
    EXPECT_EQ(list->getCurrent(), 0);
    list->playNext(0);  // flags without bit 0 move and stop
    EXPECT_EQ(list->getCurrent(), 1);
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(PlayOrderTest, ShufflePlaysEveryItemOnceBeforeARepeatAndPreviousWalksBack) {
    fill(6);
    list->setPlayMode(PLAY_MODE_SHUFFLE);
    list->startPlay();
    for (int i = 0; i < 5; ++i) list->callbackPlay();
    std::vector<int> order = list->history();
    ASSERT_EQ(order.size(), 6u);
    EXPECT_EQ(std::set<int>(order.begin(), order.end()).size(), 6u);
    // Back through the order actually played.
    list->playPrev(1);
    EXPECT_EQ(list->getCurrent(), order[4]);
    list->playPrev(1);
    EXPECT_EQ(list->getCurrent(), order[3]);
    EXPECT_EQ(list->history(), std::vector<int>(order.begin(), order.begin() + 4));
}

TEST_F(PlayOrderTest, ShuffleStartsANewRoundWhenEveryItemWasPlayed) {
    fill(3);
    list->setPlayMode(PLAY_MODE_SHUFFLE);
    list->startPlay();
    list->callbackPlay();
    list->callbackPlay();
    list->callbackPlay();  // all three played: the marks are cleared
    EXPECT_TRUE(player.isPlaying());
    std::vector<int> h = list->history();
    ASSERT_GE(h.size(), 3u);
    EXPECT_EQ(std::set<int>(h.begin(), h.begin() + 3).size(), 3u);
}

TEST_F(PlayOrderTest, RepeatOneSeeksBackWithoutANewPlayer) {
    fill(2);
    list->setGapless(kGaplessTimeMs);
    list->setPlayMode(PLAY_MODE_REPEAT_ONE);
    list->startPlay();
    player.clearCalls();
    list->callbackPlay();
    EXPECT_EQ(list->getCurrent(), 0);
    EXPECT_EQ(player.prepares, 1);
    EXPECT_EQ(player.seeks(), std::vector<int>{60});
    EXPECT_EQ(player.gaplessTime, 0);
}

// A file already queued would be played by the engine at the end of the
// track, and repeat-one would then loop that file under the old title.
TEST_F(PlayOrderTest, ChoosingRepeatOneUnqueuesTheGaplessFile) {
    fill(2);
    list->setGapless(kGaplessTimeMs);
    list->startPlay();
    ASSERT_EQ(list->getNeedGapless(), 1);
    ASSERT_EQ(player.gaplessTime, kGaplessTimeMs);

    list->setPlayMode(PLAY_MODE_REPEAT_ONE);
    EXPECT_EQ(list->getNeedGapless(), 0);
    EXPECT_EQ(player.gaplessTime, 0) << "the engine still holds the next file for a hand-over";
    player.clearCalls();
    list->callbackPlay();
    EXPECT_EQ(list->getCurrent(), 0);
    EXPECT_EQ(player.seeks(), std::vector<int>{60});

    // Back to repeat-all, the next start queues again.
    list->setPlayMode(PLAY_MODE_REPEAT_ALL);
    list->playNext(1);
    EXPECT_EQ(list->getNeedGapless(), 1);
}

// The engine may already have gone on to the queued file when the mode
// changes (it hands over ahead of what is heard): the track then starts
// afresh rather than looping the other file by a seek.
TEST_F(PlayOrderTest, RepeatOneAfterTheEngineWentOnRestartsTheTrack) {
    fill(2);
    list->setGapless(kGaplessTimeMs);
    list->startPlay();
    player.handedOver = true;
    list->setPlayMode(PLAY_MODE_REPEAT_ONE);
    player.clearCalls();
    list->callbackPlay();
    EXPECT_EQ(list->getCurrent(), 0);
    EXPECT_EQ(player.sources(), std::vector<std::string>{host(item(1, "t0.flac"))});
    EXPECT_TRUE(player.seeks().empty());
    EXPECT_EQ(list->getNeedGapless(), 0);
}

TEST_F(PlayOrderTest, RepeatOneOfACueTrackSeeksToItsStart) {
    list = std::make_unique<Playlist>(context());
    list->addItem(cueTrack(1, "disc.flac", 2, 125000));
    list->setCurrent(0);
    list->setPlayMode(PLAY_MODE_REPEAT_ONE);
    list->startPlay();
    player.clearCalls();
    list->callbackPlay();
    EXPECT_EQ(player.seeks(), std::vector<int>{125060});
}

TEST_F(PlayOrderTest, EmptyListDoesNothing) {
    list = std::make_unique<Playlist>(context());
    EXPECT_EQ(list->startPlay(), 0);
    EXPECT_EQ(list->playNext(1), 0);
    EXPECT_EQ(player.prepares, 0);
    EXPECT_EQ(list->playPauseOrStart(), PLAY_NOTHING);
}

TEST_F(PlayOrderTest, PlayModeAndGaplessArePersistedAsNotes) {
    fill(1);
    list->setPlayMode(PLAY_MODE_SHUFFLE);
    list->setGapless(kGaplessTimeMs);
    Playlist again(context());
    EXPECT_EQ(again.getPlayMode(), PLAY_MODE_SHUFFLE);
    EXPECT_EQ(again.getGapless(), kGaplessTimeMs);
    list->setPlayMode(9);  // not a mode
    EXPECT_EQ(list->getPlayMode(), PLAY_MODE_SHUFFLE);
}
