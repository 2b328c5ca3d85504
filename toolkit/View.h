#pragma once
// The base of every screen, dialog and widget. A view paints itself into
// its own texture when dirty and composes that texture each frame; the view
// stack decides the order, the hits and the key focus.
#include <atomic>
#include <cstdint>

#include "runtime/ViewBase.h"
#include "toolkit/Canvas.h"
#include "toolkit/Geometry.h"
#include "toolkit/Surface.h"

namespace velto {

class MessageQueue;
class ViewZAxis;

enum ViewStyle : uint32_t {
    VIEW_STYLE_ALWAYS_ON_TOP = 0x80000000u,
    VIEW_STYLE_PAGE = 0x10000000u,
    VIEW_STYLE_POPUP = 0x08000000u,
};

enum ViewShowState { VIEW_HIDDEN = 0, VIEW_SHOWN = 1, VIEW_HIDDEN_ALT = 6 };

class View : public ViewBase {
  public:
    // rect is relative to the parent (or the screen); null takes the
    // parent's rectangle, or the whole screen. The view joins the stack.
    View(const char32_t* text, View* parent, const Rect* rect, uint32_t style, int showState);
    ~View() override;

    // Defaults of the message operations that differ from the core's.
    int onCreate() override;

    virtual int setText(const char32_t* text);
    virtual const char32_t* getText() const { return mText; }
    virtual void getClientRect(Rect* out) const;
    virtual void setRect(const Rect& rect);
    virtual void getRect(Rect* out) const;
    virtual int onRender();
    virtual int onReserved() { return 0; }
    virtual int onDraw() { return 0; }
    virtual int show(int showState);

    ViewBase* parentView() const override { return mParent; }
    View* getParent() const { return mParent; }

    // Marks the view dirty; when shown, records the update rectangle and asks
    // for a render pass. Safe from any thread.
    static void invalidate(View* view, const Rect* rect);
    void invalidate(const Rect* rect = nullptr) { invalidate(this, rect); }

    int postMessage(ViewBase* target, int id, intptr_t p1, intptr_t p2);
    bool hasMessage(ViewBase* target, int id, intptr_t p1, intptr_t p2);
    int setTimer(int id, uint32_t intervalMs);
    int killTimer(int id);

    bool bringViewToTop();
    bool sendViewToBottom();
    void setKeyFocus();
    void setCapture();
    void releaseCapture();
    View* getCapture();
    void setSceneSwitchType(int type);

    bool isShown() const {
        int s = mShowState.load(std::memory_order_acquire);
        return s != VIEW_HIDDEN && s != VIEW_HIDDEN_ALT;
    }
    int showState() const { return mShowState.load(std::memory_order_acquire); }
    uint32_t style() const { return mStyle; }
    void setStyle(uint32_t style) { mStyle = style; }
    const Rect& rect() const { return mRect; }
    int width() const { return mRect.width(); }
    int height() const { return mRect.height(); }
    int id() const { return mId; }
    void setId(int id) { mId = id; }
    bool isDirty() const { return mDirty.load(std::memory_order_acquire) != 0; }
    void setDirty(bool dirty) { mDirty.store(dirty ? 1 : 0, std::memory_order_release); }
    Rect updateRect() const;
    SurfaceTexture& texture() { return mTexture; }
    Canvas& canvas() { return mCanvas; }

  protected:
    uint32_t mStyle;
    View* mParent;
    std::atomic<int> mShowState;
    Rect mRect;
    Rect mUpdateRect;  // guarded by the stack's lock
    int mId = 0;
    SurfaceTexture mTexture;
    SurfaceEngine* mSurfaceEngine;
    Canvas mCanvas;
    std::atomic<int> mDirty{1};
    char32_t* mText = nullptr;
    int mTextCapacity = 0;
    MessageQueue* mQueue;

  private:
    friend class ViewZAxis;
    View* mStackBelow = nullptr;  // stack links, guarded by the stack's lock
    View* mStackAbove = nullptr;
    bool mLinked = false;
};

}  // namespace velto
