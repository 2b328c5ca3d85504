#pragma once
// The part of a view that the runtime core talks to. The widget toolkit's
// View derives from this and adds geometry, painting and the stack links;
// the dispatcher, timers and key repeat only ever need these operations, so
// the core never depends on the toolkit.
#include <cstdint>

#include "runtime/Object.h"

namespace velto {

class ViewBase : public Object {
  public:
    ViewBase();
    ~ViewBase() override = default;
    ViewBase(const ViewBase&) = delete;
    ViewBase& operator=(const ViewBase&) = delete;

    // The message-receiving operations, with the arguments the dispatcher
    // hands over and the results a plain view gives.
    virtual int onCreate() { return 0; }
    // Tells the parent (if any) that this view closed, so it can delete it.
    virtual int onDestroy();
    virtual int onChildDestroy(ViewBase* child, intptr_t param) { return -1; }
    virtual int onActivate() { return -1; }
    virtual int onInactivate() { return -1; }
    // The result is handed on to the application's defaultKeyProcess.
    virtual int onKey(int keyCode, int keyState) { return 1; }
    virtual int onKeyDown(int keyCode, int param) { return 0; }
    virtual int onKeyUp(int keyCode, int param) { return 0; }
    // Coordinates are relative to the view's top-left corner.
    virtual int onTouchDown(int x, int y, int gesture) { return 0; }
    virtual int onTouchMove(int x, int y, int gesture) { return 0; }
    virtual int onTouchUp(int x, int y, int gesture) { return 0; }
    virtual int onNotify(ViewBase* sender, int code, intptr_t param) { return 0; }
    virtual int onCommand(int id, int code, ViewBase* sender) { return 0; }
    virtual int onTimer(int timerId) { return 0; }
    virtual int onDeviceChange(int code, int detail) { return 0; }
    virtual int onMessage(int id, intptr_t p1, intptr_t p2) { return 0; }

    // The owning view, or null for a top-level view. The modal filter walks
    // this chain.
    virtual ViewBase* parentView() const { return nullptr; }

    // Unique for the life of the process. Messages carry their target's, so
    // a view created at a deleted one's address never gets the old one's
    // queued messages.
    uint64_t serial() const { return mSerial; }

  private:
    const uint64_t mSerial;
};

}  // namespace velto
