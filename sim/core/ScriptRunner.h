#pragma once
// Runs a parsed scenario against the simulator, one command after the other.
#include <atomic>
#include <set>
#include <string>

#include "sim/core/Script.h"
#include "sim/core/Simulator.h"

namespace velto::sim {

// What the panel shows now: the player's frame, black while blanked, the
// off picture while the board is off. False when there is nothing yet.
bool panelPicture(Simulator& sim, FrameImage* out, std::string* error);
bool writeScreenshot(Simulator& sim, const std::string& path, std::string* error);

class ScriptRunner {
  public:
    // name: how messages call the script (its file name); outputDir: where
    // relative screenshot paths go.
    ScriptRunner(Simulator& sim, std::string name, std::string outputDir);

    // Runs every command; true when all succeeded, else false with
    // "NAME:LINE: what went wrong" in error.
    bool run(const ParsedScript& script, std::string* error);

    // Ends a running script from another thread (the window was closed).
    void cancel() { mCancelled = true; }

  private:
    bool execute(const ScriptCommand& c, std::string* error);
    // Sleeps ms, letting cancel() cut it short; false when cancelled.
    bool pause(int ms);
    bool waitLog(const ScriptCommand& c, std::string* error);
    bool touchPath(int x1, int y1, int x2, int y2, int ms, std::string* error);

    Simulator& mSim;
    std::string mName;
    std::string mOutputDir;
    std::atomic<bool> mCancelled{false};
    std::set<int> mHeldKeys;  // pressed by key-down, not yet released
};

}  // namespace velto::sim
