// The message queue against a plain mutex-and-deque queue doing the same
// work, and the cost of the coalescing walks with a backlog queued.
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <mutex>

#include "runtime/KernelListener.h"
#include "runtime/MessageQueue.h"
#include "runtime/Semaphore.h"
#include "runtime/Time.h"

namespace {

// The reference: what one would write without an intrusive list.
class ReferenceQueue {
  public:
    void post(velto::ViewBase* target, int id, intptr_t p1, intptr_t p2) {
        std::lock_guard<std::mutex> l(mMutex);
        mItems.push_back({target, id, p1, p2, 0});
    }
    // Never blocks: an empty queue returns false and leaves out untouched.
    bool peek(velto::Message& out) {
        std::lock_guard<std::mutex> l(mMutex);
        if (mItems.empty()) return false;
        // Copied before the pop, because pop_front destroys the element that front refers to.
        out = mItems.front();
        mItems.pop_front();
        return true;
    }

  private:
    std::mutex mMutex;
    std::deque<velto::Message> mItems;
    velto::Semaphore mPosted;
};

// Messages posted in a row before the same number is taken, so these loops work on queues of up to
// 64 entries, not on single handovers.
constexpr int kBatch = 64;

// Times all rounds with one pair of clock readings, so the clock's own cost is spread thin. A
// message here means one post plus one take: 200 rounds of 64 are 12800 messages, and 1.28 ms
// spent gives 100 ns each.
template <typename Post, typename Take>
double nanosPerMessage(Post post, Take take, int rounds) {
    auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < kBatch; ++i) post(i);
        for (int i = 0; i < kBatch; ++i) take();
    }
    std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / (rounds * kBatch);
}

void BM_PostAndPeek(benchmark::State& state) {
    velto::MessageQueue q;
    velto::Message m;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) q.postMessage(nullptr, velto::VM_NOTIFY, i, 0);
        for (int i = 0; i < kBatch; ++i) q.peekMessage(m);
    }
    // Counts messages, not iterations, so the reported rate can be compared with the reference
    // benchmark below.
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PostAndPeek);

void BM_PostAndPeekReference(benchmark::State& state) {
    ReferenceQueue q;
    velto::Message m;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) q.post(nullptr, velto::VM_NOTIFY, i, 0);
        for (int i = 0; i < kBatch; ++i) q.peek(m);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PostAndPeekReference);

// Both in one run, side by side: ratio < 1 means our queue is faster.
void BM_PostAndPeekRatio(benchmark::State& state) {
    velto::MessageQueue ours;
    ReferenceQueue reference;
    velto::Message m;
    double oursNs = 0, referenceNs = 0;
    // The two queues take turns within each iteration, so a change in clock speed or load during
    // the run tends to hit both.
    for (auto _ : state) {
        oursNs += nanosPerMessage([&](int i) { ours.postMessage(nullptr, velto::VM_NOTIFY, i, 0); },
                                  [&] { ours.peekMessage(m); }, 200);
        referenceNs += nanosPerMessage([&](int i) { reference.post(nullptr, velto::VM_NOTIFY, i, 0); },
                                       [&] { reference.peek(m); }, 200);
    }
    state.counters["ours_ns"] = oursNs / state.iterations();
    state.counters["reference_ns"] = referenceNs / state.iterations();
    // Both sums cover the same number of messages, so dividing them gives the ratio of the
    // averages: 40 ns against 50 ns is 0.8.
    state.counters["ratio"] = oursNs / referenceNs;
}
BENCHMARK(BM_PostAndPeekRatio);

// A touch move posted behind a backlog of other messages, as the touch
// reader does while the main thread is busy.
void BM_CollapseTouchMovesWithBacklog(benchmark::State& state) {
    velto::MessageQueue q;
    // The benchmark argument sets the backlog: 0, 100 or 1000 timer messages that are never taken
    // out here, so each iteration meets them again.
    for (int i = 0; i < state.range(0); ++i) q.postMessage(nullptr, velto::VM_TIMER, i, 0);
    q.postMessage(nullptr, velto::VM_TOUCHDOWN, 0, 0);
    velto::Message m;
    for (auto _ : state) {
        // Collapsing comes before the post, so the first iteration finds no move queued and later
        // ones start after the previous iteration's post.
        q.collapseTouchMoves();
        q.postMessage(nullptr, velto::VM_TOUCHMOVE, 1, 0);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CollapseTouchMovesWithBacklog)->Arg(0)->Arg(100)->Arg(1000);

void BM_ClassifyUevent(benchmark::State& state) {
    const char* texts[] = {
        "add@/devices/ff520000.rksdmmc/mmc_host/mmc1/mmc1:aaaa/block/mmcblk1/mmcblk1p1",
        "add@/devices/ff580000.usb/usb4/4-1/4-1:1.0/host3/target3:0:0/3:0:0:0/bsg/3:0:0:0",
        "change@/devices/platform/some/other/device/that/matches/nothing/at/all",
    };
    velto::DeviceEvent e;
    size_t i = 0;
    // The index cycles through the three texts, so the time is an average over two add events and
    // one change event. Keeping the result observable stops the call from being optimised away.
    for (auto _ : state) benchmark::DoNotOptimize(velto::classifyUevent(texts[i++ % 3], e));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClassifyUevent);

}  // namespace
