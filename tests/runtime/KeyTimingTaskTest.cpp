#include <gtest/gtest.h>

#include <thread>

#include "RuntimeFixtures.h"
#include "runtime/Desktop.h"
#include "runtime/KeyTimingTask.h"
#include "runtime/MessageQueue.h"
#include "runtime/Time.h"

namespace velto {
namespace {

class KeyRepeat : public ::testing::Test {
  protected:
    void SetUp() override {
        stack.link(&focus);
        stack.setKeyFocus(&focus);
        task.setOutputs(&queue, &stack);
    }
    // Runs the task as the timer thread would, every 10 ms of simulated
    // time, for ms milliseconds. A main thread that keeps up takes each
    // report at once; a stalled one leaves them queued.
    void runFor(uint32_t ms, bool mainThreadKeepsUp = true) {
        for (uint32_t t = 0; t < ms; t += 10, now += 10) {
            task.process(now, 0);
            if (mainThreadKeepsUp) take();
        }
    }
    void take() {
        Message m;
        while (queue.peekMessage(m)) {
            EXPECT_EQ(m.id, VM_KEY);
            EXPECT_EQ(m.target, &focus);
            taken.push_back({static_cast<int>(m.p1), static_cast<uint32_t>(m.p2)});
        }
    }
    std::vector<std::pair<int, uint32_t>> reports() {
        take();
        return taken;
    }
    std::vector<uint32_t> states() {
        std::vector<uint32_t> out;
        for (auto [key, state] : reports()) out.push_back(state);
        return out;
    }

    std::vector<std::pair<int, uint32_t>> taken;

    MessageQueue queue;
    test::FakeViewStack stack;
    test::RecordingView focus;
    KeyTimingTask task;
    uint32_t now = 100000;
};

TEST_F(KeyRepeat, OneSecondHoldReportsPressRepeatsAndRelease) {
    task.push(115 | KeyTimingTask::kPressBit);
    runFor(1000);
    task.push(115);
    runFor(20);
    for (auto [key, state] : reports()) EXPECT_EQ(key, 115);
    EXPECT_EQ(states(), (std::vector<uint32_t>{1, 301, 401, 501, 601, 701, 801, 901, 1000}));
}

TEST_F(KeyRepeat, HoldAcrossTheClockWrapStillRepeatsOnSchedule) {
    now = 0xFFFFFF00u;
    task.push(114 | KeyTimingTask::kPressBit);
    runFor(450);
    EXPECT_EQ(states(), (std::vector<uint32_t>{1, 301, 401}));
}

TEST_F(KeyRepeat, StalledMainThreadKeepsOnlyTheNewestDownReportPerKey) {
    queue.postMessage(&focus, VM_KEY, 114, 1);  // another key's report stays
    task.push(115 | KeyTimingTask::kPressBit);
    runFor(800, false);
    std::vector<std::pair<int, uint32_t>> r = reports();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], (std::pair<int, uint32_t>{114, 1}));
    EXPECT_EQ(r[1], (std::pair<int, uint32_t>{115, 701}));
}

TEST_F(KeyRepeat, ReleaseReportIsNotDroppedByLaterRepeats) {
    task.push(115 | KeyTimingTask::kPressBit);
    runFor(40, false);
    task.push(115);
    task.push(116 | KeyTimingTask::kPressBit);
    runFor(500, false);
    // 115's press was dropped by nothing newer of its own; its release has
    // bit 0 clear and survives; 116's press gave way to its newest repeat.
    std::vector<std::pair<int, uint32_t>> r = reports();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], (std::pair<int, uint32_t>{115, 1}));
    EXPECT_EQ(r[1], (std::pair<int, uint32_t>{115, 40}));
    EXPECT_EQ(r[2], (std::pair<int, uint32_t>{116, 401}));
}

TEST_F(KeyRepeat, WithoutKeyFocusReportsAreDroppedSilently) {
    stack.setKeyFocus(nullptr);
    task.push(115 | KeyTimingTask::kPressBit);
    runFor(500);
    task.push(115);
    runFor(20);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(task.heldKey(), 0);
}

TEST_F(KeyRepeat, KeyByteZeroChangesStateButReportsNothing) {
    task.push(0x800);
    runFor(20);
    EXPECT_TRUE(reports().empty());
}

// The real timer thread drives the task while the key reader pushes from its
// own thread; run under the thread sanitizer this checks the ring and the queue.
TEST(KeyRepeatThreads, TimerThreadTurnsPushedWordsIntoReports) {
    test::testRoot();
    test::FakeViewStack stack;
    test::RecordingView focus;
    stack.link(&focus);
    stack.setKeyFocus(&focus);
    MessageQueue& queue = gMessageQueue();
    queue.clear();
    KeyTimingTask task;
    task.setOutputs(&queue, &stack);
    task.setPeriod(5);
    task.start(TimingTask::PERIODIC);
    TimingTaskManger manager;
    manager.addTask(&task);
    std::atomic<bool> stop{false};
    std::thread timer([&] {
        while (!stop) {
            manager.tick();
            sleepMs(10);
        }
    });
    std::thread reader([&] {
        task.push(163 | KeyTimingTask::kPressBit);
        sleepMs(450);
        task.push(163);
    });
    Message m;
    std::vector<uint32_t> states;
    while (queue.getMessageMs(m, 2000) && states.size() < 10) {
        states.push_back(static_cast<uint32_t>(m.p2));
        if ((m.p2 & 1) == 0) break;
    }
    reader.join();
    stop = true;
    timer.join();
    manager.removeTask(&task);
    // Exact times depend on the machine's load; the shape does not.
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states.front(), 1u);
    for (size_t i = 1; i + 1 < states.size(); ++i) {
        EXPECT_EQ(states[i] % 2, 1u);
        EXPECT_GE(states[i], 300u);
    }
    EXPECT_EQ(states.back() % 2, 0u);
    EXPECT_GE(states.back(), states.size() > 2 ? states[states.size() - 2] - 1 : 0u);
}

}  // namespace
}  // namespace velto
