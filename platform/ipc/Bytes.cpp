#include "platform/ipc/Bytes.h"

namespace platform {
namespace {

// Buffers beyond the largest call the services make are rare and not worth
// holding on to.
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

Bytes takeSpareBytes(size_t size) {
    if (tSparesGone) return Bytes();
    auto& list = tSpares.list;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].capacity() < size) continue;
        Bytes bytes = std::move(list[i]);
        list.erase(list.begin() + static_cast<long>(i));
        return bytes;
    }
    return Bytes();
}

void recycleBytes(Bytes&& bytes) {
    size_t capacity = bytes.capacity();
    if (tSparesGone || capacity < kSmallestSpareBytes || capacity > kLargestKept ||
        tSpares.list.size() >= kSparesPerThread) {
        Bytes().swap(bytes);
        return;
    }
    bytes.clear();
    tSpares.list.push_back(std::move(bytes));
}

}  // namespace platform
