#pragma once
// What the main loop, the timer thread, key repeat and the touch reader need
// from the view stack. The toolkit's view stack implements it and installs
// itself with Desktop::setViewStack(); until then the runtime treats the
// stack as empty (no view is linked, nothing to render, no key focus).
//
// Every operation takes the stack's own lock where it walks or reads the
// list; callers never hold another runtime lock while calling in.
#include "runtime/ViewBase.h"

namespace velto {

class ViewStackInterface {
  public:
    virtual ~ViewStackInterface() = default;

    // Whether the view is still linked in the stack. A deleted view is
    // unlinked first, so the dispatcher never reaches a freed view.
    virtual bool contains(ViewBase* view) = 0;

    // The serial of a linked view, kUnlinkedSerial for any other pointer
    // (which then never matches a view created later at that address).
    static constexpr uint64_t kUnlinkedSerial = ~uint64_t(0);
    virtual uint64_t serialOf(ViewBase* view) { return contains(view) ? view->serial() : kUnlinkedSerial; }

    // The view that receives VM_KEY, or null.
    virtual ViewBase* getKeyFocus() = 0;

    // Set by invalidation (from any thread), tested and cleared by the main loop.
    virtual bool isRenderPending() = 0;
    virtual void clearRenderPending() = 0;

    // Draws the top-most page and every shown view above it (main thread only).
    virtual void renderAll() = 0;

    // True if ancestor is view itself or met on view's parent chain; walked
    // under the stack's lock so a concurrent unlink cannot tear the chain.
    virtual bool isAncestor(ViewBase* view, ViewBase* ancestor) = 0;

    // The view a touch-down at this screen point goes to: a popup on top
    // takes every touch; the status strip over a normal page gives null.
    virtual ViewBase* touchTargetAt(int x, int y) = 0;
};

}  // namespace velto
