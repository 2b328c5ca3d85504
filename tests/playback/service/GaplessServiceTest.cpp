// A continuous signal cut at sample-exact points into three files must come
// out of the engine as the same continuous signal: lossless formats sample
// for sample, lossy ones without a gap or an overlap at the joins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>

#include "tests/playback/service/ServiceFixture.h"

using audiotest::Pcm;

namespace {

// One format to run through the service. The `lossless` flag picks the check: equal samples, or
// alignment at the file starts and equal length.
struct Case {
    const char* name;
    int rate;
    int bits;             // bits of the source WAV pieces
    const char* encoder;  // ffmpeg codec, or "" to play the WAV pieces themselves
    const char* extension;
    const char* extraArgs;
    bool lossless;
};

const Case kCases[] = {
    {"flac16_44k", 44100, 16, "flac", "flac", "", true},
    {"flac24_96k", 96000, 24, "flac", "flac", "", true},
    {"wav16_44k", 44100, 16, "", "wav", "", true},
    {"wav24_48k", 48000, 24, "", "wav", "", true},
    {"aiff16_44k", 44100, 16, "pcm_s16be", "aiff", "", true},
    {"alac24_96k", 96000, 24, "alac", "m4a", "", true},
    {"wavpack16_44k", 44100, 16, "wavpack", "wv", "", true},
    {"mp3_lame_44k", 44100, 16, "libmp3lame", "mp3", "-b:a 256k", false},
    {"opus_48k", 48000, 16, "libopus", "opus", "-b:a 192k", false},
    {"aac_m4a_44k", 44100, 16, "aac", "m4a", "-b:a 256k", false},
};

class GaplessThroughService : public ::testing::TestWithParam<Case> {};

TEST_P(GaplessThroughService, JoinsFilesWithoutGapOrOverlap) {
    const Case& c = GetParam();
    if (!audiotest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg command not installed";
    if (*c.encoder && !audiotest::haveEncoder(c.encoder))
        GTEST_SKIP() << "ffmpeg lacks encoder " << c.encoder;
    audiotest::TempDir dir;
    const int channels = 2;
    // Cut points that fall inside codec frames on purpose.
    const size_t lengths[3] = {static_cast<size_t>(c.rate) + 1237, static_cast<size_t>(c.rate) / 2 + 611,
                               static_cast<size_t>(c.rate) + 3001};
    size_t total = lengths[0] + lengths[1] + lengths[2];
    std::vector<double> signal = audiotest::makeSignal(total, c.rate, channels, 7);
    // The signal is quantised once and then cut, so the pieces and the reference hold identical
    // integers and rounding cannot cause a difference.
    std::vector<int32_t> ints = audiotest::quantise(signal, c.bits);

    std::vector<std::string> files;
    size_t offset = 0;
    for (int i = 0; i < 3; ++i) {
        // Offsets count frames while the vector holds interleaved samples, hence the factor. At
        // 44100 the second piece starts at frame 45337, which is sample 90674.
        std::vector<int32_t> piece(ints.begin() + static_cast<long>(offset * channels),
                                   ints.begin() + static_cast<long>((offset + lengths[i]) * channels));
        std::string wav = dir.file("piece" + std::to_string(i) + ".wav");
        ASSERT_TRUE(audiotest::writeWav(wav, c.rate, channels, c.bits, piece));
        if (*c.encoder) {
            std::string out = dir.file("piece" + std::to_string(i) + "." + c.extension);
            ASSERT_TRUE(audiotest::ffmpeg("-i '" + wav + "' -c:a " + c.encoder + " " + c.extraArgs + " '" +
                                          out + "'"));
            files.push_back(out);
        } else {
            files.push_back(wav);
        }
        offset += lengths[i];
    }

    std::string capture = dir.file("capture.wav");
    // The output has to point at the capture file before the run starts. GaplessRun closes the
    // capture when it ends, so the file can be read back after play returns.
    servicetest::captureTo(capture);
    servicetest::GaplessRun run;
    run.files = files;
    ASSERT_TRUE(run.play()) << "the engine did not report the end of every file";
    // Counts the hand-overs that gaplessPlay did not confirm with 1 from inside the event
    // callback.
    EXPECT_EQ(run.confirmFailures, 0);
    // Event 2 at the end of every file, event 3 at each hand-over.
    EXPECT_EQ(run.events.all(), (std::vector<int>{2, 3, 2, 3, 2}));

    Pcm captured;
    ASSERT_TRUE(audiotest::readWav(capture, &captured));
    ASSERT_EQ(captured.channels, channels);
    // The capture must keep the source rate, as the comparisons below match frames by index
    // without resampling.
    ASSERT_EQ(captured.rate, c.rate);

    if (c.lossless) {
        ASSERT_EQ(captured.bits, c.bits);
        ASSERT_EQ(captured.ints.size(), ints.size());
        // Starts at the size, which stands for "no difference". The loop stops at the first
        // mismatch, so a broken join gives one message with its frame instead of a failure per
        // sample.
        size_t firstDiff = ints.size();
        for (size_t i = 0; i < ints.size(); ++i)
            if (captured.ints[i] != ints[i]) {
                firstDiff = i;
                break;
            }
        EXPECT_EQ(firstDiff, ints.size()) << "first differing sample at frame " << firstDiff / channels;
        return;
    }

    // Lossy: at each join the audio after it must line up with the source.
    long worst = 0;
    std::string lags;
    size_t join = 0;
    long expectedTotal = static_cast<long>(total);
    for (int i = 0; i < 3; ++i) {
        // Probes 300 frames after each file start, the first file included because `join` begins
        // at 0. At 44100 the probes are at 300, 45637 and 68298. The same frame is given for
        // source and capture, so a lag of 0 means they line up.
        size_t probe = join + 300;
        long lag = audiotest::bestLag(signal, channels, captured.samples, probe, probe, 2048, 400);
        // The absolute value keeps an early file and a late one from cancelling out.
        worst = std::max(worst, std::labs(lag));
        lags += " " + std::to_string(lag);
        join += lengths[i];
    }
    // Positive when the capture is too long. It catches frames lost or added after the last probe,
    // which no lag would show.
    long lengthError = static_cast<long>(captured.frames()) - expectedTotal;
    std::cout << "[ gapless ] " << c.name << ": worst offset at a join " << worst
              << " samples (file starts:" << lags << "), total length error " << lengthError << " samples\n";
    // Recorded before the checks, so the numbers are in the test report for passing runs as well.
    RecordProperty("worst_offset_samples", static_cast<int>(worst));
    RecordProperty("length_error_samples", static_cast<int>(lengthError));
    EXPECT_EQ(worst, 0) << "a gap or an overlap at a join";
    // An absolute value of at most 0 means exactly 0: no frame of tolerance.
    EXPECT_LE(std::labs(lengthError), 0) << "frames lost or added over the whole run";
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, GaplessThroughService, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

namespace {

// With the equaliser on, the hand-over must keep the filter running across
// the join: three pieces played gaplessly give exactly what the whole
// signal gives as one file.
TEST(GaplessWithEqualiser, JoinedPiecesMatchTheWholeSignal) {
    audiotest::TempDir dir;
    const int rate = 44100, channels = 2;
    const size_t lengths[3] = {30011, 17003, 40009};
    const size_t total = lengths[0] + lengths[1] + lengths[2];
    std::vector<int32_t> ints = audiotest::quantise(audiotest::makeSignal(total, rate, channels, 21), 16);
    std::vector<std::string> pieces;
    size_t offset = 0;
    for (int i = 0; i < 3; ++i) {
        std::vector<int32_t> piece(ints.begin() + static_cast<long>(offset * channels),
                                   ints.begin() + static_cast<long>((offset + lengths[i]) * channels));
        pieces.push_back(dir.file("p" + std::to_string(i) + ".wav"));
        ASSERT_TRUE(audiotest::writeWav(pieces.back(), rate, channels, 16, piece));
        offset += lengths[i];
    }
    std::string whole = dir.file("whole.wav");
    ASSERT_TRUE(audiotest::writeWav(whole, rate, channels, 16, ints));

    const int rock[10] = {-2, 3, 4, 1, -2, -2, 0, 0, 4, 4};
    // Each call makes its own service, so the filter starts from the same state in both runs. The
    // lambda uses EXPECT because a failing ASSERT returns without a value, which a function
    // returning a Pcm cannot do.
    auto play = [&](const std::vector<std::string>& files, const std::string& capture) {
        servicetest::captureTo(capture);
        servicetest::GaplessRun run;
        run.files = files;
        // Set before play, so the equaliser is already on when the first file is prepared.
        run.service.setEqEnabled(1);
        for (int b = 0; b < 10; ++b) run.service.setEqBand(b, rock[b]);
        EXPECT_TRUE(run.play());
        audiotest::Pcm out;
        EXPECT_TRUE(audiotest::readWav(capture, &out));
        return out;
    };
    audiotest::Pcm joined = play(pieces, dir.file("joined.wav"));
    // With a single file nothing is queued, which makes this the reference run without joins.
    audiotest::Pcm single = play({whole}, dir.file("single.wav"));
    ASSERT_EQ(single.frames(), total) << "the equaliser's delay must not cost frames";
    // The pieces add up to 30011 + 17003 + 40009 = 87023 frames, and filtering must neither
    // shorten nor lengthen that.
    ASSERT_EQ(joined.frames(), total);
    // Comparing inside EXPECT_TRUE keeps a failure from printing the sample vectors.
    EXPECT_TRUE(joined.ints == single.ints);
    // Without this the test would also pass if the equaliser were never applied, since both runs
    // would then equal the source.
    EXPECT_FALSE(single.ints == ints) << "the equaliser did nothing";
}

}  // namespace
