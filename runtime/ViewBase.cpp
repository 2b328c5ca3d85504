/*
 * Numbers views from one atomic counter starting at 1 and tells a parent of a closing through the
 * message queue, not a direct call.
 */
#include "runtime/ViewBase.h"

#include <atomic>

#include "runtime/MessageQueue.h"

namespace velto {

namespace {
std::atomic<uint64_t> gNextViewSerial{1};
}  // namespace

ViewBase::ViewBase() : mSerial(gNextViewSerial.fetch_add(1, std::memory_order_relaxed)) {}

int ViewBase::onDestroy() {
    if (ViewBase* parent = parentView())
        gMessageQueue().postMessage(parent, VM_CHILDDESTROY, reinterpret_cast<intptr_t>(this), 0);
    return -1;
}

}  // namespace velto
