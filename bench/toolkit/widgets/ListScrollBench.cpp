// Scroll frames of the library's song list: 10,000 rows of 160 pixels, a
// caption at size 56 and a thumbnail per row. Each frame moves the list by
// 40 pixels and runs the render pass (clear, page, list); rows that come
// into view are painted by the adapter. Beside it, the floor: compositing
// the same screen of ready-made row textures.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/DeviceRoot.h"
#include "runtime/Party.h"
#include "runtime/Time.h"
#include "tests/toolkit/widgets/SystemImage.h"
#include "toolkit/SceneTransition.h"
#include "toolkit/StockGraphic.h"
#include "toolkit/ViewZAxis.h"
#include "toolkit/list/ListView.h"

using namespace velto;

namespace {

constexpr int kRows = 10000;
constexpr int kRowHeight = 160;
constexpr int kThumb = 106;

// Process-wide setup shared by the benchmarks: a temporary device root, the toolkit, the party and
// an offscreen engine. It has to exist before any view is built.
struct World {
    Party party;
    bool fonts = false;
    World() {
        namespace fs = std::filesystem;
        // The process id keeps parallel runs apart. That matters because create_directory_symlink
        // throws when the link is already there.
        std::string root = fs::temp_directory_path().string() + "/widgets_bench_" + std::to_string(getpid());
        for (const char* sub : {"/dev/input", "/dev/graphics", "/data", "/sys/power"})
            fs::create_directories(root + sub);
        std::string system = loop::findSystemImage();
        if (!system.empty()) fs::create_directory_symlink(system, root + "/system");
        fonts = !system.empty();
        if (!fonts) std::fprintf(stderr, "bench-widgets: no device image found, text is not drawn\n");
        // The root is set before the toolkit and the party start, so device paths resolved from
        // here on fall inside the temporary directory.
        platform::setDeviceRoot(root);
        installToolkit();
        party.initialize();
        gSurfaceEngine.initialize(SurfaceEngine::PresenterKind::Offscreen);
    }
};

// Built on the first call and then kept. Each benchmark calls this before it creates its page and
// list.
World& world() {
    static World w;
    return w;
}

class Page : public View {
  public:
    Page() : View(U"page", nullptr, nullptr, VIEW_STYLE_PAGE, VIEW_SHOWN) {}
    // Paints into a bitmap borrowed from the engine and then makes the view's texture from it. The
    // colour has an alpha of 0xFF, so the page is opaque like the one in floorFrameNs.
    int onDraw() override {
        Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
        mCanvas.setBitmap(b);
        mCanvas.clear(0xFF101418);
        mTexture.create(b);
        return 0;
    }
};

// Song rows: a thumbnail and the title at size 56.
class SongAdapter : public BaseAdapter {
  public:
    // The list is not owned and must outlive the adapter. The thumbnail is computed once and
    // shared by all rows; its largest colour value is 105 * 2 = 210, which fits a byte.
    explicit SongAdapter(ListView* list)
        : BaseAdapter(2), mList(list), mThumbPixels(size_t(kThumb) * kThumb) {
        for (int y = 0; y < kThumb; ++y)
            for (int x = 0; x < kThumb; ++x)
                mThumbPixels[size_t(y) * kThumb + x] =
                    0xFF000000u | uint32_t(x * 2) << 16 | uint32_t(y * 2) << 8 | 0x60;
    }
    // Of the item only the index is read, which lets floorFrameNs paint rows with a bare ListItem.
    // The thumbnail's top of 27 centres it: (160 - 106) / 2.
    void PaintView(Canvas* canvas, const ListItem* item, bool, int) override {
        canvas->drawPixels(mThumbPixels.data(), 30, 27, kThumb, kThumb);
        canvas->setTextColor(0xE0E0E0);
        canvas->setFontSize(56);
        // The prefix fills 19 places, and a 32-bit index needs at most 11 more with its sign, so
        // 32 is enough. The length is passed on, so no terminator has to be written.
        char32_t text[32] = U"Track title number ";
        std::string n = std::to_string(item->index);
        int len = 19;
        for (char c : n) text[len++] = char32_t(c);
        canvas->drawText(text, len, Rect(160, 0, 720, kRowHeight), DT_VCENTER | DT_SINGLELINE | DT_ELLIPSIS);
    }
    // Rebuilds the whole list: attaches the adapter, drops the old rows, inserts 10,000 new ones
    // and asks for a redraw. In the threaded benchmark this runs on the painter thread while
    // frames are being rendered.
    int refresh() override {
        mList->setAdapter(this);
        mList->deleteAllItems();
        for (int i = 0; i < kRows; ++i) {
            ListItem it;
            it.mask = LIF_ADAPTER;
            it.index = i;
            mList->insertItem(it);
        }
        mList->invalidate();
        return 0;
    }

  private:
    ListView* mList;
    std::vector<uint32_t> mThumbPixels;
};

// The list is 1120 pixels high, exactly seven rows. Between row boundaries an eighth is partly
// visible, which is why the floor prepares eight textures.
const Rect kListRect(0, 160, 768, 1280);

// This is the unit being timed. It composes the frame but does not present it.
void renderPass() {
    gToolkitGraphics().clear();
    gViewZAxis().renderAll();
}

// The floor: the same screen composited from ready-made textures - the
// page and eight rows the adapter painted once - with no list around them.
double floorFrameNs(BaseAdapter& adapter) {
    SurfaceTexture page, rows[8];
    std::vector<uint32_t> px(size_t(768) * 1280, 0xFF101418);
    page.create(768, 1280, px.data());
    Canvas canvas;
    canvas.resetToRect(nullptr);
    for (int r = 0; r < 8; ++r) {
        // Each row becomes a texture before the next draw bitmap is requested, so the loop stays
        // right even if the engine hands out the same bitmap again.
        Bitmap* b = gSurfaceEngine.getDrawBitmap(768, kRowHeight);
        canvas.setBitmap(b);
        canvas.setClip(Rect(0, 0, 768, kRowHeight));
        canvas.clear(0);
        canvas.setTextMode(TEXT_MODE_TRANSPARENT);
        ListItem it;
        // Indexes from 5000 have four digits, like nine tenths of the list's rows, so the titles
        // are of typical length.
        it.index = 5000 + r;
        adapter.PaintView(&canvas, &it, false, 0);
        rows[r].create(b);
    }
    const int n = 500;
    uint64_t t0 = getTimeOfDayUs();
    for (int i = 0; i < n; ++i) {
        gSurfaceEngine.clear();
        gSurfaceEngine.drawTexture(page, 0, 0, SurfaceEngine::kModeBlend);
        // The shift cycles through 0, 40, 80 and 120 pixels, the same step as the scroll. At 0 the
        // eighth row starts at 1280, just below the screen; at 120 it starts at 1160 and shows.
        for (int r = 0; r < 8; ++r)
            gSurfaceEngine.drawTexture(rows[r], 0, 160 + r * kRowHeight - (i % 4) * 40,
                                       SurfaceEngine::kModeBlend);
    }
    // Microseconds times 1000, divided by the frame count, gives nanoseconds per frame, the unit
    // of the scroll figure.
    return double(getTimeOfDayUs() - t0) * 1000.0 / n;
}

void scrollFrames(benchmark::State& state, bool painterThread) {
    world();
    Page page;
    // The list refers to the page and the adapter to the list. Declared in this order, they are
    // destroyed in reverse, so no object outlives one it points to.
    ListView list(U"mList", &page, &kListRect, 3, VIEW_SHOWN);
    list.onCreate();
    SongAdapter adapter(&list);
    adapter.refresh();
    std::atomic<bool> painting{painterThread};
    std::thread painter;
    if (painterThread)
        painter = std::thread([&] {
            while (painting.load()) adapter.refresh();
        });
    // An untimed first pass, so painting the initial screen of rows is not charged to the scroll
    // frames.
    renderPass();
    int y = 0;
    // The lowest offset is -(1,600,000 - 1120) = -1,598,880, with the last row at the bottom edge.
    // The 2000 registered frames reach -80,000, or 500 rows, so the jump back to 0 matters only
    // for much longer runs.
    const int end = -(kRows * kRowHeight - 1120);
    uint64_t busyNs = 0;
    for (auto _ : state) {
        y -= 40;
        if (y < end) y = 0;
        list.setZoneY(y);
        // The clock covers the render pass alone, not setZoneY. At 40 pixels a frame a new row
        // comes into view every fourth frame, so the mean mixes cheap frames with ones that paint.
        uint64_t t0 = getTimeOfDayUs();
        renderPass();
        busyNs += (getTimeOfDayUs() - t0) * 1000;
    }
    // The painter must be stopped and joined before floorFrameNs uses the adapter and before the
    // locals it captured go away. Destroying a thread that is still joinable would also end the
    // process.
    painting.store(false);
    if (painter.joinable()) painter.join();
    const double ours = double(busyNs) / double(state.iterations());
    const double floor = floorFrameNs(adapter);
    state.counters["frame_ms"] = ours / 1e6;
    state.counters["floor_ms"] = floor / 1e6;
    state.counters["ratio_vs_floor"] = ours / floor;
}

void BM_ScrollFrame(benchmark::State& state) {
    scrollFrames(state, false);
}
BENCHMARK(BM_ScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(2000);

// The same scroll while a second thread keeps rebuilding the list, so the difference from
// BM_ScrollFrame is the cost of contention.
void BM_ScrollFrameWhilePaintingThreadFills(benchmark::State& state) {
    scrollFrames(state, true);
}
BENCHMARK(BM_ScrollFrameWhilePaintingThreadFills)->Unit(benchmark::kMillisecond)->Iterations(2000);

// A refresh of 50,000 rows appended in order, then laid out once; beside
// it the same number of records pushed onto a plain vector.
void BM_Append50000Rows(benchmark::State& state) {
    world();
    Page page;
    ListView list(U"mList", &page, &kListRect, 3, VIEW_SHOWN);
    uint64_t oursNs = 0, refNs = 0;
    for (auto _ : state) {
        // Done before the clock is read, so removing the previous round's rows is not counted.
        list.deleteAllItems();
        uint64_t t0 = getTimeOfDayUs();
        std::vector<std::unique_ptr<ListRecord>> plain;
        for (int i = 0; i < 50000; ++i) {
            // One heap allocation per record, so the reference includes allocation and not just
            // the growth of the vector.
            plain.push_back(std::make_unique<ListRecord>());
            plain.back()->item.index = i;
        }
        benchmark::DoNotOptimize(plain.data());
        // Freeing the records falls before t1 and is therefore part of the reference time.
        plain.clear();
        uint64_t t1 = getTimeOfDayUs();
        for (int i = 0; i < 50000; ++i) {
            ListItem it;
            it.mask = LIF_ADAPTER;
            it.index = i;
            list.insertItem(it);
        }
        // The height is requested inside the timed span, so any layout it needs is counted along
        // with the inserts.
        benchmark::DoNotOptimize(list.getZoneHeight());
        uint64_t t2 = getTimeOfDayUs();
        refNs += (t1 - t0) * 1000;
        oursNs += (t2 - t1) * 1000;
    }
    // The clock counts whole microseconds, so the divisor is guarded against zero.
    state.counters["ratio_vs_vector"] = double(oursNs) / double(refNs ? refNs : 1);
    state.counters["ms_per_refresh"] = double(oursNs) / 1e6 / double(state.iterations());
}
BENCHMARK(BM_Append50000Rows)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
