#pragma once
// The application base: start-up, the main (and modal) message loop with
// its render pass, message dispatch, wake locks and the note helpers. The
// player's application object derives from it and overrides the hooks.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "runtime/Message.h"
#include "runtime/Note.h"

namespace velto {

class Desktop;
class MessageQueue;
class ViewBase;
class ViewStackInterface;

// Key codes of the hardware keys.
enum KeyCode : int {
    KEY_CODE_VOLUMEDOWN = 114,
    KEY_CODE_VOLUMEUP = 115,
    KEY_CODE_POWER = 116,
    KEY_CODE_NEXTSONG = 163,
    KEY_CODE_PLAYPAUSE = 164,
    KEY_CODE_PREVIOUSSONG = 165,
};

class Party : public Object {
  public:
    static constexpr uint32_t kIdleSleepMs = 5;

    Party();
    ~Party() override;
    Party(const Party&) = delete;
    Party& operator=(const Party&) = delete;

    // Binds the singletons, brings up graphics and the note store and starts
    // the threads. Once, on the main thread, before any view exists. 0.
    virtual int initialize();
    // Blocking loop without rendering (unused by the player). 0.
    virtual int messageLoop();
    // The main loop, and with a modal view the loop of a modal question:
    // returns p1 of the VM_QUIT that ends it.
    virtual int messageAndRenderLoop(ViewBase* modalView);
    // While a modal view is up, touches outside it are dropped.
    virtual bool isModelViewMessage(const Message& message, ViewBase* modalView);
    virtual int dispatchMessage(Message& message);
    // Messages without a deliverable target; VM_DEVICECHANGE goes on to deviceChange. -1.
    virtual int defaultMessageProcess(Message& message);
    // After the focus view's onKey (or, for the media keys, the key-held flag). -1.
    virtual int defaultKeyProcess(int keyCode, int keyState, int viewResult);
    // 0, or -1 when the wake-lock node cannot be opened.
    virtual int wakeLock(const char* name);
    virtual int wakeUnlock(const char* name);
    // Immediate render without transition. 0.
    virtual int render();
    // The view scene transitions 3 and 4 slide in; none in the base.
    virtual ViewBase* getSceneView();
    virtual void deviceChange(int code, int detail);

    // Note helpers (1 success, 0 failure).
    int getNoteInt(const char* name, int* out) { return mNote.getInt(name, out); }
    int getNoteText(const char* name, char* buffer, size_t size) { return mNote.getText(name, buffer, size); }
    int setNoteInt(const char* name, int value) { return mNote.setInt(name, value); }
    int setNoteText(const char* name, const char* text) { return mNote.setText(name, text); }
    Note& note() { return mNote; }

    // Written by the key reader (1 from a press to the next release).
    void setKeyHeld(bool held) { mKeyHeld.store(held ? 1 : 0, std::memory_order_relaxed); }
    bool keyHeld() const { return mKeyHeld.load(std::memory_order_relaxed) != 0; }

    // The pending scene transition (0 = none); the toolkit runs it.
    int sceneSwitchType() const { return mSceneSwitchType; }
    void setSceneSwitchType(int type) { mSceneSwitchType = type; }

    // The message being dispatched, or null.
    const Message* currentMessage() const { return mCurrentMessage; }
    Desktop* desktop() const { return mDesktop; }
    MessageQueue* queue() const { return mQueue; }

    // What the loop did, for tests and the demo's log.
    struct LoopCounters {
        uint64_t dispatched = 0;
        uint64_t renderPasses = 0;
        uint64_t idleSleeps = 0;
        uint64_t dropped = 0;  // rejected by the modal filter
    };
    const LoopCounters& loopCounters() const { return mCounters; }
    // Told after every render pass of the loop how long it took, start to
    // presented frame, in microseconds (benchmarks; main thread).
    void setRenderPassObserver(std::function<void(int64_t passUs)> observer) {
        mRenderObserver = std::move(observer);
    }

  protected:
    // One render pass (main thread).
    void renderPass();
    bool isBlanked();
    ViewStackInterface* viewStack();

  private:
    int mSceneSwitchType = 0;
    Desktop* mDesktop = nullptr;
    Note mNote;
    MessageQueue* mQueue = nullptr;
    const Message* mCurrentMessage = nullptr;
    std::atomic<uint8_t> mKeyHeld{0};
    LoopCounters mCounters;
    std::function<void(int64_t)> mRenderObserver;
};

}  // namespace velto
