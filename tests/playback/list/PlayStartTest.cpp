/*
 * Checks what a start does to the player and the board: which file is opened or skipped, the
 * output mode, the jumps to a CUE start or resume point, the equaliser, the mutes and the queueing
 * of the next file. A test adds items, picks the current index and calls startPlay, playNext or
 * callbackPlay, then reads the calls the player recorded and the text of the device nodes. Player,
 * settings, notes and nodes outlive a list, so a test that builds a new list for each case must
 * reset whatever it depends on.
 */
#include <gtest/gtest.h>

#include "playback/list/PlaylistFixture.h"
#include "runtime/Time.h"

using namespace velto;
using velto::testing::PlaylistFixture;

namespace {

class PlayStartTest : public PlaylistFixture {
  protected:
    // Held by pointer so that a test can replace it after changing settings or nodes that a list
    // reads when it is built.
    std::unique_ptr<Playlist> list;
    void SetUp() override {
        // The base must run first: it creates the provider, and context() would otherwise hand the
        // list a null pointer for it.
        PlaylistFixture::SetUp();
        list = std::make_unique<Playlist>(context());
    }
    void add(const MediaInfo& info) { list->addItem(info); }
};

}  // namespace

// Both items name the same file, so the move to track 2 is one seek to its start at 245000 and the
// file is not opened again. clearCalls does not reset prepares, so the 1 counted afterwards is the
// first start's.
TEST_F(PlayStartTest, TwoTracksOfOneCueFileSwitchBySeeking) {
    add(cueTrack(1, "album.flac", 1, 0));
    add(cueTrack(2, "album.flac", 2, 245000));
    list->setCurrent(0);
    ASSERT_EQ(list->startPlay(), 1);
    EXPECT_EQ(node(DeviceManager::kCodecVolNode), "0");  // silent during the jump
    player.clearCalls();
    list->playNext(1);
    EXPECT_EQ(player.prepares, 1);
    EXPECT_EQ(player.countOf("setDataSource"), 0);
    EXPECT_EQ(player.seeks(), std::vector<int>{245000});
    EXPECT_EQ(list->history(), (std::vector<int>{0, 1}));
    // The helper thread lifts the jump's mute with the stored volume. A read
    // can meet the node between its truncation and the write, so wait for
    // the value itself.
    for (int i = 0; i < 200 && node(DeviceManager::kCodecVolNode) != "165"; ++i) sleepMs(50);
    // The loop gives up after 200 reads 50 ms apart, about 10 s; this check then shows the text
    // that was left in the node.
    EXPECT_EQ(node(DeviceManager::kCodecVolNode), "165");
}

// No file is open beforehand, so this one is opened first and then sought. There is no resume
// point, which leaves the CUE start as the only jump.
TEST_F(PlayStartTest, CueTrackStartIsSoughtOnAFreshStart) {
    add(cueTrack(1, "album.flac", 3, 480000));
    list->setCurrent(0);
    list->startPlay();
    EXPECT_EQ(player.seeks(), std::vector<int>{480000});
}

TEST_F(PlayStartTest, ResumesOnlyPastOneSecond) {
    struct Case {
        int addTime;
        std::vector<int> seeks;
    };
    // The limit itself does not count: 1000 gives no seek, just as 900 does, while 90000 seeks to
    // exactly that position.
    for (const Case& c : {Case{90000, {90000}}, Case{900, {}}, Case{1000, {}}}) {
        list = std::make_unique<Playlist>(context());
        player.clearCalls();
        MediaInfo song = item(1, "song.flac");
        song.add_time = c.addTime;
        add(song);
        list->setCurrent(0);
        list->startPlay();
        EXPECT_EQ(player.seeks(), c.seeks) << c.addTime;
        MediaInfo now;
        list->getItem(0, &now);
        // The point is cleared for 900 and 1000 too, although neither led to a seek.
        EXPECT_EQ(now.add_time, 0) << "the resume point is used once";
    }
}

// startPlay passes over the refused file and still returns 1, because the second item plays. The
// refused one leaves no entry in the history.
TEST_F(PlayStartTest, HighRateFileIsSkippedWhileSpdifIsPlugged) {
    root.write(DeviceManager::kSpdifNode, "1");
    add(item(1, "hires-250k.wav"));
    add(item(2, "cd.flac"));
    list->setCurrent(0);
    ASSERT_EQ(list->startPlay(), 1);
    EXPECT_EQ(list->getCurrent(), 1);
    EXPECT_EQ(player.countOf("start"), 1);  // the refused file never started
    EXPECT_EQ(player.outputMode, 1);
    EXPECT_EQ(list->history(), std::vector<int>{1});
}

// The same file as in the test above, but with the S/PDIF node at the "0" SetUp wrote, so it is
// not refused.
TEST_F(PlayStartTest, HighRateFilePlaysOnTheCodec) {
    add(item(1, "hires-250k.wav"));
    list->setCurrent(0);
    ASSERT_EQ(list->startPlay(), 1);
    EXPECT_EQ(player.outputMode, 0);  // the probe of a non-audio file reads no rate
}

TEST_F(PlayStartTest, OutputModeFollowsTheAttachedOutput) {
    struct Case {
        const char* file;
        bool usb;
        const char* spdif;
        int mode;
    };
    // On USB and S/PDIF a DSD file gets the plain file's mode plus 256: 3 becomes 259 and 1
    // becomes 257. The codec does not follow that sum; there 0 becomes 2.
    for (const Case& c :
         {Case{"a.flac", true, "0", 3}, Case{"a.dsf", true, "0", 259}, Case{"a.flac", false, "1", 1},
          Case{"a.dff", false, "1", 257}, Case{"a.flac", false, "0", 0}, Case{"a.dsf", false, "0", 2}}) {
        // Device state and nodes carry over between rounds, so both outputs are set each time;
        // otherwise USB would still be attached in the S/PDIF rounds.
        device.setDeviceState(DEVICE_USB_AUDIO, c.usb ? 1 : 0);
        root.write(DeviceManager::kSpdifNode, c.spdif);
        // The bridge is up already, so the DSD path does not wait for it.
        root.write(DeviceManager::kCodecModeNode, "2");
        root.write(DeviceManager::kBridgePlaybackDevice, "");
        list = std::make_unique<Playlist>(context());
        add(item(1, c.file));
        list->setCurrent(0);
        list->startPlay();
        EXPECT_EQ(player.outputMode, c.mode) << c.file << " usb " << c.usb << " spdif " << c.spdif;
    }
}

TEST_F(PlayStartTest, DsdOnTheCodecTurnsTheEqualiserOff) {
    settings.update(SETTING_EQ_OPEN, 1);
    // The list from SetUp was built before the setting changed. A new one reads it on
    // construction, and the check below makes sure the equaliser was on before the DSD file turns
    // it off.
    list = std::make_unique<Playlist>(context());
    EXPECT_EQ(player.eqEnabled, 1);
    root.write(DeviceManager::kCodecModeNode, "2");
    root.write(DeviceManager::kBridgePlaybackDevice, "");
    add(item(1, "a.dsf"));
    list->setCurrent(0);
    list->startPlay();
    EXPECT_EQ(player.eqEnabled, 0);
}

TEST_F(PlayStartTest, EqualiserHandsAllTenBandsUnlessLineOut) {
    settings.update(SETTING_EQ_OPEN, 1);
    settings.update(SETTING_EQMODE, 5);
    // The existing list picks up the two settings just written; no new list is needed here.
    list->loadEqFromNote();
    EXPECT_EQ(player.eqEnabled, 1);
    ASSERT_EQ(player.eqBands.size(), 10u);
    for (int b = 0; b < 10; ++b) EXPECT_EQ(player.eqBands[b], kEqPresets[5][b]) << b;
    // Emptied so that bands handed over by the second load would show. With the headset node at
    // "2", the line-out case, none may arrive.
    player.eqBands.clear();
    root.write(DeviceManager::kHeadsetNode, "2");
    list->loadEqFromNote();
    EXPECT_TRUE(player.eqBands.empty());
}

// The size -1 makes no file and 9 makes one too small to play, so the start walks from index 0 to
// 2. The single prepare shows that neither skipped file got as far as the player.
TEST_F(PlayStartTest, MissingAndTinyFilesAreSkippedOnce) {
    add(item(1, "gone.flac", -1));
    add(item(2, "tiny.flac", 9));
    add(item(3, "ok.flac"));
    list->setCurrent(0);
    ASSERT_EQ(list->startPlay(), 1);
    EXPECT_EQ(list->getCurrent(), 2);
    EXPECT_EQ(player.prepares, 1);
}

// The search for a playable item has to end: after five misses the player is stopped and startPlay
// returns 0.
TEST_F(PlayStartTest, NothingPlayableStopsAfterTryingEachItemOnce) {
    for (int i = 0; i < 5; ++i) add(item(i + 1, "gone" + std::to_string(i) + ".flac", -1));
    list->setCurrent(0);
    EXPECT_EQ(list->startPlay(), 0);
    EXPECT_EQ(player.prepares, 0);
    EXPECT_FALSE(list->isActive());
    EXPECT_GE(player.countOf("stop"), 1);
}

TEST_F(PlayStartTest, RefusedStartReturnsWithoutTheFailedItemsState) {
    player.refuseStart = true;
    list->setGapless(kGaplessTimeMs);
    // In this mode the item after b.flac is a.flac again, so the two prepares counted below prove
    // that the search stops after one round instead of going on for ever.
    list->setPlayMode(PLAY_MODE_REPEAT_ALL);
    MediaInfo resumed = item(1, "a.flac");
    resumed.add_time = 50000;
    add(resumed);
    add(cueTrack(2, "b.flac", 1, 30000));
    list->setCurrent(0);
    EXPECT_EQ(list->startPlay(), 0);
    // Only the resume jump, which a file makes before it starts; no CUE seek.
    EXPECT_EQ(player.seeks(), std::vector<int>{50000});
    // Only an item that really started enters the history, and only then is a next file queued,
    // although gapless is switched on here.
    EXPECT_TRUE(list->history().empty());
    EXPECT_EQ(player.countOf("setNextSongForGapless"), 0);
    EXPECT_EQ(player.prepares, 2);  // each item tried exactly once
    // The CUE item's jump mute was lifted at once.
    EXPECT_EQ(node(DeviceManager::kCodecVolNode), "165");
}

TEST_F(PlayStartTest, GaplessIsQueuedOnlyBetweenPlainFilesInOrderedModes) {
    // One pair of items with a play mode and a starting index. queued tells whether the start is
    // expected to hand the second item to the engine.
    struct Case {
        const char* what;
        int mode;
        MediaInfo first;
        MediaInfo second;
        int current;
        bool queued;
    };
    std::vector<Case> cases = {
        {"plain, repeat all", PLAY_MODE_REPEAT_ALL, item(1, "a.flac"), item(2, "b.flac"), 0, true},
        {"plain, in order", PLAY_MODE_ORDER, item(1, "a.flac"), item(2, "b.flac"), 0, true},
        {"in order at the last item", PLAY_MODE_ORDER, item(1, "a.flac"), item(2, "b.flac"), 1, false},
        {"shuffle", PLAY_MODE_SHUFFLE, item(1, "a.flac"), item(2, "b.flac"), 0, false},
        {"repeat one", PLAY_MODE_REPEAT_ONE, item(1, "a.flac"), item(2, "b.flac"), 0, false},
        {"SACD image", PLAY_MODE_REPEAT_ALL, item(1, "disc.iso"), item(2, "b.flac"), 0, false},
        {"from a CUE track", PLAY_MODE_REPEAT_ALL, cueTrack(1, "c.flac", 1, 0), item(2, "b.flac"), 0, false},
        {"to a CUE track", PLAY_MODE_REPEAT_ALL, item(1, "a.flac"), cueTrack(2, "c.flac", 1, 0), 0, false},
    };
    root.write(DeviceManager::kCodecModeNode, "2");
    root.write(DeviceManager::kBridgePlaybackDevice, "");
    for (Case& c : cases) {
        list = std::make_unique<Playlist>(context());
        player.clearCalls();
        // The player is shared by the cases, so the track of the case before is stopped first.
        // This call is recorded too, which does no harm, as only setNextSongForGapless is counted.
        player.stop();
        list->setGapless(kGaplessTimeMs);
        // Mode and gapless time are kept as notes and a new list reads them back, so without
        // setting them here a case would inherit those of the one before.
        list->setPlayMode(c.mode);
        add(c.first);
        add(c.second);
        list->setCurrent(c.current);
        ASSERT_EQ(list->startPlay(), 1) << c.what;
        EXPECT_EQ(player.countOf("setNextSongForGapless"), c.queued ? 1 : 0) << c.what;
        EXPECT_EQ(player.gaplessTime, c.queued ? kGaplessTimeMs : 0) << c.what;
        // Without a queued file the name in player.queued may be left from an earlier case, so it
        // is compared only when one is expected.
        if (c.queued) {
            EXPECT_EQ(player.queued, host(c.second)) << c.what;
        }
    }
}

// The start opens a.flac and queues b.flac. The first callbackPlay confirms b.flac through
// gaplessPlay and queues c.flac, the second moves on to c.flac with nothing behind it, and the
// third ends the list. prepares stays at 1 because only a.flac was opened in the ordinary way.
TEST_F(PlayStartTest, QueuedFileIsConfirmedWithoutANewPlayer) {
    list->setGapless(kGaplessTimeMs);
    add(item(1, "a.flac"));
    add(item(2, "b.flac"));
    add(item(3, "c.flac"));
    list->setCurrent(0);
    list->startPlay();
    list->callbackPlay();
    EXPECT_EQ(player.prepares, 1);
    EXPECT_EQ(player.countOf("gaplessPlay"), 1);
    EXPECT_EQ(list->getCurrent(), 1);
    EXPECT_EQ(player.queued, root.host("/music/c.flac"));
    list->callbackPlay();
    EXPECT_EQ(player.prepares, 1);
    EXPECT_EQ(list->getCurrent(), 2);
    // At the end of the last one nothing is queued, so the list stops.
    list->callbackPlay();
    EXPECT_FALSE(list->isActive());
}

TEST_F(PlayStartTest, SilentFilesMuteTheLineOut) {
    std::string silentWav(100000, '\0');
    root.write("/music/silence.wav", silentWav);
    // The size -1 keeps item() from overwriting the silent file just written with its own filler
    // bytes.
    MediaInfo silent = item(1, "silence.wav", -1);
    add(silent);
    list->setCurrent(0);
    list->startPlay();
    EXPECT_EQ(node(DeviceManager::kLineMuteNode), "1");
}

TEST_F(PlayStartTest, SilentFileTest) {
    struct Case {
        const char* name;
        std::string content;
        bool silent;
    };
    // An MP3 counts as silent when filled with 0xFF, a WAV when filled with zeros: zero.mp3 is not
    // silent. The extension is matched in either case. 65535 is one byte below 64 KiB and 6291457
    // one above 6 MiB, and both are turned down although all their bytes are zero.
    std::string ff(200000, '\xFF');
    std::string mostlyFf = ff;
    for (size_t i = 0; i < mostlyFf.size(); i += 9) mostlyFf[i] = 'a';  // 889 of every 1000 bytes
    std::vector<Case> cases = {
        {"zero.wav", std::string(100000, '\0'), true},
        {"zero.WAV", std::string(100000, '\0'), true},
        {"small.wav", std::string(65535, '\0'), false},
        {"large.wav", std::string(6291457, '\0'), false},
        {"sound.wav", std::string(100000, '\x11'), false},
        {"ff.mp3", ff, true},
        {"mostly.mp3", mostlyFf, false},
        {"zero.mp3", std::string(100000, '\0'), false},
        {"zero.flac", std::string(100000, '\0'), false},
    };
    for (const Case& c : cases) {
        root.write(std::string("/music/") + c.name, c.content);
        // The function takes the device path, the same one given to root.write, not the host path.
        EXPECT_EQ(Playlist::isSilentFile((std::string("/music/") + c.name).c_str()), c.silent) << c.name;
    }
}

TEST_F(PlayStartTest, PauseResumeAndFastForward) {
    add(item(1, "a.flac"));
    list->setCurrent(0);
    EXPECT_EQ(list->playPauseOrStart(), PLAY_STARTED);
    EXPECT_EQ(list->playPauseOrStart(), PLAY_PAUSED);
    EXPECT_TRUE(list->isPaused());
    player.clearCalls();
    // Resuming at 7000 seeks to 7500, which is 500 ms past the position asked for.
    EXPECT_EQ(list->playPauseOrStart(7000), PLAY_RESUMED);
    EXPECT_EQ(player.seeks(), std::vector<int>{7500});
    EXPECT_FALSE(list->isPaused());
    player.clearCalls();
    // Each step is 1000 ms. Rewinding from 500 would give -500 and is held at 0; the two forward
    // steps then give 1000 and 2000.
    list->setSeekPosition(500);
    list->rewind(0);
    list->fastForward(0);
    list->fastForward(0);
    EXPECT_EQ(player.seeks(), (std::vector<int>{0, 1000, 2000}));
    // While stopped the position becomes the resume point.
    list->stop();
    // The position survives stop: 2000 plus one more step is the 3000 stored in the item.
    list->fastForward(0);
    MediaInfo now;
    list->getItem(0, &now);
    EXPECT_EQ(now.add_time, 3000);
}

// The resume point is a file position everywhere (the save stores the
// engine's); a seek while stopped must not store one relative to the track.
TEST_F(PlayStartTest, SeekingAStoppedCueTrackResumesInsideThatTrack) {
    add(cueTrack(1, "album.flac", 1, 0));
    add(cueTrack(2, "album.flac", 2, 245000));
    list->setCurrent(1);
    // The two steps forward and one back leave 31000 within the track. With the track's start of
    // 245000 added, the item stores 276000.
    list->setSeekPosition(30000);  // what the screen shows: 30 s into track 2
    list->fastForward(0);
    list->fastForward(0);
    list->rewind(0);
    MediaInfo now;
    list->getItem(1, &now);
    EXPECT_EQ(now.add_time, 245000 + 31000);
    EXPECT_EQ(list->getTrackPosition(), 31000);
    ASSERT_EQ(list->startPlay(), 1);
    // The start jumps twice, first to the beginning of the track and then to the stored file
    // position. Adding the track's start again would have given 521000.
    EXPECT_EQ(player.seeks(), (std::vector<int>{245000, 276000}));
    EXPECT_EQ(list->getCurrent(), 1);
}
