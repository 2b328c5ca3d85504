/*
 * Checks the global view stack through the order it reports and through the counters of
 * CountingView. Most tests build a few views with make(), perform one operation and compare
 * stackOrder(), which lists the bottom view first. Others follow key focus, dirty flags, the
 * pending render or the global message queue. Views made with make() live until teardown, while a
 * test that needs a removal midway creates its view with new and deletes it itself. The Cartoon
 * tests at the end need no stack: they check how a distance is split into timed steps.
 */
#include <gtest/gtest.h>

#include "TestViews.h"
#include "runtime/MessageQueue.h"
#include "toolkit/Cartoon.h"
#include "toolkit/Surface.h"

using namespace velto;
using testviews::CountingView;
using testviews::stackOrder;

namespace {

constexpr uint32_t kTop = VIEW_STYLE_ALWAYS_ON_TOP;
constexpr uint32_t kPage = VIEW_STYLE_PAGE;
constexpr uint32_t kPopup = VIEW_STYLE_POPUP;

class ViewStack : public testviews::StackTest {};

TEST_F(ViewStack, NormalViewsStayBelowAlwaysOnTopViews) {
    View* page = make(U"page", nullptr, nullptr, kPage);
    View* status = make(U"status", nullptr, nullptr, kTop);
    // Created after status yet listed below it: a new normal view goes on top of the normal views
    // only, under the always-on-top group.
    View* popup = make(U"popup", nullptr, nullptr, kPopup);
    EXPECT_EQ(stackOrder(), (std::vector<View*>{page, popup, status}));
    View* second = make(U"second", nullptr, nullptr, kTop);
    EXPECT_EQ(stackOrder(), (std::vector<View*>{page, popup, status, second}));
}

TEST_F(ViewStack, BringToTopTakesChildrenAlongAndKeepsAlwaysOnTopAbove) {
    View* page = make(U"page", nullptr, nullptr, kPage);
    View* a = make(U"a", page, nullptr, 0);
    View* b = make(U"b", page, nullptr, 0);
    View* status = make(U"status", nullptr, nullptr, kTop);
    View* other = make(U"other", nullptr, nullptr, kPage);
    EXPECT_EQ(stackOrder(), (std::vector<View*>{page, a, b, other, status}));
    EXPECT_TRUE(page->bringViewToTop());
    EXPECT_EQ(stackOrder(), (std::vector<View*>{other, page, a, b, status}));
    // A null view is refused with false, so callers can tell that nothing moved.
    EXPECT_FALSE(gViewZAxis().bringViewToTop(nullptr));
}

// A menu page's library and folder pages have children of their own: the
// whole subtree moves with its root, never a grandchild left behind.
TEST_F(ViewStack, RaiseAndLowerMoveTheWholeSubtree) {
    View* page = make(U"page", nullptr, nullptr, kPage);
    View* child = make(U"child", page, nullptr, 0);
    View* grandchild = make(U"grandchild", child, nullptr, 0);
    View* status = make(U"status", nullptr, nullptr, kTop);
    View* other = make(U"other", nullptr, nullptr, kPage);
    View* otherChild = make(U"otherChild", other, nullptr, 0);
    // Created last, so it lands above other and otherChild, apart from the rest of page's subtree.
    // Raising page must therefore collect scattered descendants, not move one contiguous block,
    // and must keep their relative order: child, grandchild, late.
    View* late = make(U"late", child, nullptr, 0);
    EXPECT_EQ(stackOrder(), (std::vector<View*>{page, child, grandchild, other, otherChild, late, status}));

    EXPECT_TRUE(page->bringViewToTop());
    EXPECT_EQ(stackOrder(), (std::vector<View*>{other, otherChild, page, child, grandchild, late, status}));

    // Raising other already leaves page's subtree at the bottom. The lowering that follows must
    // still return true and keep the order inside both subtrees.
    EXPECT_TRUE(other->bringViewToTop());
    EXPECT_TRUE(page->sendViewToBottom());
    EXPECT_EQ(stackOrder(), (std::vector<View*>{page, child, grandchild, late, other, otherChild, status}));
}

TEST_F(ViewStack, RemovingAViewUnlinksItsDescendants) {
    auto* page = make(U"page", nullptr, nullptr, kPage);
    // Allocated with new because the test deletes it. list and row stay owned by the fixture, so
    // they outlive their parent and are still valid pointers for the contains() checks below,
    // although deleting menu has unlinked them.
    auto* menu = new CountingView(U"menu", nullptr, nullptr, kPage);
    auto* list = make(U"list", menu, nullptr, 0);
    auto* row = make(U"row", list, nullptr, 0);
    row->setKeyFocus();
    delete menu;
    EXPECT_EQ(stackOrder(), (std::vector<View*>{page}));
    EXPECT_FALSE(gViewZAxis().contains(list));
    EXPECT_FALSE(gViewZAxis().contains(row));
    EXPECT_EQ(gViewZAxis().getKeyFocus(), page) << "a focused grandchild went with its root";
}

TEST_F(ViewStack, SendToBottomActivatesTheNextPageAndGivesItTheKeys) {
    auto* lower = make(U"lower", nullptr, nullptr, kPage);
    auto* upper = make(U"upper", nullptr, nullptr, kPage);
    auto* child = make(U"child", upper, nullptr, 0);
    upper->setKeyFocus();
    // Lowering a page does more than reorder: upper takes child with it, and since upper held the
    // keys, lower becomes the top page, is activated once, receives the focus and is marked dirty
    // so that it gets repainted.
    EXPECT_TRUE(upper->sendViewToBottom());
    EXPECT_EQ(stackOrder(), (std::vector<View*>{upper, child, lower}));
    EXPECT_EQ(lower->activations, 1);
    EXPECT_EQ(gViewZAxis().getKeyFocus(), lower);
    EXPECT_TRUE(lower->isDirty());
}

TEST_F(ViewStack, RemovingTheKeyFocusActivatesTheTopPage) {
    auto* page = make(U"page", nullptr, nullptr, kPage);
    auto* dialog = new CountingView(U"dialog", nullptr, nullptr, kPage);
    // The focus has to be on dialog before the delete, as losing the focused view is the case
    // under test: the focus falls to page, which is activated exactly once.
    dialog->setKeyFocus();
    delete dialog;
    EXPECT_EQ(gViewZAxis().getKeyFocus(), page);
    EXPECT_EQ(page->activations, 1);
    EXPECT_EQ(stackOrder(), (std::vector<View*>{page}));
}

TEST_F(ViewStack, RenderStartsAtTheTopPage) {
    gSurfaceEngine.initialize(SurfaceEngine::PresenterKind::Offscreen);
    // Made before any page exists, so it stays below both pages added later. It is skipped first
    // because there is no page to start from, and afterwards because it lies under the starting
    // page.
    auto* widget = make(U"widget", nullptr, nullptr, 0);
    gViewZAxis().renderAll();
    EXPECT_EQ(widget->renders, 0) << "no page: nothing drawn";

    auto* below = make(U"below", nullptr, nullptr, kPage);
    auto* page = make(U"page", nullptr, nullptr, kPage);
    auto* shown1 = make(U"shown1", nullptr, nullptr, 0);
    auto* hidden = make(U"hidden", nullptr, nullptr, 0, VIEW_HIDDEN);
    // Left equals right and top equals bottom, so the view has no area and is skipped although it
    // is shown.
    Rect empty(5, 5, 5, 5);
    auto* emptyView = make(U"empty", nullptr, &empty, 0);
    auto* shown2 = make(U"shown2", nullptr, nullptr, 0);
    gViewZAxis().renderAll();
    EXPECT_EQ(below->renders, 0);
    EXPECT_EQ(page->renders, 1);
    EXPECT_EQ(shown1->renders, 1);
    EXPECT_EQ(shown2->renders, 1);
    EXPECT_EQ(hidden->renders, 0);
    EXPECT_EQ(emptyView->renders, 0);
    EXPECT_EQ(widget->renders, 0);
    // A view repaints only when dirty.
    EXPECT_EQ(page->draws, 1);
    // Nothing was invalidated since the last pass, so the draw count stays at 1. Only the
    // invalidate() below brings it to 2.
    gViewZAxis().renderAll();
    EXPECT_EQ(page->draws, 1);
    page->invalidate();
    gViewZAxis().renderAll();
    EXPECT_EQ(page->draws, 2);
}

TEST_F(ViewStack, HiddenViewIsNotHitNorInvalidatedButBecomesDirty) {
    Rect r(10, 10, 100, 100);
    auto* page = make(U"page", nullptr, nullptr, kPage);
    auto* hidden = make(U"hidden", nullptr, &r, 0, VIEW_HIDDEN);
    EXPECT_EQ(gViewZAxis().hitTest(50, 50), page);
    // Both flags are cleared first, so that what is read afterwards can only come from the
    // invalidate() call. A hidden view keeps its dirty mark for later but asks for no frame;
    // show() is what makes the render pending.
    hidden->setDirty(false);
    gViewZAxis().clearRenderPending();
    hidden->invalidate();
    EXPECT_FALSE(gViewZAxis().isRenderPending());
    EXPECT_TRUE(hidden->isDirty());
    hidden->show(VIEW_SHOWN);
    EXPECT_TRUE(gViewZAxis().isRenderPending());
    EXPECT_EQ(gViewZAxis().hitTest(50, 50), hidden);
    // The rectangle spans x from 10 to 100 with the right edge excluded, so x = 100 falls through
    // to the page underneath.
    EXPECT_EQ(gViewZAxis().hitTest(100, 50), page) << "right edge is outside";
    hidden->show(VIEW_HIDDEN_ALT);
    EXPECT_EQ(gViewZAxis().hitTest(50, 50), page);
}

TEST_F(ViewStack, RectIsRelativeToTheParent) {
    Rect outer(100, 200, 400, 600), inner(10, 20, 30, 40);
    auto* parent = make(U"parent", nullptr, &outer, kPage);
    auto* child = make(U"child", parent, &inner, 0);
    auto* filling = make(U"filling", parent, nullptr, 0);
    // The parent's origin is added to each edge: 100 + 10 = 110, 200 + 20 = 220, 100 + 30 = 130
    // and 200 + 40 = 240. A null rectangle fills the parent instead, or the 768 by 1280 screen
    // when there is no parent.
    EXPECT_EQ(child->rect(), Rect(110, 220, 130, 240));
    EXPECT_EQ(filling->rect(), Rect(100, 200, 400, 600));
    auto* screen = make(U"screen", nullptr, nullptr, 0);
    EXPECT_EQ(screen->rect(), Rect(0, 0, 768, 1280));
    Rect client;
    child->getClientRect(&client);
    // Client coordinates start at the view's own corner, so only the size remains: 130 - 110 = 20
    // by 240 - 220 = 20.
    EXPECT_EQ(client, Rect(0, 0, 20, 20));
}

TEST_F(ViewStack, AncestorWalkRefusesViewsOutsideTheStack) {
    auto* page = make(U"page", nullptr, nullptr, kPage);
    auto* child = make(U"child", page, nullptr, 0);
    EXPECT_TRUE(gViewZAxis().isAncestor(child, page));
    EXPECT_TRUE(gViewZAxis().isAncestor(page, page));
    EXPECT_FALSE(gViewZAxis().isAncestor(page, child));
    gViewZAxis().remove(child);
    // A view gone from the stack may already be freed: its parent chain is not walked.
    EXPECT_FALSE(gViewZAxis().isAncestor(child, page));
    // Linked again so that the view is back in the stack when the fixture destroys it.
    gViewZAxis().add(child);
}

TEST_F(ViewStack, BroadcastPostsToEveryViewBottomToTop) {
    // The queue is global, so earlier messages must go first: the test expects exactly one message
    // per view and then an empty queue. A successful peekMessage() also removes the message, which
    // is why the second call yields b.
    gMessageQueue().clear();
    auto* a = make(U"a", nullptr, nullptr, kPage);
    auto* b = make(U"b", nullptr, nullptr, kTop);
    gViewZAxis().broadcast(VM_VIEWDEVICECHANGE, 5, 6);
    Message m;
    ASSERT_EQ(gMessageQueue().peekMessage(m), 1);
    EXPECT_EQ(m.target, a);
    ASSERT_EQ(gMessageQueue().peekMessage(m), 1);
    EXPECT_EQ(m.target, b);
    EXPECT_EQ(m.p1, 5);
    EXPECT_EQ(gMessageQueue().peekMessage(m), 0);
}

TEST_F(ViewStack, SetTextCopiesAndInvalidates) {
    auto* v = make(U"x", nullptr, nullptr, 0);
    v->setDirty(false);
    char32_t text[] = U"hello";
    EXPECT_EQ(v->setText(text), 5);
    // Changes the caller's buffer after the call; the view must still return the old text, which
    // shows that it holds its own copy.
    text[0] = U'j';
    EXPECT_EQ(std::u32string(v->getText()), U"hello");
    EXPECT_TRUE(v->isDirty());
    EXPECT_EQ(v->setText(U"hi"), 2);
    EXPECT_EQ(std::u32string(v->getText()), U"hi");
    // Null clears the text and returns -1, which keeps it distinct from a length.
    EXPECT_EQ(v->setText(nullptr), -1);
    EXPECT_EQ(v->getText(), nullptr);
}

TEST_F(ViewStack, DestroyTellsTheParent) {
    gMessageQueue().clear();
    auto* page = make(U"page", nullptr, nullptr, kPage);
    auto* child = make(U"child", page, nullptr, 0);
    // Called directly, so only the notification happens: the object stays alive and the fixture
    // deletes it later.
    EXPECT_EQ(child->onDestroy(), -1);
    Message m;
    ASSERT_EQ(gMessageQueue().peekMessage(m), 1);
    EXPECT_EQ(m.target, page);
    EXPECT_EQ(m.id, VM_CHILDDESTROY);
    // The child travels as an integer made from its ViewBase pointer, so a receiver has to convert
    // it back to that same type.
    EXPECT_EQ(m.p1, reinterpret_cast<intptr_t>(static_cast<ViewBase*>(child)));
}

// Invalidation from worker threads while the main thread renders and
// reorders: the stack's lock keeps the list whole (run under TSan too).
TEST_F(ViewStack, InvalidateFromOtherThreadsWhileTheStackChanges) {
    gSurfaceEngine.initialize(SurfaceEngine::PresenterKind::Offscreen);
    auto* page = make(U"page", nullptr, nullptr, kPage);
    auto* row = make(U"row", page, nullptr, 0);
    std::atomic<bool> stop{false};
    // The worker touches only page and row, which live past the join. extra is created and deleted
    // by the main thread alone, so the worker holds no pointer that could dangle.
    std::thread worker([&] {
        while (!stop) {
            row->invalidate();
            page->show(VIEW_SHOWN);
        }
    });
    for (int i = 0; i < 300; ++i) {
        auto* extra = new CountingView(U"extra", page, nullptr, 0);
        page->bringViewToTop();
        gViewZAxis().renderAll();
        delete extra;
    }
    stop = true;
    worker.join();
    EXPECT_EQ(stackOrder(), (std::vector<View*>{page, row}));
}

TEST(Cartoon, StepSize) {
    struct Case {
        int a, total, want;
    };
    // With a total of 100 the step is 20 at distances 100 and 1000, 14 at 50 and 10 at 15, so
    // movement slows near the end. A distance of 3 is taken whole, and a negative distance gives a
    // negative step.
    const Case cases[] = {{100, 100, 20}, {3, 100, 3},   {-50, 100, -14},
                          {0, 100, 0},    {15, 100, 10}, {1000, 100, 20}};
    for (const Case& c : cases) EXPECT_EQ(Cartoon::stepSize(c.a, c.total), c.want) << c.a;
}

TEST(Cartoon, StepsUseUpTheDistanceAndArePaced) {
    Cartoon c;
    // Before start() there is no distance to use up, so step() returns 0.
    EXPECT_EQ(c.step(), 0);
    c.start(-60, 100);
    int sum = 0, steps = 0;
    auto begin = std::chrono::steady_clock::now();
    while (c.isRunning()) {
        sum += c.step();
        ++steps;
    }
    auto spent = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(sum, -60);
    // Pauses lie between steps, so n steps have n - 1 gaps: five steps must take at least 4 * 41 =
    // 164 ms.
    EXPECT_GE(spent, std::chrono::milliseconds(41 * (steps - 1)));
}

}  // namespace
