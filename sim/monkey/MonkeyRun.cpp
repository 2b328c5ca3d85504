/*
 * Starts the simulator on a script and samples its player process in a loop until the simulator
 * ends, a fault line appears in its output or the player hangs. Each pass reads the new output
 * first, then the process, frame header and log size, and compares them with the previous pass to
 * tell progress from a hang. After the loop the remaining output, the exit status, replaced
 * databases and the growth verdicts add their faults to the same list, which decides whether the
 * run passed.
 */
#include "sim/monkey/MonkeyRun.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/monkey/ProcessProbe.h"
#include "sim/monkey/Spawn.h"

namespace velto::monkey {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// New whole lines of a growing file.
class Tail {
  public:
    explicit Tail(std::string path) : mPath(std::move(path)) {}
    // Reopens the file on each call and reads on from mOffset, so a file that does not exist yet
    // just gives no lines. An unfinished last line waits in mPending until its newline arrives;
    // text that never gets one is never returned.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        std::ifstream f(mPath, std::ios::binary);
        if (!f) return out;
        f.seekg(mOffset);
        std::string chunk((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        mPending += chunk;
        // Counts the bytes read, not the lines returned: the unfinished tail is already in
        // mPending and must not be read twice.
        mOffset += std::streamoff(chunk.size());
        size_t start = 0;
        for (size_t nl; (nl = mPending.find('\n', start)) != std::string::npos; start = nl + 1)
            out.push_back(mPending.substr(start, nl - start));
        mPending.erase(0, start);
        return out;
    }

  private:
    std::string mPath;
    std::streamoff mOffset = 0;
    std::string mPending;
};

// Every thread's stack of a hung player, for the report.
void saveBacktrace(pid_t pid, const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
    Spawned gdb;
    std::string why;
    if (!gdb.start({"gdb", "-p", std::to_string(pid), "-batch", "-ex", "thread apply all bt"}, path, &why))
        return;
    // Waits about a minute at most for gdb to finish, so a stuck debugger cannot hold up the
    // monkey for good.
    for (int waited = 0; waited < 60000 && !gdb.poll(nullptr); waited += 100)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

std::string playerName(const RunConfig& c) {
    return c.player.empty() ? "veltoplayer" : fs::path(c.player).filename().string();
}

}  // namespace

int countInputs(const std::string& scriptText, long long untilMs) {
    std::istringstream in(scriptText);
    int n = 0;
    long long at = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        bool input = verb == "tap" || verb == "drag" || verb == "key" || verb == "event";
        // Tested before the command is counted, so an input that begins exactly at untilMs still
        // counts. For "tap", "wait 500", "tap" and a limit of 500 the result is 1, as the second
        // tap begins at 60 + 500 = 560. A negative limit counts the whole script.
        if (untilMs >= 0 && at > untilMs) break;
        n += input;
        // Words that are not numbers become 0 and keep their place: "key power 2500" gives {0,
        // 2500}, so the hold is numbers[1], and a drag's duration follows its four coordinates as
        // numbers[4].
        std::vector<long long> numbers;
        std::string w;
        while (words >> w) numbers.push_back(std::atoll(w.c_str()));
        if (verb == "wait" && !numbers.empty()) at += numbers[0];
        if (verb == "key") at += numbers.size() >= 2 ? numbers[1] : 100;
        if (verb == "drag" && numbers.size() >= 5) at += numbers[4];
        if (verb == "tap") at += 60;
    }
    return n;
}

bool isFaultLine(const std::string& line) {
    static const char* marks[] = {
        "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",         "WARNING: ThreadSanitizer",
        "runtime error:",          "the player ended with status", "asked for recovery mode",
        "terminate called"};
    for (const char* m : marks)
        if (line.find(m) != std::string::npos) return true;
    return false;
}

RunResult runMonkey(const RunConfig& c) {
    RunResult r;
    std::error_code ec;
    fs::create_directories(c.outDir, ec);
    const std::string root = (fs::path(c.outDir) / "root").string();
    const std::string simLog = (fs::path(c.outDir) / "veltosim.log").string();
    const std::string playerLog = root + "/data/log/" + playerName(c) + ".log";
    const std::string frame = root + "/dev/graphics/fb0";
    // Tail reads from the start of the log, so lines left by an earlier run in the same folder
    // would count as faults of this one.
    fs::remove(simLog, ec);

    std::vector<std::string> argv = {c.veltosim, "--headless", "--fresh", "--root",   root,    "--script",
                                     c.script,   "--audio",    "null",    "--output", c.outDir};
    if (!c.player.empty()) argv.insert(argv.end(), {"--player", c.player});
    if (!c.card.empty()) argv.insert(argv.end(), {"--card", c.card});
    if (!c.internal.empty()) argv.insert(argv.end(), {"--internal", c.internal});

    std::ofstream csv(fs::path(c.outDir) / "samples.csv");
    csv << "ms,pid,rss_kb,fds,frame_sequence,blanked,log_bytes\n";
    std::vector<Sample> samples;

    Spawned sim;
    std::string why;
    if (!sim.start(argv, simLog, &why)) {
        r.faults.push_back(why);
        return r;
    }
    Tail simOut(simLog);
    const Clock::time_point begin = Clock::now();
    Clock::time_point lastProgress = begin;
    pid_t watched = -1;
    uint32_t lastSequence = 0;
    long long lastLogBytes = -1;
    int status = -1;
    for (;;) {
        // Polled before the log is read, so the pass that sees the end still collects the last
        // lines. The exit counts depend on this, as the read after the loop looks for faults only.
        bool ended = sim.poll(&status);
        for (const std::string& line : simOut.lines()) {
            if (isFaultLine(line)) r.faults.push_back(line);
            if (line.find("the board is off") != std::string::npos) ++r.exits81;
            if (line.find("rebooted the board") != std::string::npos) ++r.exits80;
        }
        if (ended) break;
        if (!r.faults.empty()) {
            // The report is out; the rest of the script cannot tell more.
            sim.stop(5000);
            break;
        }
        Clock::time_point now = Clock::now();
        long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - begin).count();
        // Keeps following the same process while it is still the simulator's child and searches
        // again otherwise, which picks up a player started after a reboot.
        pid_t player =
            isChild(watched, sim.pid(), playerName(c)) ? watched : findChild(sim.pid(), playerName(c));
        ProcessSample ps = sampleProcess(player);
        FrameHeaderPeek fp = peekFrame(frame);
        long long logBytes = fileSize(playerLog);
        // Only live samples reach the growth check, while the CSV gets a row on every pass, with
        // pid -1 when no player is alive.
        if (ps.alive) samples.push_back({ms, player, ps.rssKb, ps.fds});
        csv << ms << ',' << (ps.alive ? player : -1) << ',' << ps.rssKb << ',' << ps.fds << ',' << fp.sequence
            << ',' << fp.blanked << ',' << logBytes << std::endl;
        // Time counts towards a hang only while the same live player has its screen on and both
        // the frame sequence and the log size stand still. Anything else, such as a blanked screen
        // or a missing frame file, restarts the clock.
        if (player != watched || !ps.alive || fp.blanked || !fp.present || fp.sequence != lastSequence ||
            logBytes != lastLogBytes) {
            lastProgress = now;
        } else if (now - lastProgress > std::chrono::milliseconds(c.hangMs)) {
            r.faults.push_back("hang: player " + std::to_string(player) +
                               " showed no frame and wrote no log line for " + std::to_string(c.hangMs) +
                               " ms with the screen on (at " + std::to_string(ms) +
                               " ms; stacks in hang-backtrace.txt)");
            // Must come before the stop, as gdb needs the hung process still there to attach to.
            saveBacktrace(player, (fs::path(c.outDir) / "hang-backtrace.txt").string());
            sim.stop(5000);
            break;
        }
        watched = player;
        lastSequence = fp.sequence;
        lastLogBytes = logBytes;
        std::this_thread::sleep_for(std::chrono::milliseconds(c.sampleMs));
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    // A run cut short counts only the inputs that should have begun by then, going by the script's
    // own timing.
    r.inputs = countInputs(readFile(c.script), (long long)(r.seconds * 1000));
    for (const std::string& line : simOut.lines())
        if (isFaultLine(line)) r.faults.push_back(line);
    // Status is still -1 when the loop stopped the simulator itself, but both of those paths have
    // already added a fault, so this branch is left to runs that ended on their own.
    if (r.faults.empty() && status != 0) {
        // The script itself failed (veltosim names the line).
        std::string last;
        std::istringstream all(readFile(simLog));
        for (std::string line; std::getline(all, line);)
            if (line.rfind("veltosim: ", 0) == 0) last = line;
        r.faults.push_back("veltosim ended with " + std::to_string(status) +
                           (last.empty() ? "" : ": " + last));
    }
    // Comes after the status check, which needs an empty fault list, so a replaced database is
    // reported beside a failed script and does not hide it.
    for (const std::string& aside : setAsideDatabases(root + "/data"))
        r.faults.push_back("a database was found unreadable and replaced: " + aside);
    r.lives = judgeGrowth(samples, c.growth);
    for (const LifeReport& l : r.lives)
        for (const std::string& f : l.faults)
            r.faults.push_back("player " + std::to_string(l.pid) + ": " + f);
    return r;
}

}  // namespace velto::monkey
