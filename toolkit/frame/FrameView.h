#pragma once
// The base of the tile menus: a full-screen page with the wallpaper, a page
// picture, a title and a fixed table of tiles. A tap on a tile calls
// onFunction; a tap on empty space or a horizontal swipe closes the page,
// and swipes also switch between the music and the settings menus.
#include <vector>

#include "toolkit/Gesture.h"
#include "toolkit/View.h"
#include "toolkit/frame/FrameTile.h"

namespace velto {

class ListView;

class FrameView : public View {
  public:
    static constexpr int kBackCorner = 90;
    static constexpr int kBackCommandId = 1;
    static constexpr int kSwipeDistance = 153;
    static constexpr int kDefaultWallpaper = 2644;
    static constexpr int kPictureSize = 124;

    FrameView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState,
              const FrameTile* tiles, int tileCount);
    ~FrameView() override;

    int onCreate() override;
    int onDestroy() override;
    int onTouchDown(int x, int y, int gesture) override;
    int onTouchMove(int x, int y, int gesture) override;
    int onTouchUp(int x, int y, int gesture) override;
    int onNotify(ViewBase* sender, int code, intptr_t param) override;
    int onCommand(int id, int code, ViewBase* sender) override;
    int onTimer(int timerId) override;
    int onRender() override;
    int onDraw() override;

    virtual int onFunction(const FrameTile* tile);

    // The first tile that strictly contains the point (edges excluded).
    const FrameTile* find(int x, int y) const;

    void setBackground(int id) { mBackground = id; }
    void setTitle(int stringId) { mTitleId = stringId; }
    void setPageValue(int value) { mPageValue = value; }
    int pageValue() const { return mPageValue; }
    const FrameTile* pressedTile() const { return mPressedTile; }
    bool isPressShown() const { return mPressShown; }
    bool isSwipeGuarded() const { return mSwipeGuard; }
    // Tile textures painted so far (tests, tools).
    int tilePaints() const { return mTilePaints; }

  protected:
    void closePage();
    // Paints one tile in its normal or pressed look into a texture.
    void paintTile(const FrameTile& tile, bool pressed, SurfaceTexture* out);
    // A frame for a change of the tiles alone: the page's own texture stays.
    void requestFrame();

    const FrameTile* mPressedTile = nullptr;
    int mTileCount;
    const FrameTile* mTiles;
    int mBackground = 0;
    int mPageValue = 0;
    int mTitleId = 0;
    Point mDownPoint{-1, -1};
    bool mPressShown = false;
    ListView* mList = nullptr;
    GestureDetector mGesture;
    bool mSwipeGuard = false;

  private:
    // Tiles are painted once per change, not every frame: the normal look of
    // each tile, and the pressed look of the pressed one. A repaint of the
    // page (language, wallpaper) paints them again.
    std::vector<SurfaceTexture> mTileTextures;
    const FrameTile* mTexturedTiles = nullptr;
    SurfaceTexture mPressedTexture;
    const FrameTile* mPressedTextureTile = nullptr;
    int mTilePaints = 0;
};

}  // namespace velto
