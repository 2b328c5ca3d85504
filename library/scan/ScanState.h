#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "library/scan/AudioFileArray.h"
#include "runtime/Thread.h"

namespace velto {

class mediaprovider;

// One long-lived thread that runs its jobs one after another. A job posted
// while another runs waits until that one has really ended, so two scans
// never share the work list or interleave their steps.
class ScanJobThread {
  public:
    explicit ScanJobThread(const char* name) : mName(name) {}
    ~ScanJobThread() { stop(); }
    ScanJobThread(const ScanJobThread&) = delete;
    ScanJobThread& operator=(const ScanJobThread&) = delete;

    void post(std::function<void()> job);
    // Drops jobs not yet started; returns how many.
    size_t dropPending();
    // Waits until no job is queued or running.
    void waitIdle();
    // Ends the thread after the running job.
    void stop();

  private:
    void run();

    const char* mName;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<std::function<void()>> mJobs;
    bool mRunning = false;  // a job is executing
    bool mQuit = false;
    bool mStarted = false;
    Thread mThread;
};

// Scanner state of one provider: its three job threads and the eight
// workers' shared list.
struct ScanState {
    static constexpr int kWorkers = 8;

    ScanJobThread storage{"velto-scan"};
    ScanJobThread folders{"velto-fscan"};
    ScanJobThread imports{"velto-m3u"};

    // The list is published before the workers start and withdrawn after
    // they are joined; taking an entry is one atomic step, so a worker never
    // waits behind another's statement for its next file.
    const AudioFileArray* list = nullptr;
    std::vector<uint8_t> known;  // entries the table held before the workers started
    std::atomic<size_t> taken{0};
    size_t total = 0;

    // The coordinator sleeps between progress reports; the last worker to
    // finish wakes it, so a short rescan does not wait out the sleep.
    std::mutex doneMutex;
    std::condition_variable done;
    int running = 0;

    void shutdown(mediaprovider& provider);
};

// Copies a path argument the way the starts hand it to their thread.
std::string scanArgument(const char* text);

}  // namespace velto
