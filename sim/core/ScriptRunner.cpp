/*
 * Plays a parsed script against a Simulator and takes pictures of its panel. run() hands the
 * commands to execute() in order, stops at the first that fails and puts the script name and line
 * in front of the message. Waiting goes mostly through pause(), which polls the cancel flag that
 * another thread may set. The player exits a script waits for are collected by Simulator::tick(),
 * which nothing here calls, so another thread has to keep calling it while a script runs.
 */
#include "sim/core/ScriptRunner.h"

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "image/lib/Png.h"
#include "sim/core/OffPicture.h"

namespace velto::sim {
namespace {

using Clock = std::chrono::steady_clock;

// Returns false so that a caller can report and leave in one statement; with a null error the text
// is dropped.
bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

}  // namespace

bool panelPicture(Simulator& sim, FrameImage* out, std::string* error) {
    // Tested before the frame source, which may still hold the last picture from before the
    // power-off.
    if (sim.state() == PowerState::Off) {
        *out = offPicture(PanelInput::kScreenWidth, PanelInput::kScreenHeight);
        return true;
    }
    PanelState panel = sim.frames().state();
    if (!panel.present || !sim.frames().grab(out)) return fail(error, "the player has not shown a frame yet");
    // The black picture takes its size from the grabbed frame, so a blanked panel still needs a
    // frame to grab.
    if (panel.blanked) *out = blackPicture(out->width, out->height);
    return true;
}

bool writeScreenshot(Simulator& sim, const std::string& path, std::string* error) {
    FrameImage frame;
    if (!panelPicture(sim, &frame, error)) return false;
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // The result in ec is not read: if the folder is missing afterwards, writePng() fails and its
    // reason is reported.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    image::Pixels pixels;
    pixels.width = frame.width;
    pixels.height = frame.height;
    pixels.argb = std::move(frame.argb);
    // The panel has no alpha: what it shows is opaque.
    for (uint32_t& p : pixels.argb) p |= 0xff000000u;
    std::string why;
    if (!image::writePng(path, pixels, why)) return fail(error, "cannot write " + path + ": " + why);
    return true;
}

ScriptRunner::ScriptRunner(Simulator& sim, std::string name, std::string outputDir)
    : mSim(sim), mName(std::move(name)), mOutputDir(std::move(outputDir)) {}

bool ScriptRunner::run(const ParsedScript& script, std::string* error) {
    // A script that did not parse runs none of its commands, not even those before the bad line.
    if (!script.error.empty()) return fail(error, mName + ":" + script.error);
    bool ok = true;
    for (const ScriptCommand& c : script.commands) {
        std::string why;
        if (!execute(c, &why)) {
            ok = fail(error, mName + ":" + std::to_string(c.line) + ": " + why);
            break;
        }
    }
    // A key left held would keep repeating into whatever runs next.
    for (int code : mHeldKeys) mSim.key(code, false);
    mHeldKeys.clear();
    return ok;
}

// Sleeps in slices of at most 20 ms toward a fixed end, so cancel() is noticed after about one
// slice and the slices add no drift. pause(0) does not sleep and just tests the flag. Nothing
// clears mCancelled, so once cancelled, later pauses fail as well.
bool ScriptRunner::pause(int ms) {
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    while (!mCancelled) {
        Clock::duration left = end - Clock::now();
        if (left <= Clock::duration::zero()) return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(20)));
    }
    return false;
}

bool ScriptRunner::touchPath(int x1, int y1, int x2, int y2, int ms, std::string* error) {
    using T = PanelInput::Touch;
    if (!mSim.touch(T::Down, x1, y1)) return fail(error, "the touch panel cannot be written");
    // About one report per display frame, as the panel's controller sends them.
    constexpr int kStepMs = 16;
    // At least one step, which keeps the divisions below valid and gives a drag shorter than 16 ms
    // its move. 100 ms makes 6 steps, due 16, 33, 50, 66, 83 and 100 ms after the start.
    int steps = std::max(1, ms / kStepMs);
    Clock::time_point start = Clock::now();
    for (int i = 1; i <= steps; ++i) {
        if (!pause(0)) return fail(error, "cancelled");
        // Deadlines count from the start of the drag, so one late step does not push back the
        // others. The product is 64-bit because ms * i could overflow an int.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(int64_t(ms) * i / steps));
        // Multiplying before dividing makes the last step land exactly on the end point: from 100
        // to 400 in 6 steps, x goes 150, 200, 250 and so on up to 400.
        int x = x1 + (x2 - x1) * i / steps, y = y1 + (y2 - y1) * i / steps;
        mSim.touch(T::Move, x, y);
    }
    mSim.touch(T::Up, x2, y2);
    return true;
}

bool ScriptRunner::waitLog(const ScriptCommand& c, std::string* error) {
    std::regex pattern;
    // std::regex throws on a malformed pattern; caught here, it becomes an ordinary command
    // failure with a line number.
    try {
        pattern = std::regex(c.text, std::regex::ECMAScript);
    } catch (const std::regex_error& e) {
        return fail(error, "bad pattern \"" + c.text + "\": " + e.what());
    }
    LogFollower& log = mSim.log();
    log.beginSearch();
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(c.numbers[0]);
    for (;;) {
        std::string line;
        // The log is searched before the state and the clock are looked at, so even a timeout of 0
        // gets one search.
        if (log.findNext(pattern, &line)) return true;
        // Lines already in the file count even after the player ended.
        if (mSim.state() == PowerState::Ended)
            return fail(error, "wait-log \"" + c.text + "\": the player " + mSim.describeState());
        if (Clock::now() >= end)
            return fail(error, "wait-log \"" + c.text + "\": no such line in " + log.path() + " within " +
                                   std::to_string(c.numbers[0]) + " ms");
        if (!pause(20)) return fail(error, "cancelled");
    }
}

// Relies on the parser for the length of c.numbers, which is not checked here: two values for a
// key press, five for a drag, two for an expected exit.
bool ScriptRunner::execute(const ScriptCommand& c, std::string* error) {
    const std::vector<int>& n = c.numbers;
    switch (c.kind) {
        case ScriptCommand::Key:
            if (!mSim.key(n[0], true)) return fail(error, "the key device cannot be written");
            if (!pause(n[1])) return fail(error, "cancelled");
            if (!mSim.key(n[0], false)) return fail(error, "the key device cannot be written");
            return true;
        case ScriptCommand::KeyDown:
            if (!mSim.key(n[0], true)) return fail(error, "the key device cannot be written");
            // Noted once the press went through. A set holds the code once however often it was
            // pressed, so run() releases it once.
            mHeldKeys.insert(n[0]);
            return true;
        case ScriptCommand::KeyUp:
            if (!mSim.key(n[0], false)) return fail(error, "the key device cannot be written");
            // Forgotten after the release succeeded; if it fails, the code stays in the set and
            // run() tries again at the end.
            mHeldKeys.erase(n[0]);
            return true;
        case ScriptCommand::Tap:
            // A finger that lands and lifts without moving.
            if (!mSim.touch(PanelInput::Touch::Down, n[0], n[1]))
                return fail(error, "the touch panel cannot be written");
            if (!pause(60)) return fail(error, "cancelled");
            mSim.touch(PanelInput::Touch::Up, n[0], n[1]);
            return true;
        case ScriptCommand::Drag:
            return touchPath(n[0], n[1], n[2], n[3], n[4], error);
        case ScriptCommand::Wait:
            return pause(n[0]) || fail(error, "cancelled");
        case ScriptCommand::WaitLog:
            return waitLog(c, error);
        case ScriptCommand::Event:
            return mSim.hardwareEvent(c.text, c.words, error);
        case ScriptCommand::Screenshot: {
            std::filesystem::path p(c.text);
            // With the output folder "out", "shots/a.png" becomes "out/shots/a.png"; an absolute
            // path is used as it is.
            if (p.is_relative() && !mOutputDir.empty()) p = std::filesystem::path(mOutputDir) / p;
            return writeScreenshot(mSim, p.string(), error);
        }
        case ScriptCommand::Reboot:
        case ScriptCommand::Kill:
            return mSim.reset(c.kind == ScriptCommand::Kill, error);
        case ScriptCommand::ExpectExit: {
            int code = -1;
            // Takes the oldest exit not yet taken, so one that came before this command counts. A
            // wrong code is used up as well.
            if (!mSim.waitForExit(n[1], &code))
                return fail(error, "expected the player to exit with " + std::to_string(n[0]) +
                                       ", but it is " + mSim.describeState() + " after " +
                                       std::to_string(n[1]) + " ms");
            if (code != n[0])
                return fail(error, "expected the player to exit with " + std::to_string(n[0]) +
                                       ", it exited with " + std::to_string(code));
            return true;
        }
    }
    return fail(error, "unknown command");
}

}  // namespace velto::sim
