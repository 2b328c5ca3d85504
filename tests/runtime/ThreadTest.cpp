/*
 * Checks the thread handle, the semaphore and the clock functions with real threads and real
 * sleeps. Since the scheduler may delay any of them, the timing checks use lower bounds or
 * generous upper limits and never an exact duration.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "runtime/Semaphore.h"
#include "runtime/Thread.h"
#include "runtime/Time.h"

namespace velto {
namespace {

// A handle reused per job joins the previous run first, so finished
// threads never pile up unjoined and two runs of one job never overlap.
TEST(Thread, RestartJoinsThePreviousRunFirst) {
    Thread job;
    std::atomic<bool> firstDone{false};
    std::atomic<bool> overlapped{false};
    ASSERT_EQ(job.start([&] {
        sleepMs(50);
        firstDone = true;
    }),
              0);
    // Without the join inside start, this run would begin during the 50 ms sleep, find firstDone
    // still false and set overlapped.
    ASSERT_EQ(job.start([&] { overlapped = !firstDone.load(); }), 0);
    EXPECT_EQ(job.join(), 0);
    EXPECT_TRUE(firstDone);
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(job.join(), -1);  // nothing left to join
    EXPECT_FALSE(job.isStarted());
}

TEST(Thread, RoutineGetsItsArgumentAndDetachedThreadsRun) {
    struct Box {
        Semaphore done;
        int value = 0;
    } box;
    Thread t;
    ASSERT_EQ(t.start(
                  [](void* arg) -> void* {
                      static_cast<Box*>(arg)->value = 42;
                      return nullptr;
                  },
                  &box),
              0);
    t.join();
    EXPECT_EQ(box.value, 42);
    std::atomic<int> ran{0};
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(Thread::startDetached([&] {
                      ++ran;
                      box.done.post();
                  }),
                  0);
    }
    // Detached threads cannot be joined, so their posts are the only sign that they got this far.
    // Each adds to ran before it posts, so 50 successful waits guarantee a count of 50.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(box.done.waitMs(5000));
    EXPECT_EQ(ran.load(), 50);
}

TEST(Semaphore, CountsPostsAndTimesOut) {
    Semaphore s(1);
    EXPECT_TRUE(s.tryWait());
    EXPECT_FALSE(s.tryWait());
    uint32_t start = monotonicMs();
    EXPECT_FALSE(s.waitMs(30));
    // Readings are whole milliseconds, so a 30 ms wait may show as 29.
    EXPECT_GE(elapsed(monotonicMs(), start), 29u);
    s.post();
    s.post();
    EXPECT_TRUE(s.waitMs(0));
    EXPECT_TRUE(s.waitMs(0));
    EXPECT_FALSE(s.tryWait());
}

TEST(Time, MessageStampIsWallClockMilliseconds) {
    uint64_t us = getTimeOfDayUs();
    uint32_t ms = getTimeMs();
    // The unsigned 32-bit difference stays right even if the stamp wraps between the two readings.
    EXPECT_LE(static_cast<uint32_t>(ms - static_cast<uint32_t>(us / 1000)), 100u);
    uint32_t before = monotonicMs();
    sleepMs(20);
    EXPECT_GE(elapsed(monotonicMs(), before), 20u);
}

}  // namespace
}  // namespace velto
