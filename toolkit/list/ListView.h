#pragma once
// The scrolling list every browsing screen, menu and picker is built on:
// vertical rows, a horizontal strip or a grid of icons. Each record is
// painted once per state into a texture of its own; the visible ones are
// blitted every frame. Finger drags scroll with damped over-scroll, flings
// coast and spring back, and taps, long presses and left swipes go to the
// parent.
//
// Threads: the records, their layout and the scroll offset are guarded by
// the list's own record lock, so a painting thread may insert rows while
// the main thread renders, hit-tests and scrolls. The lock is never held
// while the list sleeps between animation steps, calls its parent or paints
// a record: records are painted from copies taken under the lock, and the
// texture is kept only if the record is still there, unchanged.
#include <atomic>
#include <memory>
#include <vector>

#include "runtime/Mutex.h"
#include "toolkit/Cartoon.h"
#include "toolkit/Gesture.h"
#include "toolkit/View.h"
#include "toolkit/list/BaseAdapter.h"
#include "toolkit/list/ListItem.h"

namespace velto {

enum ListStyle : uint32_t {
    LIST_STYLE_ROWS = 0x1,
    LIST_STYLE_ROWS_ALT = 0x2,
    LIST_STYLE_STRIP = 0x4,  // none of the three: a grid of icons
};

struct ListRecord {
    ListItem item;  // item.text points into text
    std::unique_ptr<char32_t[]> text;
    int textCapacity = 0;
    std::vector<ListItem> subItems;  // subItem > 0; texts are not kept
    Rect rect;                       // content coordinates
    SurfaceTexture textures[2];      // normal, highlighted
    int cached = -1;
    int position = 0;  // index in display order, set by layout
    bool textured = false;
    uint64_t serial = 0;                  // unique per record, so a freed one is never mistaken for it
    uint32_t version = 0;                 // bumped whenever its data change
    int paintedScroll[2] = {0, 0};        // ListPaintState each texture was painted with
    bool repaintDue[2] = {false, false};  // a repaint was put off to a later frame
};

// The scroll thumb. Its geometry is the library list's: a 1,120-pixel track
// beside 160-pixel rows, seven to a screen.
struct ScrollBarState {
    bool grabbed = false;
    int grabY = 0;
    int trackLength = 1120;
    int offset = 0;
    int thumbLength = 152;
    int thumbTop = 0;
    int count = 0;
};

class ListView : public View {
  public:
    static constexpr int kRowsPerScreen = 7;
    static constexpr int kThumbX = 720;
    static constexpr int kThumbWidth = 40;
    static constexpr int kThumbMinCount = 15;
    static constexpr int kThumbTouchX = 700;
    static constexpr int kThumbTouchHalf = 700;
    static constexpr uint32_t kThumbColour = 0xFF636363;
    static constexpr int kMaxDrawnRows = 9;
    static constexpr int kMoveSlop = 16;
    static constexpr int kSwipeDistance = 256;
    static constexpr int kSwipeMaxRise = 100;
    static constexpr int kMaxFlingTravel = 7700;

    ListView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);
    ~ListView() override;

    int onCreate() override;
    int onDestroy() override;
    int onTouchDown(int x, int y, int gesture) override;
    int onTouchMove(int x, int y, int gesture) override;
    int onTouchUp(int x, int y, int gesture) override;
    int onTimer(int timerId) override;
    int onRender() override;

    virtual int insertItem(const ListItem& item);
    virtual int setItem(const ListItem& item);
    virtual int deleteItem(int index);
    virtual int deleteAllItems();
    virtual int getItem(ListItem& item);
    virtual int getItemCount();
    virtual int getSelectedIndex();
    virtual int getZoneY();
    virtual int getZoneHeight();
    virtual int setZoneY(int y);
    virtual int setItemState(int index, const ListItem& item);
    virtual ListItem* getHighlightedData();
    virtual int getHighlightedIndex();
    virtual int compareItems(const ListItem* a, const ListItem* b);
    virtual int setSelection(int index);
    // Paint a record's texture for a state. They run outside the record
    // lock on a copy of the record, so they may read only the record and
    // paintContext(), never the list's live fields.
    virtual int drawListRecord(ListRecord* record, int state);
    virtual int drawRecord(ListRecord* record, int state);
    // Draws a record's painted texture (under the record lock).
    virtual int drawItem(ListRecord* record);

    void setLayout(const ListLayout& layout);
    uint32_t setColors(uint32_t text, uint32_t highlightText);
    int sortItems();
    void setAdapter(BaseAdapter* adapter);
    BaseAdapter* adapter();
    int refreshAdapter();

    // For tests and tools.
    int getZoneX();
    Size zoneSize();
    bool isAnimating();
    ScrollBarState scrollBar();
    int texturedCount();
    int lastDrawnCount() const { return mLastDrawn; }
    int lastFirstDrawn() const { return mLastFirstDrawn; }
    // Visible records the last frame showed without a painted texture (their
    // paint was put off to keep the frame in its slot).
    int lastUnpaintedCount() const { return mLastUnpainted; }
    static int thumbTopFor(int count, int offset);
    static int thumbDragStep(int count, int grabY, int y);

  protected:
    // What the painters of the record being painted may read.
    struct PaintContext {
        BaseAdapter* adapter = nullptr;
        ListLayout layout;
        uint32_t textColor = 0;
        uint32_t highlightTextColor = 0;
        int zoneY = 0;
        bool highlighted = false;
        int scrollState = 0;  // ListPaintState
    };
    const PaintContext& paintContext() const { return mPaint; }
    bool isStrip() const { return (View::mStyle & LIST_STYLE_STRIP) != 0; }
    bool isRows() const { return !isStrip() && (View::mStyle & 3) != 0; }
    bool isGrid() const { return (View::mStyle & 7) == 0; }

  private:
    void setDefaultsLocked();
    void layoutLocked();
    void layoutFromLocked(size_t first);
    int firstVisibleLocked();
    ListRecord* hitTestLocked(int x, int y);
    ListRecord* recordAtLocked(int index);
    void dropTexturesLocked(ListRecord* r);
    void forgetLocked(ListRecord* r);
    void deleteAllLocked();
    bool copyIn(ListRecord* r, const ListItem& item);

    bool dragVerticalLocked(int d);
    bool dragHorizontalLocked(int d);
    bool applyVerticalLocked(int d);
    bool applyHorizontalLocked(int d);
    void flingLocked(int speed);
    bool settleLocked();
    bool isPointOnBarLocked(int x, int y);
    void animationStep();
    void paintVisibleRecords();
    int scrollStateLocked() const;
    void drawThumb();
    void postSwipe();

    Mutex mRecordsMutex;
    std::vector<std::unique_ptr<ListRecord>> mRecords;
    std::vector<ListRecord*> mTextured;  // records that hold a texture
    size_t mLaidOut = 0;                 // records placed by the last layout
    int mLayoutX = 0, mLayoutY = 0;      // where the next appended record goes
    bool mRowOpen = false;               // the last row is partly filled

    int mRiffleStartY = 0;
    Point mZonePoint;
    Size mZoneSize;
    bool mLayoutDirty = true;
    int mFirstVisible = -1;
    ListRecord* mPressed = nullptr;
    ListRecord* mHighlighted = nullptr;
    uint32_t mPressTime = 0;
    int mSelectedIndex = -1;
    ListRecord* mCurrent = nullptr;
    ListLayout mGridLayout;
    ListLayout mListLayout;
    Point mTouchDownPosition;
    bool mMoved = false;
    bool mCartoonRiffle = false;
    bool mAnimationCancelled = false;  // set by deleteAllItems, acted on by the main thread
    bool mRepaintRecords = false;
    bool mFingerDrag = true;
    BaseAdapter* mAdapter = nullptr;
    uint32_t mTextColor = 0x000000;
    uint32_t mHighlightTextColor = 0xFFFFFF;
    GestureDetector mGesture;
    ScrollBarState mScrollBar;
    Cartoon mCartoon;
    bool mLongPressFired = false;
    bool mSwipePending = false;
    SurfaceTexture mThumbTexture;
    // Whether a fling or spring-back runs, for other threads to watch.
    std::atomic<bool> mAnimatingFlag{false};
    void publishAnimation() { mAnimatingFlag.store(mCartoon.isRunning() || mCartoonRiffle); }
    PaintContext mPaint;  // main thread only
    uint64_t mNextSerial = 1;
    int mLastDrawn = 0;
    int mLastFirstDrawn = -1;
    int mLastUnpainted = 0;
};

}  // namespace velto
