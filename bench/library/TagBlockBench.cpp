// Time to read one file whose tag block holds 100 000 entries (a FLAC
// comment block, an ID3v2 tag of TXXX frames; 60 000 APEv2 items), through the tag reader and,
// side by side, through a plain container open of the same file (which
// parses every entry).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "LibraryFixture.h"
#include "library/tags/TagReader.h"
#include "platform/os/DeviceRoot.h"
#include "platform/os/LogSink.h"

namespace velto::bench {
namespace {

// The FLAC and MP3 builders use this count; the APEv2 builder has a smaller one of its own.
constexpr size_t kEntries = 100000;

// A file that cannot be opened gives an empty string, which hugeFlac and hugeApe pass on as empty,
// so the benchmark skips the case.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Highest byte first, the order of FLAC block lengths and ID3v2.3 frame sizes: 300 becomes 00 00
// 01 2C.
std::string be32(uint32_t v) {
    std::string out;
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i)));
    return out;
}

// Lowest byte first, the order inside FLAC comment blocks and APEv2 tags: 300 becomes 2C 01 00 00.
std::string le32(uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    return out;
}

// The FLAC with its metadata replaced by stream information and one comment
// block of kEntries distinct comments.
std::string hugeFlac(const std::string& flac) {
    if (flac.size() < 8 || flac.compare(0, 4, "fLaC") != 0) return std::string();
    std::string streamInfo;
    size_t pos = 4;
    // Walks the metadata blocks, each with one byte for the type and three for the length. Only
    // type 0, the stream information, is kept. The top bit of the type byte marks the last block,
    // after which pos stands at the first audio frame.
    for (;;) {
        // A file that ends before a complete block header is given up as empty.
        if (pos + 4 > flac.size()) return std::string();
        auto h = static_cast<uint8_t>(flac[pos]);
        size_t length = static_cast<uint8_t>(flac[pos + 1]) << 16 | static_cast<uint8_t>(flac[pos + 2]) << 8 |
                        static_cast<uint8_t>(flac[pos + 3]);
        if ((h & 0x7F) == 0) streamInfo = flac.substr(pos + 4, length);
        pos += 4 + length;
        if (h & 0x80) break;
    }
    // The block begins with a vendor string and the number of comments; each text has its length
    // in front.
    std::string comments = le32(5) + "bench" + le32(static_cast<uint32_t>(kEntries));
    char entry[32];
    for (size_t i = 0; i < kEntries; ++i) {
        // Each comment is 9 characters plus a 4-byte length, so 100 000 of them take 1 300 000
        // bytes, well within the 24-bit block length. The keys differ, so none replaces another
        // when a reader collects them in a dictionary.
        int n = std::snprintf(entry, sizeof entry, "K%06zu=v", i);
        comments += le32(static_cast<uint32_t>(n)) + std::string(entry, static_cast<size_t>(n));
    }
    std::string out = "fLaC";
    // substr(1) drops the highest byte of the four, leaving the three a block length has. In the
    // next header 0x84 is type 4, comments, with the last-block bit set.
    out += std::string(1, '\0') + be32(static_cast<uint32_t>(streamInfo.size())).substr(1) + streamInfo;
    out += std::string(1, '\x84') + be32(static_cast<uint32_t>(comments.size())).substr(1) + comments;
    return out + flac.substr(pos);
}

// kEntries TXXX frames in front of the MP3's audio (its own tag dropped).
std::string hugeMp3(const std::string& mp3) {
    size_t audio = 0;
    if (mp3.size() > 10 && mp3.compare(0, 3, "ID3") == 0) {
        // The tag size holds seven bits in each byte: 00 00 02 01 is 2 x 128 + 1 = 257, so the
        // audio starts at 267 with the 10-byte header. Without a tag, audio stays 0 and the whole
        // file is kept.
        auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(mp3[i]) & 0x7F); };
        audio = 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9));
    }
    std::string frames;
    char desc[32];
    for (size_t i = 0; i < kEntries; ++i) {
        int n = std::snprintf(desc, sizeof desc, "d%06zu", i);
        // An encoding byte, a 7-character description, its closing zero and the value make 10
        // bytes, or 20 with the frame header.
        std::string body = std::string(1, '\0') + std::string(desc, static_cast<size_t>(n)) + '\0' + "v";
        frames += "TXXX" + be32(static_cast<uint32_t>(body.size())) + std::string(2, '\0') + body;
    }
    // Version 2.3, whose frame sizes are plain 32-bit numbers. The zero bytes are appended one at
    // a time because a zero inside the literal would end it.
    std::string tag = "ID3\x03";
    tag += '\0';
    tag += '\0';
    auto s = static_cast<uint32_t>(frames.size());
    // Unlike the frame sizes, the tag size is written in groups of seven bits: 2 000 000 becomes
    // 00 7A 09 00.
    for (int i = 3; i >= 0; --i) tag.push_back(static_cast<char>((s >> (7 * i)) & 0x7F));
    return tag + frames + mp3.substr(audio);
}

// 60 000 APEv2 items after a WavPack stream (the container layer itself
// refuses more than 65 536).
std::string hugeApe(const std::string& wv) {
    auto item = [](const std::string& key, const std::string& value) {
        return le32(static_cast<uint32_t>(value.size())) + le32(0) + key + '\0' + value;
    };
    std::string items;
    char key[32];
    // snprintf fills key while the arguments are evaluated, before the string constructor copies
    // from it.
    for (size_t i = 0; i < 60000; ++i)
        items +=
            item(std::string(key, static_cast<size_t>(std::snprintf(key, sizeof key, "K%06zu", i))), "v");
    // Builds both the header and the footer, 32 bytes each. The size field counts the items and
    // the footer but not the header: 60 000 items of 17 bytes give 1 020 032.
    auto frame = [&](uint32_t flags) {
        return "APETAGEX" + le32(2000) + le32(static_cast<uint32_t>(items.size() + 32)) + le32(60000) +
               le32(flags) + std::string(8, '\0');
    };
    // Bit 31 says that the tag has a header and bit 29 marks this block as that header, so the
    // footer carries bit 31 alone.
    return wv.empty() ? std::string() : wv + frame(0xA0000000u) + items + frame(0x80000000u);
}

void BM_HugeTagBlock(benchmark::State& state) {
    av_log_set_level(AV_LOG_QUIET);
    platform::setStderrPriority(platform::LOG_PRIO_ERROR + 1);
    int kind = static_cast<int>(state.range(0));
    std::string lib = generatedLibrary(3000);  // makes the seed files too
    if (lib.empty()) {
        state.SkipWithError("cannot generate the library (is ffmpeg installed?)");
        return;
    }
    std::string seeds = fs::path(lib).parent_path().string() + "/seeds";
    std::string bytes =
        kind == 0 ? hugeFlac(readBytes(seeds + "/seed.flac"))
        : kind == 1
            ? hugeMp3(readBytes(seeds + "/seed.mp3"))
            : hugeApe(readBytes(std::string(VELTO_SOURCE_DIR) + "/../shared/corpus/tags/mutagen/dsd.wv"));
    if (bytes.empty()) {
        state.SkipWithError("no seed file for this case");
        return;
    }
    char pattern[] = "/tmp/velto-bench-tags-XXXXXX";
    std::string root = mkdtemp(pattern);
    fs::create_directories(root + "/data/media/0");
    platform::setDeviceRoot(root);
    // The extension follows the content, since the tag reader's choice of demuxer also looks at
    // the name.
    std::string device = std::string("/data/media/0/huge.") + (kind == 0 ? "flac" : kind == 1 ? "mp3" : "wv");
    std::ofstream(root + device, std::ios::binary) << bytes;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        // The time covers the reader's whole life up to close. None of the generated entries is a
        // title, so the lookup has no match among them.
        TagReader reader;
        int opened = reader.open(device.c_str(), false);
        char title[TagReader::kTagBytes];
        reader.GetTags(TAG_TITLE, title);
        // Read before close, while the file is still open in the reader.
        size_t entries = reader.tagEntryCount();
        reader.close();
        double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

        t0 = std::chrono::steady_clock::now();
        AVFormatContext* ctx = nullptr;
        size_t plainEntries = 0;
        if (avformat_open_input(&ctx, (root + device).c_str(), nullptr, nullptr) == 0) {
            // A failed open leaves this count at 0, so a plain time beside zero entries must be
            // read with the open's failure in mind.
            plainEntries = static_cast<size_t>(av_dict_count(ctx->metadata));
            avformat_close_input(&ctx);
        }
        double plain = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(ours);
        state.counters["opened"] = opened;
        state.counters["entries_read"] = static_cast<double>(entries);
        state.counters["plain_open_entries"] = static_cast<double>(plainEntries);
        state.counters["tag_reader_ms"] = ours * 1e3;
        state.counters["plain_open_ms"] = plain * 1e3;
        // Above 1 the tag reader is faster: 120 ms plain against 10 ms gives 12.
        state.counters["speedup_vs_plain"] = ours > 0 ? plain / ours : 0;
    }
    fs::remove_all(root);
}
BENCHMARK(BM_HugeTagBlock)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgNames({"flac0_mp3_1_wv2"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velto::bench
