#pragma once
// The player's three idle countdowns: screen blanking, automatic power-off
// and the sleep timer. Each posts its message without a target when it runs
// out; user input restarts all three, and playback, scanning and a USB
// session keep restarting the automatic power-off.
#include <cstdint>

#include "runtime/TimingTask.h"

namespace velto {

class Note;

// Each countdown posts one message id with both parameters 0.
class PostingTimingTask : public TimingTask {
  public:
    explicit PostingTimingTask(int32_t messageId) : mMessageId(messageId) {}
    int process(uint32_t now, uint32_t dueTime) override;

  private:
    int32_t mMessageId;
};

class AutoPowerOffTimingTask : public PostingTimingTask {
  public:
    AutoPowerOffTimingTask();
};

class BacklightOffTimingTask : public PostingTimingTask {
  public:
    BacklightOffTimingTask();
};

class ForcePowerOffTimingTask : public PostingTimingTask {
  public:
    ForcePowerOffTimingTask();
};

class PowerManager : public Object {
  public:
    static constexpr int kDefaultBacklightOffMs = 30000;
    static constexpr int kDefaultAutoPowerOffMs = 1200000;
    static constexpr int kNever = -1;

    PowerManager() = default;
    ~PowerManager() override;
    PowerManager(const PowerManager&) = delete;
    PowerManager& operator=(const PowerManager&) = delete;

    // Where the delays are kept; none keeps them in memory only.
    void setNote(Note* note) { mNote = note; }
    // The manager the countdowns run on; none means the desktop's.
    void setTimingTaskManger(TimingTaskManger* manager) { mTaskManager = manager; }

    // How much faster than real time the countdowns run (the simulator's
    // fast clock; 1 on the board). Set before initPower; the delays kept in
    // the note and reported by the getters stay in countdown time.
    void setClockScale(double scale) { mClockScale = scale; }
    double clockScale() const { return mClockScale; }

    void initPower();

    void setBacklightOffTime(int seconds);
    // -1 switches the countdown off.
    void setAutoPowerOffTime(int seconds);
    void setForcePowerOffTime(int seconds);
    int getBacklightOffTime() const { return mBacklightOffTime; }
    int getAutoPowerOffTime() const { return mAutoPowerOffTime; }
    int getForcePowerOffTime() const { return mForcePowerOffTime; }

    // User input: every countdown starts again.
    void resetTimers();
    // Playback, scanning and USB sessions: only the automatic power-off.
    void resetAutoPowerOffTimer();
    // Power-off and reboot: the countdowns leave the timer thread.
    void stopTimers();

    AutoPowerOffTimingTask& autoPowerOffTask() { return mAutoPowerOffTask; }
    BacklightOffTimingTask& backlightOffTask() { return mBacklightOffTask; }
    ForcePowerOffTimingTask& forcePowerOffTask() { return mForcePowerOffTask; }

  private:
    TimingTaskManger& taskManager();
    void apply(TimingTask& task, int ms, const char* noteKey);
    int realPeriod(int ms) const;

    AutoPowerOffTimingTask mAutoPowerOffTask;
    BacklightOffTimingTask mBacklightOffTask;
    ForcePowerOffTimingTask mForcePowerOffTask;
    int mBacklightOffTime = kDefaultBacklightOffMs;
    int mAutoPowerOffTime = kDefaultAutoPowerOffMs;
    int mForcePowerOffTime = kNever;
    double mClockScale = 1;

    Note* mNote = nullptr;
    TimingTaskManger* mTaskManager = nullptr;
    bool mTasksAdded = false;
};

}  // namespace velto
