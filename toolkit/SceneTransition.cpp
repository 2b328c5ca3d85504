/*
 * Animates the change from one scene to the next with two scene textures. requestSceneSwitch
 * renders and copies the old scene and stores the type in the party; runSceneTransition later
 * copies what has been rendered since, plays the frames and puts the type back to 0. The request
 * must therefore come while the old views are still in the z-axis. The other hooks forward to
 * gSurfaceEngine and gStockGraphic.
 */
#include "toolkit/SceneTransition.h"

#include "runtime/Desktop.h"
#include "runtime/Party.h"
#include "runtime/Time.h"
#include "toolkit/InputReaders.h"
#include "toolkit/StockGraphic.h"
#include "toolkit/View.h"
#include "toolkit/ViewZAxis.h"

namespace velto {

ToolkitGraphics& gToolkitGraphics() {
    static ToolkitGraphics graphics;
    return graphics;
}

void installToolkit() {
    setGraphicsHooks(&gToolkitGraphics());
    gDesktop().setViewStack(&gViewZAxis());
    gDesktop().setInputRoutines(touchRoutine, keyRoutine, nullptr);
}

void requestSceneSwitch(int type) {
    Party* party = gDesktop().party();
    if (party) party->setSceneSwitchType(type);
    // Type 0 still reaches the party, so it cancels a pending switch, but nothing is rendered and
    // mOutgoing keeps what it held.
    if (type == 0) return;
    gSurfaceEngine.clear();
    gViewZAxis().renderAll();
    gSurfaceEngine.finish();
    gSurfaceEngine.genSceneTexture(&gToolkitGraphics().outgoing(), SurfaceEngine::kHeight, false);
}

int ToolkitGraphics::initializeStockGraphic(Party& party) {
    return gStockGraphic.initialize(&party);
}
int ToolkitGraphics::initializeSurfaceEngine() {
    return gSurfaceEngine.initialize();
}
int ToolkitGraphics::errorHandling() {
    return gSurfaceEngine.errorHandling();
}
void ToolkitGraphics::clear() {
    gSurfaceEngine.clear();
}
void ToolkitGraphics::swapBuffer() {
    gSurfaceEngine.swapBuffer();
    // The frame is out; full-screen scratch of its views is dead until the next change.
    platform::SurfaceEngine::releaseLargeScratch();
}
bool ToolkitGraphics::isBlanked() {
    return gStockGraphic.isScreenBlank();
}

void ToolkitGraphics::runSceneTransition(Party& party) {
    int type = party.sceneSwitchType();
    if (type == 0) return;
    SurfaceEngine& se = gSurfaceEngine;
    // Reset only when a transition really runs: a pass with type 0 has already returned, so
    // lastTransitionFrames keeps the previous count.
    mFrames = 0;
    se.finish();
    se.genSceneTexture(&mIncoming, SurfaceEngine::kHeight, false);
    const int w = SurfaceEngine::kWidth;
    auto frame = [&] {
        se.swapBuffer();
        ++mFrames;
    };
    if (type == 1) {
        // Five frames, x = -128 to -640. The incoming scene is drawn at x + w, so its left edge
        // follows the right edge of the outgoing one.
        for (int x = -128; x >= -640; x -= 128) {
            se.clear();
            se.drawTexture(mOutgoing, x, 0, SurfaceEngine::kModeCopy);
            se.drawTexture(mIncoming, x + w, 0, SurfaceEngine::kModeCopy);
            frame();
            sleepMs(1);
        }
    } else if (type == 2) {
        for (int x = 128; x <= 640; x += 128) {
            se.clear();
            se.drawTexture(mOutgoing, x, 0, SurfaceEngine::kModeCopy);
            se.drawTexture(mIncoming, x - w, 0, SurfaceEngine::kModeCopy);
            frame();
        }
    } else if (type == 3 || type == 4) {
        View* v = dynamic_cast<View*>(party.getSceneView());
        // Without a view, or with an empty texture, there are no frames to play; the incoming
        // scene is still drawn below.
        if (v && !v->texture().isEmpty()) {
            int h = v->height(), s = h / 6;
            if (s > 0 && type == 3) {
                // The view slides down over the old scene. With h = 600, s is 100 and its top runs
                // from -500 to -100 in five frames. A height under 6 gives s = 0, which would
                // never end the loop, hence the s > 0 test.
                for (int d = s; d < h; d += s) {
                    se.clear();
                    se.drawTexture(mOutgoing, 0, 0, SurfaceEngine::kModeCopy);
                    se.drawTexture(v->texture(), 0, d - h, SurfaceEngine::kModeBlend);
                    frame();
                }
            } else if (s > 0) {
                // The reverse of type 3: the view moves up and uncovers the incoming scene. With h
                // = 600 the tops are -100 to -500, and k = 5 stops because 6 * 100 reaches h.
                for (int k = 1;; ++k) {
                    se.clear();
                    se.drawTexture(mIncoming, 0, 0, SurfaceEngine::kModeCopy);
                    se.drawTexture(v->texture(), 0, -k * s, SurfaceEngine::kModeBlend);
                    frame();
                    if ((k + 1) * s >= h) break;
                }
            }
        }
    }
    party.setSceneSwitchType(0);
    // The resting position is drawn without a swap and is not counted in mFrames; the next
    // swapBuffer call presents it.
    se.clear();
    se.drawTexture(mIncoming, 0, 0, SurfaceEngine::kModeCopy);
    mOutgoing.destory();
    mIncoming.destory();
}

}  // namespace velto
