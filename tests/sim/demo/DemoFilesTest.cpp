// The containers the demo generator writes by hand must read back through
// the firmware's own readers, and its music must be music.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "library/sacd/SacdImage.h"
#include "platform/audio/SacdImage.h"
#include "platform/os/DeviceRoot.h"
#include "sim/demo/AudioFiles.h"
#include "sim/demo/Synth.h"

namespace fs = std::filesystem;
using namespace velto::demo;

namespace {

// Opened as binary so the bytes arrive unchanged. A file that can't be opened gives an empty
// string, which the checks on the content then catch.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads a little-endian number by starting at its highest byte: 44 AC 00 00 becomes 0xAC44, which
// is 44100. The cast to uint8_t keeps bytes from 0x80 up from being sign-extended into the result.
// The caller has to make sure that at + bytes lies within the string.
uint64_t le(const std::string& s, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(s[at + i]);
    return v;
}

// Makes interleaved stereo with the same sine in both channels and a peak of 0.8. One second at
// 44100 gives 88200 floats, two for each sample time.
std::vector<float> tone(double seconds, double hz, int rate = 44100) {
    std::vector<float> pcm(size_t(seconds * rate) * 2);
    for (size_t i = 0; i < pcm.size() / 2; ++i)
        pcm[2 * i] = pcm[2 * i + 1] = float(0.8 * std::sin(2 * M_PI * hz * double(i) / rate));
    return pcm;
}

// Files are written with the host path, dir plus a name. Setting the device root to the same
// directory lets a reader that takes device paths find them as "/name".
class DemoFilesTest : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        char pattern[] = "/tmp/velto-demo-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        platform::setDeviceRoot(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
};

}  // namespace

TEST_F(DemoFilesTest, SacdImageReadsBackThroughBothReaders) {
    // The tracks differ in pitch and length, so a reader that swaps them or misplaces their border
    // gives wrong durations or bytes.
    Dsd first = toDsd64(tone(1.0, 440), 44100), second = toDsd64(tone(2.0, 660), 44100);
    // The image is given Latin-1 bytes, while the library reader is expected to hand back the
    // UTF-8 text of the literals.
    std::vector<SacdTrack> tracks = {{convertText("Prélude", "ISO-8859-1"), first},
                                     {convertText("Menuet", "ISO-8859-1"), second}};
    ASSERT_TRUE(writeSacdImage(dir + "/disc.iso", convertText("Héritage", "ISO-8859-1"),
                               convertText("Ensemble Lumière", "ISO-8859-1"), tracks));
    velto::SacdImage library;
    // This reader takes a device path and reports success as 1; the engine's reader below takes
    // the host path and reports success as zero or more.
    ASSERT_EQ(library.open("/disc.iso"), 1);
    EXPECT_STREQ(library.get_track_album_info(), "Héritage");
    EXPECT_STREQ(library.get_track_artist_info(), "Ensemble Lumière");
    ASSERT_EQ(library.get_track_count(velto::SacdImage::KIND_TWO_CHANNEL), 2);
    EXPECT_STREQ(library.get_track_title_info(0), "Prélude");
    EXPECT_STREQ(library.get_track_title_info(1), "Menuet");
    // Durations are in milliseconds.
    EXPECT_EQ(library.get_track_duration(0), 1000);
    EXPECT_EQ(library.get_track_duration(1), 2000);

    platform::audio::SacdImage engine;
    ASSERT_GE(engine.open(dir + "/disc.iso"), 0);
    EXPECT_FALSE(engine.dstCoded());
    ASSERT_EQ(engine.tracks().size(), 2u);
    // SACD audio runs at 75 frames a second, so two seconds make 150.
    EXPECT_EQ(engine.tracks()[1].audioFrames, 150u);
    // The second track's frames come back byte for byte, channels interleaved.
    platform::audio::SacdFrameReader reader(engine, engine.tracks()[1]);
    std::vector<uint8_t> frame;
    size_t frames = 0;
    while (reader.next(frame)) {
        // 2822400 bits a second are 352800 bytes for each channel; divided by 75 that is 4704
        // bytes a frame, times two channels.
        ASSERT_EQ(frame.size(), 4704u * 2);
        // Steps of 97 compare 49 positions spread over the frame, which keeps the loop short.
        for (size_t i = 0; i < 4704; i += 97) {
            // Frame and offset together index the whole track: the last frame, 149, starts at byte
            // 700896 of the channel.
            ASSERT_EQ(frame[2 * i], second.left[frames * 4704 + i]) << frames;
            ASSERT_EQ(frame[2 * i + 1], second.right[frames * 4704 + i]) << frames;
        }
        ++frames;
    }
    // Without the count, a reader that stopped early would pass, since the loop compares just the
    // frames it receives.
    EXPECT_EQ(frames, 150u);
}

TEST_F(DemoFilesTest, DsdFollowsTheSignalItWasMadeFrom) {
    std::vector<float> pcm = tone(0.2, 300);
    Dsd d = toDsd64(pcm, 44100);
    // One bit per sample, eight to a byte: 0.2 seconds are 564480 bits or 70560 bytes for each
    // channel.
    ASSERT_EQ(d.left.size(), size_t(0.2 * 2822400) / 8);
    // Averaging 64 bits gives one PCM sample back (at half scale, the
    // modulator's headroom), close to the input.
    double error = 0, energy = 0;
    // Leaves out 100 samples at each end, so the modulator's start and finish do not weigh on the
    // result.
    for (size_t n = 100; n + 1 < pcm.size() / 2 - 100; ++n) {
        int ones = 0;
        // The bits are packed with the earliest one in the highest place, so bit 0 of the stream
        // is shifted down by 7.
        for (size_t b = n * 64; b < n * 64 + 64; ++b) ones += (d.left[b / 8] >> (7 - b % 8)) & 1;
        // The count of ones, 0 to 64, maps to -1 to 1, and the factor 2 undoes the half scale.
        // With 48 ones the sum is (1.5 - 1) * 2 = 1.0.
        double back = (ones / 32.0 - 1.0) * 2;
        error += (back - pcm[2 * n]) * (back - pcm[2 * n]);
        energy += pcm[2 * n] * pcm[2 * n];
    }
    // Dividing by the signal's energy makes the limit relative: the squared error may reach 5
    // percent of it, whatever the number of samples.
    EXPECT_LT(error / energy, 0.05);
}

TEST_F(DemoFilesTest, DsfHeaderBlocksAndTagAreWhereTheFormatPutsThem) {
    Dsd d = toDsd64(tone(0.1, 500), 44100);
    Tags t{"Morning Étude", "Studio Nord", "DSD Sketches", "Ambient", "2026", 2};
    ASSERT_TRUE(writeDsf(dir + "/a.dsf", d, t));
    std::string f = readAll(dir + "/a.dsf");
    ASSERT_EQ(f.substr(0, 4), "DSD ");
    EXPECT_EQ(le(f, 12, 8), f.size());
    uint64_t tagAt = le(f, 20, 8);
    // Stops here when the offset is wrong, because substr throws for a position beyond the end.
    ASSERT_LT(tagAt, f.size());
    EXPECT_EQ(f.substr(tagAt, 3), "ID3");
    // The leading chunk takes 28 bytes and the fmt chunk 52, which puts the data chunk at 80.
    EXPECT_EQ(f.substr(28, 4), "fmt ");
    EXPECT_EQ(le(f, 28 + 24, 4), 2u);        // channels
    EXPECT_EQ(le(f, 28 + 28, 4), 2822400u);  // rate
    EXPECT_EQ(le(f, 28 + 32, 4), 1u);        // bits per sample
    // The sample count is for one channel, hence the bytes of the left channel times eight.
    EXPECT_EQ(le(f, 28 + 36, 8), d.left.size() * 8);
    // Block size for each channel; it is also the distance from the left block to the right one
    // below.
    EXPECT_EQ(le(f, 28 + 44, 4), 4096u);
    ASSERT_EQ(f.substr(80, 4), "data");
    // The data chunk's name takes 4 bytes and its size 8, so the samples start at 80 + 12.
    const size_t data = 92;
    // The chunk size includes its own 12-byte header, and the tag follows directly after the
    // chunk.
    EXPECT_EQ(le(f, 84, 8), tagAt - 80);
    // Block of the left channel, then the right; first bit in the lowest place.
    for (size_t i : {size_t(0), size_t(1), size_t(1000), size_t(4095)}) {
        // Dsd keeps the first bit in the highest place and the file keeps it in the lowest, so
        // each byte is mirrored: 0x80 in memory is 0x01 in the file.
        uint8_t msbFirst = d.left[i], lsbFirst = uint8_t(f[data + i]);
        for (int b = 0; b < 8; ++b) ASSERT_EQ((msbFirst >> (7 - b)) & 1, (lsbFirst >> b) & 1) << i;
        uint8_t right = uint8_t(f[data + 4096 + i]);
        for (int b = 0; b < 8; ++b) ASSERT_EQ((d.right[i] >> (7 - b)) & 1, (right >> b) & 1) << i;
    }
}

TEST_F(DemoFilesTest, WavHeadersMatchTheirSamples) {
    // Two stereo frames: full scale up and down, then half scale and silence.
    std::vector<float> pcm = {1.0f, -1.0f, 0.5f, 0.0f};
    for (int bits : {16, 24}) {
        std::string path = dir + "/t.wav";
        ASSERT_TRUE(writeWav(path, pcm, 96000, bits));
        std::string f = readAll(path);
        int bytes = bits / 8;
        EXPECT_EQ(le(f, 24, 4), 96000u);
        // Byte rate is rate times channels times sample bytes: 384000 for 16 bits, 576000 for 24.
        EXPECT_EQ(le(f, 28, 4), 96000u * 2 * bytes);
        EXPECT_EQ(le(f, 32, 2), uint64_t(2 * bytes));
        EXPECT_EQ(le(f, 34, 2), uint64_t(bits));
        EXPECT_EQ(le(f, 40, 4), 4u * bytes);
        EXPECT_EQ(f.size(), 44u + 4 * bytes);
        uint64_t full = bits == 24 ? 0x7fffff : 0x7fff;
        EXPECT_EQ(le(f, 44, bytes), full);
        // -1.0 is written as minus the positive maximum and not as the lowest value the type can
        // hold. In 16 bits that is 0x10000 - 0x7fff = 0x8001.
        EXPECT_EQ(le(f, 44 + bytes, bytes), ((uint64_t(1) << bits) - full) & ((uint64_t(1) << bits) - 1));
    }
}

TEST(DemoTags, LegacyTagsKeepTheirCodePageBytes) {
    Tags t{convertText("雨后的街道", "GBK"), convertText("王芳", "GBK"), "", "", "", 1};
    std::string legacy = id3v2Tag(t, true);
    // The length is given because the version bytes 3 and 0 end in a zero, at which a plain
    // literal would be cut off.
    EXPECT_EQ(legacy.substr(0, 5), std::string("ID3\3\0", 5));
    size_t at = legacy.find("TIT2");
    ASSERT_NE(at, std::string::npos);
    // A frame header is 10 bytes, so the encoding byte is at +10 and the text starts at +11.
    EXPECT_EQ(legacy[at + 10], '\0');  // the Latin-1 marker
    EXPECT_EQ(legacy.substr(at + 11, t.title.size()), t.title);
    EXPECT_EQ(uint8_t(t.title[0]), 0xd3u);  // GBK's first byte of 雨
    std::string unicode = id3v2Tag(Tags{"Été", "", "", "", "", 0}, false);
    at = unicode.find("TIT2");
    // Marker 1 stands for UTF-16 with a byte order mark, and FF FE is the little-endian one.
    EXPECT_EQ(unicode.substr(at + 10, 3), std::string("\1\xff\xfe", 3));
}

TEST(DemoSynth, TunesAreRepeatableDifferentAndMoreThanATone) {
    TuneSpec s;
    s.seconds = 4;
    s.percussion = false;
    std::vector<float> a = synthesize(s, 22050), b = synthesize(s, 22050);
    // Compares the floats exactly, so anything that varies from run to run, such as an unseeded
    // random source, would fail here.
    EXPECT_EQ(a, b);
    // Nothing but the seed changes, so the difference has to come from it.
    s.seed = 2;
    EXPECT_NE(synthesize(s, 22050), a);
    float peak = 0;
    for (float v : a) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.8f);
    EXPECT_LE(peak, 0.9f);
    // Its pitch moves: the zero-crossing rate of quarter seconds differs.
    std::set<int> rates;
    // 5512 frames are a quarter second at 22050. The bound divides the size by two because the
    // samples are interleaved, and just the left channel is looked at.
    for (size_t w = 0; w + 5512 < a.size() / 2; w += 5512) {
        int crossings = 0;
        for (size_t i = w + 1; i < w + 5512; ++i) crossings += (a[2 * i] >= 0) != (a[2 * i - 2] >= 0);
        // Dividing by 8 puts close counts into one group, so small jitter rarely looks like a new
        // pitch. A steady 440 Hz crosses zero about 220 times in a window and lands in group 27.
        rates.insert(crossings / 8);
    }
    EXPECT_GE(rates.size(), 4u);
}

TEST(DemoLibrarySmall, HoldsTheFixtureTheTestsRelyOn) {
    char pattern[] = "/tmp/velto-demo-small-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The output folder does not exist yet, and the ".building" sibling looked for below would
    // also lie inside the temporary directory, so one remove_all clears both.
    std::string out = std::string(pattern) + "/lib";
    // Runs the built tool as a separate process, so veltodemo has to be built before this test is
    // run.
    std::string command = std::string(VELTO_BINARY_DIR) + "/bin/veltodemo --small --quiet " + out;
    int status = std::system(command.c_str());
    // The exit code has a meaning only if the process ended by itself, so WIFEXITED comes first.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const char* f :
         {"card/Small FLAC/01 Alpha.flac", "card/Small FLAC/02 Bêta.flac", "card/Small FLAC/cover.png",
          "card/Small MP3/01 一.mp3", "card/Small CUE/Small CUE.flac", "card/Small CUE/Small CUE.cue",
          "card/Small.m3u", "internal/Small Internal/01 Inside.flac"})
        EXPECT_GT(fs::file_size(out + "/" + f), 100u) << f;
    EXPECT_FALSE(fs::exists(out + ".building"));
    EXPECT_FALSE(fs::exists(out + "/.work"));
    std::string cue = readAll(out + "/card/Small CUE/Small CUE.cue");
    EXPECT_NE(cue.find("TRACK 03 AUDIO"), std::string::npos);
    // Cue times are minutes, seconds and frames, so this is a track that starts three seconds in.
    EXPECT_NE(cue.find("INDEX 01 00:03:00"), std::string::npos) << cue;
    fs::remove_all(pattern);
}
