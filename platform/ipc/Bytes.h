#pragma once
// Message storage. Growing it leaves the new bytes as they are: every byte
// of a message is written before it is sent or read, so zero-filling first
// would only touch each page twice. Large buffers are kept per thread once
// a message is done with them, so a steady stream of large calls reuses
// memory that is already mapped instead of faulting fresh pages every time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace platform {

template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using Bytes = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;

// Buffers smaller than this are cheap to make and not kept.
constexpr size_t kSmallestSpareBytes = 64 * 1024;

// One of this thread's spares (empty) with room for at least size bytes,
// or an empty buffer without room when there is none.
Bytes takeSpareBytes(size_t size);
// Keeps a buffer for reuse on this thread when it is worth keeping.
void recycleBytes(Bytes&& bytes);

}  // namespace platform
