/*
 * Logs the view and application callbacks and records key states and the latest device change for
 * the self-test. dispatchMessage logs first and then hands the message to Party, so normal
 * handling still follows. mMutex guards mSeen because another thread polls seen() while the
 * callbacks write.
 */
#include "runtime/demo/DemoParty.h"

#include "runtime/Log.h"

namespace veltodemo {

int DemoView::onKey(int keyCode, int keyState) {
    // Bit 0 of keyState is the pressed flag and the rest the held time: 301 logs as down, held 300
    // ms.
    VLOGI("view onKey code=%d state=%d (%s, held %d ms)", keyCode, keyState,
          (keyState & 1) ? "down" : "released", keyState & ~1);
    return 1;
}

int DemoView::onTimer(int timerId) {
    VLOGI("view onTimer id=%d", timerId);
    return 0;
}

int DemoView::onMessage(int id, intptr_t p1, intptr_t p2) {
    VLOGI("view onMessage id=%d p1=%ld p2=%ld", id, static_cast<long>(p1), static_cast<long>(p2));
    return 0;
}

int DemoParty::dispatchMessage(velto::Message& m) {
    VLOGI("dispatch id=%d target=%p p1=%ld p2=%ld time=%u", m.id, static_cast<void*>(m.target),
          static_cast<long>(m.p1), static_cast<long>(m.p2), m.time);
    return Party::dispatchMessage(m);
}

int DemoParty::defaultKeyProcess(int keyCode, int keyState, int viewResult) {
    VLOGI("defaultKeyProcess code=%d state=%d view result=%d", keyCode, keyState, viewResult);
    std::lock_guard<std::mutex> hold(mMutex);
    mSeen.keyStates.push_back(static_cast<uint32_t>(keyState));
    return -1;
}

void DemoParty::deviceChange(int code, int detail) {
    VLOGI("deviceChange code=%d detail=0x%x", code, detail);
    std::lock_guard<std::mutex> hold(mMutex);
    mSeen.deviceCode = code;
    mSeen.deviceDetail = detail;
}

DemoParty::Seen DemoParty::seen() {
    std::lock_guard<std::mutex> hold(mMutex);
    // The copy is made under the lock, so the caller can read it freely.
    return mSeen;
}

}  // namespace veltodemo
