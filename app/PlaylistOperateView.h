#pragma once
// The options page of one stored playlist: play it, export it as an m3u
// file, delete it.
#include "library/db/StoredPlaylists.h"
#include "toolkit/frame/FrameView.h"

namespace velto {

class PlaylistOperateView : public FrameView {
  public:
    static constexpr int kTileCount = 3;
    static const FrameTile kTiles[kTileCount];
    static constexpr int kDeleteQuestion = 109;

    PlaylistOperateView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style,
                        int showState);

    int onDestroy() override;
    int onCommand(int id, int code, ViewBase* sender) override;
    int onRender() override;
    int onDraw() override;
    int onTouchDown(int x, int y, int gesture) override;
    int onTouchUp(int x, int y, int gesture) override;
    int onFunction(const FrameTile* tile) override;

    void setPlaylist(const PlaylistItem& item) { mItem = item; }
    const PlaylistItem& playlist() const { return mItem; }
    // 1 when the playlist had songs and one is playing now.
    int play();
    void deleteConfirmed();

  private:
    PlaylistItem mItem;
};

}  // namespace velto
