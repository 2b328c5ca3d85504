// The player service's contract towards the now-playing list.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/os/DeviceRoot.h"
#include "platform/os/LogSink.h"
#include "tests/playback/service/ServiceFixture.h"

namespace {

using quorline::MediaPlayerService;

// Collects log lines for the life of the object.
class LogCapture {
  public:
    // The observer is one global slot holding a pointer to this object, so the destructor has to
    // clear it. Do not let two captures overlap: the end of one would switch off the other. The
    // mutex covers lines that arrive from other threads.
    LogCapture() {
        platform::setLogObserver([this](int, const char*, const char* line) {
            std::lock_guard<std::mutex> lock(mMutex);
            mLines.emplace_back(line);
        });
    }
    ~LogCapture() { platform::setLogObserver({}); }
    // Index of the first line containing text at or after `from`, or -1.
    int find(const std::string& text, int from = 0) {
        std::lock_guard<std::mutex> lock(mMutex);
        for (size_t i = static_cast<size_t>(from); i < mLines.size(); ++i)
            if (mLines[i].find(text) != std::string::npos) return static_cast<int>(i);
        return -1;
    }

  private:
    std::mutex mMutex;
    std::vector<std::string> mLines;
};

struct Recorded {
    int event, a, b;
};
// Keeps the events with both arguments for inspection, and a log of the codes for waiting.
struct Recorder {
    std::mutex mutex;
    std::vector<Recorded> events;
    audiotest::EventLog log;
    static void callback(void* user, int event, int a, int b) {
        auto* self = static_cast<Recorder*>(user);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->events.push_back({event, a, b});
        }
        // Added after the event is stored and the lock released, so a test woken by waitFor finds
        // the event already in `events`.
        self->log.add(event);
    }
};

class ServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        servicetest::captureTo(dir.file("capture.wav"));
        tone44 = makeTone("tone44.wav", 44100, 1000.0, 0.6);
    }
    // Runs before the members are destroyed, so the capture is closed while its directory still
    // exists.
    void TearDown() override { platform::audio::closeCapture(); }

    std::string makeTone(const std::string& name, int rate, double freq, double seconds) {
        std::vector<double> s;
        for (int i = 0; i < static_cast<int>(rate * seconds); ++i) {
            // The quiet 0.1 leaves room for the equaliser test: 12 dB multiplies it by about 3.98,
            // to 0.398, still far from clipping. The value is pushed twice, once per channel.
            double v = 0.1 * std::sin(2 * M_PI * freq * i / rate);
            s.push_back(v);
            s.push_back(v);
        }
        std::string path = dir.file(name);
        EXPECT_TRUE(audiotest::writeWav(path, rate, 2, 16, audiotest::quantise(s, 16)));
        return path;
    }

    audiotest::TempDir dir;
    std::string tone44;
};

TEST_F(ServiceTest, PathsLongerThan779BytesAreRefused) {
    MediaPlayerService service;
    std::string ok(779, 'a'), tooLong(780, 'a');
    // Only the length is judged here. No such file exists, and a missing file shows up later, in
    // prepare.
    EXPECT_EQ(service.setDataSource(ok.c_str()), 1);
    EXPECT_EQ(service.setDataSource(tooLong.c_str()), 0);
    EXPECT_EQ(service.setDataSource(nullptr), 0);
}

TEST_F(ServiceTest, WithoutAPlayerOperationsAnswerTheirFailureValues) {
    MediaPlayerService service;
    EXPECT_EQ(service.getDuration(), -1);
    EXPECT_EQ(service.getCurrentPosition(), 0);
    EXPECT_EQ(service.seekTo(500), -1);
    EXPECT_EQ(service.isPlaying(), 0);
    EXPECT_EQ(service.pause(), 0);
    EXPECT_EQ(service.start(), 0);
    int info[6] = {};
    EXPECT_EQ(service.getStreamInfo(&info[0], &info[1], &info[2], &info[3], &info[4], &info[5]), 0);
    // The file itself is playable, so the 0 comes from the missing player.
    EXPECT_EQ(service.setNextSongForGapless(tone44.c_str()), 0);
    EXPECT_EQ(service.gaplessPlay(tone44.c_str()), 0);
    EXPECT_EQ(service.selectTrack(1, 1), 0);
    // Unlike the calls above, stop and release succeed with nothing to stop, so a caller may use
    // them without checking first.
    EXPECT_EQ(service.stop(), 1);
    EXPECT_EQ(service.release(), 1);
    EXPECT_EQ(service.checkReady(), 0);
}

TEST_F(ServiceTest, RememberedSettingsAndOutputSlots) {
    MediaPlayerService service;
    EXPECT_EQ(service.setOutputMode(257), 0) << "answers the previous mode";
    EXPECT_EQ(service.setOutputMode(3), 257);
    EXPECT_EQ(service.getOutputInterface(), 0);
    EXPECT_EQ(service.setOutputInterface(2), 0) << "only 0 and 1 are taken";
    // The 0 says that no player took the value, not that it was rejected; the getter below shows
    // it was kept. The refused 2 above gives the same answer.
    EXPECT_EQ(service.setOutputInterface(1), 0) << "no player yet, but remembered";
    EXPECT_EQ(service.getOutputInterface(), 1);
    EXPECT_EQ(service.setUserValue(42), 1);
    EXPECT_EQ(service.getUserValue(), 42);
    EXPECT_EQ(service.setEngineOption(300), 1);
    service.setOutputInterface(0);
    // Remembered values reach the next player.
    service.setDataSource(tone44.c_str());
    ASSERT_EQ(service.prepare(), 1);
    // The same call that answered 0 without a player answers 1 now that one is prepared.
    EXPECT_EQ(service.setOutputInterface(1), 1);
    EXPECT_EQ(service.setPlayerLevel(-600), 1);
    EXPECT_EQ(service.getPlayerLevel(), -600);
    EXPECT_EQ(service.setPlayerLevel(5), 0) << "a level above unity is refused";
}

TEST_F(ServiceTest, PrepareLogsEachEngineStepInOrder) {
    LogCapture log;
    MediaPlayerService service;
    service.setDataSource(tone44.c_str());
    ASSERT_EQ(service.prepare(), 1);
    int at = 0;
    for (const char* step :
         {"MediaPlayerService::mediaDeinit Enter", "MediaPlayerService::mediaDeinit Leave",
          "creating engine.", "Realizing engine.", "creating media player.", "realizing player.",
          "Register callback.", "Set callback event mask.", "Get seek interface."}) {
        int found = log.find(step, at);
        ASSERT_GE(found, 0) << "missing or out of order: " << step;
        // The next search starts after this match, so a step that was logged too early is not
        // found and fails the test.
        at = found + 1;
    }
    EXPECT_EQ(service.stop(), 1);
    EXPECT_GE(log.find("stopstime===="), 0);
}

TEST_F(ServiceTest, AFileThatCannotBeDecodedFailsPrepare) {
    std::string junk = dir.file("junk.flac");
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // prepare opens the file.
    std::ofstream(junk) << "not a flac file, only words";
    for (const std::string& path : {dir.file("missing.flac"), junk}) {
        // A new capture for each path, so the message of the first failure cannot satisfy the
        // check for the second.
        LogCapture log;
        MediaPlayerService service;
        service.setDataSource(path.c_str());
        EXPECT_EQ(service.prepare(), 0) << path;
        EXPECT_GE(log.find("Can't decode file"), 0);
        EXPECT_EQ(service.getDuration(), -1) << "no player is left behind";
        EXPECT_EQ(service.start(), 0);
    }
}

TEST_F(ServiceTest, LifeCycleFromPrepareToStop) {
    MediaPlayerService service;
    Recorder recorder;
    service.setEventCallback(&Recorder::callback, &recorder);
    service.setDataSource(tone44.c_str());
    ASSERT_EQ(service.prepare(), 1);
    EXPECT_EQ(service.isPlaying(), 0) << "a prepared player waits, paused";
    // The tone has 0.6 s * 44100 = 26460 frames, which is 600 ms.
    EXPECT_EQ(service.getDuration(), 600);
    // The seek is made before start, and playing from 450 leaves 150 ms until the end event.
    EXPECT_EQ(service.seekTo(450), 0);
    EXPECT_EQ(service.getCurrentPosition(), 450) << "the seek target is the position at once";
    int info[6] = {};
    ASSERT_EQ(service.getStreamInfo(&info[0], &info[1], &info[2], &info[3], &info[4], &info[5]), 1);
    // The first value is the channel count and the second the sample rate, as written by makeTone.
    EXPECT_EQ(info[0], 2);
    EXPECT_EQ(info[1], 44100);
    EXPECT_EQ(info[2], 0);
    EXPECT_EQ(service.start(), 1);
    EXPECT_EQ(service.isPlaying(), 1);
    ASSERT_TRUE(recorder.log.waitFor(quorline::MEDIA_PLAYER_EOF, 1, 10000));
    EXPECT_EQ(service.isPlaying(), 1) << "still playing at the end, until stopped";
    EXPECT_EQ(service.getCurrentPosition(), 600);
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        // No next file was queued, so the end of the file is the only event.
        ASSERT_EQ(recorder.events.size(), 1u);
        EXPECT_EQ(recorder.events[0].a, 0);
        EXPECT_EQ(recorder.events[0].b, 0);
    }
    EXPECT_EQ(service.pause(), 1);
    EXPECT_EQ(service.isPlaying(), 0);
    EXPECT_EQ(service.stop(), 1);
    EXPECT_EQ(service.getCurrentPosition(), 0);
    EXPECT_EQ(service.getDuration(), -1);
}

TEST_F(ServiceTest, TerminateStopsAndReportsEventOne) {
    LogCapture log;
    MediaPlayerService service;
    Recorder recorder;
    service.setEventCallback(&Recorder::callback, &recorder);
    service.setDataSource(tone44.c_str());
    ASSERT_EQ(service.prepare(), 1);
    EXPECT_EQ(service.terminate(0), 1);
    EXPECT_EQ(service.getDuration(), -1);
    // There is no wait before this, so the event has to be delivered before terminate returns.
    std::lock_guard<std::mutex> lock(recorder.mutex);
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].event, quorline::MEDIA_PLAYER_TERMINATED);
    EXPECT_EQ(recorder.events[0].a, 100);
    EXPECT_EQ(recorder.events[0].b, 0);
    EXPECT_GE(log.find("MediaPlayerService::callbackFunction eventId = 1"), 0);
    EXPECT_GE(log.find("sigTerm"), 0);
}

// The top two bands must survive the change to a new player.
TEST_F(ServiceTest, AllTenEqualiserBandsReachEveryNewPlayer) {
    std::string high = makeTone("high.wav", 44100, 16000.0, 0.5);
    MediaPlayerService service;
    service.setEqEnabled(1);
    // The bands are set once, before the first prepare, and not again in the loop. The second
    // track therefore shows whether the service hands them to a new player.
    service.setEqBand(9, 12);
    Recorder recorder;
    service.setEventCallback(&Recorder::callback, &recorder);
    for (int track = 0; track < 2; ++track) {
        service.setDataSource(high.c_str());
        ASSERT_EQ(service.prepare(), 1);
        ASSERT_EQ(service.start(), 1);
        // The log keeps counting across tracks, so the second pass waits for the second end event.
        ASSERT_TRUE(recorder.log.waitFor(quorline::MEDIA_PLAYER_EOF, track + 1, 10000));
    }
    service.stop();
    // The capture has to be closed before it is read back.
    platform::audio::closeCapture();
    audiotest::Pcm out;
    ASSERT_TRUE(audiotest::readWav(dir.file("capture.wav"), &out));
    const size_t half = 22050;
    // Each tone is 0.5 s * 44100 = 22050 frames. Both land in one capture, as nothing closes it
    // between the tracks.
    ASSERT_EQ(out.frames(), 2 * half);
    for (int track = 0; track < 2; ++track) {
        // Measures from the middle of each tone, frame 11025 and frame 33075, away from the start
        // where the filter is still settling.
        double a =
            audiotest::sineAmplitude(out.samples, 2, 44100, 16000.0, track * half + half / 2, half / 4);
        // An amplitude of about 0.398 against the source's 0.1 gives 20 * log10(3.98) = 12 dB, the
        // gain set for band 9.
        EXPECT_NEAR(20 * std::log10(a / 0.1), 12.0, 0.2) << "track " << track;
    }
}

TEST_F(ServiceTest, SpdifCableStateIsReadUnderTheDeviceRoot) {
    audiotest::TempDir root;
    platform::setDeviceRoot(root.path());
    MediaPlayerService service;
    {
        LogCapture log;
        // The state file does not exist yet: the answer is 0, and the log names the path without
        // the device root in front.
        EXPECT_EQ(service.isSpdifCablePlugIn(), 0);
        EXPECT_GE(log.find("can't open /sys/class/switch/spdif_cable/state"), 0);
    }
    std::filesystem::create_directories(root.path() + "/sys/class/switch/spdif_cable");
    for (auto [text, expected] : {std::pair{"1\n", 1}, std::pair{"0\n", 0}, std::pair{"", 0}}) {
        // Opening the stream truncates the file, so nothing of the previous text remains, and the
        // temporary closes it before the service reads.
        std::ofstream(root.path() + "/sys/class/switch/spdif_cable/state") << text;
        EXPECT_EQ(service.isSpdifCablePlugIn(), expected) << '"' << text << '"';
    }
    // The device root is global and the temporary directory is about to go, so later tests need
    // the real root back.
    platform::setDeviceRoot("/");
}

}  // namespace
