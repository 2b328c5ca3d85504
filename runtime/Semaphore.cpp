/*
 * Wraps a POSIX semaphore so that a signal interrupting a wait restarts it instead of looking like
 * a result.
 */
#include "runtime/Semaphore.h"

#include <cerrno>
#include <ctime>

namespace velto {

Semaphore::Semaphore(unsigned initial) {
    sem_init(&mSem, 0, initial);
}

Semaphore::~Semaphore() {
    sem_destroy(&mSem);
}

void Semaphore::wait() {
    while (sem_wait(&mSem) != 0 && errno == EINTR) {
    }
}

void Semaphore::post() {
    sem_post(&mSem);
}

bool Semaphore::tryWait() {
    while (sem_trywait(&mSem) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool Semaphore::waitMs(uint32_t ms) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // The deadline is absolute, so retries after a signal do not extend the wait. For 1500 ms
    // starting at 0.7 s, the nanoseconds reach 1.2 billion and carry into 2.2 s; one carry is
    // enough because both parts are below a second.
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (sem_clockwait(&mSem, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace velto
