// Tracks of an SACD image, chosen with track select, reach the output whole:
// a small image is laid out here the way a disc is (master TOC, area TOC,
// track lists, audio sectors of packets and frames).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "tests/platform/audio/EngineRun.h"

namespace {

using namespace platform::audio;
using audiotest::Pcm;

constexpr size_t kSector = 2048;
// At 2822400 bits per second, one channel gives 2822400 / 8 / 75 = 4704 bytes in a frame, so a
// stereo frame takes 9408 and spans several sectors.
constexpr size_t kFrameBytes = 4704 * 2;  // one 1/75 s frame, two channels interleaved

// Writes the most significant byte first, whatever the host's own order: 540 becomes 00 00 02 1c.
void put32(std::vector<uint8_t>& img, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) img[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void put16(std::vector<uint8_t>& img, size_t at, uint16_t v) {
    img[at] = static_cast<uint8_t>(v >> 8);
    img[at + 1] = static_cast<uint8_t>(v);
}
// Copies exactly eight characters and no terminator, so an id passed here must have at least
// eight. The position is given as a sector number, not a byte offset.
void putId(std::vector<uint8_t>& img, size_t sector, const char* id) {
    std::copy(id, id + 8, img.begin() + static_cast<long>(sector * kSector));
}

// Packs frames into audio sectors; returns the number of sectors used.
uint32_t writeAudio(std::vector<uint8_t>& img, uint32_t firstSector,
                    const std::vector<std::vector<uint8_t>>& frames) {
    uint32_t sector = firstSector;
    // frame and pos mark the next byte still to pack and carry over from sector to sector. A frame
    // that does not fit goes on in the next sector as a packet without the start flag.
    size_t frame = 0, pos = 0;
    while (frame < frames.size()) {
        struct Packet {
            bool starts;
            size_t frame, pos, length;
        };
        std::vector<Packet> packets;
        size_t room = kSector - 1;
        size_t f = frame, p = pos;
        int starting = 0;
        // The packet count goes into the top three bits of the sector's first byte, so seven is
        // the most it can hold.
        while (f < frames.size() && packets.size() < 7) {
            bool starts = p == 0;
            // A packet costs two header bytes, and three more for a time code when it begins a
            // frame.
            size_t overhead = 2 + (starts ? 3 : 0);
            // Stops while there is no room for even one data byte. It also keeps room - overhead
            // below, which is unsigned, from wrapping round.
            if (room <= overhead) break;
            // The length field has 11 bits, hence 2047. In the first sector 2047 bytes are left
            // after the count byte and a starting packet costs 5, so it carries 2042.
            size_t length = std::min({frames[f].size() - p, room - overhead, size_t{2047}});
            packets.push_back({starts, f, p, length});
            starting += starts;
            room -= overhead + length;
            p += length;
            if (p == frames[f].size()) {
                ++f;
                p = 0;
            }
        }
        size_t at = sector * kSector;
        // Packet count in bits 5 to 7, frame starts in bits 2 to 4. The fifth sector ends the
        // first frame and begins the second: two packets, one start, 2 << 5 | 1 << 2 = 0x44.
        img[at] = static_cast<uint8_t>(packets.size() << 5 | static_cast<size_t>(starting) << 2);
        size_t w = at + 1;
        for (const Packet& k : packets) {
            // Start flag on top, length in the low 11 bits. The first packet, 2042 bytes long,
            // gets 0x8000 | 0x1000 | 0x7fa = 0x97fa.
            put16(img, w, static_cast<uint16_t>((k.starts ? 0x8000 : 0) | 2 << 11 | k.length));
            w += 2;
        }
        // The order in a sector is all packet headers, then all time codes, then the data, which
        // is why the packets are planned first and written in separate passes. The skipped bytes
        // stay zero.
        w += static_cast<size_t>(starting) * 3;  // time codes (not read)
        for (const Packet& k : packets) {
            std::copy(frames[k.frame].begin() + static_cast<long>(k.pos),
                      frames[k.frame].begin() + static_cast<long>(k.pos + k.length),
                      img.begin() + static_cast<long>(w));
            w += k.length;
        }
        frame = f;
        pos = p;
        ++sector;
    }
    return sector - firstSector;
}

struct Image {
    std::vector<std::vector<std::vector<uint8_t>>> tracks;  // track -> frames -> bytes
};

// Writes the image to path and returns the frames it packed, for the tests to compare with. The
// fixed seed gives the same bytes on each call, and the unequal track lengths make a mix-up of the
// two show in the duration.
Image makeImage(const std::string& path) {
    Image image;
    std::mt19937 rng(5);
    const int frameCounts[2] = {3, 4};
    for (int count : frameCounts) {
        std::vector<std::vector<uint8_t>> frames(static_cast<size_t>(count),
                                                 std::vector<uint8_t>(kFrameBytes));
        for (auto& f : frames)
            for (auto& b : f) b = static_cast<uint8_t>(rng());
        image.tracks.push_back(frames);
    }
    // Zero-filled, so a field not set below reads as 0. The tracks take 14 and 19 sectors from 600
    // on and end before sector 633, well inside the 700.
    std::vector<uint8_t> img(700 * kSector, 0);
    putId(img, 510, "SACDMTOC");
    img[510 * kSector + 8] = 1;
    img[510 * kSector + 9] = 20;
    // The master TOC names the sector of the area TOC; it must agree with where the TWOCHTOC id is
    // put below.
    put32(img, 510 * kSector + 64, 540);
    put16(img, 510 * kSector + 84, 4);
    putId(img, 540, "TWOCHTOC");
    img[540 * kSector + 8] = 1;
    img[540 * kSector + 9] = 20;
    put16(img, 540 * kSector + 10, 4);
    img[540 * kSector + 21] = 2;  // plain DSD frames
    img[540 * kSector + 32] = 2;
    img[540 * kSector + 69] = 2;
    putId(img, 541, "SACDTRL1");
    putId(img, 542, "SACDTRL2");
    uint32_t start = 600;
    for (size_t t = 0; t < 2; ++t) {
        uint32_t used = writeAudio(img, start, image.tracks[t]);
        // The first list holds start sectors from byte 8 and sector counts from byte 1028, four
        // bytes a track: track 0 gets 600 and 14, track 1 gets 614 and 19.
        put32(img, 541 * kSector + 8 + 4 * t, start);
        put32(img, 541 * kSector + 1028 + 4 * t, used);
        img[542 * kSector + 1028 + 4 * t + 2] = static_cast<uint8_t>(image.tracks[t].size());  // frames
        start += used;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(img.data(), 1, img.size(), f);
    std::fclose(f);
    return image;
}

// Plays one track of the image as DoP and gives back the DSD bytes per channel.
std::vector<std::vector<uint8_t>> playAsDop(const std::string& iso, const std::string& capture, int track,
                                            int64_t* durationMs) {
    audiotest::useWavCapture(capture);
    audiotest::EngineRun run;
    audiotest::EngineRun::Settings settings;
    settings.outputMode = OUTPUT_MODE_SPDIF | OUTPUT_MODE_DSD_FLAG;
    EXPECT_EQ(run.open(iso, settings), AUDIO_SUCCESS);
    // Track 0 plays without a selectTrack call, so it also shows that a freshly opened image
    // starts on its first track.
    if (track != 0) {
        EXPECT_EQ(run.player->selectTrack(track, 1), AUDIO_SUCCESS);
    }
    run.player->getDuration(durationMs);
    EXPECT_TRUE(run.playToEnd());
    run.close();
    Pcm out;
    EXPECT_TRUE(audiotest::readWav(capture, &out));
    std::vector<std::vector<uint8_t>> bytes(2);
    for (size_t f = 0; f < out.frames(); ++f)
        for (size_t c = 0; c < 2; ++c) {
            // A DoP sample has a marker in its top byte and two DSD bytes below, the earlier one
            // higher. The mask drops the sign extension and the shifts leave out the marker:
            // 0x05a1b2 gives a1, b2.
            uint32_t w = static_cast<uint32_t>(out.ints[f * 2 + c]) & 0xFFFFFF;
            bytes[c].push_back(static_cast<uint8_t>(w >> 8));
            bytes[c].push_back(static_cast<uint8_t>(w));
        }
    return bytes;
}

TEST(SacdImage, TrackSelectPlaysTheChosenTrackWhole) {
    audiotest::TempDir dir;
    std::string iso = dir.file("disc.iso");
    Image image = makeImage(iso);
    for (int track : {0, 1}) {
        int64_t duration = 0;
        auto bytes = playAsDop(iso, dir.file("t.wav"), track, &duration);
        const auto& frames = image.tracks[static_cast<size_t>(track)];
        // Integer division, as in the expected value: 3 frames are 40 ms, and 4 frames are 53 ms,
        // cut down from 53.3.
        EXPECT_EQ(duration, static_cast<int64_t>(frames.size()) * 1000 / 75);
        std::vector<std::vector<uint8_t>> expected(2);
        // Channels alternate byte by byte in a frame, even offsets for the first and odd for the
        // second. Comparing whole vectors also catches bytes lost or added at the track's ends.
        for (const auto& f : frames)
            for (size_t i = 0; i < f.size(); ++i) expected[i % 2].push_back(f[i]);
        EXPECT_TRUE(bytes == expected) << "track " << track;
    }
}

TEST(SacdImage, TrackOfAnImageConvertsToPcmOnTheCodecPath) {
    audiotest::TempDir dir;
    std::string iso = dir.file("disc.iso");
    Image image = makeImage(iso);
    audiotest::useWavCapture(dir.file("pcm.wav"));
    audiotest::EngineRun run;
    ASSERT_EQ(run.open(iso, {}), AUDIO_SUCCESS);
    ASSERT_EQ(run.player->selectTrack(1, 1), AUDIO_SUCCESS);
    StreamInfo info;
    ASSERT_EQ(run.player->getStreamInfo(&info), AUDIO_SUCCESS);
    EXPECT_EQ(info.dsdRate, 2822400);
    ASSERT_TRUE(run.playToEnd());
    run.close();
    Pcm out;
    ASSERT_TRUE(audiotest::readWav(dir.file("pcm.wav"), &out));
    // One PCM frame comes out for each DSD byte of a channel, eight DSD samples to one: 4 * 9408 /
    // 2 = 18816 frames.
    EXPECT_EQ(out.frames(), image.tracks[1].size() * kFrameBytes / 2);
}

TEST(SacdImage, TracksBeyondTheAreaAndPlainFilesAreRefused) {
    audiotest::TempDir dir;
    std::string iso = dir.file("disc.iso");
    makeImage(iso);
    audiotest::useNullOutput(false);
    audiotest::EngineRun run;
    ASSERT_EQ(run.open(iso, {}), AUDIO_SUCCESS);
    // The image has tracks 0 and 1, so 2 is the first index past the end.
    EXPECT_NE(run.player->selectTrack(2, 1), AUDIO_SUCCESS);
    EXPECT_NE(run.player->selectTrack(-1, 1), AUDIO_SUCCESS);
    run.close();
    std::string wav = dir.file("plain.wav");
    ASSERT_TRUE(audiotest::writeWav(wav, 44100, 2, 16, std::vector<int32_t>(2000, 0)));
    audiotest::EngineRun plain;
    ASSERT_EQ(plain.open(wav, {}), AUDIO_SUCCESS);
    // A plain file has no track list to choose from, and here the exact error code is part of the
    // contract.
    EXPECT_EQ(plain.player->selectTrack(1, 1), AUDIO_PARAMETER_INVALID);
    plain.close();
}

}  // namespace
