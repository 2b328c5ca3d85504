/*
 * Turns taps on the tiles into one of two child screens, the library or the folder browser, and
 * owns both through mMeidaView and mFinderView. onFunction creates a child or raises the one
 * already open; onChildDestroy deletes it once it closes and brings the menu back to the front.
 * What the library remembers is kept in mMemory here, so it outlasts the library screen. Back and
 * the left swipe lead to the playing screen.
 */
#include "app/MyMusiceFrameView.h"

#include "app/FinderView.h"
#include "app/Player.h"
#include "runtime/Log.h"
#include "toolkit/widgets/WidgetCodes.h"

namespace velto {

const FrameTile MyMusiceFrameView::kTiles[kTileCount] = {
    {0, 394, 40, 348, 348, 2406, 2407, 3},    {1, 30, 399, 348, 348, 2397, 2398, 4},
    {2, 394, 399, 348, 348, 2402, 2403, 7},   {3, 30, 758, 236, 228, 2399, 2400, 5},
    {4, 274, 758, 230, 475, 2395, 2396, 6},   {5, 512, 758, 230, 475, 2408, 2409, 105},
    {6, 30, 1005, 236, 228, 2404, 2405, 107},
};

MyMusiceFrameView::MyMusiceFrameView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style,
                                     int showState)
    : FrameView(caption, parent, rect, style, showState, kTiles, kTileCount) {
    setBackground(2394);
    setPageValue(2401);
    setTitle(2);
}

// Either pointer may be null, which delete accepts. onChildDestroy clears a pointer after deleting
// its view, so nothing is freed twice.
MyMusiceFrameView::~MyMusiceFrameView() {
    delete mMeidaView;
    delete mFinderView;
}

// The library comes first when both children are open; null means that neither is.
View* MyMusiceFrameView::openChild() const {
    if (mMeidaView) return mMeidaView;
    return mFinderView;
}

int MyMusiceFrameView::onFunction(const FrameTile* tile) {
    if (!tile) return 0;
    Player& player = gPlayer();
    if (tile->id == 2) {
        if (mFinderView) {
            mFinderView->bringViewToTop();
        } else {
            mFinderView = new FinderView(U"Finder View", this, nullptr, VIEW_STYLE_PAGE, VIEW_SHOWN);
            mFinderView->onCreate();
        }
        mFinderView->invalidate();
        mFinderView->setKeyFocus();
        VLOGI("screen Finder View shown");
        return 0;
    }
    // A library screen that is still open is only raised: the level of the tapped tile takes
    // effect only when the screen is created anew.
    if (mMeidaView) {
        mMeidaView->bringViewToTop();
    } else {
        const char32_t* caption = tile->id <= 1 ? U"del Media" : U"Media";
        mMeidaView = new MediaView(caption, this, nullptr, VIEW_STYLE_PAGE, VIEW_SHOWN);
        // The child keeps working on this view's own memory. That holds at the end too, because
        // the destructor body deletes the child before the member mMemory is destroyed.
        mMeidaView->setMemory(&mMemory);
        mMeidaView->onCreate();
        switch (tile->id) {
            case 0:
                mMeidaView->initPlayingList();
                break;
            case 1:
                player.mstopPaint = false;
                mMeidaView->initMusicList();
                break;
            case 3:
                player.mstopPaint = false;
                mMeidaView->initArtistList();
                break;
            case 4:
                player.mstopPaint = false;
                if (mMemory.bigAlbum)
                    mMeidaView->initBigAlbumList();
                else
                    mMeidaView->initAlbumlist();
                break;
            case 5:
                mMeidaView->setAddToPlaylist(false);
                mMeidaView->initPlaylists();
                break;
            case 6:
                player.mstopPaint = false;
                mMeidaView->initGenreList();
                break;
            default:
                break;
        }
    }
    mMeidaView->invalidate();
    mMeidaView->setKeyFocus();
    VLOGI("screen library level %d shown", mMeidaView->mode());
    return 0;
}

int MyMusiceFrameView::onChildDestroy(ViewBase* child, intptr_t) {
    // The test for null is needed: with no library open, a null child would equal mMeidaView and
    // be taken for it.
    if (child && child == mMeidaView) {
        delete mMeidaView;
        mMeidaView = nullptr;
        bringViewToTop();
        setKeyFocus();
        invalidate();
        VLOGI("screen My Music shown: library closed");
    } else if (child && child == mFinderView) {
        delete mFinderView;
        mFinderView = nullptr;
        bringViewToTop();
        setKeyFocus();
        invalidate();
        VLOGI("screen My Music shown: folders closed");
    }
    return 0;
}

int MyMusiceFrameView::onCommand(int id, int code, ViewBase*) {
    if (id == GESTURE_ID) {
        // A right swipe does not open the settings menu from here.
        if (code == GESTURE_CODE_MOVE_LEFT) {
            setSceneSwitchType(1);
            gPlayer().showPlayingView();
        }
        return 0;
    }
    if (id == kBackCommandId && code == 0) {
        setSceneSwitchType(1);
        gPlayer().showPlayingView();
        return -1;
    }
    // Other commands open nothing here; the code alone decides the result, -1 for 0 and 0 for the
    // rest.
    return code == 0 ? -1 : 0;
}

}  // namespace velto
