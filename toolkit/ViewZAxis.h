#pragma once
// The view stack: every view of the process from bottom to top. All
// operations that walk or change the list hold its lock; none holds it
// while calling into a view, so a view may use the stack from any of its
// operations.
#include <atomic>
#include <cstdint>
#include <vector>

#include "runtime/Mutex.h"
#include "runtime/ViewStackInterface.h"
#include "toolkit/Geometry.h"

namespace velto {

class View;
class Desktop;
class MessageQueue;

class ViewZAxis : public Object, public ViewStackInterface {
  public:
    static constexpr int kMaxRendered = 500;
    // The strip at the top of the screen where a pull-down starts.
    static constexpr int kStatusStripBottom = 55;
    static constexpr int kStatusStripLeft = 111;
    static constexpr int kStatusStripRight = 657;

    ViewZAxis();
    ~ViewZAxis() override;

    void add(View* view);
    void remove(View* view);
    bool bringViewToTop(View* view);
    bool sendViewToBottom(View* view);

    View* topPage();
    View* topView();
    View* rootOfTop();
    View* hitTest(int x, int y);
    bool contains(ViewBase* view) override;
    uint64_t serialOf(ViewBase* view) override;
    bool isAncestor(ViewBase* view, ViewBase* ancestor) override;
    void broadcast(int id, intptr_t p1, intptr_t p2);
    void renderAll() override;

    void setKeyFocus(View* view);
    ViewBase* getKeyFocus() override;
    void setCapture(View* view);
    void releaseCapture();
    View* getCapture();

    bool isRenderPending() override { return mRenderPending.load(std::memory_order_acquire) != 0; }
    void clearRenderPending() override { mRenderPending.store(0, std::memory_order_release); }
    void setRenderPending() { mRenderPending.store(1, std::memory_order_release); }

    ViewBase* touchTargetAt(int x, int y) override;

    // The touch reader's target, kept here so that removing a view can clear
    // it under the same lock the reader reads it with.
    // Chooses and records the target of a touch-down; returns it (or null).
    View* beginTouch(int x, int y, int* left, int* top);
    // The recorded target's top-left; false when there is no target or it
    // went away since the touch began (the rest of that touch is dropped).
    enum TouchTarget { TOUCH_NO_TARGET, TOUCH_TARGET, TOUCH_TARGET_GONE };
    TouchTarget touchTarget(View** target, int* left, int* top);
    void endTouch();

    // Invalidation under the lock (View::invalidate).
    void recordUpdate(View* view, const Rect& rect);
    Rect updateRectOf(const View* view);

    // Number of linked views (tests).
    int count();
    // The linked views bottom to top, at most capacity (tests, tools).
    int snapshot(View** out, int capacity);

  private:
    void unlinkLocked(View* v);
    void insertAboveLocked(View* v, View* below);  // below null: at the bottom
    // Every linked view whose parent chain reaches root, bottom to top.
    std::vector<View*> descendantsLocked(const View* root) const;
    // Links views directly above anchor, keeping their order.
    void placeAboveLocked(const std::vector<View*>& views, View* anchor);
    bool containsLocked(const ViewBase* v) const;
    View* topPageLocked() const;
    View* hitTestLocked(int x, int y) const;
    void activateTopPage();

    std::atomic<uint8_t> mRenderPending{0};
    Desktop* mDesktop = nullptr;
    MessageQueue* mQueue = nullptr;
    View* mBottom = nullptr;
    View* mTop = nullptr;
    Mutex mMutex;
    View* mCapture = nullptr;
    View* mKeyFocus = nullptr;
    View* mTouchTarget = nullptr;
    bool mTouchTargetGone = false;
};

ViewZAxis& gViewZAxis();

}  // namespace velto
