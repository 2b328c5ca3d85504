/*
 * Splits a run's samples into player lives, stretches with the same pid, and tells for each
 * whether memory or descriptors crept up. judgeGrowth gathers pointers into the caller's vector
 * and hands each finished life to judgeLife, which compares the lowest values of an early window
 * with those of the last fifth. Samples must come in time order.
 */
#include "sim/monkey/Growth.h"

#include <algorithm>
#include <climits>

namespace velto::monkey {
namespace {

struct Floors {
    long rss = LONG_MAX;
    int fds = INT_MAX;
    bool any = false;
};

// Both ends are inclusive. With no sample in the window the minimums stay at their MAX values, so
// check any before using them.
Floors floorsBetween(const std::vector<const Sample*>& life, long long from, long long to) {
    Floors f;
    for (const Sample* s : life) {
        if (s->ms < from || s->ms > to) continue;
        f.rss = std::min(f.rss, s->rssKb);
        f.fds = std::min(f.fds, s->fds);
        f.any = true;
    }
    return f;
}

LifeReport judgeLife(const std::vector<const Sample*>& life, const GrowthLimits& limits) {
    LifeReport r;
    r.pid = life.front()->pid;
    r.fromMs = life.front()->ms;
    r.toMs = life.back()->ms;
    r.rssKb = {life.front()->rssKb, 0, life.back()->rssKb};
    r.fds = {life.front()->fds, 0, life.back()->fds};
    for (const Sample* s : life) {
        r.rssKb.peak = std::max(r.rssKb.peak, s->rssKb);
        r.fds.peak = std::max<long>(r.fds.peak, s->fds);
    }
    long long span = r.toMs - r.fromMs;
    if (span < limits.minLifeMs) return r;
    // The first fifth is start-up: the library opens, pictures and fonts load.
    Floors early = floorsBetween(life, r.fromMs + span / 5, r.fromMs + span * 2 / 5);
    Floors late = floorsBetween(life, r.toMs - span / 5, r.toMs);
    if (!early.any || !late.any) return r;
    r.judged = true;
    // Memory from the end of the warm-up on, if the life reaches past it.
    long long memoryFrom = r.fromMs + std::max(span / 5, limits.warmUpMs);
    // With the default warm-up, a 300000 ms life compares memory from 150000 to 210000 ms with
    // 240000 ms onward; at 250000 ms or less the windows would meet and memory goes unjudged.
    Floors earlyMemory = floorsBetween(life, memoryFrom, memoryFrom + span / 5);
    bool memoryJudged = earlyMemory.any && memoryFrom + span / 5 < r.toMs - span / 5;
    // A life that ends inside the warm-up has no early memory floor at all.
    if (memoryJudged) {
        // With the defaults a floor of 50000 kB allows 50000 + 5000 + 4096 = 59096 kB; reaching it
        // exactly passes.
        long rssLimit = earlyMemory.rss + earlyMemory.rss * limits.rssPercent / 100 + limits.rssSlackKb;
        if (late.rss > rssLimit)
            r.faults.push_back("resident memory grew: floor " + std::to_string(earlyMemory.rss) +
                               " kB early, " + std::to_string(late.rss) + " kB late (limit " +
                               std::to_string(rssLimit) + ")");
    }
    if (late.fds > early.fds + limits.fdSlack)
        r.faults.push_back("open descriptors grew: floor " + std::to_string(early.fds) + " early, " +
                           std::to_string(late.fds) + " late");
    return r;
}

}  // namespace

std::vector<LifeReport> judgeGrowth(const std::vector<Sample>& samples, const GrowthLimits& limits) {
    std::vector<LifeReport> reports;
    std::vector<const Sample*> life;
    auto close = [&] {
        if (!life.empty()) reports.push_back(judgeLife(life, limits));
        life.clear();
    };
    for (const Sample& s : samples) {
        // Skipped samples do not end a life: the same pid on both sides of a gap stays one life.
        if (s.pid <= 0) continue;
        if (!life.empty() && life.back()->pid != s.pid) close();
        life.push_back(&s);
    }
    close();
    return reports;
}

}  // namespace velto::monkey
