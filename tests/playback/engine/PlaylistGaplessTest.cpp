// The now-playing list on the real engine: three pieces of one continuous
// signal played in order with gapless on must come out of the WAV capture
// as that signal, sample for sample, and the list must end by itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "device/DeviceManager.h"
#include "device/TempDeviceRoot.h"
#include "device/settings/SettingProvider.h"
#include "library/db/Md5.h"
#include "library/db/mediaprovider.h"
#include "platform/audio/AudioEngine.h"
#include "playback/Playlist.h"
#include "playback/service/MediaPlayerService.h"
#include "runtime/Message.h"
#include "runtime/MessageQueue.h"
#include "runtime/Note.h"
#include "runtime/Time.h"
#include "tests/platform/audio/AudioFixtures.h"

using namespace velto;

namespace {

struct Case {
    const char* name;
    int rate;
    int bits;
    const char* encoder;  // "" plays the WAV pieces themselves
    const char* extension;
};

const Case kCases[] = {
    {"flac16_44k", 44100, 16, "flac", "flac"},
    {"flac24_96k", 96000, 24, "flac", "flac"},
    {"wav16_44k", 44100, 16, "", "wav"},
};

class PlaylistGapless : public ::testing::TestWithParam<Case> {};

// What the now-playing screen does with the list's events.
int pumpUntilStopped(Playlist& list, MessageQueue& queue, std::vector<int>* events, int timeoutMs) {
    uint32_t began = monotonicMs();
    while (list.isActive() && elapsed(monotonicMs(), began) < static_cast<uint32_t>(timeoutMs)) {
        Message m;
        if (!queue.getMessageMs(m, 100)) continue;
        if (m.id != VM_PLAYER_EVENT || !list.isCurrentPlayerEvent(m.p1, m.p2)) continue;
        events->push_back(static_cast<int>(m.p1));
        if (m.p1 == quorline::MEDIA_PLAYER_EOF) list.callbackPlay();
    }
    return list.isActive() ? 0 : 1;
}

}  // namespace

TEST_P(PlaylistGapless, ThreePiecesPlayAsOneSignal) {
    const Case& c = GetParam();
    if (!audiotest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg command not installed";
    if (*c.encoder && !audiotest::haveEncoder(c.encoder))
        GTEST_SKIP() << "ffmpeg lacks encoder " << c.encoder;
    velto::testing::TempDeviceRoot root;
    root.write(DeviceManager::kSpdifNode, "0");
    root.write(DeviceManager::kHeadsetNode, "0");
    root.write(DeviceManager::kCodecVolNode, "255");

    const int channels = 2;
    // Long enough that the list confirms each hand-over while the next piece
    // is still playing, even on a loaded machine; cut inside codec frames.
    const size_t lengths[3] = {static_cast<size_t>(c.rate) + 1237, static_cast<size_t>(c.rate) * 4 / 5 + 611,
                               static_cast<size_t>(c.rate) / 2 + 3001};
    size_t total = lengths[0] + lengths[1] + lengths[2];
    std::vector<int32_t> ints =
        audiotest::quantise(audiotest::makeSignal(total, c.rate, channels, 11), c.bits);

    Note note;
    note.openPath(root.host("/data/velto/system.db").c_str());
    SettingProvider settings;
    settings.initialize();
    mediaprovider provider("/data/velto.db");
    provider.initialize();
    DeviceManager device;
    device.setNote(&note);
    device.setVolume(255);  // unity through the virtual codec, so samples compare exactly
    MessageQueue queue;
    quorline::MediaPlayerService service;
    PlaylistContext context;
    context.player = &service;
    context.provider = &provider;
    context.settings = &settings;
    context.device = &device;
    context.note = &note;
    context.queue = &queue;
    Playlist list(context);
    list.setGapless(kGaplessTimeMs);

    root.write("/music/.keep", "");  // the folder the pieces go to
    size_t offset = 0;
    for (int i = 0; i < 3; ++i) {
        std::vector<int32_t> piece(ints.begin() + static_cast<long>(offset * channels),
                                   ints.begin() + static_cast<long>((offset + lengths[i]) * channels));
        std::string wav = root.host("/music/piece" + std::to_string(i) + ".wav");
        ASSERT_TRUE(audiotest::writeWav(wav, c.rate, channels, c.bits, piece));
        std::string device = "/music/piece" + std::to_string(i) + "." + c.extension;
        if (*c.encoder) {
            ASSERT_TRUE(
                audiotest::ffmpeg("-i '" + wav + "' -c:a " + c.encoder + " '" + root.host(device) + "'"));
        }
        MediaInfo info;
        info.id = i + 1;
        info.path = device;
        info.md5 = md5OfPath(device.c_str());
        list.addItem(info);
        offset += lengths[i];
    }

    std::string capture = root.host("/capture.wav");
    platform::audio::OutputConfig config;
    config.kind = platform::audio::OutputConfig::WAV;
    config.wavPath = capture;
    config.paced = true;  // the list must keep up in real time, as on the board
    platform::audio::closeCapture();
    platform::audio::setOutputConfig(config);

    list.setCurrent(0);
    ASSERT_EQ(list.startPlay(), 1);
    std::vector<int> events;
    ASSERT_EQ(pumpUntilStopped(list, queue, &events, 20000), 1) << "the list did not stop at its end";
    platform::audio::closeCapture();
    EXPECT_EQ(events, (std::vector<int>{2, 3, 2, 3, 2})) << "two hand-overs, an end for every file";
    EXPECT_EQ(list.history(), (std::vector<int>{0, 1, 2}));

    audiotest::Pcm captured;
    ASSERT_TRUE(audiotest::readWav(capture, &captured));
    ASSERT_EQ(captured.rate, c.rate);
    ASSERT_EQ(captured.bits, c.bits);
    ASSERT_EQ(captured.ints.size(), ints.size());
    size_t firstDiff = ints.size();
    for (size_t i = 0; i < ints.size(); ++i)
        if (captured.ints[i] != ints[i]) {
            firstDiff = i;
            break;
        }
    EXPECT_EQ(firstDiff, ints.size()) << "first differing sample at frame " << firstDiff / channels;
}

INSTANTIATE_TEST_SUITE_P(Formats, PlaylistGapless, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

namespace {

// The list on the real engine with the pieces of a continuous signal as its items.
struct EngineList {
    velto::testing::TempDeviceRoot root;
    Note note;
    SettingProvider settings;
    std::unique_ptr<mediaprovider> provider;
    DeviceManager device;
    MessageQueue queue;
    quorline::MediaPlayerService service;
    std::unique_ptr<Playlist> list;
    std::vector<std::vector<int32_t>> pieces;
    std::string capture;

    explicit EngineList(const std::vector<size_t>& lengths, int rate = 44100) {
        root.write(DeviceManager::kSpdifNode, "0");
        root.write(DeviceManager::kHeadsetNode, "0");
        root.write(DeviceManager::kCodecVolNode, "255");
        note.openPath(root.host("/data/velto/system.db").c_str());
        settings.initialize();
        provider = std::make_unique<mediaprovider>("/data/velto.db");
        provider->initialize();
        device.setNote(&note);
        device.setVolume(255);
        PlaylistContext context;
        context.player = &service;
        context.provider = provider.get();
        context.settings = &settings;
        context.device = &device;
        context.note = &note;
        context.queue = &queue;
        list = std::make_unique<Playlist>(context);
        root.write("/music/.keep", "");
        for (size_t i = 0; i < lengths.size(); ++i) {
            pieces.push_back(audiotest::quantise(audiotest::makeSignal(lengths[i], rate, 2, 30 + i), 16));
            std::string path = "/music/p" + std::to_string(i) + ".wav";
            audiotest::writeWav(root.host(path), rate, 2, 16, pieces.back());
            MediaInfo info;
            info.id = static_cast<int>(i) + 1;
            info.path = path;
            info.md5 = md5OfPath(path.c_str());
            list->addItem(info);
        }
        capture = root.host("/capture.wav");
        platform::audio::OutputConfig config;
        config.kind = platform::audio::OutputConfig::WAV;
        config.wavPath = capture;
        config.paced = true;
        platform::audio::closeCapture();
        platform::audio::setOutputConfig(config);
    }
};

}  // namespace

// With the next file already queued, choosing repeat-one must keep the engine
// on the current file: at its end the same file plays again, not the next.
TEST(PlaylistRepeatOne, TheQueuedFileIsNotPlayedAfterChoosingRepeatOne) {
    const int rate = 44100;
    // Long enough that the mode changes well before the engine reaches the join.
    EngineList e({static_cast<size_t>(rate) * 3 / 2, static_cast<size_t>(rate) * 3 / 2});
    e.list->setGapless(kGaplessTimeMs);
    e.list->setCurrent(0);
    ASSERT_EQ(e.list->startPlay(), 1);
    ASSERT_EQ(e.list->getNeedGapless(), 1);
    e.list->setPlayMode(PLAY_MODE_REPEAT_ONE);

    std::vector<int> events;
    uint32_t began = monotonicMs();
    int ends = 0;
    while (ends < 2 && elapsed(monotonicMs(), began) < 20000u) {
        Message m;
        if (!e.queue.getMessageMs(m, 100)) continue;
        if (m.id != VM_PLAYER_EVENT || !e.list->isCurrentPlayerEvent(m.p1, m.p2)) continue;
        events.push_back(static_cast<int>(m.p1));
        if (m.p1 == quorline::MEDIA_PLAYER_EOF) {
            ++ends;
            if (ends < 2) e.list->callbackPlay();
        }
    }
    e.list->stop();
    platform::audio::closeCapture();
    ASSERT_EQ(ends, 2) << "the file did not end twice";
    EXPECT_EQ(e.list->getCurrent(), 0);

    audiotest::Pcm captured;
    ASSERT_TRUE(audiotest::readWav(e.capture, &captured));
    const std::vector<int32_t>& a = e.pieces[0];
    const size_t probe = 2000;
    ASSERT_GE(captured.ints.size(), a.size() + probe);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), captured.ints.begin()));
    // The second play-through is the first file again, to its end.
    EXPECT_TRUE(std::equal(a.end() - static_cast<long>(probe), a.end(),
                           captured.ints.end() - static_cast<long>(probe)))
        << "the second play-through ended in another file";
    // Unless the machine held the test up past the join, the engine never
    // went on, and the file was looped by a seek to 60 ms.
    if (std::find(events.begin(), events.end(), quorline::MEDIA_PLAYER_GAPLESS_EOF) == events.end()) {
        const size_t replayFrom = static_cast<size_t>(rate) * 60 / 1000;
        EXPECT_TRUE(std::equal(captured.ints.begin() + static_cast<long>(a.size()),
                               captured.ints.begin() + static_cast<long>(a.size() + probe),
                               a.begin() + static_cast<long>(replayFrom * 2)))
            << "the second play-through did not restart the first file at 60 ms";
    }
}

// A file resumed where it was left (its add_time, as after a reboot) must be
// heard from there: nothing of its beginning may reach the output before the
// jump.
TEST(PlaylistResume, AResumedFileIsHeardFromItsPositionOnly) {
    const int rate = 44100;
    EngineList e({static_cast<size_t>(rate) * 3});
    MediaInfo item;
    ASSERT_TRUE(e.list->getItem(0, &item));
    item.add_time = 2000;
    e.list->clearAllSong();
    e.list->addItem(item);
    e.list->setCurrent(0);
    ASSERT_EQ(e.list->startPlay(), 1);
    uint32_t began = monotonicMs();
    while (elapsed(monotonicMs(), began) < 400u) sleepMs(20);
    e.list->stop();
    platform::audio::closeCapture();

    audiotest::Pcm captured;
    ASSERT_TRUE(audiotest::readWav(e.capture, &captured));
    const std::vector<int32_t>& a = e.pieces[0];
    const size_t from = static_cast<size_t>(rate) * 2 * 2;  // frame 2.0 s, two channels
    const size_t probe = 441 * 2;
    ASSERT_GE(captured.ints.size(), probe);
    EXPECT_TRUE(std::equal(a.begin() + static_cast<long>(from), a.begin() + static_cast<long>(from + probe),
                           captured.ints.begin()))
        << "the capture does not begin at the resume position";
}
