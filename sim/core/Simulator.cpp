/*
 * Runs the player as a child process on a virtual board and decides from its exit code what the
 * board does next. tick() collects an exit and passes it to handleExitLocked(), which records it,
 * restarts the player or leaves the board off or ended, and wakes waitForExit(). One mutex guards
 * the state; methods ending in Locked expect it to be held already and must not take it again.
 */
#include "sim/core/Simulator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/os/DeviceRoot.h"
#include "platform/os/SharedFrame.h"
#include "platform/os/Shell.h"
#include "sim/Recovery.h"
#include "sim/board/VirtualBoard.h"

namespace velto::sim {

const char* powerStateName(PowerState s) {
    switch (s) {
        case PowerState::Running:
            return "running";
        case PowerState::Rebooting:
            return "rebooting";
        case PowerState::Off:
            return "off";
        case PowerState::Ended:
            return "ended";
    }
    return "?";
}

// The log path is read from mConfig because config has been moved from by then. This works since
// mConfig is declared before mLog, and members are initialised in order of declaration.
Simulator::Simulator(SimulatorConfig config, BoardState initial)
    : mConfig(std::move(config)),
      mBoard(initial),
      mLog(mConfig.logPath),
      mFrames(platform::devicePath(platform::kSharedFramePath)) {
    // Lines of earlier runs on this root are history, not answers.
    mLog.skipToEnd();
}

Simulator::~Simulator() {
    shutdown();
}

bool Simulator::powerOn(std::string* error) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Opened before the start, because startLocked() drains the input right away.
    if (!mInput.open(error)) return false;
    return startLocked(error);
}

// Shared by power-on, reset, reboot, recovery and the power key. The board is built first and the
// input drained before the player is started, so a new player does not begin on the previous run's
// nodes.
bool Simulator::startLocked(std::string* error) {
    // A power-on: the board's nodes as after reset, the cables as the user left them.
    if (!platform::VirtualBoard::create(mBoard.options())) {
        if (error) *error = "cannot build the virtual board under " + platform::deviceRoot();
        mState = PowerState::Ended;
        return false;
    }
    mInput.drain();
    mHeldKeys.clear();
    // Kept apart from error, which is null on restarts from tick() and key(). mStartError lets
    // describeState() give the reason later.
    std::string why;
    if (!mChild.start(mConfig.playerArguments, mConfig.playerEnvironment, &why)) {
        mStartError = why;
        if (error) *error = why;
        mState = PowerState::Ended;
        mChanged.notify_all();
        return false;
    }
    mState = PowerState::Running;
    mChanged.notify_all();
    return true;
}

void Simulator::tick() {
    std::lock_guard<std::mutex> lock(mMutex);
    int code = 0;
    if (mChild.poll(&code)) handleExitLocked(code);
    // The hardware takes its time too (the bridge needs seconds to come
    // up): looking at the nodes a few times a second is enough.
    auto now = std::chrono::steady_clock::now();
    // Checked after the exit was handled, so a board that has just gone off or ended is not
    // settled any more.
    if (mState == PowerState::Running && now - mLastSettle >= std::chrono::milliseconds(50)) {
        mLastSettle = now;
        platform::VirtualBoard::settle();
    }
}

// The exit is queued before any restart, so a script can still wait for a reboot's code while the
// next player is up. The lock is held throughout, so other threads see the state after the
// restart, not Rebooting.
void Simulator::handleExitLocked(int code) {
    mLastExit = code;
    mExits.push_back(code);
    switch (code) {
        case platform::kExitReboot:
            mState = PowerState::Rebooting;
            std::fprintf(stderr, "veltosim: the player rebooted the board\n");
            startLocked(nullptr);
            break;
        case platform::kExitPowerOff:
            mState = PowerState::Off;
            std::fprintf(stderr, "veltosim: the board is off; the power key turns it on\n");
            break;
        case platform::kExitRecovery:
            enterRecoveryLocked();
            break;
        default:
            mState = PowerState::Ended;
            std::fprintf(stderr, "veltosim: the player ended with status %d\n", code);
            break;
    }
    mChanged.notify_all();
}

// Calls the recovery and then starts the player again, as after a reboot. mMutex stays held
// meanwhile, so calls from other threads wait.
void Simulator::enterRecoveryLocked() {
    mState = PowerState::Rebooting;
    ::sim::runRecovery();
    startLocked(nullptr);
}

PowerState Simulator::state() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mState;
}

int Simulator::lastExitCode() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLastExit;
}

BoardState Simulator::board() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mBoard;
}

std::string Simulator::describeState() {
    std::lock_guard<std::mutex> lock(mMutex);
    std::string s = powerStateName(mState);
    if (mState == PowerState::Ended) {
        // A start error comes first: when no player came up, mLastExit belongs to an earlier run.
        if (!mStartError.empty())
            s += " (" + mStartError + ")";
        else if (mLastExit == platform::kExitRecovery)
            s += " (recovery requested)";
        else
            s += " (status " + std::to_string(mLastExit) + ")";
    }
    return s;
}

// False means a failed write or a failed start. Keys that the board ignores in its present state
// count as success, so they do not fail a script.
bool Simulator::key(int code, bool down) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mState == PowerState::Off) {
        if (code != kPowerKey || !down) return true;
        // The press that boots the board is kept from the player, and so must be its release, or
        // the player would see a release without a press.
        mSwallowPowerRelease = true;
        return startLocked(nullptr);
    }
    // Tested before the Running check, so the flag is cleared even when the start failed.
    if (code == kPowerKey && !down && mSwallowPowerRelease) {
        mSwallowPowerRelease = false;
        return true;
    }
    if (mState != PowerState::Running) return true;
    return mInput.key(code, down);
}

bool Simulator::touch(PanelInput::Touch phase, int panelX, int y) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mState != PowerState::Running) return true;
    return mInput.touch(phase, std::clamp(panelX, 0, PanelInput::kPanelWidth - 1), y);
}

bool Simulator::hardwareEvent(const std::string& name, const std::vector<std::string>& arguments,
                              std::string* error) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Allowed in any power state. It works on mBoard, from which startLocked() takes the options
    // for the next power-on.
    return applyHardwareEvent(name, arguments, mBoard, error);
}

bool Simulator::reset(bool hard, std::string* error) {
    std::lock_guard<std::mutex> lock(mMutex);
    // The child is stopped here and not through handleExitLocked(), so this exit is neither queued
    // nor stored in mLastExit. The lock is held during the grace time of up to 5 s.
    if (mChild.running()) {
        if (hard)
            mChild.kill();
        else
            mChild.stop(5000);
    }
    mStartError.clear();
    return startLocked(error);
}

bool Simulator::waitForExit(int timeoutMs, int* code) {
    std::unique_lock<std::mutex> lock(mMutex);
    // Waiting releases the mutex, which lets tick() run and queue an exit. An exit already queued
    // returns at once. After exits 80 and 81 the first call gives 80, the second 81.
    if (!mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !mExits.empty(); }))
        return false;
    *code = mExits.front();
    mExits.pop_front();
    return true;
}

void Simulator::shutdown() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mChild.running()) mChild.stop(5000);
    mInput.close();
}

}  // namespace velto::sim
