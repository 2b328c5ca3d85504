#pragma once
// The "My Music" menu: seven tiles that open the library screen in one of
// its top levels or the folder browser. It owns those two screens while they
// are open and keeps what the library screen remembers between openings.
#include "app/MediaView.h"
#include "toolkit/frame/FrameView.h"

namespace velto {

class FinderView;

class MyMusiceFrameView : public FrameView {
  public:
    static constexpr int kTileCount = 7;
    static const FrameTile kTiles[kTileCount];

    MyMusiceFrameView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);
    ~MyMusiceFrameView() override;

    int onChildDestroy(ViewBase* child, intptr_t param) override;
    int onCommand(int id, int code, ViewBase* sender) override;
    int onFunction(const FrameTile* tile) override;

    MediaView* mediaView() const { return mMeidaView; }
    FinderView* finderView() const { return mFinderView; }
    // The open child, raised instead of the menu when the menu is asked for.
    View* openChild() const;
    MusicMemory& memory() { return mMemory; }
    void resetSavedPositions() { mMemory.resetPositions(); }

  private:
    FinderView* mFinderView = nullptr;
    MediaView* mMeidaView = nullptr;
    MusicMemory mMemory;
};

}  // namespace velto
