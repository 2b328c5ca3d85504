#pragma once
// The application of the runtime demo: one view holding the key focus, a
// view stack of just that view, and hooks that log what reaches them.
#include <atomic>
#include <mutex>
#include <vector>

#include "runtime/Party.h"
#include "runtime/ViewBase.h"
#include "runtime/ViewStackInterface.h"

namespace veltodemo {

class DemoView : public velto::ViewBase {
  public:
    int onKey(int keyCode, int keyState) override;
    int onTimer(int timerId) override;
    int onMessage(int id, intptr_t p1, intptr_t p2) override;
};

class DemoStack : public velto::ViewStackInterface {
  public:
    explicit DemoStack(velto::ViewBase* only) : mOnly(only) {}
    bool contains(velto::ViewBase* view) override { return view == mOnly; }
    velto::ViewBase* getKeyFocus() override { return mOnly; }
    bool isRenderPending() override { return false; }
    void clearRenderPending() override {}
    void renderAll() override {}
    bool isAncestor(velto::ViewBase* view, velto::ViewBase* ancestor) override { return view == ancestor; }
    velto::ViewBase* touchTargetAt(int, int) override { return mOnly; }

  private:
    velto::ViewBase* mOnly;
};

class DemoParty : public velto::Party {
  public:
    int dispatchMessage(velto::Message& message) override;
    int defaultKeyProcess(int keyCode, int keyState, int viewResult) override;
    void deviceChange(int code, int detail) override;

    // What the self-test waits for.
    struct Seen {
        std::vector<uint32_t> keyStates;
        int deviceCode = 0;
        int deviceDetail = 0;
    };
    Seen seen();

  private:
    std::mutex mMutex;
    Seen mSeen;
};

}  // namespace veltodemo
