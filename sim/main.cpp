// veltosim: the board for people who do not have one. See --help.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/core/RootSetup.h"
#include "sim/core/ScriptRunner.h"
#include "sim/core/SimOptions.h"
#include "sim/core/Simulator.h"
#include "sim/window/Window.h"

namespace fs = std::filesystem;
using namespace velto::sim;

namespace {

// Set by the signal thread and polled by the main loop, hence atomic.
std::atomic<bool> gStop{false};

// /proc/self/exe links to the running program, so its folder is found from any working folder. If
// the link cannot be read, the current folder stands in; the error_code form does not throw.
fs::path ownFolder() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

// Without a card the kernel's list says "no soundcards" in its first line. A missing or empty file
// counts as no card too.
bool soundCardPresent() {
    std::ifstream cards("/proc/asound/cards");
    std::string first;
    return std::getline(cards, first) && first.find("no soundcards") == std::string::npos && !first.empty();
}

// An empty path stays empty, so an option that was not given does not turn into the current
// folder. In /work, "sub/../run" becomes "/work/run"; links are not resolved.
std::string absolute(const std::string& p) {
    if (p.empty()) return p;
    std::error_code ec;
    return fs::absolute(p, ec).lexically_normal().string();
}

// Signals end the run from a thread of their own, never inside a handler.
void watchSignals(ScriptRunner* runner) {
    // sigwait needs these signals blocked in all threads, so main blocks the same set before it
    // calls this. The lambda copies set because the thread outlives this function. runner is null
    // in a run without a script.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    std::thread([set, runner] {
        int sig = 0;
        sigwait(&set, &sig);
        gStop = true;
        if (runner) runner->cancel();
    }).detach();
}

// Ticks the simulator about every 20 ms on this thread while a script, if there is one, runs on
// its own. The loop ends on a signal, at the end of the script or, without a script, once the
// player has ended or is off.
int runHeadless(Simulator& sim, ScriptRunner* runner, const ParsedScript* script) {
    std::atomic<bool> done{false};
    bool passed = true;
    std::string error;
    std::thread scriptThread;
    if (runner) {
        scriptThread = std::thread([&] {
            // passed and error are plain variables: they are written here and read only after the
            // join. done is polled meanwhile and so is atomic.
            passed = runner->run(*script, &error);
            done = true;
        });
    }
    while (!gStop && !done) {
        sim.tick();
        PowerState s = sim.state();
        // Without a script nothing can press the power key or revive the player.
        if (!runner && (s == PowerState::Ended || s == PowerState::Off)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // cancel comes before join; after a signal the join would otherwise wait for the rest of the
    // script.
    if (scriptThread.joinable()) {
        runner->cancel();
        scriptThread.join();
    }
    std::string finalState = sim.describeState();
    int lastExit = sim.lastExitCode();
    sim.shutdown();
    if (runner) {
        if (gStop && !done) {
            std::fprintf(stderr, "veltosim: interrupted\n");
            return 1;
        }
        if (!passed) {
            std::fprintf(stderr, "veltosim: %s\n", error.c_str());
            return 1;
        }
        std::fprintf(stderr, "veltosim: script passed\n");
        return 0;
    }
    std::fprintf(stderr, "veltosim: the player is %s\n", finalState.c_str());
    return sim.state() == PowerState::Ended && lastExit > 0 ? lastExit : 0;
}

}  // namespace

// The options, the player and the script are checked before prepareRoot, so a mistake in them
// leaves the root as it was. Failures up to power on end with 2; after that the window or headless
// run gives the exit code.
int main(int argc, char** argv) {
    SimOptions o;
    std::string error;
    if (!parseSimOptions(argc, argv, &o, &error)) {
        std::fprintf(stderr, "veltosim: %s\n", error.c_str());
        return 2;
    }
    if (o.help) {
        std::fputs(simUsage().c_str(), stdout);
        return 0;
    }
    fs::path here = ownFolder();
    if (o.player.empty()) o.player = (here / "veltoplayer").string();
    if (o.image.empty()) {
        const char* env = std::getenv("VELTO_IMAGE_DIR");
        // A folder from the options wins, then VELTO_IMAGE_DIR if it is not empty, then the
        // built-in default.
        o.image = env && *env ? env : VELTO_DEFAULT_IMAGE_DIR;
    }
    if (o.root.empty()) o.root = VELTO_DEFAULT_SIM_ROOT;
    o.player = absolute(o.player);
    o.root = absolute(o.root);
    if (o.outputDir.empty()) o.outputDir = fs::current_path().string();
    o.outputDir = absolute(o.outputDir);
    if (access(o.player.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "veltosim: no player program at %s (build it, or give --player)\n",
                     o.player.c_str());
        return 2;
    }

    ParsedScript script;
    if (!o.script.empty()) {
        std::ifstream in(o.script, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "veltosim: cannot read the script %s\n", o.script.c_str());
            return 2;
        }
        std::stringstream text;
        text << in.rdbuf();
        script = parseScript(text.str());
        if (!script.error.empty()) {
            std::fprintf(stderr, "veltosim: %s:%s\n", o.script.c_str(), script.error.c_str());
            return 2;
        }
    }

    // The values are matched by position, so their order has to follow the members of RootPlan.
    RootPlan plan{o.root, o.fresh, o.image, o.card, o.internal, o.notes};
    if (!prepareRoot(plan, &error)) {
        std::fprintf(stderr, "veltosim: %s\n", error.c_str());
        return 2;
    }

    bool window = !o.headless && windowAvailable();
    if (!o.headless && !window)
        std::fprintf(stderr, "veltosim: no display (or built without SDL2); running headless\n");
    // Passing !window makes a run that fell back for lack of a display count as headless here too.
    std::string audio = audioOutputSetting(o.audio, !window, soundCardPresent());
    // "wav:out.wav" becomes "wav:/work/out.wav" when started in /work, so the file does not depend
    // on the player's working folder.
    if (audio.rfind("wav:", 0) == 0) audio = "wav:" + absolute(audio.substr(4));

    SimulatorConfig config;
    config.playerArguments = {o.player, "--root", o.root};
    if (o.verbose) config.playerArguments.push_back("-v");
    config.playerEnvironment = {"VELTO_AUDIO_OUTPUT=" + audio};
    if (o.clockScale != 1) {
        char factor[32];
        std::snprintf(factor, sizeof factor, "%g", o.clockScale);
        config.playerEnvironment.push_back(std::string("VELTO_CLOCK_SCALE=") + factor);
    }
    // The player's log sink names its file after the program.
    config.logPath = o.root + "/data/log/" + fs::path(o.player).filename().string() + ".log";

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    // New threads inherit this mask, so it must be set before the first one starts. A thread
    // without it could take the signal, and its default action would end the process with no
    // shutdown.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Writing to a pipe or socket whose other end is closed then fails with an error instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);

    BoardState board;
    board.card = !o.cardOut;
    Simulator sim(config, board);
    // Declared after sim, so the runner, which is given sim, is destroyed before it.
    std::unique_ptr<ScriptRunner> runner;
    if (!o.script.empty()) runner = std::make_unique<ScriptRunner>(sim, o.script, o.outputDir);
    watchSignals(runner.get());
    if (!sim.powerOn(&error)) {
        std::fprintf(stderr, "veltosim: %s\n", error.c_str());
        return 2;
    }
    std::fprintf(stderr, "veltosim: %s on %s (audio %s)\n", fs::path(o.player).filename().c_str(),
                 o.root.c_str(), audio.c_str());
    if (window) {
        WindowOptions w;
        w.scale = o.scale;
        w.outputDir = o.outputDir;
        return runWindow(sim, w, runner.get(), runner ? &script : nullptr, gStop);
    }
    // runner and script are both set or both null; runHeadless tests only runner.
    return runHeadless(sim, runner.get(), runner ? &script : nullptr);
}
