/*
 * Gives the tests a private folder that acts as the device's file system, plus fakes for views and
 * the view stack. hostPath registers that folder with the platform layer before it translates a
 * path, so any fixture call may come first. A RecordingView handler appends a Call and then runs
 * the optional action, which lets a test check order and arguments or react from inside a handler.
 * FakeViewStack keeps its list, focus and pending flag under one mutex and stores plain pointers
 * that it never deletes.
 */
#pragma once
// Small stand-ins shared by the runtime tests: a temporary device root, a
// view that records what reaches it, and a view stack of such views.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/DeviceRoot.h"
#include "runtime/ViewBase.h"
#include "runtime/ViewStackInterface.h"

namespace velto::test {

// One device root per test program, made before any thread starts.
inline const std::string& testRoot() {
    // A function-local static is built once, on the first call, and its destructor removes the
    // whole tree at normal program exit.
    static struct Root {
        Root() {
            // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
            // array, not a pointer to a literal.
            char pattern[] = "/tmp/velto-runtime-test-XXXXXX";
            path = mkdtemp(pattern);
            platform::setDeviceRoot(path);
        }
        ~Root() {
            // With ec, file system errors are reported there instead of being thrown out of a
            // destructor.
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
        std::string path;
    } root;
    return root.path;
}

inline std::string hostPath(const std::string& device) {
    // Called for its side effect: the device root must be set before devicePath uses it.
    testRoot();
    return platform::devicePath(device);
}

// Arguments a handler does not have stay 0 and still take part in the comparison, so {"onTimer",
// 9} equals only a call whose b and c are 0.
struct Call {
    std::string op;
    long a = 0, b = 0, c = 0;
    bool operator==(const Call& o) const { return op == o.op && a == o.a && b == o.b && c == o.c; }
};

class RecordingView : public ViewBase {
  public:
    // Only the result of onKey can be chosen. The other recording handlers return fixed, distinct
    // numbers, so a test can tell whose result reached the caller.
    explicit RecordingView(ViewBase* parent = nullptr, int keyResult = 1)
        : mParent(parent), mKeyResult(keyResult) {}

    std::vector<Call> calls;

    int onCreate() override { return note({"onCreate"}, 11); }
    int onDestroy() override { return note({"onDestroy"}, 12); }
    int onChildDestroy(ViewBase* child, intptr_t p) override {
        return note({"onChildDestroy", reinterpret_cast<long>(child), static_cast<long>(p)}, 13);
    }
    int onActivate() override { return note({"onActivate"}, 14); }
    int onInactivate() override { return note({"onInactivate"}, 15); }
    int onKey(int k, int s) override { return note({"onKey", k, s}, mKeyResult); }
    int onKeyDown(int k, int p) override { return note({"onKeyDown", k, p}, 16); }
    int onKeyUp(int k, int p) override { return note({"onKeyUp", k, p}, 17); }
    int onTouchDown(int x, int y, int g) override { return note({"onTouchDown", x, y, g}, 18); }
    int onTouchMove(int x, int y, int g) override { return note({"onTouchMove", x, y, g}, 19); }
    int onTouchUp(int x, int y, int g) override { return note({"onTouchUp", x, y, g}, 20); }
    int onNotify(ViewBase* s, int code, intptr_t p) override {
        return note({"onNotify", reinterpret_cast<long>(s), code, static_cast<long>(p)}, 21);
    }
    int onCommand(int id, int code, ViewBase* s) override {
        return note({"onCommand", id, code, reinterpret_cast<long>(s)}, 22);
    }
    int onTimer(int id) override { return note({"onTimer", id}, 23); }
    int onDeviceChange(int code, int detail) override { return note({"onDeviceChange", code, detail}, 24); }
    int onMessage(int id, intptr_t p1, intptr_t p2) override {
        return note({"onMessage", id, static_cast<long>(p1), static_cast<long>(p2)}, 25);
    }
    ViewBase* parentView() const override { return mParent; }

    // Called from a handler: what the handler does besides recording.
    std::function<void(const Call&)> action;

  private:
    // The call is stored before action runs, so action already finds it in calls. Since c is a
    // copy, it stays valid even if action triggers more handlers and the vector reallocates.
    int note(Call c, int result) {
        calls.push_back(c);
        if (action) action(c);
        return result;
    }
    ViewBase* mParent;
    int mKeyResult;
};

class FakeViewStack : public ViewStackInterface {
  public:
    void link(ViewBase* v) {
        std::lock_guard<std::mutex> l(mMutex);
        mViews.push_back(v);
    }
    // Drops every copy of the pointer, as link does not check for duplicates, and clears a
    // matching focus under the same lock, so getKeyFocus cannot return the view in between.
    void unlink(ViewBase* v) {
        std::lock_guard<std::mutex> l(mMutex);
        mViews.erase(std::remove(mViews.begin(), mViews.end(), v), mViews.end());
        if (mFocus == v) mFocus = nullptr;
    }
    void setKeyFocus(ViewBase* v) {
        std::lock_guard<std::mutex> l(mMutex);
        mFocus = v;
    }
    void invalidate() {
        std::lock_guard<std::mutex> l(mMutex);
        mPending = true;
    }

    bool contains(ViewBase* v) override {
        std::lock_guard<std::mutex> l(mMutex);
        return std::find(mViews.begin(), mViews.end(), v) != mViews.end();
    }
    ViewBase* getKeyFocus() override {
        std::lock_guard<std::mutex> l(mMutex);
        return mFocus;
    }
    bool isRenderPending() override {
        std::lock_guard<std::mutex> l(mMutex);
        return mPending;
    }
    void clearRenderPending() override {
        std::lock_guard<std::mutex> l(mMutex);
        mPending = false;
    }
    // Only counts; the pending flag stays as it is until clearRenderPending.
    void renderAll() override { ++renders; }
    // The walk starts at view itself, so a view counts as its own ancestor. A null view or a null
    // ancestor gives false.
    bool isAncestor(ViewBase* view, ViewBase* ancestor) override {
        std::lock_guard<std::mutex> l(mMutex);
        for (ViewBase* v = view; v; v = v->parentView())
            if (v == ancestor) return true;
        return false;
    }
    ViewBase* touchTargetAt(int, int) override { return nullptr; }

    int renders = 0;

  private:
    std::mutex mMutex;
    std::vector<ViewBase*> mViews;
    ViewBase* mFocus = nullptr;
    bool mPending = false;
};

}  // namespace velto::test
