/*
 * Runs scene changes against an offscreen presenter and checks frame counts and single pixels. A
 * test creates a page, requests a switch through the desktop's bound party, renders the views and
 * then lets runSceneTransition() present the frames. For the panel types the party also supplies
 * the view that slides.
 */
#include "toolkit/SceneTransition.h"

#include <gtest/gtest.h>

#include "TestViews.h"
#include "runtime/Desktop.h"
#include "runtime/Party.h"

using namespace velto;

namespace {

// A view painted in one colour.
class SolidView : public View {
  public:
    SolidView(const Rect* r, uint32_t style, uint32_t colour, int show = VIEW_SHOWN)
        : View(U"solid", nullptr, r, style, show), colour(colour) {}
    int onDraw() override {
        Bitmap* b = gSurfaceEngine.getDrawBitmap(width(), height());
        // Uses the colour of this moment; a later change shows only after another draw, hence
        // invalidate() and renderAll() in the tests.
        std::fill_n(b->pixels32(), size_t(width()) * height(), colour);
        mTexture.create(b);
        return 0;
    }
    uint32_t colour;
};

class ScenedParty : public Party {
  public:
    ViewBase* getSceneView() override { return scene; }
    ViewBase* scene = nullptr;
};

class SceneTransition : public testviews::StackTest {
  protected:
    void SetUp() override {
        StackTest::SetUp();
        gSurfaceEngine.initialize(SurfaceEngine::PresenterKind::Offscreen);
        gDesktop().bind(&party);
    }
    void TearDown() override {
        // Unbound here because party is a member and dies with the fixture, while the desktop is
        // global.
        gDesktop().bind(nullptr);
        StackTest::TearDown();
    }
    uint32_t shown(int x, int y) const {
        // The frame is one row-major array, so y counts whole rows of kWidth pixels.
        return gSurfaceEngine.offscreen()->lastFrame()[size_t(y) * SurfaceEngine::kWidth + x];
    }
    // A running total, so tests compare it with a value taken beforehand.
    int presented() const { return gSurfaceEngine.offscreen()->framesPresented(); }
    ScenedParty party;
};

TEST_F(SceneTransition, NewSceneEntersFromTheRight) {
    SolidView page(nullptr, VIEW_STYLE_PAGE, 0xffff0000);
    requestSceneSwitch(1);
    EXPECT_EQ(party.sceneSwitchType(), 1);
    // The colour changes after the request, so that the frames can show the old red beside the new
    // blue.
    page.colour = 0xff0000ff;
    page.invalidate();
    gViewZAxis().renderAll();
    int before = presented();
    gToolkitGraphics().runSceneTransition(party);
    // This fits steps of 768 / 6 = 128: five frames reach 640, and the finished scene is left in
    // the back buffer instead of being presented as a sixth.
    EXPECT_EQ(presented() - before, 5);
    // Last frame: the old scene at x = -640, the new one from x = 128.
    EXPECT_EQ(shown(127, 10), 0xffff0000u);
    EXPECT_EQ(shown(128, 10), 0xff0000ffu);
    EXPECT_EQ(party.sceneSwitchType(), 0);
    EXPECT_EQ(gSurfaceEngine.backBuffer()[0], 0xff0000ffu) << "ends on the new scene";
    EXPECT_TRUE(gToolkitGraphics().outgoing().isEmpty());
}

TEST_F(SceneTransition, NewSceneEntersFromTheLeft) {
    SolidView page(nullptr, VIEW_STYLE_PAGE, 0xffff0000);
    requestSceneSwitch(2);
    page.colour = 0xff00ff00;
    page.invalidate();
    gViewZAxis().renderAll();
    int before = presented();
    gToolkitGraphics().runSceneTransition(party);
    EXPECT_EQ(presented() - before, 5);
    // Last frame: new scene at x = 640 - 768 = -128, old one at 640.
    EXPECT_EQ(shown(639, 10), 0xff00ff00u);
    EXPECT_EQ(shown(640, 10), 0xffff0000u);
}

TEST_F(SceneTransition, PanelSlidesDownAndUp) {
    struct Case {
        int type, height, frames;
    };
    // The counts fit a step of height / 6 in whole pixels and one frame for each multiple below
    // the height: 600 gives 100 to 500, 601 also gets 600, and 5 has a step of 0 and no frames.
    const Case cases[] = {{3, 600, 5}, {4, 600, 5}, {3, 5, 0}, {4, 5, 0}, {3, 601, 6}};
    for (const Case& c : cases) {
        SolidView page(nullptr, VIEW_STYLE_PAGE, 0xff101010);
        Rect r(0, 0, 768, c.height);
        // The panel is not part of the scene it slides over.
        SolidView panel(&r, 0, 0xffeeeeee, VIEW_HIDDEN);
        // Drawn by hand so that the hidden panel has a picture to slide.
        panel.onDraw();
        party.scene = &panel;
        requestSceneSwitch(c.type);
        gViewZAxis().renderAll();
        int before = presented();
        gToolkitGraphics().runSceneTransition(party);
        EXPECT_EQ(presented() - before, c.frames) << c.type << " " << c.height;
        if (c.type == 3 && c.frames == 5) {
            // Last frame: the panel's bottom at y = 500.
            EXPECT_EQ(shown(10, 499), 0xffeeeeeeu);
            EXPECT_EQ(shown(10, 500), 0xff101010u);
        }
        // The panel is destroyed at the end of this pass while the party lives on, so its pointer
        // must not stay behind.
        party.scene = nullptr;
    }
}

}  // namespace
