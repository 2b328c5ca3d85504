// What the screens reach through the list: the boot item, the gapless
// state, the equaliser and the position of the current track.
#include <gtest/gtest.h>

#include "playback/list/PlaylistFixture.h"

using namespace velto;
using velto::testing::PlaylistFixture;

namespace {

// Each test gets a fresh list on the fixture's context, then compares what the list answers with
// what it passed to `player`.
class ScreenControlsTest : public PlaylistFixture {
  protected:
    std::unique_ptr<Playlist> list;
    void SetUp() override {
        PlaylistFixture::SetUp();
        list = std::make_unique<Playlist>(context());
    }
    // The two nodes are written before the start, because they decide how the .dsf file is played.
    // An ASSERT that fails in here leaves only this helper, not the test that called it.
    void startDsdOnTheCodec() {
        root.write(DeviceManager::kCodecModeNode, "2");
        root.write(DeviceManager::kBridgePlaybackDevice, "");
        list->addItem(item(1, "a.dsf"));
        list->setCurrent(0);
        ASSERT_EQ(list->startPlay(), 1);
    }
};

}  // namespace

TEST_F(ScreenControlsTest, BootItemStandsInUntilCleared) {
    list->addItem(item(1, "listed.flac"));
    list->setCurrent(0);
    list->setBootMusicInfo(item(7, "tapped.flac"));
    MediaInfo playing;
    ASSERT_TRUE(list->getPlayingItem(&playing));
    EXPECT_EQ(*playing.path, "/music/tapped.flac");
    EXPECT_TRUE(list->hasBootMusic());

    // The current index was never moved, so clearing the boot item is enough to bring the listed
    // track back.
    list->clearBootMusicInfo();
    ASSERT_TRUE(list->getPlayingItem(&playing));
    EXPECT_EQ(*playing.path, "/music/listed.flac");
    EXPECT_FALSE(list->hasBootMusic());
}

TEST_F(ScreenControlsTest, GaplessStateFollowsWhatIsQueued) {
    list->setGapless(kGaplessTimeMs);
    list->addItem(item(1, "a.flac"));
    list->addItem(item(2, "b.flac"));
    list->setCurrent(0);
    // A gapless time and a following track are not enough: the state turns 1 when startPlay queues
    // the next file, and drops again as soon as the time is set to 0.
    EXPECT_EQ(list->getNeedGapless(), 0);
    list->startPlay();
    EXPECT_EQ(list->getNeedGapless(), 1);
    list->setGapless(0);
    EXPECT_EQ(list->getNeedGapless(), 0);
}

TEST_F(ScreenControlsTest, EqualiserSwitchReachesTheEngineForPcm) {
    list->addItem(item(1, "a.flac"));
    list->setCurrent(0);
    list->startPlay();
    EXPECT_EQ(list->setEqEnabled(1), 1);
    EXPECT_EQ(player.eqEnabled, 1);
    EXPECT_EQ(list->getEqEnabled(), 1);
    EXPECT_EQ(list->setEqEnabled(0), 1);
    EXPECT_EQ(player.eqEnabled, 0);
    EXPECT_EQ(list->getEqEnabled(), 0);
}

TEST_F(ScreenControlsTest, EqualiserStaysOffWhileDsdPlaysNativelyAndReturnsWithPcm) {
    // The stored switch is on before the DSD file starts, so the engine's 0 below comes from the
    // list holding the equaliser back, not from a switch that was off.
    settings.update(SETTING_EQ_OPEN, 1);
    startDsdOnTheCodec();
    ASSERT_EQ(player.eqEnabled, 0);
    EXPECT_EQ(list->setEqEnabled(1), 0);
    EXPECT_EQ(player.eqEnabled, 0) << "the screen turned the equaliser on over a DSD stream";
    EXPECT_EQ(list->getEqEnabled(), 0);

    // The next PCM file takes the stored switch again.
    list->addItem(item(2, "b.flac"));
    // No setEqEnabled succeeds between the DSD file and this step, so the engine's 1 comes from
    // the stored setting.
    list->playNext(1);
    EXPECT_EQ(player.eqEnabled, 1);
    EXPECT_EQ(list->setEqEnabled(0), 1);
    EXPECT_EQ(list->setEqEnabled(1), 1);
    EXPECT_EQ(player.eqEnabled, 1);
}

TEST_F(ScreenControlsTest, BandsReachTheEngineUnlessLineOut) {
    player.eqBands.clear();  // the list hands every band over when it is made
    EXPECT_EQ(list->setEqBand(9, -4), 1);
    EXPECT_EQ(player.eqBands[9], -4);
    // Bands run from 0 to 9. The check uses count because indexing the map with 10 would create
    // the very entry it looks for.
    EXPECT_EQ(list->setEqBand(10, 3), 0);
    EXPECT_EQ(player.eqBands.count(10), 0u);
    root.write(DeviceManager::kHeadsetNode, "3");
    EXPECT_EQ(list->setEqBand(2, 5), 0);
    EXPECT_EQ(player.eqBands.count(2), 0u);
}

TEST_F(ScreenControlsTest, PositionAndDurationOfTheCurrentTrack) {
    struct Case {
        const char* name;
        MediaInfo info;
        int enginePosition;
        int engineDuration;
        int trackPosition;
        int trackDuration;
    };
    MediaInfo plain = item(1, "plain.flac");
    plain.duration = 200000;
    MediaInfo cue = cueTrack(2, "album.flac", 2, 245000);
    MediaInfo disc = item(3, "disc.iso");
    disc.track = 2;
    disc.duration = 300000;
    // The CUE track starts at 245000 in its file, so engine position 306000 gives 306000 - 245000
    // = 61000. Position 1000 would give -244000 and is raised to 0. The plain file takes its
    // length from the engine (201234, not the row's 200000), while the disc-image track takes the
    // row's 300000.
    const Case cases[] = {
        {"plain file: the engine's length", plain, 61000, 201234, 61000, 201234},
        {"CUE track: within its own bounds", cue, 245000 + 61000, 3600000, 61000, 60000},
        {"CUE track before its start", cue, 1000, 3600000, 0, 60000},
        {"disc-image track: the row's length", disc, 61000, 999999, 61000, 300000},
    };
    for (const Case& c : cases) {
        // A new list for each case keeps the previous case's item from being the current one.
        list = std::make_unique<Playlist>(context());
        list->addItem(c.info);
        list->setCurrent(0);
        ASSERT_EQ(list->startPlay(), 1) << c.name;
        player.position = c.enginePosition;
        player.duration = c.engineDuration;
        EXPECT_EQ(list->getCurrentPosition(), c.enginePosition) << c.name;
        EXPECT_EQ(list->getDuration(), c.engineDuration) << c.name;
        EXPECT_EQ(list->getTrackPosition(), c.trackPosition) << c.name;
        EXPECT_EQ(list->getTrackDuration(), c.trackDuration) << c.name;
        list->stop();
    }
}

TEST_F(ScreenControlsTest, StoppedTrackShowsItsResumePoint) {
    MediaInfo cue = cueTrack(2, "album.flac", 2, 245000);
    // The resume point counts from the start of the file, not of the track: 275000 - 245000 =
    // 30000.
    cue.add_time = 245000 + 30000;
    list->addItem(cue);
    list->setCurrent(0);
    // A decoy: a position taken from the idle engine would not come out as 30000.
    player.position = 999;
    EXPECT_EQ(list->getTrackPosition(), 30000);
    EXPECT_EQ(list->getTrackDuration(), 60000);
    EXPECT_EQ(list->seekTo(1000), -1) << "nothing plays, so nothing to seek";
    EXPECT_EQ(player.countOf("seekTo"), 0);
}

TEST_F(ScreenControlsTest, SeekGoesToTheEngineWhilePlayingOrPaused) {
    list->addItem(item(1, "a.flac"));
    list->setCurrent(0);
    list->startPlay();
    // Clears what startPlay recorded, so that only the two seeks below are compared.
    player.clearCalls();
    list->seekTo(42000);
    list->pause();
    // A negative target reaches the engine as 0, and a paused track still accepts the seek.
    list->seekTo(-5);
    EXPECT_EQ(player.seeks(), (std::vector<int>{42000, 0}));
    EXPECT_FALSE(list->isPlaying());
}
