#pragma once
#include <pthread.h>

#include "runtime/Object.h"

namespace velto {

// One non-recursive operating-system mutex, embedded by value in what it guards.
class Mutex : public Object {
  public:
    Mutex() { pthread_mutex_init(&mMutex, nullptr); }
    ~Mutex() override { pthread_mutex_destroy(&mMutex); }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() { pthread_mutex_lock(&mMutex); }
    void unlock() { pthread_mutex_unlock(&mMutex); }
    pthread_mutex_t* native() { return &mMutex; }

  private:
    pthread_mutex_t mMutex;
};

// Scoped holder, so no early return can leave a Mutex locked.
class MutexLock {
  public:
    explicit MutexLock(Mutex& m) : mMutex(m) { mMutex.lock(); }
    ~MutexLock() { mMutex.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

  private:
    Mutex& mMutex;
};

}  // namespace velto
