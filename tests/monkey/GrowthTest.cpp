#include "sim/monkey/Growth.h"

#include <gtest/gtest.h>

#include <functional>

namespace velto::monkey {
namespace {

// A life of the player sampled every second for `seconds`.
std::vector<Sample> life(pid_t pid, int seconds, const std::function<long(int)>& rss,
                         const std::function<int(int)>& fds, long long fromMs = 0) {
    std::vector<Sample> s;
    for (int t = 0; t < seconds; ++t) s.push_back({fromMs + t * 1000LL, pid, rss(t), fds(t)});
    return s;
}

TEST(Growth, JudgesFloorsNotPeaks) {
    struct Case {
        const char* name;
        std::function<long(int)> rss;
        std::function<int(int)> fds;
        size_t faults;
    } cases[] = {
        {"flat", [](int) { return 90000L; }, [](int) { return 16; }, 0},
        // Start-up grows memory a lot; that is not a leak.
        {"warming up", [](int t) { return t < 30 ? 10000L + t * 3000 : 100000L; }, [](int) { return 16; }, 0},
        // A track open now and then and a big picture decoded: peaks only.
        {"peaks", [](int t) { return t % 7 ? 90000L : 140000L; }, [](int t) { return t % 5 ? 16 : 24; }, 0},
        // The player's caches fill over its first two minutes and more, in steps.
        {"slow start-up", [](int t) { return t < 160 ? 27000L + t * 420 : 94000L; }, [](int) { return 16; },
         0},
        {"memory leak", [](int t) { return 90000L + t * 200; }, [](int) { return 16; }, 1},
        {"descriptor leak", [](int) { return 90000L; }, [](int t) { return 16 + t / 20; }, 1},
        {"both", [](int t) { return 90000L + t * 200; }, [](int t) { return 16 + t / 20; }, 2},
    };
    for (const Case& c : cases) {
        std::vector<LifeReport> r = judgeGrowth(life(7, 300, c.rss, c.fds));
        ASSERT_EQ(r.size(), 1u) << c.name;
        EXPECT_TRUE(r[0].judged) << c.name;
        EXPECT_EQ(r[0].faults.size(), c.faults) << c.name;
    }
}

TEST(Growth, CurvesPerLifeAndShortLivesUnjudged) {
    std::vector<Sample> s = life(
        7, 200, [](int t) { return 1000L + t; }, [](int t) { return 5 + t % 3; });
    std::vector<Sample> second = life(
        8, 20, [](int t) { return 50000L + t * 5000; }, [](int) { return 9; }, 200000);
    s.insert(s.end(), second.begin(), second.end());
    std::vector<LifeReport> r = judgeGrowth(s);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].pid, 7);
    EXPECT_EQ(r[0].rssKb.start, 1000);
    EXPECT_EQ(r[0].rssKb.peak, 1199);
    EXPECT_EQ(r[0].rssKb.end, 1199);
    EXPECT_EQ(r[0].fds.peak, 7);
    EXPECT_EQ(r[1].pid, 8);
    // Twenty seconds cannot tell a leak from a player still starting.
    EXPECT_FALSE(r[1].judged);
    EXPECT_TRUE(r[1].faults.empty());
}

// A life long enough for its descriptors but ending inside the memory
// warm-up: no memory floor to compare, and no arithmetic on a missing one
// (the address+undefined build stops on the overflow).
TEST(Growth, ALifeEndingInTheWarmUpJudgesDescriptorsOnly) {
    std::vector<LifeReport> r = judgeGrowth(life(
        7, 100, [](int t) { return 90000L + t * 2000; }, [](int t) { return 16 + t / 10; }));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].judged);
    ASSERT_EQ(r[0].faults.size(), 1u);
    EXPECT_NE(r[0].faults[0].find("descriptors"), std::string::npos) << r[0].faults[0];
}

}  // namespace
}  // namespace velto::monkey
