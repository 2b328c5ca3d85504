// The rate that chooses the output path, read from the header where the
// header can be trusted, must be the rate the stream has once its packets
// are read: checked against a full stream probe on every file of the corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "library/support/Corpus.h"
#include "playback/AudioProbe.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

int rateAfterReadingPackets(const std::string& path) {
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return 0;
    int rate = 0;
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        int stream = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (stream >= 0) rate = context->streams[stream]->codecpar->sample_rate;
    }
    avformat_close_input(&context);
    return rate;
}

}  // namespace

TEST(AudioProbeTest, TheRateMatchesAFullProbeForEveryCorpusFile) {
    namespace fs = std::filesystem;
    const std::string root = velto::testing::corpusDir();
    if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
    const std::set<std::string> skipped = {".cue", ".expected", ".result", ".md", ".jpg", ".hdr"};
    int compared = 0, readable = 0;
    av_log_set_level(AV_LOG_QUIET);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || skipped.count(entry.path().extension().string())) continue;
        const std::string path = entry.path().string();
        const int expected = rateAfterReadingPackets(path);
        EXPECT_EQ(velto::probeSampleRate(path.c_str()), expected) << path;
        ++compared;
        readable += expected > 0;
    }
    EXPECT_GT(readable, 100) << "the corpus should hold many audio files";
    std::printf("compared %d files, %d with a rate\n", compared, readable);
}

TEST(AudioProbeTest, MissingOrUnreadableFilesGiveZero) {
    EXPECT_EQ(velto::probeSampleRate(nullptr), 0);
    EXPECT_EQ(velto::probeSampleRate("/nonexistent/file.flac"), 0);
}
