#pragma once
// What the application base needs from the graphics side: bringing up the
// stock graphics and the surface engine at start-up, and the calls of one
// render pass. The toolkit installs an implementation with
// setGraphicsHooks() before Party::initialize runs. With none installed the
// loop still takes and dispatches messages; a render pass then only asks the
// view stack to render.
namespace velto {

class Party;

class GraphicsHooks {
  public:
    virtual ~GraphicsHooks() = default;

    // Start-up, in this order, from Party::initialize. Results are logged only.
    virtual int initializeStockGraphic(Party& party) { return 0; }
    virtual int initializeSurfaceEngine() { return 0; }

    // One render pass: errorHandling, clear, (the stack renders),
    // runSceneTransition, swapBuffer.
    virtual int errorHandling() { return 0; }
    virtual void clear() {}
    virtual void swapBuffer() {}

    // While the screen is blanked no render pass runs.
    virtual bool isBlanked() { return false; }

    // Runs the transition the application asked for with setSceneSwitchType
    // (party.sceneSwitchType() != 0), after the stack drew the new state,
    // and resets the type to 0 when done.
    virtual void runSceneTransition(Party& party) {}
};

// The installed hooks, or null. Set once on the main thread before initialize.
void setGraphicsHooks(GraphicsHooks* hooks);
GraphicsHooks* graphicsHooks();

}  // namespace velto
