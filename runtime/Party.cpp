/*
 * Runs the application's main thread: it takes messages from the shared queue, hands each to its
 * target view and redraws when the view stack asks for it. initialize must come first, since it
 * binds the desktop, opens the note store and starts the threads. messageAndRenderLoop then
 * alternates between dispatchMessage and renderPass, and a handler may call it again with a modal
 * view, nesting one loop inside another. Drawing goes through the graphics hooks, and a missing
 * hook object or view stack skips the matching steps.
 */
#include "runtime/Party.h"

#include <chrono>

#include "platform/os/WakeLock.h"
#include "runtime/Desktop.h"
#include "runtime/GraphicsHooks.h"
#include "runtime/Log.h"
#include "runtime/MessageQueue.h"
#include "runtime/Time.h"
#include "runtime/ViewBase.h"

namespace velto {
namespace {

bool isTouch(int32_t id) {
    return id == VM_TOUCHDOWN || id == VM_TOUCHUP || id == VM_TOUCHMOVE;
}

}  // namespace

// Binding to the queue and the desktop here keeps them constructed before,
// and so destroyed after, the application object.
Party::Party() : mDesktop(&gDesktop()), mQueue(&gMessageQueue()) {}

Party::~Party() = default;

// A note store that fails to open is logged and start-up goes on, so this returns 0 in that case
// too.
int Party::initialize() {
    mDesktop = &gDesktop();
    mDesktop->bind(this);
    mDesktop->setScreenSize(Desktop::kScreenWidth, Desktop::kScreenHeight, Desktop::kBitsPerPixel);
    GraphicsHooks* hooks = graphicsHooks();
    if (hooks) {
        hooks->initializeStockGraphic(*this);
        hooks->initializeSurfaceEngine();
    }
    if (!mNote.open()) VLOGE("note store not available, running on defaults");
    mQueue = &gMessageQueue();
    // The owner id is a plain field without a lock, so it is set before start() brings up threads
    // that could read it.
    mQueue->setOwnerThread(currentThreadId());
    mDesktop->start();
    return 0;
}

// VM_QUIT gets no special treatment here: it is dispatched like other messages and does not end
// this loop.
int Party::messageLoop() {
    Message m;
    while (mQueue->getMessage(m) > 0) {
        mCurrentMessage = &m;
        dispatchMessage(m);
    }
    mCurrentMessage = nullptr;
    return 0;
}

ViewStackInterface* Party::viewStack() {
    return mDesktop ? mDesktop->viewStack() : nullptr;
}

// With no graphics hooks the screen counts as not blanked, so render passes still run and clear
// the pending flag.
bool Party::isBlanked() {
    GraphicsHooks* hooks = graphicsHooks();
    return hooks && hooks->isBlanked();
}

void Party::renderPass() {
    const auto start = std::chrono::steady_clock::now();
    ViewStackInterface* stack = viewStack();
    GraphicsHooks* hooks = graphicsHooks();
    // Cleared before drawing, so that a render requested by a view while it draws stays pending
    // for the next pass. Clearing it after renderAll would lose that request.
    if (stack) stack->clearRenderPending();
    if (hooks) {
        hooks->errorHandling();  // its result is not examined
        hooks->clear();
    }
    if (stack) stack->renderAll();
    if (hooks) {
        hooks->runSceneTransition(*this);
        hooks->swapBuffer();
    }
    ++mCounters.renderPasses;
    // Called after swapBuffer, so the reported time includes the transition and the presentation.
    if (mRenderObserver)
        mRenderObserver(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                .count());
}

// Queued messages come before idling, but a pending render is served after each message, so a long
// queue does not hold back drawing. Nested loops share the one queue: a modal loop also takes
// messages meant for views outside it, and those the filter rejects are lost, not put back.
int Party::messageAndRenderLoop(ViewBase* modalView) {
    // Kept because a nested loop runs inside the dispatch of an outer message; on exit
    // currentMessage() reports that outer message again.
    const Message* outer = mCurrentMessage;
    int result = 0;
    for (;;) {
        Message m;
        ViewStackInterface* stack = viewStack();
        if (mQueue->peekMessage(m)) {
            mCurrentMessage = &m;
            if (m.id == VM_QUIT) {
                // The quit message is consumed here, so it ends the innermost loop alone; an outer
                // loop needs its own VM_QUIT.
                result = static_cast<int>(m.p1);
                break;
            }
            if (!modalView || isModelViewMessage(m, modalView)) {
                dispatchMessage(m);
                ++mCounters.dispatched;
            } else {
                ++mCounters.dropped;
            }
            // Fetched again because the handler just run may have changed the desktop's state.
            stack = viewStack();
            if (!isBlanked() && stack && stack->isRenderPending()) renderPass();
            continue;
        }
        // While blanked nothing is drawn and the pending flag is left set, so the first turn after
        // unblanking renders at once.
        if (isBlanked()) {
            ++mCounters.idleSleeps;
            sleepMs(kIdleSleepMs);
        } else if (stack && stack->isRenderPending()) {
            renderPass();
        } else {
            ++mCounters.idleSleeps;
            sleepMs(kIdleSleepMs);
        }
    }
    mCurrentMessage = outer;
    return result;
}

// Keys, timers and other non-touch messages pass even when their target lies outside the modal
// view, as do touches without a target. Without a view stack a targeted touch is rejected.
bool Party::isModelViewMessage(const Message& message, ViewBase* modalView) {
    if (!isTouch(message.id) || !message.target) return true;
    ViewStackInterface* stack = viewStack();
    return stack && stack->isAncestor(message.target, modalView);
}

// The target is only a raw pointer, so stack membership is checked before anything is read through
// it; the serial check follows because it has to dereference the view. A message serial of 0 skips
// that second check.
int Party::dispatchMessage(Message& message) {
    ViewBase* view = message.target;
    ViewStackInterface* stack = viewStack();
    // A view leaves the stack when it is deleted; its late messages go to
    // the application instead of to freed memory.
    if (!view || !stack || !stack->contains(view)) return defaultMessageProcess(message);
    // Linked, so alive: but maybe a newer view at a deleted one's address.
    if (message.targetSerial != 0 && message.targetSerial != view->serial()) return -1;

    const intptr_t p1 = message.p1, p2 = message.p2;
    switch (message.id) {
        case VM_CREATE:
            return view->onCreate();
        case VM_DESTROY:
            return view->onDestroy();
        case VM_ACTIVATE:
            return view->onActivate();
        case VM_INACTIVATE:
            return view->onInactivate();
        // Answered here so that it does not fall through to onMessage in the default case.
        case VM_RESERVED12:
            return -1;
        case VM_TIMER:
            return view->onTimer(static_cast<int>(p1));
        case VM_KEYDOWN:
            return view->onKeyDown(static_cast<int>(p1), static_cast<int>(p2));
        case VM_KEYUP:
            return view->onKeyUp(static_cast<int>(p1), static_cast<int>(p2));
        case VM_KEY: {
            int key = static_cast<int>(p1), state = static_cast<int>(p2);
            // The media keys belong to the application whatever has the focus.
            bool mediaKey =
                key == KEY_CODE_NEXTSONG || key == KEY_CODE_PLAYPAUSE || key == KEY_CODE_PREVIOUSSONG;
            // For a media key the view's onKey is not called. With key 163 held down the result is
            // 1, after its release 0; defaultKeyProcess receives that value, and its own return
            // value is ignored.
            int result = mediaKey ? (keyHeld() ? 1 : 0) : view->onKey(key, state);
            defaultKeyProcess(key, state, result);
            return result;
        }
        case VM_TOUCHDOWN:
            return view->onTouchDown(pointX(p1), pointY(p1), static_cast<int>(p2));
        case VM_TOUCHUP:
            return view->onTouchUp(pointX(p1), pointY(p1), static_cast<int>(p2));
        case VM_TOUCHMOVE:
            return view->onTouchMove(pointX(p1), pointY(p1), static_cast<int>(p2));
        case VM_COMMAND:
            return view->onCommand(commandId(p1), commandCode(p1), reinterpret_cast<ViewBase*>(p2));
        case VM_CHILDDESTROY:
            return view->onChildDestroy(reinterpret_cast<ViewBase*>(p1), p2);
        case VM_NOTIFY:
            return view->onNotify(nullptr, static_cast<int>(p1), p2);
        case VM_VIEWDEVICECHANGE:
            return view->onDeviceChange(static_cast<int>(p1), static_cast<int>(p2));
        default:
            return view->onMessage(message.id, p1, p2);
    }
}

int Party::defaultMessageProcess(Message& message) {
    if (message.id == VM_DEVICECHANGE)
        deviceChange(static_cast<int>(message.p1), static_cast<int>(message.p2));
    return -1;
}

int Party::defaultKeyProcess(int, int, int) {
    return -1;
}

int Party::wakeLock(const char* name) {
    if (platform::acquireWakeLock(name) != 0) {
        VLOGE("Can't /sys/power/wake_lock");
        return -1;
    }
    return 0;
}

int Party::wakeUnlock(const char* name) {
    if (platform::releaseWakeLock(name) != 0) {
        VLOGE("Can't /sys/power/wake_unlock");
        return -1;
    }
    return 0;
}

// Unlike renderPass, this skips error handling, the scene transition, the counters and the
// observer, and it does not check for blanking.
int Party::render() {
    ViewStackInterface* stack = viewStack();
    GraphicsHooks* hooks = graphicsHooks();
    if (stack) stack->clearRenderPending();
    if (hooks) hooks->clear();
    if (stack) stack->renderAll();
    if (hooks) hooks->swapBuffer();
    return 0;
}

ViewBase* Party::getSceneView() {
    return nullptr;
}

void Party::deviceChange(int, int) {}

}  // namespace velto
