// bench-toolkit: the compositor against memcpy of a frame, text drawing of a
// list row, and cover decoding reduced against full size, each reference
// measured beside it in the same run (the counters hold the ratios).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/imaging/ImageCodec.h"
#include "platform/surface/SurfaceEngine.h"
#include "tests/toolkit/imaging/PictureFixtures.h"
#include "toolkit/Canvas.h"
#include "toolkit/Font.h"
#include "toolkit/StockGraphic.h"

using namespace velto;
using Clock = std::chrono::steady_clock;

namespace {

// The frame size is shared by the page texture and the memcpy reference, so both sides of the
// ratio cover the same 983,040 pixels.
constexpr int W = 768, H = 1280;

// The generator has a fixed seed, so each run blends identical pixels. Alpha goes in the top byte
// and only the lower 24 bits are random: 0xB1 gives values of the form 0xB1rrggbb, with one
// opacity across the whole texture.
platform::SurfaceTexture makeTexture(int w, int h, uint32_t alpha) {
    std::vector<uint32_t> px(size_t(w) * h);
    std::mt19937 rng(7);
    for (auto& p : px) p = alpha << 24 | (rng() & 0xffffff);
    platform::SurfaceTexture t;
    t.create(w, h, px.data());
    return t;
}

// Returns the mean time of one frame copy, 768 x 1280 x 4 = 3,932,160 bytes. The count is a
// divisor, so it must be above zero.
double memcpyFrameNs(int iterations) {
    // Both buffers are static and filled on the first call, before the clock is read, so neither
    // allocation nor first-touch page faults land in the measured time.
    static std::vector<uint32_t> a(size_t(W) * H, 1), b(size_t(W) * H);
    auto start = Clock::now();
    for (int i = 0; i < iterations; ++i) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        // Nobody reads the destination. Without these two barriers the compiler could drop the
        // copies or fold them into one.
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / iterations;
}

// A full-screen page plus two translucent views. range(0) = 1: both views
// full screen (the worst case); 0: a status bar and a half-screen pop-up.
void BM_ComposeFrame(benchmark::State& state) {
    // The library enters this function several times, for each argument and while it settles the
    // iteration count. The static makes the engine start just once, ahead of the first texture.
    static bool ready =
        platform::gSurfaceEngine.initialize(platform::SurfaceEngine::PresenterKind::Offscreen);
    (void)ready;
    auto& se = platform::gSurfaceEngine;
    bool full = state.range(0) == 1;
    auto page = makeTexture(W, H, 255);
    // The alphas are about 69 % (0xB1) and 50 % (0x80). In the light case the two views add 768 x
    // 56 + 768 x 640 = 534,528 pixels to the page; in the full case they add 1,966,080.
    auto a = full ? makeTexture(W, H, 0xB1) : makeTexture(W, 56, 0xB1);
    auto b = full ? makeTexture(W, H, 0x80) : makeTexture(W, 640, 0x80);
    int64_t n = 0;
    auto start = Clock::now();
    for (auto _ : state) {
        se.clear();
        se.drawTexture(page, 0, 0, platform::SurfaceEngine::kModeBlend);
        se.drawTexture(a, 0, 0, platform::SurfaceEngine::kModeBlend);
        // An offset of 320 centres the 640-pixel pop-up on the 1280-pixel screen: (1280 - 640) /
        // 2.
        se.drawTexture(b, 0, full ? 0 : 320, platform::SurfaceEngine::kModeBlend);
        benchmark::DoNotOptimize(se.backBuffer());
        ++n;
    }
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / double(n);
    // The library may call with very few iterations. The lower bound of 50 copies keeps the
    // reference a mean over many samples even when n is 1.
    double ref = memcpyFrameNs(int(std::max<int64_t>(n, 50)));
    state.counters["frame_ms"] = ns / 1e6;
    state.counters["memcpy_ms"] = ref / 1e6;
    state.counters["ratio_to_memcpy"] = ns / ref;
}
BENCHMARK(BM_ComposeFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Fonts and width tables from the build's device image, or the system's
// DejaVu with advances measured here.
bool setUpFonts() {
    // -1 means not tried yet, 0 failed, 1 ready. A failure is remembered as well, so later
    // benchmarks skip at once instead of loading again.
    static int done = -1;
    if (done >= 0) return done == 1;
    std::string image = VELTO_BINARY_DIR "/image/system/velto/";
    std::string faces[3] = {image + "font/msyh.ttf", image + "font/arial.ttf",
                            image + "font/DroidSansFallback.ttf"};
    // Each face falls back on its own, so device fonts and DejaVu can be mixed.
    for (auto& face : faces)
        if (!std::filesystem::exists(face)) face = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // The pointers are taken after the loop because assigning a new path to a string can
    // invalidate its earlier c_str().
    const char* paths[3] = {faces[0].c_str(), faces[1].c_str(), faces[2].c_str()};
    {
        // The glyph lock guards the font faces here as it does around the render calls below. The
        // inner scope releases it before the width tables are filled.
        MutexLock hold(glyphLock());
        if (gFontFaces().load(paths) == 0) return (done = 0) == 1;
    }
    for (int i = 0; i < kFontLadderSize; ++i) {
        std::string table = image + "cwidth/cwidth" + std::to_string(kFontLadder[i]) + ".dat";
        if (gStockGraphic.mutableWidthTable(i).load(table.c_str())) continue;
        // Without a table file, a made-up one gives every 16-bit code the same advance. For a size
        // of 56 that is 56 * 55 / 100 = 30 pixels, with a line height of 67 and a tab of 4 * 28 =
        // 112.
        std::vector<uint8_t> t(WidthTable::kFileSize, 0);
        for (int c = 0; c < 65536; ++c) t[c] = uint8_t(kFontLadder[i] * 55 / 100);
        t[WidthTable::kLineHeightByte] = uint8_t(kFontLadder[i] * 12 / 10);
        t[WidthTable::kTabByte] = uint8_t(4 * (kFontLadder[i] / 2));
        gStockGraphic.mutableWidthTable(i).loadMemory(t.data(), int(t.size()));
    }
    return (done = 1) == 1;
}

const char32_t kRow[] = U"Symphony No. 9 in D minor - Allegro ma n";  // 40 characters

// One list row: 768 x 160 pixels, 40 characters, glyphs warm. At 56 pixels
// the glyphs are larger than a cache slot and are rendered each time; at 16
// they are served from the cache. The reference is FreeType rendering the
// same 40 glyphs alone.
void BM_DrawTextRow(benchmark::State& state) {
    if (!setUpFonts()) {
        state.SkipWithError("no font");
        return;
    }
    int size = int(state.range(0));
    std::vector<uint32_t> px(768 * 160, 0);
    Bitmap bitmap(768, 160, 32, px.data());
    Canvas canvas;
    canvas.setBitmap(&bitmap);
    canvas.setTextMode(TEXT_MODE_TRANSPARENT);
    canvas.setTextColor(0xEFEFEF);
    canvas.setFontSize(size);
    // A margin of 20 pixels on each side leaves 728 pixels for the text, over the full row height.
    Rect row(20, 0, 748, 160);
    canvas.drawText(kRow, 40, row, DT_VCENTER | DT_SINGLELINE | DT_ELLIPSIS);  // warm the cache
    int64_t n = 0;
    auto start = Clock::now();
    for (auto _ : state) {
        canvas.drawText(kRow, 40, row, DT_VCENTER | DT_SINGLELINE | DT_ELLIPSIS);
        benchmark::DoNotOptimize(px.data());
        ++n;
    }
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / double(n);
    // Reference: the glyph rendering alone.
    int w, h, top;
    std::vector<uint8_t> bits;
    // At least 20 repeats, so that a run with a tiny n still gets a steady reference.
    int reps = int(std::max<int64_t>(n, 20));
    auto r0 = Clock::now();
    for (int i = 0; i < reps; ++i) {
        // The lock is taken once per row of 40 glyphs, not once per glyph, so locking adds little
        // to the reference.
        MutexLock hold(glyphLock());
        for (int k = 0; k < 40; ++k) gFontFaces().render(0, size, kRow[k], &w, &h, &top, &bits);
    }
    // Dividing by reps, not by glyphs, gives the time of a whole 40-glyph row, the same unit as
    // ns, so the two can be divided.
    double ref = std::chrono::duration<double, std::nano>(Clock::now() - r0).count() / reps;
    state.counters["row_us"] = ns / 1e3;
    state.counters["freetype_only_us"] = ref / 1e3;
    state.counters["ratio_to_freetype"] = ns / ref;
}
BENCHMARK(BM_DrawTextRow)->Arg(56)->Arg(16)->Unit(benchmark::kMicrosecond);

// 40 Thai characters (with sara am, stacked and lowered tone marks) against
// the 40 Latin characters above, same size, same run: what shaping costs.
const char32_t kThaiRow[] = U"กำลังเล่นเพลงของฉันที่ชอบมากที่สุดในวันน";

// Returns the mean time of drawing the row; reps is a divisor and must be above zero. With reps at
// 1 and the result ignored it also serves to warm the caches.
double drawRowNs(Canvas& canvas, const char32_t* text, int count, const Rect& row, int reps) {
    auto start = Clock::now();
    for (int i = 0; i < reps; ++i)
        canvas.drawText(text, count, row, DT_VCENTER | DT_SINGLELINE | DT_ELLIPSIS);
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / reps;
}

void BM_DrawThaiRow(benchmark::State& state) {
    if (!setUpFonts()) {
        state.SkipWithError("no font");
        return;
    }
    // 40 characters plus the terminating zero. The draw and render calls below pass a literal 40,
    // so the build must stop if an edit changes the text's length.
    static_assert(sizeof(kThaiRow) / sizeof(char32_t) == 41);
    int size = int(state.range(0));
    std::vector<uint32_t> px(768 * 160, 0);
    Bitmap bitmap(768, 160, 32, px.data());
    Canvas canvas;
    canvas.setBitmap(&bitmap);
    canvas.setTextMode(TEXT_MODE_TRANSPARENT);
    canvas.setTextColor(0xEFEFEF);
    canvas.setFontSize(size);
    Rect row(20, 0, 748, 160);
    drawRowNs(canvas, kThaiRow, 40, row, 1);  // warm the caches
    // The Latin row is timed after the main loop, so it is warmed here too; otherwise its first
    // drawing would count against it and flatter the Thai ratio.
    drawRowNs(canvas, kRow, 40, row, 1);
    int64_t n = 0;
    auto start = Clock::now();
    for (auto _ : state) {
        canvas.drawText(kThaiRow, 40, row, DT_VCENTER | DT_SINGLELINE | DT_ELLIPSIS);
        benchmark::DoNotOptimize(px.data());
        ++n;
    }
    double thai = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / double(n);
    // Drawn on the same canvas with the same font size and rectangle, so the text is the one thing
    // that differs between the two times.
    double latin = drawRowNs(canvas, kRow, 40, row, int(std::max<int64_t>(n, 20)));
    // And FreeType rendering the 40 Thai characters alone, unshaped.
    int w, h, top;
    std::vector<uint8_t> bits;
    int reps = int(std::max<int64_t>(n, 20));
    auto r0 = Clock::now();
    for (int i = 0; i < reps; ++i) {
        MutexLock hold(glyphLock());
        for (int k = 0; k < 40; ++k) gFontFaces().render(2, size, kThaiRow[k], &w, &h, &top, &bits);
    }
    double ref = std::chrono::duration<double, std::nano>(Clock::now() - r0).count() / reps;
    state.counters["freetype_only_us"] = ref / 1e3;
    state.counters["ratio_thai_to_freetype"] = thai / ref;
    state.counters["thai_row_us"] = thai / 1e3;
    state.counters["latin_row_us"] = latin / 1e3;
    state.counters["ratio_thai_to_latin"] = thai / latin;
}
BENCHMARK(BM_DrawThaiRow)->Arg(36)->Arg(16)->Unit(benchmark::kMicrosecond);

// Builds a test cover that is neither flat nor pure noise: red and green are gradients, blue is a
// checkerboard of 40-pixel squares with noise on top. Blue peaks at 160 + 31 = 191 and so cannot
// spill into green. For n = 3000, x = 1500 gives a red of 127.
std::vector<uint8_t> makeCoverJpeg(int n) {
    std::mt19937 rng(3);
    auto cover = fixtures::makePixels(n, n, [&](int x, int y) {
        uint32_t r = uint32_t(x * 255 / n), g = uint32_t(y * 255 / n);
        uint32_t b = uint32_t(((x / 40 + y / 40) & 1) * 160 + (rng() & 31));
        return 0xFF000000u | r << 16 | g << 8 | b;
    });
    return fixtures::encodeJpeg(cover, n, n, 90);
}

// A 3000 x 3000 cover shown at 340 x 340, against the same picture decoded
// at its full size (target 3000 x 3000).
void BM_DecodeCover(benchmark::State& state) {
    // Encoding happens once, before the clock starts, and later entries reuse the same bytes.
    static std::vector<uint8_t> jpeg = makeCoverJpeg(3000);
    platform::DecodedPicture out;
    int64_t n = 0;
    auto start = Clock::now();
    for (auto _ : state) {
        if (!platform::decodeBuffer(jpeg.data(), jpeg.size(), 340, 340, &out))
            state.SkipWithError("decode failed");
        ++n;
    }
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / double(n);
    auto r0 = Clock::now();
    const int reps = 3;
    // The target areas are 9,000,000 and 115,600 pixels, about 78 to 1. The ratio shows how much
    // of that gap the decoder turns into saved time.
    for (int i = 0; i < reps; ++i) platform::decodeBuffer(jpeg.data(), jpeg.size(), 3000, 3000, &out);
    double ref = std::chrono::duration<double, std::nano>(Clock::now() - r0).count() / reps;
    state.counters["cover_ms"] = ns / 1e6;
    state.counters["full_size_ms"] = ref / 1e6;
    state.counters["ratio_to_full_size"] = ns / ref;
}
BENCHMARK(BM_DecodeCover)->Unit(benchmark::kMillisecond);

}  // namespace
