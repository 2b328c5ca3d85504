#pragma once
// A byte ring for exactly one producer thread and one consumer thread,
// without a lock. The two counters run freely over 32 bits and positions are
// taken modulo the capacity, so the capacity must divide 2^32 (a power of two).
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "runtime/Object.h"

namespace velto {

class RingBuffer : public Object {
  public:
    RingBuffer() = default;
    ~RingBuffer() override;
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    // Frees old storage, allocates new and zeroes both counters. Returns 1,
    // or 0 if the capacity is not a power of two. Not safe while in use.
    int init(uint32_t capacity);

    // Bytes written and not yet read.
    uint32_t count() const;
    uint32_t capacity() const { return mCapacity; }

    // Producer: copies all n bytes, sleeping 1 ms at a time while full. Returns n.
    size_t write(const void* bytes, size_t n);
    // Consumer: copies up to n available bytes, never waits. Returns the number copied.
    size_t read(void* buffer, size_t n);

  private:
    uint32_t mCapacity = 0;
    // Each counter has one writer; the other side only reads it.
    std::atomic<uint32_t> mWritten{0};
    std::atomic<uint32_t> mRead{0};
    uint8_t* mStorage = nullptr;
};

}  // namespace velto
