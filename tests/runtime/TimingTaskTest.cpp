/*
 * Checks periodic tasks, view timers and the ring buffer, mostly by passing in chosen clock values
 * instead of sleeping. Tasks get their time from tickAt, while fireViewTimers turns due view
 * timers into queued VM_TIMER messages. Time is compared by unsigned 32-bit difference, so several
 * tests step across the wrap. View timers belong to the shared desktop and must be killed before
 * their view goes away.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "RuntimeFixtures.h"
#include "runtime/Desktop.h"
#include "runtime/MessageQueue.h"
#include "runtime/RingBuffer.h"
#include "runtime/Time.h"
#include "runtime/TimingTask.h"

namespace velto {
namespace {

// Keeps both times of each run, so a test can check when a run happened and when it was due.
class CountingTask : public TimingTask {
  public:
    std::vector<std::pair<uint32_t, uint32_t>> runs;  // now, due
    int process(uint32_t now, uint32_t due) override {
        runs.push_back({now, due});
        return 0;
    }
};

TEST(TimingTask, PeriodicTaskRunsOncePerElapsedPeriodAcrossTheClockWrap) {
    // Starting just before the 32-bit millisecond clock wraps: a test of the
    // form now >= last + period would run the task on every tick after it.
    const uint32_t t0 = 0xFFFFFF00u;
    TimingTaskManger manager;
    CountingTask task;
    task.setPeriod(100);
    task.start(TimingTask::PERIODIC);
    manager.addTask(&task);
    // Gives resetTime a latest tick to start from. This tick may run the task itself, so runs is
    // cleared before counting.
    manager.tickAt(t0);
    task.resetTime();  // last run = the tick at t0
    task.runs.clear();
    // 100 steps of 10 ms cover 1000 ms, or ten periods. The clock wraps 256 ms after t0, so the
    // third run, at t0 + 300, is stamped 44.
    for (uint32_t step = 1; step <= 100; ++step) manager.tickAt(t0 + step * 10);
    ASSERT_EQ(task.runs.size(), 10u);
    for (size_t i = 0; i < task.runs.size(); ++i) {
        EXPECT_EQ(task.runs[i].first, static_cast<uint32_t>(t0 + (i + 1) * 100));
        EXPECT_EQ(task.runs[i].second, static_cast<uint32_t>(t0 + (i + 1) * 100));  // due = last run + period
    }
    // The manager was given the task's address, and task is destroyed before manager, so it has to
    // be taken out first.
    manager.removeTask(&task);
}

TEST(TimingTask, ElapsedDeadlinesHoldAcrossTheWrap) {
    EXPECT_TRUE(isDue(5u, 0xFFFFFFF0u, 20));   // 21 ms passed across the wrap
    EXPECT_FALSE(isDue(2u, 0xFFFFFFF0u, 20));  // 18 ms
    EXPECT_FALSE(isDue(0xFFFFFFF5u, 0xFFFFFFF0u, 20));
    // Two steps reach the wrap and three more follow it, and the subtraction modulo 2^32 gives 5.
    EXPECT_EQ(elapsed(3u, 0xFFFFFFFEu), 5u);
}

TEST(TimingTask, StoppedOrNeverTasksDoNotRunAndEveryTickStatesAlwaysDo) {
    struct Case {
        int state;
        int period;
        size_t runsIn10Ticks;
    };
    // States 2 to 4 run on every tick however long the period is, but a negative period stops even
    // those. A PERIODIC task with 100000 ms just does not come due within ten ticks.
    for (Case c :
         {Case{TimingTask::STOPPED, 10, 0}, Case{TimingTask::PERIODIC, -1, 0}, Case{2, 100000, 10},
          Case{3, 100000, 10}, Case{4, 100000, 10}, Case{2, -1, 0}, Case{TimingTask::PERIODIC, 100000, 0}}) {
        TimingTaskManger manager;
        CountingTask task;
        task.setPeriod(c.period);
        task.start(c.state);
        manager.addTask(&task);
        // Ticks must lie close to the real start time; with an arbitrary value the 100000 ms case
        // could look long overdue.
        uint32_t now = monotonicMs();
        for (uint32_t i = 1; i <= 10; ++i) manager.tickAt(now + i);
        EXPECT_EQ(task.runs.size(), c.runsIn10Ticks) << "state " << c.state << " period " << c.period;
        manager.removeTask(&task);
    }
}

TEST(TimingTask, NewestTaskRunsFirstAndRemovedTaskStops) {
    TimingTaskManger manager;
    std::vector<int> order;
    struct Tagged : TimingTask {
        std::vector<int>* order;
        int tag;
        int process(uint32_t, uint32_t) override {
            order->push_back(tag);
            return 0;
        }
    } a, b;
    a.order = b.order = &order;
    a.tag = 1;
    b.tag = 2;
    for (Tagged* t : {&a, &b}) {
        t->setPeriod(0);
        t->start(2);
        manager.addTask(t);
    }
    // This tick runs b and then a, giving 2, 1. After b is removed, the next tick adds only a's 1.
    manager.tickAt(1);
    manager.removeTask(&b);
    manager.tickAt(2);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 1}));
}

TEST(TimingTask, ResetTimeRestartsFromTheLatestTick) {
    TimingTaskManger manager;
    CountingTask task;
    task.setPeriod(1000);
    task.start(TimingTask::PERIODIC);
    manager.addTask(&task);
    uint32_t now = task.lastRun();
    manager.tickAt(now + 900);
    task.resetTime();  // countdown restarts at now + 900
    // 1500 ms after the start but only 600 after the reset, so nothing may run.
    manager.tickAt(now + 1500);
    EXPECT_TRUE(task.runs.empty());
    // Exactly 1000 ms after the reset: for a task, reaching the period is enough.
    manager.tickAt(now + 1900);
    EXPECT_EQ(task.runs.size(), 1u);
    manager.removeTask(&task);
}

class ViewTimerTest : public ::testing::Test {
  protected:
    void SetUp() override { queue.clear(); }
    // view is a member of the fixture, so its timers have to be gone before the fixture is
    // destroyed.
    void TearDown() override { gDesktop().killTimers(&view); }
    MessageQueue queue;
    test::RecordingView view;
};

TEST_F(ViewTimerTest, FiresAfterStrictlyMoreThanItsIntervalThenEveryIntervalFromTheLastFiring) {
    ViewTimer* t = gDesktop().setTimer(&view, 9, 2000);
    uint32_t start = t->lastFired;
    std::vector<uint32_t> fired;
    Message m;
    // At 2000 the interval is only reached, not exceeded, so the first firing is at 2010. The next
    // counts from there: 4010 is again exactly 2000 later, which makes it 4020, then 6030.
    for (uint32_t ms = 10; ms <= 6100; ms += 10) {
        gDesktop().fireViewTimers(start + ms, queue);
        // Emptied at every step, because a timer message still waiting would hold back the next
        // one.
        while (queue.peekMessage(m)) {
            EXPECT_EQ(m.target, &view);
            EXPECT_EQ(m.id, VM_TIMER);
            EXPECT_EQ(m.p1, 9);
            EXPECT_EQ(m.p2, reinterpret_cast<intptr_t>(t));
            fired.push_back(ms);
        }
    }
    EXPECT_EQ(fired, (std::vector<uint32_t>{2010, 4020, 6030}));
}

TEST_F(ViewTimerTest, StalledMainThreadGetsAtMostOneQueuedTimerMessage) {
    ViewTimer* t = gDesktop().setTimer(&view, 1, 50);
    // ms only counts 33 rounds. The time passed in is 60 ms after the last firing, so the 50 ms
    // timer is due each time, yet the undrained queue keeps one message.
    for (uint32_t ms = 60; ms < 2000; ms += 60) gDesktop().fireViewTimers(t->lastFired + 60, queue);
    EXPECT_EQ(queue.size(), 1u);
}

TEST_F(ViewTimerTest, FiresOnElapsedTimeAcrossTheClockWrap) {
    ViewTimer* t = gDesktop().setTimer(&view, 1, 100);
    t->lastFired = 0xFFFFFFC0u;               // 64 ms before the wrap
    gDesktop().fireViewTimers(0x10u, queue);  // 80 ms later: not yet
    EXPECT_EQ(queue.size(), 0u);
    gDesktop().fireViewTimers(0x30u, queue);  // 112 ms later
    EXPECT_EQ(queue.size(), 1u);
}

TEST_F(ViewTimerTest, KillTimerByViewAndIdOrByRecord) {
    ViewTimer* a = gDesktop().setTimer(&view, 1, 100);
    gDesktop().setTimer(&view, 2, 100);
    EXPECT_EQ(gDesktop().killTimer(&view, 2), 1);
    EXPECT_EQ(gDesktop().killTimer(&view, 2), 0);
    // With a null view, the second argument is the address of the timer record instead of an id.
    EXPECT_EQ(gDesktop().killTimer(nullptr, reinterpret_cast<intptr_t>(a)), 1);
    EXPECT_EQ(gDesktop().killTimers(&view), 0);
}

TEST(RingBuffer, RefusesCapacitiesThatDoNotDivideTheCounterRange) {
    RingBuffer r;
    // The range of an unsigned counter is a power of two, which 128 divides evenly and 100, with
    // its factor 25, does not. init reports the refusal as 0.
    EXPECT_EQ(r.init(100), 0);
    EXPECT_EQ(r.init(128), 1);
}

TEST(RingBuffer, CopiesAcrossTheEndOfStorageInTwoPieces) {
    RingBuffer r;
    r.init(8);
    uint8_t in[6] = {1, 2, 3, 4, 5, 6}, out[8] = {};
    // Writing and reading six bytes leaves the buffer empty but moves both positions to 6, so the
    // next write has two bytes before the end and four after it.
    r.write(in, 6);
    EXPECT_EQ(r.read(out, 6), 6u);
    r.write(in, 6);  // wraps: positions 6,7,0,1,2,3
    EXPECT_EQ(r.count(), 6u);
    // Asking for more than is stored returns what is there instead of waiting.
    EXPECT_EQ(r.read(out, 8), 6u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), std::vector<uint8_t>(in, in + 6));
    EXPECT_EQ(r.read(out, 8), 0u);
}

TEST(RingBuffer, OneProducerAndOneConsumerPassEveryByteInOrder) {
    RingBuffer r;
    // 128 bytes hold 32 words, so 80000 bytes pass through only if both sides keep up with each
    // other across many wraps.
    r.init(128);
    constexpr uint32_t kWords = 20000;
    std::thread producer([&r] {
        for (uint32_t i = 0; i < kWords; ++i) r.write(&i, sizeof i);  // blocks while full
    });
    uint32_t expected = 0;
    uint8_t partial[4];
    size_t have = 0;
    while (expected < kWords) {
        // A read may end in the middle of a word, so bytes are collected in partial until all four
        // are there.
        have += r.read(partial + have, 4 - have);
        if (have < 4) continue;
        uint32_t word;
        std::memcpy(&word, partial, 4);
        // The words are consecutive numbers, so a lost, repeated or swapped byte shows up as a
        // mismatch.
        ASSERT_EQ(word, expected);
        ++expected;
        have = 0;
    }
    producer.join();
}

}  // namespace
}  // namespace velto
