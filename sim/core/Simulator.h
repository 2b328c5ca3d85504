#pragma once
// The board around the player: it powers the virtual board on, starts the
// player on it, restarts it when it reboots, keeps the board dark after a
// power-off until the power key, and carries the user's keys, touches and
// hardware events to it. Safe to call from the window loop and the script
// thread at once.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "sim/core/ChildProcess.h"
#include "sim/core/FrameGrabber.h"
#include "sim/core/HardwareEvents.h"
#include "sim/core/LogFollower.h"
#include "sim/core/PanelInput.h"

namespace velto::sim {

enum class PowerState {
    Running,    // the player is up
    Rebooting,  // it asked for a reboot and is being started again
    Off,        // it powered the board off; the power key boots it
    Ended,      // it ended (crash, recovery, any other exit); nothing restarts it
};

const char* powerStateName(PowerState s);

struct SimulatorConfig {
    std::vector<std::string> playerArguments;    // argv, program first
    std::vector<std::string> playerEnvironment;  // NAME=value entries for the player
    std::string logPath;                         // host path of the player's log file
};

class Simulator {
  public:
    static constexpr int kPowerKey = 116;

    Simulator(SimulatorConfig config, BoardState initial);
    ~Simulator();

    // Opens the input devices and powers the board on. False with a message
    // in error when the player cannot be started.
    bool powerOn(std::string* error);

    // The simulator's clock: collects a player that ended and reacts to its
    // exit code, lets the hardware settle. Call every few milliseconds.
    void tick();

    PowerState state();
    // The player's exit code that ended the last run (-1 while none did).
    int lastExitCode();
    // One line for a window title or a message.
    std::string describeState();

    // Hardware keys. While the board is off only the power key does
    // anything: its press boots the board, and that press is not passed on.
    bool key(int code, bool down);
    bool touch(PanelInput::Touch phase, int panelX, int y);
    bool hardwareEvent(const std::string& name, const std::vector<std::string>& arguments,
                       std::string* error);

    // The board's reset: the player is stopped (SIGTERM, SIGKILL after the
    // grace time; hard: SIGKILL at once), the board powers on again and a
    // new player starts. Such an exit is not queued for waitForExit.
    bool reset(bool hard, std::string* error);

    // Waits for the next exit of the player (the oldest one not yet taken)
    // up to timeoutMs; false when none came.
    bool waitForExit(int timeoutMs, int* code);

    // Stops the player for good (the simulator is closing).
    void shutdown();

    LogFollower& log() { return mLog; }
    FrameGrabber& frames() { return mFrames; }
    BoardState board();

  private:
    bool startLocked(std::string* error);
    void handleExitLocked(int code);
    // The seam for the recovery system: the board would boot into recovery
    // here. The simulator has none yet, so the run ends.
    void enterRecoveryLocked();

    SimulatorConfig mConfig;
    std::mutex mMutex;
    std::condition_variable mChanged;
    BoardState mBoard;
    PanelInput mInput;
    ChildProcess mChild;
    PowerState mState = PowerState::Off;
    int mLastExit = -1;
    std::deque<int> mExits;
    bool mSwallowPowerRelease = false;
    std::vector<int> mHeldKeys;
    LogFollower mLog;
    FrameGrabber mFrames;
    std::string mStartError;
    std::chrono::steady_clock::time_point mLastSettle{};
};

}  // namespace velto::sim
