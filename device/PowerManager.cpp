/*
 * Runs three countdowns that post a message when they expire, instead of switching anything off
 * themselves. initPower loads the delays and hands the tasks to a timer manager, the setters
 * change a running countdown through apply, and stopTimers takes the tasks back. Delays come in as
 * seconds and are kept as milliseconds of countdown time; only the period given to a task is
 * adjusted by the clock scale.
 */
#include "device/PowerManager.h"

#include <climits>
#include <cstdint>

#include "runtime/CountdownClock.h"
#include "runtime/Desktop.h"
#include "runtime/Log.h"
#include "runtime/Message.h"
#include "runtime/MessageQueue.h"
#include "runtime/Note.h"

namespace velto {

namespace {

// Seconds from the menu as milliseconds, saturated instead of wrapping so a
// huge choice never turns into a countdown that fires at once.
int toMs(int seconds) {
    int64_t ms = static_cast<int64_t>(seconds) * 1000;
    // 3000000 seconds would be 3000000000 ms, above INT_MAX (2147483647), so it is held at
    // INT_MAX.
    if (ms > INT_MAX) return INT_MAX;
    if (ms < INT_MIN) return INT_MIN;
    return static_cast<int>(ms);
}

}  // namespace

int PostingTimingTask::process(uint32_t, uint32_t) {
    gMessageQueue().postMessage(nullptr, mMessageId, 0, 0);
    return 0;
}

AutoPowerOffTimingTask::AutoPowerOffTimingTask() : PostingTimingTask(VM_POWEROFF) {}
BacklightOffTimingTask::BacklightOffTimingTask() : PostingTimingTask(VM_BACKLIGHTOFF) {}
// Same message as the automatic power-off, with the same zero parameters, so a receiver cannot
// tell from it which of the two ran out.
ForcePowerOffTimingTask::ForcePowerOffTimingTask() : PostingTimingTask(VM_POWEROFF) {}

PowerManager::~PowerManager() {
    // The timer thread must not reach countdowns that are gone.
    if (mTasksAdded) stopTimers();
}

TimingTaskManger& PowerManager::taskManager() {
    // Looked up again on each call: the manager set when initPower adds the tasks must still be
    // the one in place when stopTimers removes them.
    return mTaskManager ? *mTaskManager : gDesktop().timingTaskManger();
}

void PowerManager::initPower() {
    // The defaults go in first so that they hold when there is no note to read.
    mBacklightOffTime = kDefaultBacklightOffMs;
    mAutoPowerOffTime = kDefaultAutoPowerOffMs;
    if (mNote) {
        mNote->getInt(kNoteBacklightOffTime, &mBacklightOffTime);
        mNote->getInt(kNoteAutoPowerOffTime, &mAutoPowerOffTime);
    }
    // The sleep timer is for this listening session only.
    mForcePowerOffTime = kNever;
    mBacklightOffTask.setPeriod(realPeriod(mBacklightOffTime));
    mAutoPowerOffTask.setPeriod(realPeriod(mAutoPowerOffTime));
    mForcePowerOffTask.setPeriod(realPeriod(mForcePowerOffTime));
    TimingTaskManger& tasks = taskManager();
    tasks.addTask(&mBacklightOffTask);
    tasks.addTask(&mAutoPowerOffTask);
    tasks.addTask(&mForcePowerOffTask);
    mTasksAdded = true;
    mBacklightOffTask.start(TimingTask::PERIODIC);
    mAutoPowerOffTask.start(TimingTask::PERIODIC);
    mForcePowerOffTask.start(TimingTask::PERIODIC);
}

int PowerManager::realPeriod(int ms) const {
    return countdownSpanMs(ms, mClockScale);
}

// The task gets the scaled period, while the note keeps the unscaled delay, so a saved value does
// not depend on the clock scale. The reset after setPeriod makes the new delay count from now.
void PowerManager::apply(TimingTask& task, int ms, const char* noteKey) {
    task.setPeriod(realPeriod(ms));
    task.resetTime();
    if (mNote) mNote->setInt(noteKey, ms);
}

void PowerManager::setBacklightOffTime(int seconds) {
    mBacklightOffTime = toMs(seconds);
    apply(mBacklightOffTask, mBacklightOffTime, kNoteBacklightOffTime);
}

void PowerManager::setAutoPowerOffTime(int seconds) {
    // The off value passes through unconverted; toMs would turn -1 into -1000, which no longer
    // equals kNever.
    mAutoPowerOffTime = seconds == kNever ? kNever : toMs(seconds);
    apply(mAutoPowerOffTask, mAutoPowerOffTime, kNoteAutoPowerOffTime);
}

void PowerManager::setForcePowerOffTime(int seconds) {
    mForcePowerOffTime = seconds == kNever ? kNever : toMs(seconds);
    apply(mForcePowerOffTask, mForcePowerOffTime, kNoteForcePowerOffTime);
}

void PowerManager::resetTimers() {
    mBacklightOffTask.resetTime();
    mAutoPowerOffTask.resetTime();
    mForcePowerOffTask.resetTime();
}

void PowerManager::resetAutoPowerOffTimer() {
    mAutoPowerOffTask.resetTime();
}

void PowerManager::stopTimers() {
    TimingTaskManger& tasks = taskManager();
    tasks.removeTask(&mBacklightOffTask);
    tasks.removeTask(&mAutoPowerOffTask);
    tasks.removeTask(&mForcePowerOffTask);
    // Keeps the destructor from removing the tasks a second time after an explicit stop.
    mTasksAdded = false;
}

}  // namespace velto
