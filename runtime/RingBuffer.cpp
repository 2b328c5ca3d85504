/*
 * Moves bytes between one writing and one reading thread through a circular array, using two
 * running totals instead of a lock. write advances mWritten after copying in, read advances mRead
 * after copying out, and each looks at the other's total to learn how much room or data there is.
 * init must succeed first; until then both return 0.
 */
#include "runtime/RingBuffer.h"

#include <algorithm>
#include <cstring>

#include "runtime/Time.h"

namespace velto {

RingBuffer::~RingBuffer() {
    delete[] mStorage;
}

int RingBuffer::init(uint32_t capacity) {
    // A power of two shares no bits with its predecessor: 8 & 7 is 0, while 12 & 11 is 8 and is
    // refused. A refused capacity leaves the existing storage and counters untouched.
    if (capacity == 0 || (capacity & (capacity - 1)) != 0) return 0;
    delete[] mStorage;
    mStorage = new uint8_t[capacity]();
    mCapacity = capacity;
    mWritten.store(0, std::memory_order_relaxed);
    mRead.store(0, std::memory_order_relaxed);
    return 1;
}

uint32_t RingBuffer::count() const {
    // Unsigned subtraction stays right across the 32-bit wrap: written 4 minus read 4294967294
    // gives 6.
    return mWritten.load(std::memory_order_acquire) - mRead.load(std::memory_order_acquire);
}

// n may exceed the capacity; the data then goes in by pieces, and the call lasts until the
// consumer has made enough room.
size_t RingBuffer::write(const void* bytes, size_t n) {
    if (!mStorage) return 0;
    const uint8_t* src = static_cast<const uint8_t*>(bytes);
    size_t left = n;
    while (left > 0) {
        uint32_t written = mWritten.load(std::memory_order_relaxed);
        uint32_t free = mCapacity - (written - mRead.load(std::memory_order_acquire));
        if (free == 0) {
            sleepMs(1);
            continue;
        }
        uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(left, free));
        uint32_t pos = written % mCapacity;
        // Splits a chunk that crosses the end: with capacity 8, position 6 and chunk 5, 2 bytes go
        // to the end and 3 to the start.
        uint32_t first = std::min(chunk, mCapacity - pos);
        std::memcpy(mStorage + pos, src, first);
        std::memcpy(mStorage, src + first, chunk - first);
        // Release ordering makes the copied bytes visible before the new total; publishing earlier
        // would let the consumer read stale bytes.
        mWritten.store(written + chunk, std::memory_order_release);
        src += chunk;
        left -= chunk;
    }
    return n;
}

size_t RingBuffer::read(void* buffer, size_t n) {
    if (!mStorage) return 0;
    uint32_t readCount = mRead.load(std::memory_order_relaxed);
    uint32_t available = mWritten.load(std::memory_order_acquire) - readCount;
    uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(n, available));
    uint32_t pos = readCount % mCapacity;
    uint32_t first = std::min(chunk, mCapacity - pos);
    uint8_t* dst = static_cast<uint8_t*>(buffer);
    std::memcpy(dst, mStorage + pos, first);
    std::memcpy(dst + first, mStorage, chunk - first);
    // Advancing the total hands the space back to the producer, so it must follow both copies.
    mRead.store(readCount + chunk, std::memory_order_release);
    return chunk;
}

}  // namespace velto
