// veltomonkey: random input and power cuts for the player under veltosim.
//
//   veltomonkey script --seed S [--minutes M | --seconds S]               the monkey's script on stdout
//   veltomonkey run --veltosim PATH --out DIR [--seed S] [--minutes M | --seconds S] [--script FILE]
//                   [--card DIR] [--internal DIR] [--player PATH]  a monkey run (exit 0: no fault)
//                   [--judge-after S] [--warm-up S]       growth is judged for lives this long (60),
//                                                         memory only after the warm-up (150)
//   veltomonkey powercut --veltosim PATH --out DIR --card DIR [--cuts N] [--seed S]
//                   [--copies N] [--player PATH]          kill -9 cycles and their checks
//                   [--moments LIST]                      (the card's files N times over, 20 by
//                                                         default; LIST: some of boot, save, scan,
//                                                         settings, sort, group, song; all by default)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "sim/monkey/MonkeyRun.h"
#include "sim/monkey/MonkeyScript.h"
#include "sim/monkey/PowerCut.h"

namespace fs = std::filesystem;
using namespace velto::monkey;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: veltomonkey script --seed S [--minutes M | --seconds S]\n"
                 "       veltomonkey run --veltosim PATH --out DIR [--seed S] [--minutes M | --seconds S] "
                 "[--script FILE]\n"
                 "                       [--card DIR] [--internal DIR] [--player PATH] [--judge-after S] "
                 "[--warm-up S]\n"
                 "       veltomonkey powercut --veltosim PATH --out DIR --card DIR [--cuts N] [--seed S]\n"
                 "                       [--copies N] [--player PATH] [--moments LIST]\n");
    return 2;
}

bool parseOptions(int argc, char** argv, std::map<std::string, std::string>* o) {
    for (int i = 2; i < argc; i += 2) {
        std::string k = argv[i];
        if (k.rfind("--", 0) != 0 || i + 1 >= argc) return false;
        (*o)[k.substr(2)] = argv[i + 1];
    }
    return true;
}

bool number(const std::map<std::string, std::string>& o, const char* key, long long fallback,
            long long* out) {
    auto it = o.find(key);
    if (it == o.end()) {
        *out = fallback;
        return true;
    }
    char* end = nullptr;
    *out = std::strtoll(it->second.c_str(), &end, 10);
    if (it->second.empty() || *end || *out < 0) {
        std::fprintf(stderr, "veltomonkey: --%s wants a whole number, not \"%s\"\n", key, it->second.c_str());
        return false;
    }
    return true;
}

std::string get(const std::map<std::string, std::string>& o, const char* key) {
    auto it = o.find(key);
    return it == o.end() ? "" : it->second;
}

void printCurve(FILE* f, const char* what, const Curve& c) {
    std::fprintf(f, "  %s start %ld peak %ld end %ld\n", what, c.start, c.peak, c.end);
}

// --seconds wins over --minutes; three minutes without either.
bool length(const std::map<std::string, std::string>& o, long long* seconds) {
    long long minutes;
    if (!number(o, "minutes", 3, &minutes)) return false;
    return number(o, "seconds", minutes * 60, seconds);
}

int run(const std::map<std::string, std::string>& o) {
    long long seed, seconds;
    if (!number(o, "seed", 1, &seed) || !length(o, &seconds)) return 2;
    RunConfig c;
    c.veltosim = get(o, "veltosim");
    c.outDir = get(o, "out");
    c.card = get(o, "card");
    c.internal = get(o, "internal");
    c.player = get(o, "player");
    long long judgeAfter;
    if (!number(o, "judge-after", c.growth.minLifeMs / 1000, &judgeAfter)) return 2;
    c.growth.minLifeMs = judgeAfter * 1000;
    long long warmUp;
    if (!number(o, "warm-up", c.growth.warmUpMs / 1000, &warmUp)) return 2;
    c.growth.warmUpMs = warmUp * 1000;
    if (c.veltosim.empty() || c.outDir.empty()) return usage();
    fs::create_directories(c.outDir);
    c.script = get(o, "script");
    if (c.script.empty()) {
        MonkeyPlan plan;
        plan.seed = uint64_t(seed);
        plan.seconds = int(seconds);
        c.script = (fs::path(c.outDir) / "script.vsim").string();
        std::ofstream(c.script) << monkeyScript(plan);
    }
    std::fprintf(stderr, "veltomonkey: playing %s (replay: veltomonkey run --script %s ...)\n",
                 c.script.c_str(), c.script.c_str());
    RunResult r = runMonkey(c);
    FILE* summary = std::fopen((fs::path(c.outDir) / "summary.txt").c_str(), "w");
    for (FILE* f : {stderr, summary}) {
        if (!f) continue;
        std::fprintf(f, "script %s: %d inputs in %.0f s, %.2f inputs/s; power-offs %d, reboots %d\n",
                     c.script.c_str(), r.inputs, r.seconds, r.seconds > 0 ? r.inputs / r.seconds : 0.0,
                     r.exits81, r.exits80);
        for (const LifeReport& l : r.lives) {
            std::fprintf(f, "player %d from %lld ms to %lld ms%s\n", int(l.pid), l.fromMs, l.toMs,
                         l.judged ? "" : " (too short to judge growth)");
            printCurve(f, "rss kB", l.rssKb);
            printCurve(f, "fds", l.fds);
        }
        for (const std::string& fault : r.faults) std::fprintf(f, "FAULT %s\n", fault.c_str());
        std::fprintf(f, "%s\n", r.faults.empty() ? "monkey passed" : "monkey FAILED");
    }
    if (summary) std::fclose(summary);
    return r.faults.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string verb = argv[1];
    std::map<std::string, std::string> o;
    if (!parseOptions(argc, argv, &o)) return usage();
    if (verb == "script") {
        long long seed, seconds;
        if (!number(o, "seed", 1, &seed) || !length(o, &seconds)) return 2;
        MonkeyPlan plan;
        plan.seed = uint64_t(seed);
        plan.seconds = int(seconds);
        std::fputs(monkeyScript(plan).c_str(), stdout);
        return 0;
    }
    if (verb == "run") return run(o);
    if (verb == "powercut") return powerCutMain(o);
    return usage();
}
