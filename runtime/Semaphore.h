#pragma once
#include <semaphore.h>

#include <cstdint>

#include "runtime/Object.h"

namespace velto {

// An unnamed counting semaphore private to the process.
class Semaphore : public Object {
  public:
    explicit Semaphore(unsigned initial = 0);
    ~Semaphore() override;
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void wait();
    void post();
    // Non-blocking: true if a count was taken.
    bool tryWait();
    // Waits at most ms milliseconds (measured on the monotonic clock); true if taken.
    bool waitMs(uint32_t ms);

  private:
    sem_t mSem;
};

}  // namespace velto
