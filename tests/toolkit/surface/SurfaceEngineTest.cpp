#include "platform/surface/SurfaceEngine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/os/DeviceRoot.h"
#include "platform/os/Framebuffer.h"
#include "platform/os/SharedFrame.h"
#include "platform/surface/Blend.h"

using platform::SurfaceEngine;
using platform::SurfaceTexture;

namespace {

class SurfaceEngineTest : public testing::Test {
  protected:
    void SetUp() override { engine.initialize(SurfaceEngine::PresenterKind::Offscreen); }
    uint32_t px(int x, int y) const { return engine.backBuffer()[size_t(y) * SurfaceEngine::kWidth + x]; }
    static SurfaceTexture solid(int w, int h, uint32_t colour) {
        std::vector<uint32_t> p(size_t(w) * h, colour);
        SurfaceTexture t;
        t.create(w, h, p.data());
        return t;
    }
    SurfaceEngine engine;
};

TEST_F(SurfaceEngineTest, BlendModeCompositesCopyModeReplaces) {
    engine.clear();
    engine.drawTexture(solid(4, 4, 0xffff0000), 10, 10, SurfaceEngine::kModeBlend);
    engine.drawTexture(solid(4, 4, 0x800000ff), 12, 10, SurfaceEngine::kModeBlend);
    // 50 % blue over red: half-and-half, opaque.
    EXPECT_EQ(px(12, 10), platform::compositePixel(0xffff0000, 0x800000ff));
    EXPECT_EQ(px(12, 10) >> 24, 255u);
    EXPECT_EQ(px(11, 10), 0xffff0000u);
    EXPECT_EQ(px(14, 10), platform::compositePixel(0xff000000, 0x800000ff));
    // Copy keeps the source word, alpha and all; transparent pixels too.
    engine.drawTexture(solid(2, 2, 0x00123456), 10, 10, SurfaceEngine::kModeCopy);
    EXPECT_EQ(px(10, 10), 0x00123456u);
    engine.drawTexture(solid(2, 2, 0x00123456), 20, 20, SurfaceEngine::kModeBlend);
    EXPECT_EQ(px(20, 20), 0xff000000u);
}

TEST_F(SurfaceEngineTest, TexturesAreClippedToTheScreen) {
    engine.clear();
    struct Case {
        int x, y;
        int insideX, insideY;
    };
    // Textures hanging over each edge; the visible corner is drawn, nothing wraps.
    const Case cases[] = {{-2, -2, 0, 0}, {766, 1278, 767, 1279}, {-3, 1279, 0, 1279}, {767, -3, 767, 0}};
    for (const Case& c : cases) {
        engine.clear();
        engine.drawTexture(solid(4, 4, 0xff00ff00), c.x, c.y, SurfaceEngine::kModeCopy);
        EXPECT_EQ(px(c.insideX, c.insideY), 0xff00ff00u) << c.x << "," << c.y;
        int lit = 0;
        for (int i = 0; i < SurfaceEngine::kWidth * SurfaceEngine::kHeight; ++i)
            lit += engine.backBuffer()[i] == 0xff00ff00u;
        int vw = std::min(c.x + 4, 768) - std::max(c.x, 0), vh = std::min(c.y + 4, 1280) - std::max(c.y, 0);
        EXPECT_EQ(lit, vw * vh) << c.x << "," << c.y;
    }
    engine.drawTexture(solid(4, 4, 0xff00ff00), 5000, 5000, SurfaceEngine::kModeBlend);  // entirely outside
}

TEST_F(SurfaceEngineTest, SubRectangleIsScaledIntoDestination) {
    // 4 x 1 texture: red, green, blue, white. Draw the middle two columns
    // doubled into an 4 x 2 destination.
    uint32_t row[4] = {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffffff};
    SurfaceTexture t;
    ASSERT_EQ(t.create(4, 1, row), 1);
    engine.clear();
    engine.drawTexture(t, 1, 0, 2, 1, 100, 100, 4, 2);
    const uint32_t want[4] = {0xff00ff00, 0xff00ff00, 0xff0000ff, 0xff0000ff};
    for (int y = 100; y < 102; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(px(100 + x, y), want[x]) << x << "," << y;
    EXPECT_EQ(px(104, 100), 0xff000000u);
    EXPECT_EQ(px(99, 100), 0xff000000u);
    // Unscaled part of a texture, partly off-screen on the left.
    engine.clear();
    engine.drawTexture(t, 1, 0, 3, 1, -1, 0, 3, 1);
    EXPECT_EQ(px(0, 0), 0xff0000ffu);
    EXPECT_EQ(px(1, 0), 0xffffffffu);
    EXPECT_EQ(px(2, 0), 0xff000000u);
}

TEST_F(SurfaceEngineTest, SceneTextureCapturesTheBackBuffer) {
    engine.clear(0, 0, 0, 1);
    engine.drawTexture(solid(1, 1, 0xff112233), 5, 7, SurfaceEngine::kModeCopy);
    SurfaceTexture scene;
    engine.genSceneTexture(&scene, 1280, false);
    ASSERT_EQ(scene.width(), 768);
    ASSERT_EQ(scene.height(), 1280);
    EXPECT_EQ(scene.pixels()[7 * 768 + 5], 0xff112233u);
    engine.clear(1, 1, 1, 1);
    EXPECT_EQ(px(5, 7), 0xffffffffu);
    engine.drawTexture(scene, 0, 0, SurfaceEngine::kModeCopy);
    EXPECT_EQ(px(5, 7), 0xff112233u);
}

TEST_F(SurfaceEngineTest, ScratchBitmapsDoNotAliasTheLastOnes) {
    platform::Bitmap* a = engine.getDrawBitmap(10, 10);
    platform::Bitmap* b = engine.getDrawBitmap(768, 1280);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->width(), 10);
    EXPECT_EQ(b->height(), 1280);
    EXPECT_NE(a->pixels(), b->pixels());
    EXPECT_EQ(engine.getDrawBitmap(0, 5), nullptr);
}

// Full-screen scratch is only needed while one view paints; holding four of
// them per thread between frames cost the player 15 MB of resident memory.
TEST_F(SurfaceEngineTest, LargeScratchIsGivenBackAfterTheFrameSmallScratchIsKept) {
    for (int i = 0; i < 4; ++i) ASSERT_NE(engine.getDrawBitmap(768, 1280), nullptr);
    EXPECT_GE(SurfaceEngine::scratchBytesOfThisThread(), size_t(4) * 768 * 1280 * 4);
    SurfaceEngine::releaseLargeScratch();
    EXPECT_EQ(SurfaceEngine::scratchBytesOfThisThread(), 0u);

    platform::Bitmap* row = engine.getDrawBitmap(768, 160);
    ASSERT_NE(row, nullptr);
    SurfaceEngine::releaseLargeScratch();
    EXPECT_EQ(SurfaceEngine::scratchBytesOfThisThread(), size_t(768) * 160 * 4);
    // The bitmap handed out is still usable: small slots keep their memory.
    row->pixels32()[768 * 160 - 1] = 0xff00ff00u;
    EXPECT_EQ(row->pixels32()[768 * 160 - 1], 0xff00ff00u);
}

TEST_F(SurfaceEngineTest, SwapHandsTheFrameToThePresenter) {
    engine.clear();
    engine.drawTexture(solid(1, 1, 0xffabcdef), 767, 1279, SurfaceEngine::kModeCopy);
    engine.swapBuffer();
    ASSERT_NE(engine.offscreen(), nullptr);
    EXPECT_EQ(engine.offscreen()->framesPresented(), 1);
    EXPECT_EQ(engine.offscreen()->lastFrame().back(), 0xffabcdefu);
}

TEST(SharedFrame, SimulatorFrameFileCarriesFramesModeAndBlank) {
    std::string root = testing::TempDir() + "/surface_root_" + std::to_string(getpid());
    std::filesystem::create_directories(root + "/dev/graphics");
    platform::setDeviceRoot(root);

    platform::FramebufferDevice fb;
    ASSERT_EQ(fb.open(), 1);
    fb_var_screeninfo mode{};
    ASSERT_EQ(fb.getVariableInfo(&mode), 1);
    mode.xres = 480;
    mode.yres_virtual = 2400;
    ASSERT_EQ(fb.putVariableInfo(mode), 1);
    ASSERT_EQ(fb.blank(platform::FramebufferDevice::kBlankPowerdown), 1);

    SurfaceEngine engine;
    engine.initialize(SurfaceEngine::PresenterKind::SharedFrame);
    EXPECT_STREQ(engine.presenterName(), "shared-frame");
    engine.clear(0, 0, 1, 1);
    engine.swapBuffer();

    // What the front end sees: map the file as a reader.
    platform::SharedFrame reader;
    ASSERT_EQ(reader.open(root + "/dev/graphics/fb0", false), 1);
    EXPECT_EQ(reader.header()->width, 768u);
    EXPECT_EQ(reader.header()->height, 1280u);
    EXPECT_EQ(reader.header()->sequence.load() % 2, 0u);
    EXPECT_GE(reader.header()->sequence.load(), 2u);
    EXPECT_EQ(reader.header()->mode.xres, 480u);
    EXPECT_EQ(reader.header()->mode.yres_virtual, 2400u);
    EXPECT_EQ(reader.header()->blanked.load(), 1u);
    EXPECT_EQ(reader.pixels()[1279 * 768 + 767], 0xff0000ffu);
    ASSERT_EQ(fb.blank(platform::FramebufferDevice::kBlankUnblank), 1);
    EXPECT_EQ(reader.header()->blanked.load(), 0u);
    platform::setDeviceRoot("");
    std::filesystem::remove_all(root);
}

TEST(Blend, CompositeTable) {
    struct Case {
        uint32_t d, s, want;
    };
    const Case cases[] = {
        {0xff000000, 0xffffffff, 0xffffffff},  // opaque source replaces
        {0xff123456, 0x00ffffff, 0xff123456},  // transparent source leaves
        {0xff000000, 0x80ffffff, 0xff808080},  // 128 over opaque: half and half, opaque
        {0x00000000, 0x80ff0000, 0x80ff0000},  // 128 over transparent: source colour, alpha 128
        {0x80000000, 0x80ffffff, 0xc0aaaaaa},  // A = 255 - 127*127/255 = 192, w = 128*255/192 = 170
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::compositePixel(c.d, c.s), c.want) << std::hex << c.d << " " << c.s;
}

// The four-at-a-time row path must give exactly what the one-pixel rule gives.
TEST(Blend, RowMatchesThePixelRule) {
    std::mt19937 rng(11);
    const uint32_t alphas[] = {0, 1, 127, 128, 200, 254, 255};
    for (int round = 0; round < 2000; ++round) {
        int n = 1 + int(rng() % 29);
        std::vector<uint32_t> src(n), dst(n), want(n);
        for (int i = 0; i < n; ++i) {
            src[i] = alphas[rng() % 7] << 24 | (rng() & 0xffffff);
            // Mostly opaque destinations, as on the screen, some not.
            dst[i] = (rng() % 4 ? 255u : alphas[rng() % 7]) << 24 | (rng() & 0xffffff);
            want[i] = platform::compositePixel(dst[i], src[i]);
        }
        std::vector<uint32_t> portable = dst;
        platform::compositeRow(dst.data(), src.data(), n);
        ASSERT_EQ(dst, want) << "round " << round;
        platform::compositeRowPortable(portable.data(), src.data(), n);
        ASSERT_EQ(portable, want) << "round " << round;
    }
}

// Each row path on its own (compositeRow only reaches the widest), on runs
// of opaque, clear, uniform and mixed sources that start and end on either
// side of 4- and 8-pixel group boundaries, at unaligned addresses, over
// destinations that are opaque except where one pixel is not.
TEST(Blend, EveryRowPathMatchesThePixelRuleOnRuns) {
    enum Run { Opaque, Clear, Uniform, Mixed };
    std::mt19937 rng(5);
    auto sourceRun = [&](Run kind, int length, std::vector<uint32_t>* out) {
        uint32_t uniform = 1 + rng() % 254;
        for (int i = 0; i < length; ++i) {
            uint32_t colour = rng() & 0xffffff;
            uint32_t a = kind == Opaque ? 255 : kind == Clear ? 0 : kind == Uniform ? uniform : rng() % 256;
            out->push_back(a << 24 | colour);
        }
    };
    for (const platform::CompositeRowPath& path : platform::compositeRowPaths()) {
        for (int round = 0; round < 600; ++round) {
            std::vector<uint32_t> src;
            int runs = 1 + int(rng() % 5);
            for (int r = 0; r < runs; ++r) sourceRun(Run(rng() % 4), 1 + int(rng() % 19), &src);
            int n = int(src.size());
            int srcShift = int(rng() % 4), dstShift = int(rng() % 4);
            std::vector<uint32_t> srcBuf(n + 4), dstBuf(n + 4 + 2);
            std::copy(src.begin(), src.end(), srcBuf.begin() + srcShift);
            for (auto& d : dstBuf) d = 0xff000000u | (rng() & 0xffffff);
            if (round % 3 == 0) dstBuf[1 + dstShift + rng() % n] = (rng() % 255) << 24 | (rng() & 0xffffff);
            std::vector<uint32_t> want = dstBuf;
            for (int i = 0; i < n; ++i)
                want[1 + dstShift + i] = platform::compositePixel(want[1 + dstShift + i], src[i]);
            path.row(dstBuf.data() + 1 + dstShift, srcBuf.data() + srcShift, n);
            // The words around the row are checked too: nothing is written past either end.
            ASSERT_EQ(dstBuf, want) << path.name << " round " << round;
        }
    }
}

// Every (destination, source, alpha) triple of every channel over an opaque
// destination, through each row path: the vector arithmetic is a different
// formula from the rule, so it is checked everywhere, not sampled.
TEST(Blend, EveryRowPathIsExactForAllChannelValues) {
    std::vector<uint32_t> src(256), dst(256), want(256);
    for (const platform::CompositeRowPath& path : platform::compositeRowPaths()) {
        int wrong = 0;
        for (uint32_t a = 0; a < 256 && wrong == 0; ++a) {
            for (uint32_t i = 0; i < 256; ++i) src[i] = a << 24 | i << 16 | (255 - i) << 8 | ((i * 7) & 255);
            for (uint32_t dv = 0; dv < 256; ++dv) {
                for (uint32_t i = 0; i < 256; ++i) {
                    dst[i] = 0xff000000u | dv << 16 | (dv ^ 0x55) << 8 | (255 - dv);
                    want[i] = platform::compositePixel(dst[i], src[i]);
                }
                path.row(dst.data(), src.data(), 256);
                if (dst != want) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << path.name;
    }
}

TEST(Blend, FillRowWritesExactlyTheCount) {
    for (int n = 0; n <= 40; ++n) {
        for (int shift = 0; shift < 4; ++shift) {
            std::vector<uint32_t> row(n + 8, 0x11111111u);
            platform::fillRow(row.data() + shift, 0x80abcdefu, n);
            for (int i = 0; i < n + 8; ++i)
                ASSERT_EQ(row[i], i >= shift && i < shift + n ? 0x80abcdefu : 0x11111111u) << n << "/" << i;
        }
    }
}

// clear() is written out by the next drawing pass together with its
// texture. Whatever that pass is, and wherever the texture lies, the frame
// must be exactly the cleared frame with the texture drawn over it.
TEST_F(SurfaceEngineTest, ClearThenDrawGivesTheClearedFrameWithTheTexture) {
    constexpr int W = SurfaceEngine::kWidth, H = SurfaceEngine::kHeight;
    struct Place {
        int x, y, w, h;
    };
    const Place places[] = {
        {0, 0, W, H},           // the whole screen
        {100, 200, 37, 5},      // inside, odd width
        {-5, -3, 20, 10},       // over the top-left corner
        {W - 7, H - 2, 30, 9},  // over the bottom-right corner
        {-10, 50, W + 20, 3},   // wider than the screen
        {3000, 10, 8, 8},       // entirely outside: the clear must still show
    };
    enum Draw { Blend, Copy, SubRectangle, Pixels };
    const uint32_t alphas[] = {255, 0x80, 0};
    struct ClearColour {
        bool plain;
        float r, g, b, a;
        uint32_t word;
    };
    const ClearColour clears[] = {{true, 0, 0, 0, 1, 0xff000000u}, {false, 0, 0, 1, 0.5f, 0x800000ffu}};
    std::mt19937 rng(9);
    const SurfaceTexture stale = solid(W, H, 0xff123456u);
    for (const ClearColour& c : clears)
        for (const Place& p : places)
            for (uint32_t alpha : alphas)
                for (int draw = Blend; draw <= Pixels; ++draw) {
                    std::vector<uint32_t> tex(size_t(p.w) * p.h);
                    for (auto& t : tex) t = (rng() % 2 ? alpha : rng() % 256) << 24 | (rng() & 0xffffff);
                    SurfaceTexture t;
                    ASSERT_EQ(t.create(p.w, p.h, tex.data()), 1);
                    // A stale frame that a forgotten clear would leave showing.
                    engine.clear(1, 1, 1, 1);
                    engine.drawTexture(stale, 0, 0, SurfaceEngine::kModeCopy);
                    if (c.plain)
                        engine.clear();
                    else
                        engine.clear(c.r, c.g, c.b, c.a);
                    if (draw == Blend) engine.drawTexture(t, p.x, p.y, SurfaceEngine::kModeBlend);
                    if (draw == Copy) engine.drawTexture(t, p.x, p.y, SurfaceEngine::kModeCopy);
                    if (draw == SubRectangle) engine.drawTexture(t, 0, 0, p.w, p.h, p.x, p.y, p.w, p.h);
                    if (draw == Pixels) engine.drawPixels(tex.data(), p.w, p.h, p.x, p.y);
                    std::vector<uint32_t> want(size_t(W) * H, c.word);
                    for (int y = std::max(p.y, 0); y < std::min(p.y + p.h, H); ++y)
                        for (int x = std::max(p.x, 0); x < std::min(p.x + p.w, W); ++x) {
                            uint32_t s = tex[size_t(y - p.y) * p.w + (x - p.x)];
                            uint32_t& d = want[size_t(y) * W + x];
                            d = draw == Copy ? s : platform::compositePixel(d, s);
                        }
                    const uint32_t* got = engine.backBuffer();
                    size_t bad = 0;
                    while (bad < want.size() && got[bad] == want[bad]) ++bad;
                    ASSERT_EQ(bad, want.size())
                        << "clear " << std::hex << c.word << std::dec << " at " << p.x << "," << p.y << " "
                        << p.w << "x" << p.h << " alpha " << alpha << " draw " << draw
                        << ": first wrong pixel " << bad % W << "," << bad / W;
                }
}

// Everything that reads or hands on the frame sees a clear made just before.
TEST_F(SurfaceEngineTest, ReadsRightAfterAClearSeeIt) {
    auto stale = [&] { engine.drawTexture(solid(768, 1280, 0xff445566u), 0, 0, SurfaceEngine::kModeCopy); };
    stale();
    engine.clear(0, 1, 0, 1);
    engine.swapBuffer();
    EXPECT_EQ(engine.offscreen()->lastFrame()[12345], 0xff00ff00u);

    stale();
    engine.clear();
    SurfaceTexture scene;
    engine.genSceneTexture(&scene, 1280, false);
    EXPECT_EQ(scene.pixels()[768 * 1280 - 1], 0xff000000u);

    stale();
    engine.clear();
    uint32_t* back = engine.mutableBackBuffer();
    EXPECT_EQ(back[0], 0xff000000u);
    back[5] = 0xff0000ffu;  // a write made through the pointer survives the next draw
    engine.drawTexture(solid(2, 2, 0x80ffffffu), 700, 700, SurfaceEngine::kModeBlend);
    EXPECT_EQ(px(5, 0), 0xff0000ffu);
    EXPECT_EQ(px(700, 700), platform::compositePixel(0xff000000u, 0x80ffffffu));

    std::string png = testing::TempDir() + "/cleared_" + std::to_string(getpid()) + ".png";
    stale();
    engine.clear();
    ASSERT_EQ(engine.writeBackBufferPng(png.c_str()), 1);
    EXPECT_EQ(px(767, 1279), 0xff000000u);
    std::filesystem::remove(png);
}

// Whatever the owner does with a texture after drawTexture, the frame shows
// it as it was at the call (a compositor that draws lazily must keep that).
TEST_F(SurfaceEngineTest, TextureChangedAfterDrawingShowsAsItWasDrawn) {
    const std::vector<std::pair<const char*, std::function<void(SurfaceTexture&)>>> afterwards = {
        {"repainted",
         [](SurfaceTexture& t) { t.create(8, 8, std::vector<uint32_t>(64, 0xff00ff00u).data()); }},
        {"resized", [](SurfaceTexture& t) { t.create(2, 2, std::vector<uint32_t>(4, 0xff00ff00u).data()); }},
        {"released", [](SurfaceTexture& t) { t.destory(); }},
        {"moved away", [](SurfaceTexture& t) { SurfaceTexture other = std::move(t); }},
        {"written", [](SurfaceTexture& t) { std::fill_n(t.mutablePixels(), 64, 0xff00ff00u); }},
        {"copied and the copy written",
         [](SurfaceTexture& t) {
             SurfaceTexture copy = t;
             std::fill_n(copy.mutablePixels(), 64, 0xff00ff00u);
         }},
    };
    for (const auto& [what, change] : afterwards) {
        engine.clear();
        SurfaceTexture t = solid(8, 8, 0x80ff0000u);
        engine.drawTexture(t, 10, 20, SurfaceEngine::kModeBlend);
        change(t);
        engine.swapBuffer();
        const std::vector<uint32_t>& frame = engine.offscreen()->lastFrame();
        EXPECT_EQ(frame[size_t(20) * 768 + 10], platform::compositePixel(0xff000000u, 0x80ff0000u)) << what;
        EXPECT_EQ(frame[size_t(27) * 768 + 17], platform::compositePixel(0xff000000u, 0x80ff0000u)) << what;
        EXPECT_EQ(frame[size_t(28) * 768 + 17], 0xff000000u) << what;
    }
    // A texture that ends before the frame is presented.
    engine.clear();
    {
        SurfaceTexture scoped = solid(4, 4, 0xff0000ffu);
        engine.drawTexture(scoped, 0, 0, SurfaceEngine::kModeBlend);
    }
    engine.swapBuffer();
    EXPECT_EQ(engine.offscreen()->lastFrame()[3 * 768 + 3], 0xff0000ffu);
}

TEST(SurfaceTextureValue, CopiesShareNothingAndMovesLeaveEmpty) {
    std::vector<uint32_t> px(6, 0xff010203u);
    SurfaceTexture a;
    ASSERT_EQ(a.create(3, 2, px.data()), 1);
    SurfaceTexture b = a;
    b.mutablePixels()[0] = 0xff999999u;
    EXPECT_EQ(a.pixels()[0], 0xff010203u);
    EXPECT_EQ(b.pixels()[0], 0xff999999u);
    SurfaceTexture c = std::move(b);
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(b.pixels(), nullptr);
    EXPECT_EQ(c.width(), 3);
    EXPECT_EQ(c.pixels()[0], 0xff999999u);
    a = c;
    EXPECT_EQ(a.pixels()[0], 0xff999999u);
    a = SurfaceTexture();
    EXPECT_TRUE(a.isEmpty());
}

// Clears and draws of every kind mixed in one frame: an engine made to
// write out a pending clear at once (by reading after each step) must end
// with the same frame as one left to fold the clear into the next draw.
TEST(SurfaceEngineOrder, FrameEqualsOneDoneStepByStep) {
    SurfaceEngine deferred, stepwise;
    deferred.initialize(SurfaceEngine::PresenterKind::Offscreen);
    stepwise.initialize(SurfaceEngine::PresenterKind::Offscreen);
    std::mt19937 rng(21);
    auto texture = [&](int w, int h) {
        std::vector<uint32_t> px(size_t(w) * h);
        uint32_t uniform = rng() % 256;
        for (auto& p : px) p = (rng() % 3 ? uniform : rng() % 256) << 24 | (rng() & 0xffffff);
        SurfaceTexture t;
        t.create(w, h, px.data());
        return t;
    };
    for (int frame = 0; frame < 12; ++frame) {
        for (int step = 0; step < 10; ++step) {
            int w = 1 + int(rng() % 300), h = 1 + int(rng() % 300);
            int x = int(rng() % 900) - 100, y = int(rng() % 1500) - 100;
            SurfaceTexture t = texture(w, h);
            std::vector<uint32_t> raw(t.pixels(), t.pixels() + size_t(w) * h);
            int op = int(rng() % 7);
            for (SurfaceEngine* e : {&deferred, &stepwise}) {
                switch (op) {
                    case 0:
                        e->clear();
                        break;
                    case 1:
                        e->clear(0.2f, 0.4f, 0.6f, 0.5f);
                        break;
                    case 2:
                        e->drawTexture(t, x, y, SurfaceEngine::kModeBlend);
                        break;
                    case 3:
                        e->drawTexture(t, x, y, SurfaceEngine::kModeCopy);
                        break;
                    case 4:
                        e->drawTexture(t, w / 3, h / 4, w / 2 + 1, h / 2 + 1, x, y, w / 2 + 1, h / 2 + 1);
                        break;
                    case 5:
                        e->drawTexture(t, 0, 0, w, h, x, y, w * 2, h + 3);
                        break;  // scaled
                    case 6:
                        e->drawPixels(raw.data(), w, h, x, y);
                        break;
                }
            }
            stepwise.backBuffer();
        }
        deferred.swapBuffer();
        stepwise.swapBuffer();
        ASSERT_TRUE(deferred.offscreen()->lastFrame() == stepwise.offscreen()->lastFrame())
            << "frame " << frame;
    }
}

}  // namespace
