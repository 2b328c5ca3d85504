// DSD files (DSF, DFF) on the three paths: DoP words for S/PDIF and USB,
// native DSD to an output that takes it, PCM for everything else.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "platform/audio/Dop.h"
#include "tests/platform/audio/EngineRun.h"

namespace {

using namespace platform::audio;
using audiotest::Pcm;

// 64 times 44100, the basic DSD rate in one-bit samples per second and channel.
const int kDsdRate = 2822400;

// Mirrors the bit order, so 0x01 becomes 0x80. The test data keeps the oldest bit highest, whereas
// the DSF files written here keep it lowest.
uint8_t reversed(uint8_t v) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (v & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
    return r;
}

// Little-endian for the DSF fields; be() below is its big-endian counterpart for DFF.
void le(std::vector<uint8_t>& b, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void be(std::vector<uint8_t>& b, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Appends exactly four characters without a terminator, so short chunk names need their trailing
// spaces.
void tag(std::vector<uint8_t>& b, const char* t) {
    b.insert(b.end(), t, t + 4);
}
bool save(const std::string& path, const std::vector<uint8_t>& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fwrite(b.data(), 1, b.size(), f);
    return std::fclose(f) == 0;
}

// bytes[c][i]: channel c, MSB-first (oldest bit highest).
bool writeDsf(const std::string& path, const std::vector<std::vector<uint8_t>>& bytes) {
    // DSF alternates whole 4096-byte blocks per channel and fills the last one with zeros. With
    // 13288 bytes per channel that makes 4 blocks each, or 32768 data bytes for stereo. All
    // channels must be as long as the first.
    const size_t channels = bytes.size(), n = bytes[0].size(), block = 4096;
    const size_t blocks = (n + block - 1) / block;
    std::vector<uint8_t> data;
    for (size_t k = 0; k < blocks; ++k)
        for (size_t c = 0; c < channels; ++c)
            for (size_t i = 0; i < block; ++i) {
                size_t at = k * block + i;
                data.push_back(at < n ? reversed(bytes[c][at]) : 0);
            }
    std::vector<uint8_t> b;
    tag(b, "DSD ");
    le(b, 28, 8);
    // The total file size. DSF chunk sizes include their own headers: 28 and 52 bytes for the
    // first two chunks, and 12 bytes ahead of the data.
    le(b, 28 + 52 + 12 + data.size(), 8);
    le(b, 0, 8);
    tag(b, "fmt ");
    le(b, 52, 8);
    le(b, 1, 4);
    le(b, 0, 4);
    le(b, 2, 4);
    le(b, channels, 4);
    le(b, kDsdRate, 4);
    // One bit per sample, which in DSF also means that the oldest bit is the lowest of its byte;
    // this is why the data was reversed.
    le(b, 1, 4);
    // Counts the real samples per channel without the padding, which is how a reader knows where
    // to stop in the last block.
    le(b, n * 8, 8);
    le(b, block, 4);
    le(b, 0, 4);
    tag(b, "data");
    le(b, 12 + data.size(), 8);
    b.insert(b.end(), data.begin(), data.end());
    return save(path, b);
}

// DFF is big-endian, and its chunk sizes leave out the 12 bytes of name and size. Inner chunks are
// therefore built first, so that their lengths are known when the outer ones are written. The
// channel names are fixed to left and right, so the input must have two channels.
bool writeDff(const std::string& path, const std::vector<std::vector<uint8_t>>& bytes) {
    const size_t channels = bytes.size(), n = bytes[0].size();
    std::vector<uint8_t> prop;
    tag(prop, "SND ");
    tag(prop, "FS  ");
    be(prop, 4, 8);
    be(prop, kDsdRate, 4);
    tag(prop, "CHNL");
    // Two bytes for the count and four per channel name, 10 for stereo.
    be(prop, 2 + 4 * channels, 8);
    be(prop, channels, 2);
    tag(prop, "SLFT");
    tag(prop, "SRGT");
    tag(prop, "CMPR");
    const char name[] = "not compressed";
    // Compression name, length byte and text come to 19. That is odd, so a pad byte follows below
    // which this size does not count, though the enclosing PROP size does.
    be(prop, 4 + 1 + 14, 8);
    tag(prop, "DSD ");
    prop.push_back(14);
    prop.insert(prop.end(), name, name + 14);
    prop.push_back(0);  // pad to even
    std::vector<uint8_t> body;
    tag(body, "DSD ");
    tag(body, "FVER");
    be(body, 4, 8);
    be(body, 0x01050000, 4);
    tag(body, "PROP");
    be(body, prop.size(), 8);
    body.insert(body.end(), prop.begin(), prop.end());
    tag(body, "DSD ");
    // Channels alternate byte by byte, with the oldest bit highest as in the test data, so nothing
    // is reversed or padded.
    be(body, n * channels, 8);
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < channels; ++c) body.push_back(bytes[c][i]);
    std::vector<uint8_t> b;
    tag(b, "FRM8");
    be(b, body.size(), 8);
    b.insert(b.end(), body.begin(), body.end());
    return save(path, b);
}

// A 1 kHz tone at half scale through a second-order sigma-delta modulator.
std::vector<std::vector<uint8_t>> dsdTone(size_t bytesPerChannel) {
    std::vector<std::vector<uint8_t>> out(2, std::vector<uint8_t>(bytesPerChannel));
    for (size_t c = 0; c < 2; ++c) {
        // Two running sums and the last output bit as +1 or -1. They carry over from byte to byte,
        // since a reset would disturb the tone.
        double i1 = 0, i2 = 0, y = 0;
        for (size_t k = 0; k < bytesPerChannel; ++k) {
            uint8_t v = 0;
            for (int bit = 0; bit < 8; ++bit) {
                double t = static_cast<double>(k * 8 + static_cast<size_t>(bit)) / kDsdRate;
                double x = 0.5 * std::sin(2 * M_PI * 1000.0 * t);
                // Each sum gathers the difference between the input and the bits already sent, so
                // the share of ones follows the signal: an input of 0.5 settles near three ones in
                // four. The rounding error is pushed towards high frequencies, away from the tone.
                i1 += x - y;
                i2 += i1 - y;
                y = i2 >= 0 ? 1.0 : -1.0;
                if (y > 0) v |= static_cast<uint8_t>(0x80 >> bit);
            }
            out[c][k] = v;
        }
    }
    return out;
}

// The fixed seed makes failures repeatable. One generator runs through both channels, so their
// bytes differ and a swap or a lost byte shows up.
std::vector<std::vector<uint8_t>> randomDsd(size_t bytesPerChannel) {
    std::mt19937 rng(11);
    std::vector<std::vector<uint8_t>> out(2, std::vector<uint8_t>(bytesPerChannel));
    for (auto& ch : out)
        for (auto& v : ch) v = static_cast<uint8_t>(rng());
    return out;
}

// Pairs a file writer with its extension so that the same tests run on both formats; name becomes
// the suffix of the test name.
struct Container {
    const char* name;
    bool (*write)(const std::string&, const std::vector<std::vector<uint8_t>>&);
    const char* extension;
};
const Container kContainers[] = {{"dsf", writeDsf, "dsf"}, {"dff", writeDff, "dff"}};

class DsdFile : public ::testing::TestWithParam<Container> {
  protected:
    audiotest::TempDir dir;
};

TEST_P(DsdFile, DopCarriesEveryDsdByteBehindAlternatingMarkers) {
    // This gives 13288 bytes per channel, an even number, so DoP can pack them in pairs with none
    // left over.
    const size_t n = 4096 * 3 + 1000;  // the last DSF block is padded
    auto dsd = randomDsd(n);
    std::string file = dir.file(std::string("random.") + GetParam().extension);
    ASSERT_TRUE(GetParam().write(file, dsd));
    for (int mode : {OUTPUT_MODE_SPDIF | OUTPUT_MODE_DSD_FLAG, OUTPUT_MODE_USB | OUTPUT_MODE_DSD_FLAG}) {
        audiotest::useWavCapture(dir.file("dop.wav"));
        audiotest::EngineRun run;
        audiotest::EngineRun::Settings settings;
        settings.outputMode = mode;
        ASSERT_EQ(run.open(file, settings), AUDIO_SUCCESS);
        StreamInfo info;
        ASSERT_EQ(run.player->getStreamInfo(&info), AUDIO_SUCCESS);
        EXPECT_EQ(info.dsdRate, kDsdRate);
        ASSERT_TRUE(run.playToEnd());
        // The run is closed before its capture is read back.
        run.close();
        Pcm out;
        ASSERT_TRUE(audiotest::readWav(dir.file("dop.wav"), &out));
        // Each DoP frame carries 16 DSD bits per channel, so 2822400 becomes 176400 frames per
        // second.
        EXPECT_EQ(out.rate, kDsdRate / 16);
        EXPECT_EQ(out.bits, 24);
        // Two bytes per frame make 6644 frames. More would mean that the padding of the last DSF
        // block was played as well.
        ASSERT_EQ(out.frames(), n / 2);
        size_t bad = 0;
        for (size_t f = 0; f < out.frames(); ++f)
            for (size_t c = 0; c < 2; ++c) {
                // readWav extends the sign of 24-bit samples, so words starting with 0xFA arrive
                // negative; the mask brings back the plain 24 bits.
                uint32_t word = static_cast<uint32_t>(out.ints[f * 2 + c]) & 0xFFFFFF;
                // The marker fills the top byte, 0x05 on even frames and 0xFA on odd ones, with
                // the older DSD byte above the newer. Frame 1 thus carries bytes 2 and 3 behind
                // 0xFA.
                uint32_t expected =
                    (f % 2 == 0 ? 0x05u : 0xFAu) << 16 | uint32_t(dsd[c][2 * f]) << 8 | dsd[c][2 * f + 1];
                // Mismatches are counted and reported once, since one slip could otherwise print
                // thousands of failures.
                bad += word != expected;
            }
        EXPECT_EQ(bad, 0u) << "DoP words differ (mode " << mode << ")";
    }
}

TEST_P(DsdFile, CodecPathWithoutNativeDsdConvertsToPcm) {
    // Eight samples per byte give 352800 bytes per second, so half a second is 176400 bytes per
    // channel.
    const size_t n = static_cast<size_t>(kDsdRate / 8) / 2;  // half a second
    std::string file = dir.file(std::string("tone.") + GetParam().extension);
    ASSERT_TRUE(GetParam().write(file, dsdTone(n)));
    // Mode 0 asks for PCM; mode 2 asks for native DSD, which a WAV file cannot hold.
    for (int mode : {OUTPUT_MODE_CODEC, OUTPUT_MODE_CODEC_DSD}) {
        audiotest::useWavCapture(dir.file("pcm.wav"));
        audiotest::EngineRun run;
        audiotest::EngineRun::Settings settings;
        settings.outputMode = mode;
        ASSERT_EQ(run.open(file, settings), AUDIO_SUCCESS);
        StreamInfo info;
        ASSERT_EQ(run.player->getStreamInfo(&info), AUDIO_SUCCESS);
        EXPECT_EQ(info.dsdRate, kDsdRate);
        EXPECT_GT(info.sampleRate, 0);
        ASSERT_TRUE(run.playToEnd());
        run.close();
        Pcm out;
        ASSERT_TRUE(audiotest::readWav(dir.file("pcm.wav"), &out));
        // Only half of the expected length is demanded, which leaves room for what the conversion
        // may trim.
        ASSERT_GT(out.frames(), static_cast<size_t>(out.rate) / 4);
        // Measures the middle half of the output, away from the filter's settling at the start and
        // the end.
        double tone =
            audiotest::sineAmplitude(out.samples, 2, out.rate, 1000.0, out.frames() / 4, out.frames() / 2);
        double other =
            audiotest::sineAmplitude(out.samples, 2, out.rate, 1700.0, out.frames() / 4, out.frames() / 2);
        // The tone was made at 0.5, so 0.2 allows for a lower conversion gain. The second
        // frequency must stay 50 times weaker, about 34 dB, which rules out broad noise posing as
        // the tone.
        EXPECT_GT(tone, 0.2) << "mode " << mode;
        EXPECT_LT(other, tone / 50) << "mode " << mode;
    }
}

TEST_P(DsdFile, NativeDsdReachesAnOutputThatTakesIt) {
    // Two full blocks, so the DSF version needs no padding.
    const size_t n = 4096 * 2;
    std::string file = dir.file(std::string("native.") + GetParam().extension);
    ASSERT_TRUE(GetParam().write(file, randomDsd(n)));
    audiotest::useNullOutput(false);
    audiotest::EngineRun run;
    audiotest::EngineRun::Settings settings;
    settings.outputMode = OUTPUT_MODE_CODEC_DSD;
    ASSERT_EQ(run.open(file, settings), AUDIO_SUCCESS);
    StreamInfo info;
    ASSERT_EQ(run.player->getStreamInfo(&info), AUDIO_SUCCESS);
    EXPECT_EQ(info.dsdRate, kDsdRate);
    EXPECT_EQ(info.sampleRate, 0) << "native DSD has no PCM rate";
    int64_t duration = 0;
    run.player->getDuration(&duration);
    // 65536 samples at 2822400 per second last 23.2 ms, which the integer division cuts to 23.
    EXPECT_EQ(duration, static_cast<int64_t>(n) * 8 * 1000 / kDsdRate);
    EXPECT_TRUE(run.playToEnd());
    run.close();
}

// Runs each DsdFile test once per container and names the instances dsf and dff instead of by
// index.
INSTANTIATE_TEST_SUITE_P(Containers, DsdFile, ::testing::ValuesIn(kContainers),
                         [](const ::testing::TestParamInfo<Container>& i) {
                             return std::string(i.param.name);
                         });

// The first block yields 0x051122 and leaves 0x33 over. The second must join that byte with 0x44
// and go on with marker 0xFA; restarting the marker or dropping the byte at the block border would
// break the stream.
TEST(DopEncoder, KeepsAnOddByteForTheNextBlock) {
    DopEncoder dop;
    const std::vector<uint8_t> stream = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    AudioBuffer in, out;
    in.format = AudioFormat{SampleFormat::DSD_U8, kDsdRate / 8, 1, 1};
    std::vector<uint32_t> words;
    for (size_t begin : {size_t{0}, size_t{3}}) {  // two blocks of three bytes
        in.resize(3);
        for (size_t i = 0; i < 3; ++i) in.data[i] = stream[begin + i];
        dop.encode(in, out);
        // The encoder's 24-bit words sit at the top of 32-bit samples, so they are shifted down by
        // 8 before the comparison.
        for (size_t i = 0; i < out.frames; ++i)
            words.push_back(static_cast<uint32_t>(out.as<int32_t>()[i]) >> 8);
    }
    EXPECT_EQ(words, (std::vector<uint32_t>{0x051122, 0xFA3344, 0x055566}));
}

}  // namespace

namespace {

// The environment variable takes precedence. Otherwise the path is joined at compile time, which
// requires VELTO_SOURCE_DIR to be a string literal.
std::string corpusDir() {
    const char* env = std::getenv("VELTO_CORPUS_DIR");
    return env ? env : VELTO_SOURCE_DIR "/../shared/corpus";
}

// DSD files written by other tools (DSD128, DSF and DFF).
TEST(DsdCorpus, RealFilesPlayAsDopWithTheirRate) {
    struct File {
        const char* name;
        int dsdRate;
        int channels;
    } files[] = {
        {"tags/mutagen/5644800-2ch-s01-silence.dsf", 5644800, 2},
        {"tags/mutagen/5644800-2ch-s01-silence.dff", 5644800, 2},
    };
    audiotest::TempDir dir;
    for (const File& f : files) {
        std::string path = corpusDir() + "/" + f.name;
        // GTEST_SKIP returns from the test, so one missing file also skips those after it.
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus not found at " << corpusDir();
        audiotest::useWavCapture(dir.file("dop.wav"));
        audiotest::EngineRun run;
        audiotest::EngineRun::Settings settings;
        settings.outputMode = OUTPUT_MODE_USB | OUTPUT_MODE_DSD_FLAG;
        ASSERT_EQ(run.open(path, settings), AUDIO_SUCCESS) << f.name;
        StreamInfo info;
        ASSERT_EQ(run.player->getStreamInfo(&info), AUDIO_SUCCESS);
        EXPECT_EQ(info.dsdRate, f.dsdRate) << f.name;
        EXPECT_EQ(info.channels, f.channels) << f.name;
        ASSERT_TRUE(run.playToEnd()) << f.name;
        run.close();
        Pcm out;
        ASSERT_TRUE(audiotest::readWav(dir.file("dop.wav"), &out));
        // At this doubled DSD rate, 5644800 / 16 gives 352800 frames per second.
        EXPECT_EQ(out.rate, f.dsdRate / 16) << f.name;
        ASSERT_GT(out.frames(), 0u) << f.name;
        size_t bad = 0;
        // Checks only the marker byte of the first channel. It must alternate from the first frame
        // to the last, because a receiver recognises DoP by that pattern.
        for (size_t i = 0; i < out.frames(); ++i) {
            uint32_t marker =
                (static_cast<uint32_t>(out.ints[i * static_cast<size_t>(f.channels)]) >> 16) & 0xFF;
            bad += marker != (i % 2 == 0 ? 0x05u : 0xFAu);
        }
        EXPECT_EQ(bad, 0u) << f.name;
    }
}

}  // namespace
