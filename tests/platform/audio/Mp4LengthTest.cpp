// AAC in MP4 plays for exactly the length that was encoded, whichever of
// the edit list and the iTunSMPB tag says it, and starts on the first
// encoded sample. Files are made here by FFmpeg's own MP4 muxer, whose
// movie time scale of 1000 rounds the edit to a millisecond.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/audio/Decoder.h"
#include "platform/audio/Mp4Timing.h"
#include "tests/platform/audio/AudioFixtures.h"

namespace {

using namespace platform::audio;

struct Decoded {
    int64_t declared = -1;
    std::vector<double> samples;
    size_t frames() const { return samples.size() / 2; }
};

bool decodeAll(const std::string& path, Decoded* out, int64_t seekTo = -1) {
    int result = 0;
    std::unique_ptr<Decoder> decoder = openDecoder(path, {}, &result);
    if (!decoder) return false;
    out->declared = decoder->totalFrames();
    if (seekTo >= 0 && decoder->seekFrame(seekTo) != 0) return false;
    AudioBuffer buffer;
    for (;;) {
        int got = decoder->read(buffer);
        if (got < 0) return false;
        if (got == 0) return true;
        if (buffer.format.sample != SampleFormat::F32 || buffer.format.channels != 2) return false;
        const float* p = buffer.as<float>();
        out->samples.insert(out->samples.end(), p, p + buffer.frames * 2);
    }
}

std::string smpb(size_t frames) {
    const size_t priming = 1024;
    const size_t blocks = (frames + priming + 1023) / 1024;
    char text[96];
    std::snprintf(text, sizeof text, " 00000000 %08zX %08zX %016zX 00000000 00000000", priming,
                  blocks * 1024 - priming - frames, frames);
    return text;
}

}  // namespace

TEST(Mp4LengthTest, AacPlaysForExactlyTheEncodedLength) {
    if (!audiotest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg command not installed";
    if (!audiotest::haveEncoder("aac")) GTEST_SKIP() << "ffmpeg lacks its aac encoder";
    struct Variant {
        const char* name;
        bool editList;
        bool tag;
    };
    const Variant variants[] = {
        {"edit list", true, false},
        {"edit list and iTunSMPB", true, true},
        {"iTunSMPB only", false, true},
    };
    audiotest::TempDir dir;
    const int rate = 44100;
    // None of these is a whole number of milliseconds.
    for (size_t frames : {size_t{45337}, size_t{22661}, size_t{88229}}) {
        std::vector<double> signal = audiotest::makeSignal(frames, rate, 2, 11);
        std::string wav = dir.file("in" + std::to_string(frames) + ".wav");
        ASSERT_TRUE(audiotest::writeWav(wav, rate, 2, 16, audiotest::quantise(signal, 16)));
        for (const Variant& v : variants) {
            std::string m4a = dir.file("out.m4a");
            std::string args = "-i '" + wav + "' -c:a aac -b:a 256k";
            if (!v.editList) args += " -use_editlist 0";
            if (v.tag) args += " -metadata iTunSMPB='" + smpb(frames) + "' -movflags use_metadata_tags";
            ASSERT_TRUE(audiotest::ffmpeg(args + " '" + m4a + "'"));
            Decoded decoded;
            ASSERT_TRUE(decodeAll(m4a, &decoded)) << v.name;
            EXPECT_EQ(decoded.declared, static_cast<int64_t>(frames))
                << v.name << ", " << frames << " frames";
            EXPECT_EQ(decoded.frames(), frames) << v.name << ", " << frames << " frames";
            // The first encoded sample comes first: no priming left in, none cut twice.
            for (size_t probe : {frames / 2, frames - 3000}) {
                EXPECT_EQ(audiotest::bestLag(signal, 2, decoded.samples, probe, probe, 2048, 1500), 0)
                    << v.name << ", " << frames << " frames, at frame " << probe;
            }
            // A seek lands on the same timeline.
            Decoded sought;
            const size_t target = frames / 3;
            ASSERT_TRUE(decodeAll(m4a, &sought, static_cast<int64_t>(target))) << v.name;
            EXPECT_EQ(sought.frames(), frames - target) << v.name << ", " << frames << " frames";
            std::vector<double> tail(signal.begin() + static_cast<long>(target * 2), signal.end());
            EXPECT_EQ(audiotest::bestLag(tail, 2, sought.samples, 4096, 4096, 2048, 1500), 0)
                << v.name << ", " << frames << " frames, after a seek to " << target;
        }
    }
}

TEST(Mp4LengthTest, ExactFramesFromTheTrackTiming) {
    struct Case {
        const char* name;
        Mp4Timing timing;
        int rate;
        int64_t frames;
    };
    const Case cases[] = {
        // FFmpeg's muxer: 1028 ms rounded from 45337 samples; the media knows better.
        {"rounded edit", {1000, 44100, 46361, true, 1024, 1028}, 44100, 45337},
        // An edit exact in a fine movie scale that also cuts the last frame's padding.
        {"edit cuts padding", {44100, 44100, 47104, true, 2112, 44000}, 44100, 44000},
        {"no edit", {1000, 48000, 96000, false, 0, 0}, 48000, 96000},
        {"media time past the media", {1000, 44100, 1000, true, 2048, 10}, 44100, -1},
        {"media scale of its own", {600, 22050, 22050 + 1024, true, 1024, 600}, 44100, 44100},
        {"no time scale", {1000, 0, 1000, false, 0, 0}, 44100, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(mp4ExactFrames(c.timing, c.rate), c.frames) << c.name;
}

TEST(Mp4LengthTest, ItunSmpbText) {
    ItunesGapless g;
    ASSERT_TRUE(parseItunSmpb(" 00000000 00000840 000001CA 00000000003F31F6 00000000 00000000", &g));
    EXPECT_EQ(g.priming, 0x840);
    EXPECT_EQ(g.padding, 0x1CA);
    EXPECT_EQ(g.length, 0x3F31F6);
    for (const char* bad : {"", "00000000 00000840", "garbage", " 00000000 00000840 000001CA 0"})
        EXPECT_FALSE(parseItunSmpb(bad, &g)) << "'" << bad << "'";
}
