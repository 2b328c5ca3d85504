/*
 * Keeps the linked views in a doubly linked list from mBottom to mTop and answers from it what is
 * drawn, what a touch hits and which view holds the focus, the capture or the current touch.
 * Methods ending in Locked expect the caller to hold mMutex; the public ones take it and then use
 * them. contains, serialOf and isAncestor search the list by address before they follow a pointer,
 * as the view may be gone. Calls such as onRender and onActivate come after the lock is released,
 * since the view may use the stack again.
 */
#include "toolkit/ViewZAxis.h"

#include <algorithm>
#include <vector>

#include "runtime/Desktop.h"
#include "runtime/MessageQueue.h"
#include "toolkit/FrameBudget.h"
#include "toolkit/View.h"

namespace velto {

ViewZAxis& gViewZAxis() {
    static ViewZAxis stack;
    return stack;
}

ViewZAxis::ViewZAxis() : mQueue(&gMessageQueue()) {}
ViewZAxis::~ViewZAxis() = default;

namespace {
bool alwaysOnTop(const View* v) {
    return v->style() & VIEW_STYLE_ALWAYS_ON_TOP;
}
}  // namespace

// Does nothing for an unlinked view, so the ends of the list are never rewritten from its null
// links. A missing neighbour means v was an end, and mBottom or mTop moves to the other neighbour.
void ViewZAxis::unlinkLocked(View* v) {
    if (!v->mLinked) return;
    if (v->mStackBelow)
        v->mStackBelow->mStackAbove = v->mStackAbove;
    else
        mBottom = v->mStackAbove;
    if (v->mStackAbove)
        v->mStackAbove->mStackBelow = v->mStackBelow;
    else
        mTop = v->mStackBelow;
    v->mStackBelow = v->mStackAbove = nullptr;
    v->mLinked = false;
}

// v must be unlinked. With below null, v goes under the old mBottom; in an empty list both ends
// become v.
void ViewZAxis::insertAboveLocked(View* v, View* below) {
    v->mStackBelow = below;
    v->mStackAbove = below ? below->mStackAbove : mBottom;
    if (v->mStackAbove)
        v->mStackAbove->mStackBelow = v;
    else
        mTop = v;
    if (below)
        below->mStackAbove = v;
    else
        mBottom = v;
    v->mLinked = true;
}

bool ViewZAxis::containsLocked(const ViewBase* v) const {
    for (View* p = mBottom; p; p = p->mStackAbove)
        if (p == v) return true;
    return false;
}

void ViewZAxis::add(View* view) {
    if (!view) return;
    MutexLock hold(mMutex);
    // Adding a linked view again moves it instead of linking it twice.
    if (view->mLinked) unlinkLocked(view);
    // A normal view goes directly above the top-most normal view, so the
    // always-on-top ones (the status bar) stay above it.
    View* below = nullptr;
    if (!alwaysOnTop(view)) {
        below = mTop;
        while (below && alwaysOnTop(below)) below = below->mStackBelow;
    }
    insertAboveLocked(view, below ? below : mTop);
}

void ViewZAxis::remove(View* view) {
    if (!view) return;
    bool wasFocus = false;
    {
        MutexLock hold(mMutex);
        if (!view->mLinked) return;
        // Descendants go too: once their root is gone nothing may reach them
        // through the stack, and their parent pointers may soon dangle.
        std::vector<View*> subtree = descendantsLocked(view);
        subtree.push_back(view);
        // Each reference the stack keeps to a removed view is dropped under the same lock, so a
        // later reader cannot get it. A lost touch target also sets mTouchTargetGone, which lets
        // touchTarget tell it from a touch that hit nothing.
        for (View* v : subtree) {
            unlinkLocked(v);
            if (mTouchTarget == v) {
                mTouchTarget = nullptr;
                mTouchTargetGone = true;
            }
            if (mCapture == v) mCapture = nullptr;
            if (mKeyFocus == v) {
                mKeyFocus = nullptr;
                wasFocus = true;
            }
        }
    }
    if (wasFocus) activateTopPage();
}

void ViewZAxis::activateTopPage() {
    View* page = topPage();
    if (!page) return;
    page->invalidate();
    page->onActivate();
    setKeyFocus(page);
}

std::vector<View*> ViewZAxis::descendantsLocked(const View* root) const {
    std::vector<View*> linked;
    for (View* p = mBottom; p; p = p->mStackAbove) linked.push_back(p);
    // The sorted copy makes each ancestor check a binary search by address; linked keeps the stack
    // order for the result.
    std::vector<View*> sorted(linked);
    std::sort(sorted.begin(), sorted.end());
    auto isLinked = [&](const View* v) { return std::binary_search(sorted.begin(), sorted.end(), v); };
    std::vector<View*> out;
    for (View* p : linked) {
        if (p == root) continue;
        // Only linked ancestors are walked: an unlinked one may be freed memory.
        for (View* a = p->getParent(); a && isLinked(a); a = a->getParent()) {
            if (a == root) {
                out.push_back(p);
                break;
            }
        }
    }
    return out;
}

// The anchor moves on with each view: a and b placed above p give p, a, b. The first anchor must
// not be among the views, or it would be unlinked before the insertion uses its links.
void ViewZAxis::placeAboveLocked(const std::vector<View*>& views, View* anchor) {
    for (View* v : views) {
        unlinkLocked(v);
        insertAboveLocked(v, anchor);
        anchor = v;
    }
}

bool ViewZAxis::bringViewToTop(View* view) {
    if (!view) return false;
    MutexLock hold(mMutex);
    if (!view->mLinked) return false;
    // The whole subtree follows it up, in its old order: a page's children
    // have children of their own.
    std::vector<View*> subtree = descendantsLocked(view);
    unlinkLocked(view);
    insertAboveLocked(view, mTop);
    placeAboveLocked(subtree, view);
    // Always-on-top views that now lie below the top-most normal view go
    // back above it, keeping their order.
    View* topNormal = mTop;
    while (topNormal && alwaysOnTop(topNormal)) topNormal = topNormal->mStackBelow;
    // From bottom to top, take page P, its child C, page Q and always-on-top S. Raising P gives C,
    // Q, S, P, then Q, S, P, C; here S goes back above C, for Q, P, C, S.
    if (topNormal) {
        std::vector<View*> raised;
        for (View* p = mBottom; p && p != topNormal; p = p->mStackAbove)
            if (alwaysOnTop(p)) raised.push_back(p);
        placeAboveLocked(raised, topNormal);
    }
    return true;
}

bool ViewZAxis::sendViewToBottom(View* view) {
    if (!view) return false;
    {
        MutexLock hold(mMutex);
        if (!view->mLinked) return false;
        std::vector<View*> subtree = descendantsLocked(view);
        unlinkLocked(view);
        // Null puts the view at the very bottom; its subtree then lies directly above it, below
        // the other views.
        insertAboveLocked(view, nullptr);
        placeAboveLocked(subtree, view);
    }
    activateTopPage();
    return true;
}

View* ViewZAxis::topPageLocked() const {
    for (View* p = mTop; p; p = p->mStackBelow)
        if (p->isShown() && (p->style() & VIEW_STYLE_PAGE)) return p;
    return nullptr;
}

View* ViewZAxis::topPage() {
    MutexLock hold(mMutex);
    return topPageLocked();
}

View* ViewZAxis::topView() {
    MutexLock hold(mMutex);
    return mTop;
}

View* ViewZAxis::rootOfTop() {
    MutexLock hold(mMutex);
    View* v = mTop;
    while (v && v->getParent()) v = v->getParent();
    return v;
}

View* ViewZAxis::hitTestLocked(int x, int y) const {
    for (View* p = mTop; p; p = p->mStackBelow)
        if (p->isShown() && p->rect().contains(x, y)) return p;
    return nullptr;
}

View* ViewZAxis::hitTest(int x, int y) {
    MutexLock hold(mMutex);
    return hitTestLocked(x, y);
}

bool ViewZAxis::contains(ViewBase* view) {
    if (!view) return false;
    MutexLock hold(mMutex);
    return containsLocked(view);
}

uint64_t ViewZAxis::serialOf(ViewBase* view) {
    MutexLock hold(mMutex);
    // The serial is read only once the view is found in the list; null and unlinked views give
    // kUnlinkedSerial.
    return view && containsLocked(view) ? view->serial() : kUnlinkedSerial;
}

bool ViewZAxis::isAncestor(ViewBase* view, ViewBase* ancestor) {
    MutexLock hold(mMutex);
    // A view that is no longer in the stack may be freed memory: never walk
    // its parent chain.
    if (!view || !containsLocked(view)) return false;
    for (ViewBase* p = view; p; p = p->parentView()) {
        // A view counts as its own ancestor. The comparison comes before the search, so ancestor
        // is matched by address and never read.
        if (p == ancestor) return true;
        if (p != view && !containsLocked(p)) return false;
    }
    return false;
}

void ViewZAxis::broadcast(int id, intptr_t p1, intptr_t p2) {
    MutexLock hold(mMutex);
    for (View* p = mBottom; p; p = p->mStackAbove) mQueue->postMessage(p, p->serial(), id, p1, p2);
}

void ViewZAxis::renderAll() {
    View* order[kMaxRendered];
    int n = 0;
    {
        MutexLock hold(mMutex);
        View* page = topPageLocked();
        if (!page) return;
        // Drawing starts at the top-most shown page; whatever lies below it is left out. The page
        // takes one of the kMaxRendered places, and views beyond that are not drawn in this pass.
        order[n++] = page;
        for (View* p = page->mStackAbove; p && n < kMaxRendered; p = p->mStackAbove)
            if (p->isShown() && !p->rect().isEmpty()) order[n++] = p;
    }
    FrameBudget::begin();
    for (int i = 0; i < n; ++i) order[i]->onRender();
    FrameBudget::end();
}

void ViewZAxis::setKeyFocus(View* view) {
    MutexLock hold(mMutex);
    mKeyFocus = view;
}

ViewBase* ViewZAxis::getKeyFocus() {
    MutexLock hold(mMutex);
    return mKeyFocus;
}

void ViewZAxis::setCapture(View* view) {
    MutexLock hold(mMutex);
    mCapture = view;
}
void ViewZAxis::releaseCapture() {
    MutexLock hold(mMutex);
    mCapture = nullptr;
}
View* ViewZAxis::getCapture() {
    MutexLock hold(mMutex);
    return mCapture;
}

ViewBase* ViewZAxis::touchTargetAt(int x, int y) {
    MutexLock hold(mMutex);
    // A popup on top takes the touch wherever it lands, even outside its rectangle.
    if (mTop && (mTop->style() & VIEW_STYLE_POPUP)) return mTop;
    View* hit = hitTestLocked(x, y);
    // A touch in the status strip, edges included, passes by the views unless a popup was hit:
    // (300, 55) gives null, (300, 56) gives the hit view.
    if (hit && !(hit->style() & VIEW_STYLE_POPUP) && y <= kStatusStripBottom && x >= kStatusStripLeft &&
        x <= kStatusStripRight)
        return nullptr;
    return hit;
}

View* ViewZAxis::beginTouch(int x, int y, int* left, int* top) {
    View* target = static_cast<View*>(touchTargetAt(x, y));
    MutexLock hold(mMutex);
    // The view may have gone between the two holds of the lock.
    if (target && !containsLocked(target)) target = nullptr;
    mTouchTarget = target;
    mTouchTargetGone = false;
    *left = target ? target->rect().left : 0;
    *top = target ? target->rect().top : 0;
    return target;
}

ViewZAxis::TouchTarget ViewZAxis::touchTarget(View** target, int* left, int* top) {
    MutexLock hold(mMutex);
    *target = mTouchTarget;
    // Tested first, because a removed target has also left mTouchTarget null. left and top are
    // written only for TOUCH_TARGET.
    if (mTouchTargetGone) return TOUCH_TARGET_GONE;
    if (!mTouchTarget) return TOUCH_NO_TARGET;
    *left = mTouchTarget->rect().left;
    *top = mTouchTarget->rect().top;
    return TOUCH_TARGET;
}

void ViewZAxis::endTouch() {
    MutexLock hold(mMutex);
    mTouchTarget = nullptr;
    mTouchTargetGone = false;
}

void ViewZAxis::recordUpdate(View* view, const Rect& rect) {
    MutexLock hold(mMutex);
    view->mUpdateRect = rect;
    // Set only after the rectangle is stored; the release store pairs with the acquire load in
    // isRenderPending.
    mRenderPending.store(1, std::memory_order_release);
}

Rect ViewZAxis::updateRectOf(const View* view) {
    MutexLock hold(mMutex);
    return view->mUpdateRect;
}

int ViewZAxis::count() {
    MutexLock hold(mMutex);
    int n = 0;
    for (View* p = mBottom; p; p = p->mStackAbove) ++n;
    return n;
}

int ViewZAxis::snapshot(View** out, int capacity) {
    MutexLock hold(mMutex);
    int n = 0;
    for (View* p = mBottom; p && n < capacity; p = p->mStackAbove) out[n++] = p;
    return n;
}

}  // namespace velto
