/*
 * Views that tally their activate, render and draw callbacks, with a fixture that owns them and
 * checks the global stack around each test. make() returns a raw pointer while the fixture keeps
 * ownership, so a test must not delete it. TearDown() destroys the views first and resets the key
 * focus and the pending render after that, because removing a view can still move the focus.
 */
#pragma once
// Views that count what the stack does to them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "toolkit/View.h"
#include "toolkit/ViewZAxis.h"

namespace testviews {

class CountingView : public velto::View {
  public:
    CountingView(const char32_t* name, velto::View* parent, const velto::Rect* rect, uint32_t style,
                 int show = 1)
        : View(name, parent, rect, style, show) {}
    int onActivate() override {
        ++activations;
        return 0;
    }
    // Forwards to the base so that a dirty view still reaches onDraw() and draws goes up.
    int onRender() override {
        ++renders;
        return View::onRender();
    }
    int onDraw() override {
        ++draws;
        return 0;
    }
    int activations = 0;
    int renders = 0;
    int draws = 0;
};

inline std::vector<velto::View*> stackOrder() {
    // The array holds 64 entries, so a test must keep to that many views.
    velto::View* views[64];
    int n = velto::gViewZAxis().snapshot(views, 64);
    return std::vector<velto::View*>(views, views + n);
}

// Every test starts and ends with an empty stack.
class StackTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(velto::gViewZAxis().count(), 0) << "a previous test leaked views"; }
    void TearDown() override {
        views.clear();
        velto::gViewZAxis().setKeyFocus(nullptr);
        velto::gViewZAxis().clearRenderPending();
    }
    CountingView* make(const char32_t* name, velto::View* parent, const velto::Rect* rect, uint32_t style,
                       int show = 1) {
        views.push_back(std::make_unique<CountingView>(name, parent, rect, style, show));
        return views.back().get();
    }
    // Destroyed in reverse order of creation: children before parents.
    struct Reverse {
        // std::vector promises no destruction order for its elements, so clear() pops them from
        // the back one by one.
        std::vector<std::unique_ptr<CountingView>> v;
        void push_back(std::unique_ptr<CountingView> p) { v.push_back(std::move(p)); }
        std::unique_ptr<CountingView>& back() { return v.back(); }
        void clear() {
            while (!v.empty()) v.pop_back();
        }
        ~Reverse() { clear(); }
    } views;
};

}  // namespace testviews
