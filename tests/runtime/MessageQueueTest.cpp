/*
 * Checks the message queue that worker threads post to and the main thread takes from. Some tests
 * run real threads to show that nothing is lost and that a blocking take survives leftover
 * semaphore counts. The rest post a short sequence, apply one of the pruning calls and compare
 * what remains, in order. The last test covers the packing of points and commands into a single
 * message word.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "runtime/MessageQueue.h"

namespace velto {
namespace {

// Views only serve as distinct addresses here.
ViewBase* viewAt(uintptr_t n) {
    // The multiple of 64 keeps the addresses apart and aligned. Nothing here may dereference them.
    return reinterpret_cast<ViewBase*>(n * 64);
}

// Takes the messages out as it reads, so the queue is empty afterwards and a test can look only
// once.
std::vector<Message> drain(MessageQueue& q) {
    std::vector<Message> out;
    Message m;
    while (q.peekMessage(m)) out.push_back(m);
    return out;
}

// Flattens to id, p1, id, p1 and so on, the same layout as CoalesceCase::after.
std::vector<int> idsAndP1(MessageQueue& q) {
    std::vector<int> out;
    for (const Message& m : drain(q)) {
        out.push_back(m.id);
        out.push_back(static_cast<int>(m.p1));
    }
    return out;
}

TEST(MessageQueue, FourPostingThreadsLoseNothingAndKeepEachThreadsOrder) {
    MessageQueue q;
    constexpr int kPerThread = 20000;
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&q, t] {
            // Each message names its sender three times over, in target, id and p2, and carries a
            // running number in p1. The taker can therefore spot both a mixed-up message and a
            // gap.
            for (int i = 0; i < kPerThread; ++i) q.postMessage(viewAt(t + 1), 100 + t, i, t);
        });
    }
    // The taker runs alongside, as the main thread would.
    std::vector<int> next(4, 0);
    int taken = 0;
    Message m;
    while (taken < 4 * kPerThread) {
        ASSERT_EQ(q.getMessageMs(m, 5000), 1) << "a posted message never arrived";
        int t = static_cast<int>(m.p2);
        ASSERT_EQ(m.id, 100 + t);
        ASSERT_EQ(m.target, viewAt(t + 1));
        // Order is promised only within one thread; messages of different threads may interleave
        // freely.
        ASSERT_EQ(m.p1, next[t]) << "thread " << t << " out of order";
        ++next[t];
        ++taken;
    }
    for (auto& p : posters) p.join();
    // After 80000 takes nothing may be left, which rules out duplicates.
    EXPECT_EQ(q.peekMessage(m), 0);
}

TEST(MessageQueue, PeekOnEmptyQueueReturnsZeroAtOnce) {
    MessageQueue q;
    Message m;
    // A marker value, to show that an empty peek leaves the caller's message untouched.
    m.id = 77;
    EXPECT_EQ(q.peekMessage(m), 0);
    EXPECT_EQ(m.id, 77);
}

TEST(MessageQueue, MessageCarriesFieldsAndWallClockStamp) {
    MessageQueue q;
    q.postMessage(viewAt(3), VM_NOTIFY, -5, 1234567);
    Message m;
    ASSERT_EQ(q.peekMessage(m), 1);
    EXPECT_EQ(m.target, viewAt(3));
    EXPECT_EQ(m.id, VM_NOTIFY);
    EXPECT_EQ(m.p1, -5);
    EXPECT_EQ(m.p2, 1234567);
    // The stamp is wall clock milliseconds cut to 32 bits, so the expected value is cut the same
    // way. The tolerance has to absorb the whole-second resolution of time().
    EXPECT_NEAR(static_cast<double>(m.time),
                static_cast<double>(static_cast<uint32_t>(time(nullptr) * 1000ull)), 5000.0);
}

// A blocking taker must survive semaphore counts left by removed messages.
TEST(MessageQueue, BlockingTakeWaitsAgainAfterRemovedMessages) {
    MessageQueue q;
    q.postMessage(nullptr, VM_TOUCHDOWN, 1, 0);
    q.dropStaleTouchDown();  // removed, but its count stays
    // Posts late on purpose: the leftover count lets the first wait through while the queue is
    // still empty, and the taker must go back to waiting instead of returning without a message.
    std::thread late([&q] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        q.postMessage(nullptr, VM_NOTIFY, 9, 0);
    });
    Message m;
    EXPECT_EQ(q.getMessageMs(m, 5000), 1);
    EXPECT_EQ(m.id, VM_NOTIFY);
    late.join();
}

struct CoalesceCase {
    const char* name;
    std::vector<std::pair<int, int>> before;  // id, p1
    std::vector<int> after;                   // flattened id, p1
};

class TouchDown : public ::testing::TestWithParam<CoalesceCase> {};

TEST_P(TouchDown, DropStaleTouchDownLooksOnlyAtTheOldestTouchMessage) {
    MessageQueue q;
    for (auto [id, p1] : GetParam().before) q.postMessage(nullptr, id, p1, 0);
    // Finds the first touch message of any kind and removes it only if it is a down. With timer 1,
    // down 2, down 3 that is down 2; the later down stays, and a move or up in front protects the
    // downs behind it.
    q.dropStaleTouchDown();
    EXPECT_EQ(idsAndP1(q), GetParam().after);
}

// The last argument turns each case name into the test name, so names may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TouchDown,
                         ::testing::Values(CoalesceCase{"oldest_touch_is_down",
                                                        {{VM_TIMER, 1}, {VM_TOUCHDOWN, 2}, {VM_TOUCHDOWN, 3}},
                                                        {VM_TIMER, 1, VM_TOUCHDOWN, 3}},
                                           CoalesceCase{"oldest_touch_is_move",
                                                        {{VM_TOUCHMOVE, 1}, {VM_TOUCHDOWN, 2}},
                                                        {VM_TOUCHMOVE, 1, VM_TOUCHDOWN, 2}},
                                           CoalesceCase{"oldest_touch_is_up",
                                                        {{VM_TOUCHUP, 1}, {VM_TOUCHDOWN, 2}},
                                                        {VM_TOUCHUP, 1, VM_TOUCHDOWN, 2}},
                                           CoalesceCase{"no_touch", {{VM_KEY, 1}}, {VM_KEY, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

class TouchMoves : public ::testing::TestWithParam<CoalesceCase> {};

TEST_P(TouchMoves, CollapseKeepsOnlyTheNewestMoveSinceTheLastDownOrUp) {
    MessageQueue q;
    for (auto [id, p1] : GetParam().before) q.postMessage(nullptr, id, p1, 0);
    // Looks back only as far as the last down or up. For move 1, move 2, up 3, move 4 just move 4
    // lies after the up, so nothing goes. Other messages in between neither stop the search nor
    // get removed: timer 7 keeps its place while moves 1 and 2 around it disappear.
    q.collapseTouchMoves();
    EXPECT_EQ(idsAndP1(q), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TouchMoves,
    ::testing::Values(
        CoalesceCase{
            "burst_after_down",
            {{VM_TOUCHDOWN, 0}, {VM_TOUCHMOVE, 1}, {VM_TIMER, 7}, {VM_TOUCHMOVE, 2}, {VM_TOUCHMOVE, 3}},
            {VM_TOUCHDOWN, 0, VM_TIMER, 7, VM_TOUCHMOVE, 3}},
        CoalesceCase{"moves_before_an_up_survive",
                     {{VM_TOUCHMOVE, 1}, {VM_TOUCHMOVE, 2}, {VM_TOUCHUP, 3}, {VM_TOUCHMOVE, 4}},
                     {VM_TOUCHMOVE, 1, VM_TOUCHMOVE, 2, VM_TOUCHUP, 3, VM_TOUCHMOVE, 4}},
        CoalesceCase{"no_down_at_all", {{VM_TOUCHMOVE, 1}, {VM_TOUCHMOVE, 2}}, {VM_TOUCHMOVE, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// What the touch reader does: collapse, then post; the main thread is stalled.
TEST(MessageQueue, MoveBurstLeavesOnlyNewestOlderMoveAndTheNewOne) {
    MessageQueue q;
    q.postMessage(nullptr, VM_TOUCHDOWN, 0, 0);
    for (int i = 1; i <= 50; ++i) {
        q.collapseTouchMoves();
        q.postMessage(nullptr, VM_TOUCHMOVE, i, 0);
        // At most the down, one older move and the new one. In the last round the collapse reduces
        // 48 and 49 to 49, and then 50 is posted behind it.
        ASSERT_LE(q.size(), 3u);
    }
    EXPECT_EQ(idsAndP1(q), (std::vector<int>{VM_TOUCHDOWN, 0, VM_TOUCHMOVE, 49, VM_TOUCHMOVE, 50}));
}

TEST(MessageQueue, DropKeyRepeatsRemovesOnlyDownReportsOfThatKey) {
    MessageQueue q;
    q.postMessage(nullptr, VM_KEY, 115, 1);    // A down
    q.postMessage(nullptr, VM_KEY, 114, 301);  // B down
    q.postMessage(nullptr, VM_KEY, 115, 400);  // A released (bit 0 clear)
    q.postMessage(nullptr, VM_KEY, 115, 401);  // A down
    q.postMessage(nullptr, VM_TIMER, 115, 1);
    // A message goes only if its id is VM_KEY, p1 is the key and bit 0 of p2 is set. That takes
    // states 1 and 401 but keeps the release at 400, which the receiver still needs, and the timer
    // that merely has the same numbers.
    q.dropKeyRepeats(115);
    std::vector<Message> left = drain(q);
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0].p1, 114);
    EXPECT_EQ(left[1].p2, 400);
    EXPECT_EQ(left[2].id, VM_TIMER);
}

TEST(MessageQueue, HasPendingInputSeesKeysAndTouchesOnly) {
    struct Case {
        int id;
        bool input;
    };
    // VM_KEY does not count as pending input, although it reports a key.
    for (Case c :
         {Case{VM_KEYDOWN, true}, Case{VM_KEYUP, true}, Case{VM_TOUCHDOWN, true}, Case{VM_TOUCHUP, true},
          Case{VM_TOUCHMOVE, true}, Case{VM_KEY, false}, Case{VM_TIMER, false}, Case{VM_COMMAND, false}}) {
        MessageQueue q;
        // An unrelated message goes first, so the check has to look past the head of the queue.
        q.postMessage(nullptr, VM_NOTIFY, 0, 0);
        q.postMessage(nullptr, c.id, 0, 0);
        EXPECT_EQ(q.hasPendingInput(), c.input) << "id " << c.id;
    }
}

TEST(MessageQueue, HasMessageNeedsAllFourFieldsEqual) {
    MessageQueue q;
    q.postMessage(viewAt(1), VM_TIMER, 3, 0x1000);
    // The lines after this one change a single field each, so a comparison that skipped a field
    // would be caught.
    EXPECT_TRUE(q.hasMessage(viewAt(1), VM_TIMER, 3, 0x1000));
    EXPECT_FALSE(q.hasMessage(viewAt(2), VM_TIMER, 3, 0x1000));
    EXPECT_FALSE(q.hasMessage(viewAt(1), VM_COMMAND, 3, 0x1000));
    EXPECT_FALSE(q.hasMessage(viewAt(1), VM_TIMER, 4, 0x1000));
    EXPECT_FALSE(q.hasMessage(viewAt(1), VM_TIMER, 3, 0x1001));
    Message m;
    q.peekMessage(m);
    EXPECT_FALSE(q.hasMessage(viewAt(1), VM_TIMER, 3, 0x1000));
}

TEST(MessageWords, PointAndCommandHalvesUnpackWithTheirSigns) {
    // The halves are signed 16-bit numbers: 0x000A is 10 and 0xFFFF is -1. Points left of or above
    // the origin depend on this.
    intptr_t p1 = static_cast<int32_t>(0xFFFF000Au);  // low half 10, high half all ones
    EXPECT_EQ(pointX(p1), 10);
    EXPECT_EQ(pointY(p1), -1);
    EXPECT_EQ(pointX(packPoint(-20, 1279)), -20);
    EXPECT_EQ(pointY(packPoint(-20, 1279)), 1279);
    // 3 * 65536 + 5 is 196613: the id sits in the low half and the code in the high half.
    EXPECT_EQ(commandId(3 * 65536 + 5), 5);
    EXPECT_EQ(commandCode(3 * 65536 + 5), 3);
    EXPECT_EQ(commandCode(packCommand(1, 0xFFFF)), 0xFFFF);  // the code is unsigned
}

}  // namespace
}  // namespace velto
