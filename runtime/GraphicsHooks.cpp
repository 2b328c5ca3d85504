/*
 * Publishes one process-wide hooks pointer, pairing a release store with an acquire load, without
 * taking ownership.
 */
#include "runtime/GraphicsHooks.h"

#include <atomic>

namespace velto {
namespace {
std::atomic<GraphicsHooks*> gHooks{nullptr};
}

void setGraphicsHooks(GraphicsHooks* hooks) {
    gHooks.store(hooks, std::memory_order_release);
}
GraphicsHooks* graphicsHooks() {
    return gHooks.load(std::memory_order_acquire);
}

}  // namespace velto
