/*
 * Feeds pictures, encoded in memory by the fixtures, by hand or by libavcodec, to the platform
 * decoder and compares the pixels that come back in the requested box. fitRect and scalePixels are
 * also called directly, so the box arithmetic and the averaging are checked apart from the codecs.
 * Lossless formats are compared exactly, while JPEG, and averages that have to be rounded, get a
 * tolerance per channel. decodeBuffer and decodeFile return 1 on success and 0 on failure.
 */
#include "platform/imaging/ImageCodec.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "PictureFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

using platform::DecodedPicture;
using namespace fixtures;

namespace {

constexpr uint32_t kRed = 0xffff0000, kBlue = 0xff0000ff;

uint32_t at(const DecodedPicture& p, int x, int y) {
    return p.pixels[size_t(y) * p.width + x];
}

int channel(uint32_t p, int shift) {
    return int((p >> shift) & 0xff);
}

// A difference of one in red is 0x10000 in the whole word, so the channels are compared one by
// one, alpha included.
void expectNear(uint32_t got, uint32_t want, int tolerance, const char* what) {
    for (int s : {0, 8, 16, 24})
        EXPECT_NEAR(channel(got, s), channel(want, s), tolerance)
            << what << std::hex << " got 0x" << got << " want 0x" << want;
}

// A 4 x 2 picture (red left half, blue right half) in an 8 x 8 box: fitted
// to 8 x 4, centred vertically, the rows above and below stay 0.
TEST(ImageCodec, FitsAndCentresWithTransparentMargins) {
    Pixels px = makePixels(4, 2, [](int x, int) { return x < 2 ? kRed : kBlue; });
    auto png = encodePng(px, 4, 2);
    DecodedPicture out;
    ASSERT_EQ(platform::decodeBuffer(png.data(), png.size(), 8, 8, &out), 1);
    ASSERT_EQ(out.width, 8);
    ASSERT_EQ(out.height, 8);
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(at(out, x, 0), 0u);
        EXPECT_EQ(at(out, x, 1), 0u);
        EXPECT_EQ(at(out, x, 6), 0u);
        EXPECT_EQ(at(out, x, 7), 0u);
    }
    EXPECT_EQ(at(out, 0, 2), kRed);
    EXPECT_EQ(at(out, 7, 5), kBlue);
}

TEST(ImageCodec, FitRectTable) {
    struct Case {
        int sw, sh, w, h;
        platform::FitRect want;
    };
    // The smaller of the two scale factors decides: 100 x 50 in 200 x 200 allows 2 and 4, giving
    // 200 x 100 with (200 - 100) / 2 = 50 rows above. For 3000 x 1 in 10 x 10 the height would
    // round to 0 and is raised to 1, and (10 - 1) / 2 gives y = 4.
    const Case cases[] = {
        {100, 50, 200, 200, {0, 50, 200, 100}},  // wide: full width, centred vertically
        {50, 100, 200, 200, {50, 0, 100, 200}},  // tall: full height, centred horizontally
        {300, 300, 340, 340, {0, 0, 340, 340}},  // square grows to fill
        {3000, 1, 10, 10, {0, 4, 10, 1}},        // never thinner than one pixel
    };
    for (const Case& c : cases) {
        platform::FitRect r = platform::fitRect(c.sw, c.sh, c.w, c.h);
        EXPECT_EQ(r.x, c.want.x) << c.sw << "x" << c.sh;
        EXPECT_EQ(r.y, c.want.y) << c.sw << "x" << c.sh;
        EXPECT_EQ(r.width, c.want.width) << c.sw << "x" << c.sh;
        EXPECT_EQ(r.height, c.want.height) << c.sw << "x" << c.sh;
    }
}

// Nearest-neighbour would give pure black or pure white; area averaging
// gives grey everywhere.
TEST(ImageCodec, ShrinkingAveragesTheCoveredArea) {
    Pixels px = makePixels(8, 8, [](int x, int y) { return ((x + y) & 1) ? 0xffffffffu : 0xff000000u; });
    auto png = encodePng(px, 8, 8);
    DecodedPicture out;
    ASSERT_EQ(platform::decodeBuffer(png.data(), png.size(), 2, 2, &out), 1);
    // Each result pixel covers 4 x 4 source pixels, eight black and eight white, so the mean is
    // 127.5 and may round either way.
    for (uint32_t p : out.pixels) expectNear(p, 0xff808080u, 1, "checkerboard");
}

TEST(ImageCodec, TransparentPixelsDoNotDarkenTheAverage) {
    // Half transparent black (0x00000000), half opaque red: the average keeps
    // the red colour at half coverage instead of turning dark red.
    Pixels px = makePixels(2, 1, [](int x, int) { return x == 0 ? 0u : kRed; });
    uint32_t out = 0;
    platform::scalePixels(px.data(), 2, 1, 2, &out, 1, 0, 0, 1, 1);
    // Alpha is (0 + 255) / 2 = 127.5, about 0x80, while red weighted by alpha is (0 * 0 + 255 *
    // 255) / 255 = 255.
    expectNear(out, 0x80ff0000u, 1, "alpha-weighted");
}

// The reduced-size JPEG decode must look like a full decode scaled down.
TEST(ImageCodec, ScaledJpegDecodeMatchesFullDecode) {
    const int n = 1600;
    // Red grows with x and green with y, so a shifted or flipped picture shows up; a smooth
    // gradient also loses little in JPEG.
    Pixels px = makePixels(n, n, [](int x, int y) {
        return 0xff000000u | uint32_t(x * 255 / n) << 16 | uint32_t(y * 255 / n) << 8 | 0x40;
    });
    auto jpg = encodeJpeg(px, n, n);
    DecodedPicture small, full;
    ASSERT_EQ(platform::decodeBuffer(jpg.data(), jpg.size(), 100, 100, &small), 1);
    ASSERT_EQ(platform::decodeBuffer(jpg.data(), jpg.size(), n, n, &full), 1);
    std::vector<uint32_t> reference(100 * 100);
    platform::scalePixels(full.pixels.data(), n, n, n, reference.data(), 100, 0, 0, 100, 100);
    // Stepping by 97 samples 104 pixels and moves three columns to the left on each row, so the
    // samples do not stay in one column.
    for (int i = 0; i < 100 * 100; i += 97) expectNear(small.pixels[i], reference[i], 4, "scaled decode");
    // Guards against both decodes being wrong alike: source columns 1584 to 1599 hold red 252 to
    // 254.
    expectNear(at(small, 99, 0), 0xfffe0040u, 6, "top right corner");
}

TEST(ImageCodec, DecodesBmpGifAndTiff) {
    Pixels px = makePixels(6, 4, [](int x, int) { return x < 3 ? kRed : kBlue; });
    // The box defaults to the picture's own size, so nothing is scaled and colours can be compared
    // exactly.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t left, right;
        int w = 6, h = 4;
    };
    std::vector<Case> cases;
    cases.push_back({"bmp", encodeBmp(px, 6, 4), kRed, kBlue});
    // One red pixel: GIF89a, 1 x 1, two-colour palette {red, black}, LZW {clear, 0, end}.
    const uint8_t gif[] = {'G', 'I',  'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0,    0, 0,   0,
                           0,   0x2c, 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 0x01, 0, 0x3b};
    cases.push_back({"gif", std::vector<uint8_t>(gif, gif + sizeof gif), kRed, kRed, 1, 1});
    if (const AVCodec* enc = avcodec_find_encoder(AV_CODEC_ID_TIFF)) {
        AVCodecContext* c = avcodec_alloc_context3(enc);
        c->width = 6;
        c->height = 4;
        c->pix_fmt = AV_PIX_FMT_RGB24;
        c->time_base = {1, 1};
        ASSERT_EQ(avcodec_open2(c, enc, nullptr), 0);
        AVFrame* f = av_frame_alloc();
        f->width = 6;
        f->height = 4;
        f->format = AV_PIX_FMT_RGB24;
        av_frame_get_buffer(f, 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                // linesize may be larger than the 18 bytes of a row, because frame buffers can be
                // padded for alignment.
                uint8_t* p = f->data[0] + y * f->linesize[0] + x * 3;
                p[0] = x < 3 ? 255 : 0;
                p[1] = 0;
                p[2] = x < 3 ? 0 : 255;
            }
        AVPacket* pkt = av_packet_alloc();
        ASSERT_EQ(avcodec_send_frame(c, f), 0);
        ASSERT_EQ(avcodec_receive_packet(c, pkt), 0);
        cases.push_back({"tiff", std::vector<uint8_t>(pkt->data, pkt->data + pkt->size), kRed, kBlue});
        av_packet_free(&pkt);
        av_frame_free(&f);
        avcodec_free_context(&c);
    }
    for (const Case& c : cases) {
        DecodedPicture out;
        ASSERT_EQ(platform::decodeBuffer(c.bytes.data(), c.bytes.size(), c.w, c.h, &out), 1) << c.what;
        EXPECT_EQ(at(out, 0, 0), c.left) << c.what;
        EXPECT_EQ(at(out, c.w - 1, c.h - 1), c.right) << c.what;
    }
}

TEST(ImageCodec, FailuresGiveAnEmptyPicture) {
    Pixels px = makePixels(16, 16, [](int, int) { return kRed; });
    auto jpg = encodeJpeg(px, 16, 16);
    auto png = encodePng(px, 16, 16);
    // A JPEG whose frame header claims 60000 x 60000: refused before any
    // pixel memory is taken.
    auto huge = jpg;
    // FF C0 and FF C2 start a baseline or progressive frame header. After the marker come two
    // length bytes and one precision byte, so height and width sit at offsets 5 to 8, and 0xEA60
    // is 60000. The loop bound keeps i + 8 inside the vector.
    for (size_t i = 0; i + 9 < huge.size(); ++i) {
        if (huge[i] == 0xFF && (huge[i + 1] == 0xC0 || huge[i + 1] == 0xC2)) {
            huge[i + 5] = 0xEA, huge[i + 6] = 0x60, huge[i + 7] = 0xEA, huge[i + 8] = 0x60;
            break;
        }
    }
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int w = 8, h = 8;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"garbage", std::vector<uint8_t>(100, 0x5a)},
        {"truncated jpeg", std::vector<uint8_t>(jpg.begin(), jpg.begin() + jpg.size() / 2)},
        {"truncated png", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2)},
        {"huge jpeg", huge},
        {"zero target", jpg, 0, 8},
        {"absurd target", jpg, 100000, 100000},
    };
    for (const Case& c : cases) {
        DecodedPicture out;
        // Filled beforehand, so a failure that leaves old contents in place is noticed.
        out.width = out.height = 3;
        out.pixels.assign(9, 1);
        EXPECT_EQ(platform::decodeBuffer(c.bytes.data(), c.bytes.size(), c.w, c.h, &out), 0) << c.what;
        EXPECT_EQ(out.width, 0) << c.what;
        EXPECT_EQ(out.height, 0) << c.what;
        EXPECT_TRUE(out.pixels.empty()) << c.what;
    }
    DecodedPicture out;
    EXPECT_EQ(platform::decodeFile(nullptr, 8, 8, &out), 0);
    EXPECT_EQ(platform::decodeFile("(null)", 8, 8, &out), 0);
    EXPECT_EQ(platform::decodeFile("/nonexistent/cover.jpg", 8, 8, &out), 0);
}

TEST(ImageCodec, DecodesFromFile) {
    Pixels px = makePixels(10, 10, [](int, int) { return kBlue; });
    auto jpg = encodeJpeg(px, 10, 10);
    std::string path = testing::TempDir() + "/cover_" + std::to_string(getpid()) + ".jpg";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is decoded.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpg.data()), jpg.size());
    DecodedPicture out;
    ASSERT_EQ(platform::decodeFile(path.c_str(), 5, 5, &out), 1);
    expectNear(at(out, 2, 2), kBlue, 3, "file decode");
    unlink(path.c_str());
}

}  // namespace
