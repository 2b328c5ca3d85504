#pragma once
// A thread handle. The long-lived threads (readers, timer, hot-plug) run
// until the process ends. Threads started per event (list painting, play
// start, scans, imports) must not pile up as exited-but-unjoined threads:
// either start them with startDetached(), or keep one Thread per job and
// let start() join the previous run before it begins the next.
#include <pthread.h>

#include <functional>

#include "runtime/Object.h"

namespace velto {

class Thread : public Object {
  public:
    using Routine = void* (*)(void*);

    Thread() = default;
    // Neither joins nor cancels: a thread still running keeps running.
    // An unjoined thread is detached so its resources are freed when it ends.
    ~Thread() override;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts routine(argument). If an earlier run of this handle was neither
    // joined nor detached, it is joined first. Returns 0, or the pthread error.
    int start(Routine routine, void* argument);
    int start(std::function<void()> body);

    // Waits for the thread and resets the handle. 0, or -1 with no thread.
    int join();
    // Lets the thread free itself when it ends and resets the handle.
    int detach();

    bool isStarted() const { return mStarted; }
    pthread_t handle() const { return mHandle; }

    // Fire-and-forget: a detached thread. Returns 0, or the pthread error.
    static int startDetached(Routine routine, void* argument);
    static int startDetached(std::function<void()> body);

    // Names the calling thread (shown by debuggers and in /proc), cut to 15 characters.
    static void setCurrentName(const char* name);

  private:
    pthread_t mHandle{};
    bool mStarted = false;
};

}  // namespace velto
