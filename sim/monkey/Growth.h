#pragma once
// Whether a player's memory or descriptors grew over its life. A leak
// raises the floor of the curve, while caches and open tracks only add
// peaks, so floors of an early and a late part of the life are compared.
#include <sys/types.h>

#include <string>
#include <vector>

namespace velto::monkey {

struct Sample {
    long long ms = 0;  // since the run began
    pid_t pid = -1;    // the player this sample is of
    long rssKb = 0;
    int fds = 0;
};

struct Curve {
    long start = 0, peak = 0, end = 0;
};

struct LifeReport {
    pid_t pid = -1;
    long long fromMs = 0, toMs = 0;
    Curve rssKb, fds;
    bool judged = false;  // long enough to tell growth from warming up
    std::vector<std::string> faults;
};

struct GrowthLimits {
    long long minLifeMs = 60000;
    // The player's caches (library pages, pictures, glyphs) fill for minutes
    // after a start: memory is compared only after this, and only in lives
    // long enough to have a part after it.
    long long warmUpMs = 150000;
    int rssPercent = 10;     // allowed rise of the floor...
    long rssSlackKb = 4096;  // ...plus this much
    int fdSlack = 2;
};

// One report per player life in the samples (in order of appearance).
std::vector<LifeReport> judgeGrowth(const std::vector<Sample>& samples, const GrowthLimits& limits = {});

}  // namespace velto::monkey
