#pragma once
// Scene transitions and the graphics calls of the application base.
#include "runtime/GraphicsHooks.h"
#include "toolkit/Surface.h"

namespace velto {

class Party;

// Stores the type in the application object; a non-zero type renders the
// current (outgoing) scene at once and keeps a copy of it, so the
// transition at the next render pass can slide it out.
void requestSceneSwitch(int type);

class ToolkitGraphics : public GraphicsHooks {
  public:
    int initializeStockGraphic(Party& party) override;
    int initializeSurfaceEngine() override;
    int errorHandling() override;
    void clear() override;
    void swapBuffer() override;
    bool isBlanked() override;
    void runSceneTransition(Party& party) override;

    SurfaceTexture& outgoing() { return mOutgoing; }
    SurfaceTexture& incoming() { return mIncoming; }
    // Frames drawn by the last transition (tests).
    int lastTransitionFrames() const { return mFrames; }

  private:
    SurfaceTexture mOutgoing;
    SurfaceTexture mIncoming;
    int mFrames = 0;
};

ToolkitGraphics& gToolkitGraphics();

// Installs the graphics hooks, the view stack and the input readers into
// the application base. Call once on the main thread before Party::initialize.
void installToolkit();

}  // namespace velto
