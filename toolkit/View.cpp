/*
 * Keeps a view's text, rectangle, texture and dirty flag, and passes stacking, focus, capture,
 * timers and messages on to the z-axis, the desktop and the queue. setText and show end in
 * invalidate, which marks the view dirty; the next onRender then calls onDraw once and blends the
 * texture at the view's place. The constructor enters the view in the z-axis and the destructor
 * takes it out.
 */
#include "toolkit/View.h"

#include <cstring>
#include <new>

#include "runtime/Desktop.h"
#include "runtime/MessageQueue.h"
#include "runtime/Party.h"
#include "toolkit/SceneTransition.h"
#include "toolkit/StockGraphic.h"
#include "toolkit/ViewZAxis.h"

namespace velto {

void Canvas::reset(const View* view) {
    if (!view) {
        resetToRect(nullptr);
        return;
    }
    Rect r = view->rect();
    resetToRect(&r);
}

View::View(const char32_t* text, View* parent, const Rect* rect, uint32_t style, int showState)
    : mStyle(style),
      mParent(parent),
      mShowState(showState),
      mSurfaceEngine(&gSurfaceEngine),
      mQueue(&gMessageQueue()) {
    if (rect)
        mRect = *rect;
    else if (parent)
        mRect = Rect(0, 0, parent->mRect.width(), parent->mRect.height());
    else
        mRect = Rect(0, 0, StockGraphic::kScreenWidth, StockGraphic::kScreenHeight);
    // The given rectangle is relative to the parent and mRect is absolute: left 10 in a parent at
    // left 100 becomes 110. The offset is applied once, so moving the parent later does not move
    // this view.
    if (parent) mRect.offset(parent->mRect.left, parent->mRect.top);
    // The base setText, not an override: a subclass is not built yet.
    View::setText(text);
    gViewZAxis().add(this);
    // Makes the first onRender call onDraw even if nobody invalidates the view before.
    setDirty(true);
    mCanvas.reset(nullptr);
}

View::~View() {
    // Must run before remove, while the z-axis still knows the view and its region can be
    // recorded.
    invalidate(this, nullptr);
    gDesktop().killTimers(this);
    gViewZAxis().remove(this);
    mTexture.destory();
    delete[] mText;
}

int View::onCreate() {
    invalidate(this, nullptr);
    return 0;
}

// Copies the text and returns its length, or -1 for null or a failed allocation. An empty text on
// a view that has none returns 0 without a redraw.
int View::setText(const char32_t* text) {
    if (!text) {
        delete[] mText;
        mText = nullptr;
        mTextCapacity = 0;
        return -1;
    }
    int length = int(std::char_traits<char32_t>::length(text));
    if (length == 0 && !mText) return 0;
    // The buffer only grows: after "hello" (capacity 6), "abc" reuses it. The old buffer is
    // deleted after the new one exists, so a failed allocation keeps the old text.
    if (length + 1 > mTextCapacity) {
        char32_t* buffer = new (std::nothrow) char32_t[size_t(length) + 1];
        if (!buffer) return -1;
        delete[] mText;
        mText = buffer;
        mTextCapacity = length + 1;
    }
    // memmove, because text may point into mText itself, for example at its own tail.
    std::memmove(mText, text, (size_t(length) + 1) * sizeof(char32_t));
    invalidate(this, nullptr);
    return length;
}

void View::getClientRect(Rect* out) const {
    if (out) out->set(0, 0, mRect.width(), mRect.height());
}

// Takes absolute coordinates, unlike the constructor, and requests no redraw by itself.
void View::setRect(const Rect& rect) {
    mRect = rect;
}

void View::getRect(Rect* out) const {
    if (out) *out = mRect;
}

int View::onRender() {
    if (isDirty()) {
        // Cleared before onDraw, so an invalidate that arrives during the drawing survives for the
        // next pass.
        setDirty(false);
        onDraw();
    }
    gSurfaceEngine.drawTexture(mTexture, mRect.left, mRect.top, SurfaceEngine::kModeBlend);
    return 0;
}

int View::show(int showState) {
    mShowState.store(showState, std::memory_order_release);
    invalidate(this, nullptr);
    return 0;
}

void View::invalidate(View* view, const Rect* rect) {
    if (!view) return;
    // A hidden view records no region but still becomes dirty, so it redraws when it is next
    // rendered. A null rect means the whole view, in its own coordinates from 0,0.
    if (view->isShown())
        gViewZAxis().recordUpdate(view, rect ? *rect : Rect(0, 0, view->width(), view->height()));
    view->setDirty(true);
}

Rect View::updateRect() const {
    return gViewZAxis().updateRectOf(this);
}

int View::postMessage(ViewBase* target, int id, intptr_t p1, intptr_t p2) {
    return mQueue->postMessage(target, id, p1, p2);
}

bool View::hasMessage(ViewBase* target, int id, intptr_t p1, intptr_t p2) {
    return mQueue->hasMessage(target, id, p1, p2);
}

int View::setTimer(int id, uint32_t intervalMs) {
    return gDesktop().setTimer(this, id, intervalMs) ? 1 : 0;
}
int View::killTimer(int id) {
    return gDesktop().killTimer(this, id);
}

bool View::bringViewToTop() {
    return gViewZAxis().bringViewToTop(this);
}
bool View::sendViewToBottom() {
    return gViewZAxis().sendViewToBottom(this);
}
void View::setKeyFocus() {
    gViewZAxis().setKeyFocus(this);
}
void View::setCapture() {
    gViewZAxis().setCapture(this);
}
void View::releaseCapture() {
    gViewZAxis().releaseCapture();
}
View* View::getCapture() {
    return gViewZAxis().getCapture();
}

void View::setSceneSwitchType(int type) {
    // A non-zero type renders the z-axis at once, so call this before changing the views of the
    // old scene.
    requestSceneSwitch(type);
}

}  // namespace velto
