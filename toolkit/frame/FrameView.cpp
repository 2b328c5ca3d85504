/*
 * Runs a menu page whose tiles come from a table. A touch-down picks a tile; a tap on it calls
 * onFunction and other touch-ups close the page, while a sideways swipe is also posted to the page
 * as a command that onCommand turns into a host call. onDraw paints the background into the page's
 * texture, and onRender paints each tile into its own texture when that is empty and composes the
 * tiles over the page. Touches therefore ask only for a new composition through requestFrame, not
 * for a repaint of the page.
 */
#include "toolkit/frame/FrameView.h"

#include <atomic>

#include "runtime/Message.h"
#include "toolkit/ViewZAxis.h"
#include "toolkit/frame/FrameHost.h"
#include "toolkit/widgets/WidgetCodes.h"

namespace velto {

namespace {
// Null until a host is installed. The host is not owned, so it must outlive its use by the pages.
std::atomic<FrameHost*> gHost{nullptr};
}

void setFrameHost(FrameHost* host) {
    gHost.store(host, std::memory_order_release);
}
FrameHost* frameHost() {
    return gHost.load(std::memory_order_acquire);
}

FrameView::FrameView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState,
                     const FrameTile* tiles, int tileCount)
    : View(caption, parent, rect, style, showState), mTileCount(tiles ? tileCount : 0), mTiles(tiles) {}

FrameView::~FrameView() = default;

int FrameView::onCreate() {
    return 0;
}

// Menu pages are kept for the life of the process; a page that really
// closes overrides this.
int FrameView::onDestroy() {
    return 0;
}

int FrameView::onNotify(ViewBase*, int, intptr_t) {
    return 0;
}

int FrameView::onFunction(const FrameTile*) {
    return 0;
}

// All four edges are excluded: a tile at x 100 with width 50 is hit from 101 to 149. Where tiles
// overlap, the first in the table wins.
const FrameTile* FrameView::find(int x, int y) const {
    for (int i = 0; i < mTileCount; ++i) {
        const FrameTile& t = mTiles[i];
        if (x > t.x && x < t.x + t.width && y > t.y && y < t.y + t.height) return &t;
    }
    return nullptr;
}

int FrameView::onTouchDown(int x, int y, int) {
    mPressedTile = find(x, y);
    if (mPressedTile) mPressShown = true;
    if (x < kBackCorner && y < kBackCorner)
        postMessage(this, VM_COMMAND, packCommand(kBackCommandId, 0), reinterpret_cast<intptr_t>(this));
    mDownPoint = Point(x, y);
    requestFrame();
    return 0;
}

int FrameView::onTouchMove(int, int, int gesture) {
    if (uint32_t(gesture) & GESTURE_MOVED) {
        // Once the finger has moved, the tile is given up for the rest of the touch, so lifting
        // over it runs nothing.
        if (mPressedTile) {
            mPressedTile = nullptr;
            requestFrame();
        }
    } else if (mPressShown) {
        mPressShown = false;
        requestFrame();
    }
    return 0;
}

void FrameView::closePage() {
    if (FrameHost* host = frameHost()) {
        host->dismissChosenView();
        host->dismissMusicGroupOption();
        host->dismissMusicOptionView();
    }
    postMessage(this, VM_DESTROY, 0, 0);
}

int FrameView::onTouchUp(int x, int y, int gesture) {
    const uint32_t g = uint32_t(gesture);
    const int v = gestureHorizontalSpeed(g);
    bool tileUsed = false;
    // A vertical gesture or no sideways speed counts as a tap. The tile must be the one pressed at
    // touch-down and still lie under the finger.
    if ((g & GESTURE_VERTICAL) || v == 0) {
        const FrameTile* hit = find(x, y);
        if (mPressedTile && hit == mPressedTile) {
            tileUsed = true;
            onFunction(mPressedTile);
        } else {
            closePage();
        }
    } else {
        closePage();
    }
    mPressedTile = nullptr;
    requestFrame();
    if (mDownPoint.x != -1 || mDownPoint.y != -1) {
        const int dx = x - mDownPoint.x;
        // A tap that ran a tile ignores the speed, but travel beyond kSwipeDistance still counts
        // as a swipe. Otherwise speed alone is enough, however short the way.
        const int s = tileUsed ? 0 : v;
        int code = GESTURE_CODE_NONE;
        if (dx > kSwipeDistance || s > 0)
            code = GESTURE_CODE_MOVE_RIGHT;
        else if (dx < -kSwipeDistance || s < 0)
            code = GESTURE_CODE_MOVE_LEFT;
        if (code == GESTURE_CODE_NONE) {
            postMessage(this, VM_COMMAND, packCommand(GESTURE_ID, code), reinterpret_cast<intptr_t>(this));
        } else if (!mSwipeGuard) {
            // Only one swipe is posted until onTimer clears the guard after kLongPressMs, so quick
            // repeats do not switch menus again.
            mSwipeGuard = true;
            killTimer(kWidgetTimerId);
            setTimer(kWidgetTimerId, kLongPressMs);
            postMessage(this, VM_COMMAND, packCommand(GESTURE_ID, code), reinterpret_cast<intptr_t>(this));
        }
    }
    // (-1, -1) marks that no touch is down, so a touch-up without a touch-down posts no gesture.
    mDownPoint = Point(-1, -1);
    return 0;
}

int FrameView::onCommand(int id, int code, ViewBase*) {
    if (id != GESTURE_ID) return -1;
    FrameHost* host = frameHost();
    if (!host) return -1;
    if (code == GESTURE_CODE_MOVE_RIGHT)
        host->showSettingsFrameView();
    else if (code == GESTURE_CODE_MOVE_LEFT)
        host->showMyMusiceFrameView();
    return -1;
}

int FrameView::onTimer(int timerId) {
    if (timerId != kWidgetTimerId) return 0;
    killTimer(kWidgetTimerId);
    mSwipeGuard = false;
    return 0;
}

// Does not mark the page dirty, so a press changes the tile alone and the background is not
// painted again.
void FrameView::requestFrame() {
    if (isShown()) gViewZAxis().recordUpdate(this, Rect(0, 0, width(), height()));
}

int FrameView::onDraw() {
    Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
    if (!b) return 0;
    mCanvas.setBitmap(b);
    mCanvas.clear(0xFF000000);
    mCanvas.setFontSize(72);
    mCanvas.setTextColor(0xB4B4B4);
    mCanvas.setTextMode(TEXT_MODE_TRANSPARENT);
    FrameHost* host = frameHost();
    const int wallpaper = host ? host->wallpaperImage() : 0;
    bool drawn = wallpaper > 0 && mCanvas.drawImage(wallpaper, 0, 0, 1);
    if (!drawn && host) {
        FramePicture custom = host->wallpaperPicture();
        drawn = custom.pixels && mCanvas.drawPixels(custom.pixels, 0, 0, custom.width, custom.height) != 0;
    }
    if (!drawn) mCanvas.drawImage(kDefaultWallpaper, 0, 0, 1);
    if (mBackground > 0) mCanvas.drawImage(mBackground, 0, 0, 1);
    if (mTitleId > 0)
        mCanvas.drawTextResource(mTitleId, Rect(30, 50, 30 + 350, 50 + 350), DT_CENTER | DT_VCENTER);
    mTexture.create(b);
    // Whatever made the page repaint (a new language, a new wallpaper) may
    // change the tiles' labels too.
    mTileTextures.clear();
    mPressedTexture.destory();
    mPressedTextureTile = nullptr;
    return 0;
}

void FrameView::paintTile(const FrameTile& t, bool pressed, SurfaceTexture* out) {
    ++mTilePaints;
    if (t.width <= 0 || t.height <= 0) return;
    Bitmap* b = mSurfaceEngine->getDrawBitmap(t.width, t.height);
    if (!b) return;
    mCanvas.setBitmap(b);
    mCanvas.clear(0);
    mCanvas.setTextMode(TEXT_MODE_TRANSPARENT);
    Rect r(0, 0, t.width, t.height);
    if (t.image != kFramelessTileImage) {
        Brush outline(pressed ? 0xFF969696 : 0xFF525252), inner(0x000F0F0F);
        mCanvas.frameRect(r, &outline);
        r.inflate(-1, -1);
        mCanvas.frameRect(r, &inner);
        if (pressed) {
            r.inflate(-1, -1);
            mCanvas.frameRect(r, &inner);
        }
        Brush fill(pressed ? 0xB1969696 : 0xB1000000);
        mCanvas.fillRect(r, &fill);
    }
    int picture = pressed ? t.pressedImage : t.image;
    // Half the spare width goes left of the picture and a third of the spare height above it: 90
    // spare rows leave 30 above and 60 below.
    mCanvas.drawImage(picture, (t.width - kPictureSize) / 2, (t.height - kPictureSize) / 3, 1);
    // The label colours carry an alpha; the canvas takes 24-bit text colours.
    mCanvas.setTextColor(pressed ? 0x000000 : 0xFFFFFF);
    mCanvas.setFontSize(36);
    if (t.label > 0)
        mCanvas.drawTextResource(t.label, Rect(0, t.height * 3 / 4, t.width, t.height),
                                 DT_CENTER | DT_VCENTER);
    out->create(b);
}

int FrameView::onRender() {
    // This comes first: the tiles are drawn over the page, and a repaint empties the tile
    // textures, which the check below then sizes anew.
    View::onRender();
    if (mTexturedTiles != mTiles || int(mTileTextures.size()) != mTileCount) {
        // A page may swap its tile table.
        mTileTextures.clear();
        mTileTextures.resize(size_t(mTileCount));
        mTexturedTiles = mTiles;
        mPressedTextureTile = nullptr;
    }
    for (int i = 0; i < mTileCount; ++i) {
        const FrameTile& t = mTiles[i];
        SurfaceTexture* texture = &mTileTextures[size_t(i)];
        if (&t == mPressedTile) {
            // One texture serves whichever tile is pressed, so it is painted again only for
            // another tile or when empty.
            if (mPressedTextureTile != &t || mPressedTexture.isEmpty()) {
                mPressedTexture.destory();
                paintTile(t, true, &mPressedTexture);
                mPressedTextureTile = &t;
            }
            texture = &mPressedTexture;
        } else if (texture->isEmpty()) {
            paintTile(t, false, texture);
        }
        // A tile whose painting failed is skipped now and tried again on the next pass, as its
        // texture is still empty.
        if (!texture->isEmpty()) mSurfaceEngine->drawTexture(*texture, t.x, t.y, SurfaceEngine::kModeBlend);
    }
    return 0;
}

}  // namespace velto
