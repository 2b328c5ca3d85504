#include "platform/ipc/Bytes.h"

namespace platform {
namespace {

// Small buffers cost little to make; buffers beyond the largest call the
// services make are rare and not worth holding on to.
constexpr size_t kSmallestKept = 64 * 1024;
constexpr size_t kLargestKept = 2 * 1024 * 1024;
// A call has a request and a reply in flight; two more cover a message
// half-received on another channel of the thread.
constexpr size_t kSparesPerThread = 4;

// Buffers are also let go while static objects are destroyed, after this
// thread's spares are gone; the flag has no destructor and stays readable.
thread_local bool tSparesGone = false;
struct Spares {
    std::vector<Bytes> list;
    ~Spares() { tSparesGone = true; }
};
thread_local Spares tSpares;

}  // namespace

Bytes takeSpareBytes() {
    if (tSparesGone || tSpares.list.empty()) return Bytes();
    Bytes bytes = std::move(tSpares.list.back());
    tSpares.list.pop_back();
    return bytes;
}

void recycleBytes(Bytes&& bytes) {
    size_t capacity = bytes.capacity();
    if (tSparesGone || capacity < kSmallestKept || capacity > kLargestKept ||
        tSpares.list.size() >= kSparesPerThread) {
        Bytes().swap(bytes);
        return;
    }
    bytes.clear();
    tSpares.list.push_back(std::move(bytes));
}

}  // namespace platform
