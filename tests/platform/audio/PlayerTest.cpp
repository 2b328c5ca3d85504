// The player's life cycle as the service drives it: duration, sample-exact
// seeking, the position word, events and their mask, errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "platform/os/LogSink.h"
#include "tests/platform/audio/EngineRun.h"

namespace {

using namespace platform::audio;
using audiotest::Pcm;

// A 24-bit stereo ramp: every frame's left sample is its own index, so the
// first captured sample names the frame playback started from.
std::vector<int32_t> rampFrames(size_t frames) {
    std::vector<int32_t> s(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        // The index must fit in 24 bits, so a ramp can have at most 8388608 frames before the left
        // sample passes the positive limit.
        s[i * 2] = static_cast<int32_t>(i);
        s[i * 2 + 1] = -static_cast<int32_t>(i);
    }
    return s;
}

// One container to test. A non-empty encoder name is both looked up in ffmpeg and passed to it,
// while the extension decides which file type it writes.
struct SeekCase {
    const char* name;
    const char* encoder;  // "" keeps the WAV
    const char* extension;
};

class SeekAccuracy : public ::testing::TestWithParam<SeekCase> {};

TEST_P(SeekAccuracy, SeekLandsOnTheExactFrameAndDurationIsExact) {
    const SeekCase& c = GetParam();
    // Only rows that need encoding can be skipped; the WAV row runs without ffmpeg.
    if (*c.encoder && !audiotest::haveEncoder(c.encoder))
        GTEST_SKIP() << "ffmpeg lacks encoder " << c.encoder;
    audiotest::TempDir dir;
    const int rate = 44100;
    // The 77 extra frames keep the length off a whole millisecond: 132377 frames last 3001.7 ms,
    // and the expected duration is cut down to 3001.
    const size_t frames = static_cast<size_t>(rate) * 3 + 77;
    std::string wav = dir.file("ramp.wav");
    ASSERT_TRUE(audiotest::writeWav(wav, rate, 2, 24, rampFrames(frames)));
    std::string file = wav;
    if (*c.encoder) {
        file = dir.file(std::string("ramp.") + c.extension);
        ASSERT_TRUE(audiotest::ffmpeg("-i '" + wav + "' -c:a " + c.encoder + " '" + file + "'"));
    }
    for (int64_t target : {0, 1, 1234, 2500}) {
        audiotest::useWavCapture(dir.file("seek.wav"));
        audiotest::EngineRun run;
        ASSERT_EQ(run.open(file, {}), AUDIO_SUCCESS);
        int64_t duration = 0;
        ASSERT_EQ(run.player->getDuration(&duration), AUDIO_SUCCESS);
        EXPECT_EQ(duration, static_cast<int64_t>(frames) * 1000 / rate);
        // The seek comes before playback starts, so the capture should begin at the target with
        // nothing from the file's start ahead of it.
        ASSERT_EQ(run.player->setPosition(target, 0), AUDIO_SUCCESS);
        ASSERT_TRUE(run.playToEnd());
        // At the end the position word holds the file's length.
        EXPECT_EQ(run.position.load(), static_cast<int32_t>(duration));
        run.close();
        Pcm out;
        ASSERT_TRUE(audiotest::readWav(dir.file("seek.wav"), &out));
        // Milliseconds become frames by truncation: 1 ms is frame 44 (44.1), 1234 ms is frame
        // 54419 (54419.4) and 2500 ms is exactly frame 110250.
        const size_t first = static_cast<size_t>(target * rate / 1000);
        ASSERT_EQ(out.frames(), frames - first) << "seek to " << target << " ms";
        // Compared at 24-bit scale: an encoder may have stored the ramp wider.
        auto frameValue = [&](size_t sample) { return std::ldexp(out.samples[sample], 23); };
        // Scaling by 2 to the 23rd turns the sample back into its ramp index, so an error of a
        // single frame shows as a difference of one.
        EXPECT_EQ(frameValue(0), static_cast<double>(first)) << "seek to " << target << " ms";
        // Samples are interleaved, so the second from the end is the last frame's left sample. It
        // shows that the tail was not cut or padded.
        EXPECT_EQ(frameValue(out.samples.size() - 2), static_cast<double>(frames - 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, SeekAccuracy,
                         ::testing::Values(SeekCase{"wav", "", "wav"}, SeekCase{"flac", "flac", "flac"},
                                           SeekCase{"alac", "alac", "m4a"},
                                           SeekCase{"wavpack", "wavpack", "wv"}),
                         [](const ::testing::TestParamInfo<SeekCase>& i) {
                             // The name becomes part of the test's name, where GoogleTest accepts
                             // only letters, digits and underscores, and it must be unique.
                             return std::string(i.param.name);
                         });

class PlayerFixture : public ::testing::Test {
  protected:
    // The tone is 44100 frames at 44100 Hz, exactly one second. That is why the tests below expect
    // a final position of 1000 and a count of 44100 frames.
    void SetUp() override {
        wav = dir.file("tone.wav");
        ASSERT_TRUE(audiotest::writeWav(wav, 44100, 2, 16,
                                        audiotest::quantise(audiotest::makeSignal(44100, 44100, 2, 1), 16)));
    }
    audiotest::TempDir dir;
    std::string wav;
};

TEST_F(PlayerFixture, SeekAfterTheEndPlaysOnAndEndsAgain) {
    audiotest::useWavCapture(dir.file("out.wav"));
    audiotest::EngineRun run;
    ASSERT_EQ(run.open(wav, {}), AUDIO_SUCCESS);
    ASSERT_TRUE(run.playToEnd());
    int state = 0;
    run.player->getPlayState(&state);
    EXPECT_EQ(state, PLAYSTATE_PLAYING) << "the list relies on 'still playing' at the end";
    // Repeat-one: back to 60 ms and on to a second end.
    ASSERT_EQ(run.player->setPosition(60, 0), AUDIO_SUCCESS);
    // The log still holds the first end, so the wait is for a total of two events, not for one
    // more.
    EXPECT_TRUE(run.events.waitFor(PLAYEVENT_HEADATEND, 2, 10000));
    run.close();
    Pcm out;
    ASSERT_TRUE(audiotest::readWav(dir.file("out.wav"), &out));
    // One capture takes both passes: 44100 frames, then 44100 less the 2646 frames that 60 ms
    // skips, 85554 together.
    EXPECT_EQ(out.frames(), 44100u + 44100u - 44100u * 60 / 1000);
}

TEST_F(PlayerFixture, MaskedEventsAreNotDelivered) {
    audiotest::useWavCapture(dir.file("out.wav"));
    audiotest::EngineRun run;
    audiotest::EngineRun::Settings settings;
    settings.mask = 0;
    ASSERT_EQ(run.open(wav, settings), AUDIO_SUCCESS);
    // playToEnd() can't be used here, as it waits for the very event that is masked. The position
    // is polled instead, for about two seconds at most.
    run.player->setPlayState(PLAYSTATE_PLAYING);
    // The end is reached (the position word says so) but nothing is reported.
    for (int i = 0; i < 200 && run.position.load() < 1000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(run.position.load(), 1000);
    // Gives an event sent just after the last position update time to arrive before the log is
    // checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(run.events.all().empty());
    run.close();
}

TEST_F(PlayerFixture, PausedPlayerHoldsItsPosition) {
    // Without pacing the one-second tone could be over before the pause is requested.
    audiotest::useNullOutput(true);  // paced by the clock
    audiotest::EngineRun run;
    ASSERT_EQ(run.open(wav, {}), AUDIO_SUCCESS);
    run.player->setPlayState(PLAYSTATE_PLAYING);
    for (int i = 0; i < 200 && run.position.load() < 200; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(run.position.load(), 200);
    run.player->setPlayState(PLAYSTATE_PAUSED);
    // The block being written when the pause came still finishes.
    int32_t held = run.position.load();
    // Polls until two readings 50 ms apart agree, and takes that as the resting position. The
    // longer wait afterwards then checks that it really stays there.
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (run.position.load() == held) break;
        held = run.position.load();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(run.position.load(), held);
    EXPECT_EQ(run.status, PLAYSTATE_PAUSED);
    run.player->setPlayState(PLAYSTATE_PLAYING);
    // Resuming must carry on to the normal end, so the pause may not leave the player stuck or
    // shift its final position.
    EXPECT_TRUE(run.events.waitFor(PLAYEVENT_HEADATEND, 1, 5000));
    EXPECT_EQ(run.position.load(), 1000);
    run.close();
}

TEST_F(PlayerFixture, GaplessNeedsTheQueuedFileAndTheTime) {
    // Queued but gapless time 0: the player stops at the end of the first file.
    audiotest::useWavCapture(dir.file("out.wav"));
    audiotest::EngineRun run;
    ASSERT_EQ(run.open(wav, {}), AUDIO_SUCCESS);
    // A missing file is refused when it is queued, not later when its turn would come.
    EXPECT_EQ(run.player->setNextFileForGapless(dir.file("missing.wav")), AUDIO_CONTENT_NOT_FOUND);
    ASSERT_EQ(run.player->setNextFileForGapless(wav), AUDIO_SUCCESS);
    ASSERT_TRUE(run.playToEnd());
    // Leaves time for a wrongly started changeover to report itself before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(run.events.count(PLAYEVENT_GAPLESS_HEADATEND), 0);
    // No changeover has taken place, so there is nothing to confirm, even though the path matches
    // the queued file.
    EXPECT_EQ(run.player->confirmGaplessFile(wav), AUDIO_PRECONDITIONS_VIOLATED);
    run.close();
    Pcm out;
    ASSERT_TRUE(audiotest::readWav(dir.file("out.wav"), &out));
    EXPECT_EQ(out.frames(), 44100u);
}

TEST_F(PlayerFixture, UnreadableFilesFailRealize) {
    audiotest::useWavCapture(dir.file("out.wav"));
    std::string junk = dir.file("junk.mp3");
    FILE* f = std::fopen(junk.c_str(), "wb");
    std::fputs("this is not audio at all, only text pretending to be", f);
    std::fclose(f);
    // Two different failures: a path that doesn't exist, and a file that exists but holds no audio
    // despite its extension.
    for (const std::string& path : {dir.file("absent.flac"), junk}) {
        audiotest::EngineRun run;
        EXPECT_NE(run.open(path, {}), AUDIO_SUCCESS) << path;
        // open() may have stopped at any stage; resetting an empty unique_ptr does nothing, so
        // close() works on a half-built run.
        run.close();
    }
}

TEST_F(PlayerFixture, MissingAlsaDeviceFailsAtOnceWithALogLine) {
    std::vector<std::string> lines;
    std::mutex linesMutex;
    // The observer holds references to the local vector and mutex, so it must be removed before
    // they go out of scope. The lock covers lines logged from other threads.
    platform::setLogObserver([&](int, const char*, const char* line) {
        std::lock_guard<std::mutex> lock(linesMutex);
        lines.emplace_back(line);
    });
    OutputConfig config;
    config.kind = OutputConfig::ALSA;
    config.alsaDevice = "hw:57,0";
    setOutputConfig(config);
    audiotest::EngineRun run;
    EXPECT_EQ(run.open(wav, {}), AUDIO_RESOURCE_ERROR);
    run.close();
    // Comes after close(), so lines logged during shutdown are still collected, and before lines
    // is read without the lock.
    platform::setLogObserver({});
    bool named = false;
    for (const std::string& l : lines) named |= l.find("hw:57,0") != std::string::npos;
    EXPECT_TRUE(named) << "no log line names the device";
}

TEST(OutputConfigText, ParsesEveryForm) {
    struct Row {
        const char* text;
        int result;
        OutputConfig::Kind kind;
        bool paced;
        const char* path;
    } rows[] = {
        {"alsa", AUDIO_SUCCESS, OutputConfig::ALSA, true, ""},
        {"alsa:hw:1,0", AUDIO_SUCCESS, OutputConfig::ALSA, true, ""},
        {"null", AUDIO_SUCCESS, OutputConfig::NUL, true, ""},
        {"null:fast", AUDIO_SUCCESS, OutputConfig::NUL, false, ""},
        {"wav:/tmp/a.wav", AUDIO_SUCCESS, OutputConfig::WAV, false, "/tmp/a.wav"},
        {"wav:/tmp/a.wav:realtime", AUDIO_SUCCESS, OutputConfig::WAV, true, "/tmp/a.wav"},
        {"wav:", AUDIO_PARAMETER_INVALID, OutputConfig::ALSA, true, ""},
        {"pulse", AUDIO_PARAMETER_INVALID, OutputConfig::ALSA, true, ""},
    };
    for (const Row& r : rows) {
        OutputConfig c;
        EXPECT_EQ(parseOutputConfig(r.text, &c), r.result) << r.text;
        // For rejected text only the result code is checked; the other columns of those rows are
        // never compared.
        if (r.result != AUDIO_SUCCESS) continue;
        EXPECT_EQ(c.kind, r.kind) << r.text;
        EXPECT_EQ(c.paced, r.paced) << r.text;
        EXPECT_EQ(c.wavPath, r.path) << r.text;
    }
    OutputConfig c;
    // The device name has a colon of its own, so only the leading "alsa:" may be removed.
    parseOutputConfig("alsa:hw:1,0", &c);
    EXPECT_EQ(c.alsaDevice, "hw:1,0");
}

}  // namespace

namespace {

using namespace platform::audio;

// A short file can be over before the next one is queued (an output faster
// than real time): the queued file then follows at once, nothing lost.
TEST(LateQueue, AFileQueuedAfterTheEndStillFollows) {
    audiotest::TempDir dir;
    // The lengths differ, 100 ms and 200 ms, and so do the last arguments to makeSignal, so
    // swapped or repeated files would not match at the end.
    std::vector<int32_t> a = audiotest::quantise(audiotest::makeSignal(4410, 44100, 2, 1), 16);
    std::vector<int32_t> b = audiotest::quantise(audiotest::makeSignal(8820, 44100, 2, 2), 16);
    ASSERT_TRUE(audiotest::writeWav(dir.file("a.wav"), 44100, 2, 16, a));
    ASSERT_TRUE(audiotest::writeWav(dir.file("b.wav"), 44100, 2, 16, b));
    audiotest::useWavCapture(dir.file("out.wav"));
    audiotest::EngineRun run;
    ASSERT_EQ(run.open(dir.file("a.wav"), {}), AUDIO_SUCCESS);
    ASSERT_TRUE(run.playToEnd());
    ASSERT_EQ(run.player->setNextFileForGapless(dir.file("b.wav")), AUDIO_SUCCESS);
    // The first file has already ended here. Queuing alone is not enough; the non-zero gapless
    // time is also set before the changeover is awaited.
    ASSERT_EQ(run.player->setGaplessTime(5000), AUDIO_SUCCESS);
    ASSERT_TRUE(run.events.waitFor(PLAYEVENT_GAPLESS_HEADATEND, 1, 5000));
    EXPECT_EQ(run.player->confirmGaplessFile(dir.file("b.wav")), AUDIO_SUCCESS);
    // The first end event came from a.wav, so the second one marks the end of b.wav.
    ASSERT_TRUE(run.events.waitFor(PLAYEVENT_HEADATEND, 2, 5000));
    run.close();
    audiotest::Pcm out;
    ASSERT_TRUE(audiotest::readWav(dir.file("out.wav"), &out));
    std::vector<int32_t> both = a;
    both.insert(both.end(), b.begin(), b.end());
    // The capture must equal the 4410 and 8820 frames joined end to end; a single inserted, lost
    // or altered sample at the join fails the test.
    EXPECT_TRUE(out.ints == both);
}

}  // namespace
