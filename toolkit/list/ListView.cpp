/*
 * Keeps a list of records, places them in content coordinates and draws them from cached textures
 * at the scroll offset mZonePoint, which goes negative as the content moves up. Touch handlers
 * turn gestures into offset changes, flings, clicks and long presses. A frame lays out new
 * records, advances the animation, paints visible rows that need it, then draws the finished
 * textures. Records, offset and layout are shared with painting threads under mRecordsMutex, which
 * functions ending in Locked expect to be held. Rows are painted and the parent is notified with
 * the lock released, so both may call back into the list.
 */
#include "toolkit/list/ListView.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/Message.h"
#include "runtime/MessageQueue.h"
#include "runtime/Time.h"
#include "toolkit/FrameBudget.h"
#include "toolkit/widgets/WidgetCodes.h"

namespace velto {

namespace {

int textLength(const char32_t* t) {
    return t ? int(std::char_traits<char32_t>::length(t)) : 0;
}

// Narrows a 64-bit result by saturating, so an extreme thumb drag keeps its direction instead of
// wrapping to the opposite sign.
int clampToInt(int64_t v) {
    return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// The defaults read width(), so the base class has to be built with its rectangle before they are
// set.
ListView::ListView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState)
    : View(caption, parent, rect, style, showState) {
    MutexLock hold(mRecordsMutex);
    setDefaultsLocked();
}

ListView::~ListView() {
    killTimer(kWidgetTimerId);
    MutexLock hold(mRecordsMutex);
    deleteAllLocked();
}

// Resets layouts, colours and touch flags but leaves the records alone; onCreate clears those
// first. The layout is marked dirty because the item sizes change here.
void ListView::setDefaultsLocked() {
    mGridLayout = ListLayout();
    mGridLayout.itemWidth = 240;
    mGridLayout.itemHeight = 240;
    mGridLayout.iconWidth = 48;
    mGridLayout.iconHeight = 48;
    mListLayout = ListLayout();
    // Rows start as wide as the view is at this moment. A later change of width does not reach
    // this value until the defaults are set again or setLayout replaces it.
    mListLayout.itemWidth = width();
    mListLayout.itemHeight = 160;
    mListLayout.iconWidth = 106;
    mListLayout.iconHeight = 106;
    mZonePoint = Point(0, 0);
    mLayoutDirty = true;
    mSelectedIndex = -1;
    mTextColor = 0x000000;
    mHighlightTextColor = 0xFFFFFF;
    mFingerDrag = true;
    mCartoonRiffle = false;
    mRepaintRecords = false;
    mMoved = false;
}

int ListView::onCreate() {
    {
        MutexLock hold(mRecordsMutex);
        deleteAllLocked();
        setDefaultsLocked();
    }
    invalidate();
    return 0;
}

int ListView::onDestroy() {
    {
        MutexLock hold(mRecordsMutex);
        deleteAllLocked();
    }
    return View::onDestroy();
}

// ---- records ---------------------------------------------------------------

bool ListView::copyIn(ListRecord* r, const ListItem& in) {
    // Merges the fields named by in.mask into the record and adds those bits to its own mask, so
    // earlier fields survive a partial update. The index is copied whatever the mask says. Returns
    // false when no text buffer could be allocated; the record then loses its LIF_TEXT bit and the
    // painter skips the text.
    bool ok = true;
    ListItem& d = r->item;
    d.index = in.index;
    if (in.mask & LIF_TEXT) {
        int n = textLength(in.text);
        // The buffer grows but does not shrink. A text of 3 characters needs 4 places with the
        // terminator; a later one of 2 needs 3 and reuses the same buffer.
        if (n + 1 > r->textCapacity) {
            std::unique_ptr<char32_t[]> grown(new (std::nothrow) char32_t[size_t(n) + 1]);
            if (grown) {
                r->text = std::move(grown);
                r->textCapacity = n + 1;
            } else {
                r->text.reset();
                r->textCapacity = 0;
                ok = false;
            }
        }
        if (r->text) {
            if (n) std::memcpy(r->text.get(), in.text, size_t(n) * sizeof(char32_t));
            r->text[n] = 0;
        }
        d.text = r->text.get();
        d.textMax = r->textCapacity;
    }
    if (in.mask & LIF_IMAGE) d.image = in.image;
    if (in.mask & LIF_PARAM) d.param = in.param;
    // Bits outside stateMask keep their value: state 0x20 updated with state and stateMask both
    // 0x10000 becomes 0x10020.
    if (in.mask & LIF_STATE) d.state = (d.state & ~in.stateMask) | (in.state & in.stateMask);
    if (in.mask & LIF_STRINGID) d.stringId = in.stringId;
    if (in.mask & LIF_ADAPTER) d.param = in.param;
    d.mask |= in.mask;
    if (!ok) d.mask &= ~uint32_t(LIF_TEXT);
    r->cached = -1;
    return ok;
}

// Returns -1 for a sub-item, a negative index, a mask without any content bit or a failed record
// allocation, and 0 once the record is in the list. It does not request a frame; the caller
// invalidates after its last row.
int ListView::insertItem(const ListItem& item) {
    if (item.subItem != 0 || item.index < 0 || !(item.mask & LIF_ANY_CONTENT)) return -1;
    auto record = std::unique_ptr<ListRecord>(new (std::nothrow) ListRecord);
    if (!record) return -1;
    // The text is copied before the lock is taken, so a long text does not hold up the main
    // thread.
    copyIn(record.get(), item);
    MutexLock hold(mRecordsMutex);
    // The serial tells this record from a later one that happens to be allocated at the same
    // address; paintVisibleRecords relies on it when it brings a finished texture back.
    record->serial = mNextSerial++;
    // An index at or past the end appends: index 10 in a list of 3 lands at position 3, while
    // item.index still holds 10 as the data index.
    if (size_t(item.index) >= mRecords.size()) {
        // Appending is what refreshes do row after row: constant time, and the
        // inserting thread places its own row while it holds the lock, so a
        // frame never has to place thousands of rows that arrived since the
        // last one.
        mRecords.push_back(std::move(record));
        layoutLocked();
    } else {
        // Records behind the new one move by one place, so their positions and rectangles are
        // stale until the next full layout.
        mRecords.insert(mRecords.begin() + item.index, std::move(record));
        mLayoutDirty = true;
    }
    return 0;
}

ListRecord* ListView::recordAtLocked(int index) {
    if (index < 0 || size_t(index) >= mRecords.size()) return nullptr;
    return mRecords[size_t(index)].get();
}

// Releases both looks of the row, normal and highlighted. Raising the version makes a paint
// already under way for the old content be discarded when it finishes.
void ListView::dropTexturesLocked(ListRecord* r) {
    r->textures[0].destory();
    r->textures[1].destory();
    r->repaintDue[0] = r->repaintDue[1] = false;
    ++r->version;
}

// Here item.index is a position in the list. Returns 1 when the data was stored, and 0 when there
// is no such record or its text could not be stored.
int ListView::setItem(const ListItem& item) {
    MutexLock hold(mRecordsMutex);
    ListRecord* r = recordAtLocked(item.index);
    if (!r) return 0;
    if (item.subItem == 0) {
        bool ok = copyIn(r, item);
        dropTexturesLocked(r);
        return ok ? 1 : 0;
    }
    // A sub-item replaces the one with the same number or is added. Its text pointer belongs to
    // the caller, so it is cleared rather than kept beyond the call.
    for (ListItem& s : r->subItems) {
        if (s.subItem == item.subItem) {
            s = item;
            s.text = nullptr;
            s.textMax = 0;
            return 1;
        }
    }
    ListItem s = item;
    s.text = nullptr;
    s.textMax = 0;
    r->subItems.push_back(s);
    mLayoutDirty = true;
    return 1;
}

// Removes the raw pointers the list holds to a record. It has to run before the record is erased,
// since the erase frees the memory they point to.
void ListView::forgetLocked(ListRecord* r) {
    if (mPressed == r) mPressed = nullptr;
    if (mHighlighted == r) mHighlighted = nullptr;
    if (mCurrent == r) mCurrent = nullptr;
    auto it = std::find(mTextured.begin(), mTextured.end(), r);
    if (it != mTextured.end()) mTextured.erase(it);
}

int ListView::deleteItem(int index) {
    {
        MutexLock hold(mRecordsMutex);
        ListRecord* r = recordAtLocked(index);
        if (!r) return -1;
        forgetLocked(r);
        mRecords.erase(mRecords.begin() + index);
        mLayoutDirty = true;
    }
    invalidate();
    return 1;
}

void ListView::deleteAllLocked() {
    // New content never inherits a running fling: the main thread stops the
    // animation at its next step (the animation is its alone).
    if (mCartoonRiffle || mAnimatingFlag.load()) mAnimationCancelled = true;
    mCartoonRiffle = false;
    mAnimatingFlag.store(false);
    // Clearing mRecords frees the records, so the lists and pointers below are emptied under the
    // same lock before anyone can follow them.
    mRecords.clear();
    mTextured.clear();
    mPressed = mHighlighted = mCurrent = nullptr;
    mZonePoint = Point(0, 0);
    mLayoutDirty = true;
    // Appends continue from mLaidOut; back at zero, it cannot exceed the number of records added
    // next.
    mLaidOut = 0;
    mFirstVisible = -1;
}

int ListView::deleteAllItems() {
    MutexLock hold(mRecordsMutex);
    deleteAllLocked();
    return 0;
}

// Fills in the fields the caller asks for by mask. Text is copied when it fits with its
// terminator, so 5 characters need a textMax of 6; otherwise the caller's buffer stays untouched
// and the result is still 0. Only a missing record gives -1.
int ListView::getItem(ListItem& item) {
    MutexLock hold(mRecordsMutex);
    ListRecord* r = recordAtLocked(item.index);
    if (!r) return -1;
    const ListItem& s = r->item;
    if (item.mask & LIF_TEXT) {
        int n = textLength(s.text);
        if (item.text && n + 1 <= item.textMax) {
            if (n) std::memcpy(item.text, s.text, size_t(n) * sizeof(char32_t));
            item.text[n] = 0;
        }
    }
    if (item.mask & LIF_IMAGE) item.image = s.image;
    if (item.mask & (LIF_PARAM | LIF_ADAPTER)) item.param = s.param;
    if (item.mask & LIF_STATE) item.state = s.state;
    if (item.mask & LIF_STRINGID) item.stringId = s.stringId;
    return 0;
}

int ListView::getItemCount() {
    MutexLock hold(mRecordsMutex);
    return int(mRecords.size());
}

// The row under the finger comes first, then the highlighted one. The layout is brought up to date
// before the position is read, because an insert or delete leaves positions stale.
int ListView::getSelectedIndex() {
    MutexLock hold(mRecordsMutex);
    if (mSelectedIndex >= 0) return mSelectedIndex;
    if (mHighlighted) {
        layoutLocked();
        return mHighlighted->position;
    }
    return -1;
}

int ListView::getZoneY() {
    MutexLock hold(mRecordsMutex);
    return mZonePoint.y;
}

int ListView::getZoneX() {
    MutexLock hold(mRecordsMutex);
    return mZonePoint.x;
}

int ListView::getZoneHeight() {
    MutexLock hold(mRecordsMutex);
    layoutLocked();
    return mZoneSize.height;
}

Size ListView::zoneSize() {
    MutexLock hold(mRecordsMutex);
    layoutLocked();
    return mZoneSize;
}

// Stores the offset without limits and returns the previous one. A positive value, which would
// leave a gap above the content, is set back to 0 by the next animationStep.
int ListView::setZoneY(int y) {
    int old;
    {
        MutexLock hold(mRecordsMutex);
        old = mZonePoint.y;
        mZonePoint.y = y;
    }
    invalidate();
    return old;
}

int ListView::setItemState(int index, const ListItem& item) {
    {
        MutexLock hold(mRecordsMutex);
        ListRecord* r = recordAtLocked(index);
        if (!r) return -1;
        r->item.state = (r->item.state & ~item.stateMask) | (item.state & item.stateMask);
        // The painted row shows the old state bits, so its textures go and the next frame paints
        // it again.
        dropTexturesLocked(r);
    }
    invalidate();
    return 0;
}

// The result points into the live record, so it is valid only while that record stays in the list.
ListItem* ListView::getHighlightedData() {
    MutexLock hold(mRecordsMutex);
    return mHighlighted ? &mHighlighted->item : nullptr;
}

int ListView::getHighlightedIndex() {
    MutexLock hold(mRecordsMutex);
    return mHighlighted ? mSelectedIndex : -1;
}

// With this answer sortItems places each record after those already sorted, which leaves the order
// as it was.
int ListView::compareItems(const ListItem*, const ListItem*) {
    return 1;
}

// An index outside the list clears the highlight and the current record. mSelectedIndex is not
// touched, and no frame is requested.
int ListView::setSelection(int index) {
    MutexLock hold(mRecordsMutex);
    ListRecord* r = recordAtLocked(index);
    mHighlighted = mCurrent = r;
    return 0;
}

// Which of the two layouts is replaced depends on the current mode; the other keeps its values.
void ListView::setLayout(const ListLayout& layout) {
    MutexLock hold(mRecordsMutex);
    if (isGrid())
        mGridLayout = layout;
    else
        mListLayout = layout;
    mLayoutDirty = true;
}

uint32_t ListView::setColors(uint32_t text, uint32_t highlightText) {
    uint32_t old = mTextColor;
    mTextColor = text;
    mHighlightTextColor = highlightText;
    return old;
}

// Sorts by binary insertion: each record is compared with the middle of the sorted part until its
// place is found. compareItems is called with the record lock held.
int ListView::sortItems() {
    MutexLock hold(mRecordsMutex);
    const size_t n = mRecords.size();
    if (n <= 1) return 0;
    std::vector<std::unique_ptr<ListRecord>> sorted;
    if (!(sorted.reserve(n), sorted.capacity() >= n)) return -1;
    for (auto& r : mRecords) {
        size_t lo = 0, hi = sorted.size();
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            int c = compareItems(&r->item, &sorted[mid]->item);
            if (c < 0) {
                hi = mid;
            } else if (c > 0) {
                lo = mid + 1;
            } else {
                // A tie ends the search and places the record right after the one it met. The
                // fourth of four equal records meets index 1 and lands at index 2, so equal
                // records may change their order.
                lo = mid + 1;
                break;
            }
        }
        // Only the owning pointers move, not the records, so mPressed, mHighlighted and mTextured
        // stay valid through a sort.
        sorted.insert(sorted.begin() + lo, std::move(r));
    }
    mRecords = std::move(sorted);
    mLayoutDirty = true;
    return 0;
}

void ListView::setAdapter(BaseAdapter* adapter) {
    MutexLock hold(mRecordsMutex);
    mAdapter = adapter;
}

BaseAdapter* ListView::adapter() {
    MutexLock hold(mRecordsMutex);
    return mAdapter;
}

int ListView::refreshAdapter() {
    // The pointer is read under the lock but refresh runs without it, because a refresh calls back
    // into list methods that take the lock themselves.
    BaseAdapter* a = adapter();
    return a ? a->refresh() : 0;
}

int ListView::texturedCount() {
    MutexLock hold(mRecordsMutex);
    return int(mTextured.size());
}

bool ListView::isAnimating() {
    return mAnimatingFlag.load();
}

ScrollBarState ListView::scrollBar() {
    MutexLock hold(mRecordsMutex);
    return mScrollBar;
}

// ---- layout ----------------------------------------------------------------

void ListView::layoutLocked() {
    // Does nothing when all records are placed, so callers can run it before any use of positions,
    // rectangles or the zone size. A dirty layout starts again from the first record; otherwise
    // only appended records are placed.
    if (mLayoutDirty) {
        mLayoutDirty = false;
        mFirstVisible = -1;
        layoutFromLocked(0);
    } else if (mLaidOut < mRecords.size()) {
        layoutFromLocked(mLaidOut);
    }
}

// Places records from `first` on, continuing from the cursor the last
// layout left when first > 0, so rows appended by a refresh cost only
// their own placement.
void ListView::layoutFromLocked(size_t first) {
    const int W = width(), H = height();
    // A strip runs left to right in one line, so only x advances. With insetLeft 10 and itemWidth
    // 100, the first two records span 10 to 110 and 110 to 210.
    if (isStrip()) {
        const ListLayout& L = mListLayout;
        if (first == 0) {
            mLayoutX = L.insetLeft;
            mLayoutY = L.insetTop;
        }
        for (size_t i = first; i < mRecords.size(); ++i) {
            ListRecord* r = mRecords[i].get();
            r->position = int(i);
            r->rect = Rect(mLayoutX, mLayoutY, mLayoutX + L.itemWidth, H - L.insetBottom);
            mLayoutX += L.itemWidth;
        }
        mZoneSize.height = H - L.insetLeft - L.insetBottom;
        mZoneSize.width = mLayoutX + L.insetRight;
    } else if (isRows()) {
        const ListLayout& L = mListLayout;
        if (first == 0) {
            mLayoutX = L.insetLeft;
            mLayoutY = L.insetTop;
            mRowOpen = false;
        }
        for (size_t i = first; i < mRecords.size(); ++i) {
            ListRecord* r = mRecords[i].get();
            r->position = int(i);
            r->rect = Rect(mLayoutX, mLayoutY, mLayoutX + L.itemWidth, mLayoutY + L.itemHeight);
            mLayoutX += L.itemWidth;
            mRowOpen = true;
            // A line is closed as soon as it is full, so the cursor already stands on the next
            // one. mRowOpen remembers a line that is only partly filled.
            if (mLayoutX >= W) {
                mLayoutX = 0;
                mLayoutY += L.itemHeight;
                mRowOpen = false;
            }
        }
        mZoneSize.width = W - L.insetTop - L.insetRight;
        // The cursor stands at the top of an open line, so that line's height is added. With W
        // 1080, items of 540 by 160 and no insets, three records give 160 for the full line plus
        // 160 for the open one, 320 in all.
        mZoneSize.height = mLayoutY + L.insetBottom + (mRowOpen ? L.itemHeight : 0);
    } else {
        const ListLayout& L = mGridLayout;
        if (first == 0) {
            mLayoutX = L.insetLeft;
            mLayoutY = L.insetTop;
        }
        for (size_t i = first; i < mRecords.size(); ++i) {
            ListRecord* r = mRecords[i].get();
            r->position = int(i);
            // Wraps when the item with its gap and the right inset would pass the view's edge.
            // With W 720, items of 240 and no gaps or insets, the third ends at exactly 720 and
            // fits; the fourth would reach 960 and starts a new row.
            if (mLayoutX + L.itemWidth + L.gapX + L.insetRight > W) {
                mLayoutX = L.insetLeft;
                mLayoutY += L.itemHeight + L.gapY;
            }
            r->rect = Rect(mLayoutX, mLayoutY, mLayoutX + L.itemWidth, mLayoutY + L.itemHeight);
            mLayoutX += L.itemWidth + L.gapX;
        }
        mZoneSize.width = W - L.insetTop - L.insetRight;
        mZoneSize.height = mLayoutY + L.insetBottom;
    }
    // Remembers how far placement got; together with the saved cursor this lets the next append go
    // on from here.
    mLaidOut = mRecords.size();
}

// The first record not entirely above the view (or left of it, in a
// strip). Records are placed in order, so their bottoms never decrease.
int ListView::firstVisibleLocked() {
    // Returns -1 for an empty list and when the content lies wholly before the view. The search is
    // binary, so it stays cheap on long lists, but it needs an up-to-date layout.
    if (mRecords.empty()) return -1;
    auto begin = mRecords.begin(), end = mRecords.end();
    decltype(begin) it;
    if (isStrip()) {
        const int left = -mZonePoint.x;
        it = std::partition_point(begin, end, [left](const auto& r) { return r->rect.right <= left; });
    } else {
        // The offset is turned into a content coordinate. At offset -400 with rows of 160, the
        // bottoms are 160, 320 and 480; the first one beyond 400 belongs to index 2.
        const int top = -mZonePoint.y;
        it = std::partition_point(begin, end, [top](const auto& r) { return r->rect.bottom <= top; });
    }
    mFirstVisible = it == end ? -1 : int(it - begin);
    return mFirstVisible;
}

// Finds the record under a point in view coordinates, or null between and beyond records.
// Subtracting the offset gives content coordinates: y 100 at offset -400 is 500, inside the row
// from 480 to 640.
ListRecord* ListView::hitTestLocked(int x, int y) {
    layoutLocked();
    const int cx = x - mZonePoint.x, cy = y - mZonePoint.y;
    int first = firstVisibleLocked();
    if (first < 0) return nullptr;
    for (size_t i = size_t(first); i < mRecords.size(); ++i) {
        ListRecord* r = mRecords[i].get();
        // Tops do not decrease along the list, so once a row starts below the point no later one
        // can contain it.
        if (!isStrip() && cy < r->rect.top) break;
        if (r->rect.contains(cx, cy)) return r;
        if (isStrip() && r->rect.left > cx) break;
    }
    return nullptr;
}

// ---- scrolling -------------------------------------------------------------

bool ListView::applyVerticalLocked(int d) {
    // Limits a step and applies it; returns whether anything moved. Moving up, the content's end
    // may rise to a quarter of the view, or to its top if the content is shorter than about half
    // the view. Moving down, the content's start may sink to a fifth.
    const int H = height(), cy = mZoneSize.height, y = mZonePoint.y;
    if (d < 0) {
        int floor = cy >= 2 * (H / 4) ? H / 4 : 0;
        // With H 1120, content 2000 and offset -1600, the end is at 400 and the floor at 280, so a
        // step of -300 becomes -120. The inner min keeps a list already past the floor from being
        // pushed the other way.
        d = std::max(d, std::min(0, floor - (y + cy)));
    } else if (d > 0) {
        d = std::min(d, std::max(0, H / 5 - y));
    }
    mZonePoint.y = y + d;
    return d != 0;
}

bool ListView::applyHorizontalLocked(int d) {
    // The same scheme sideways: a strip's end may move left to a third of the view, or to its left
    // edge when the strip is shorter than about two thirds.
    const int W = width(), cx = mZoneSize.width, x = mZonePoint.x;
    if (d < 0) {
        int floor = cx >= 2 * (W / 3) ? W / 3 : 0;
        d = std::max(d, std::min(0, floor - (x + cx)));
    } else if (d > 0) {
        d = std::min(d, std::max(0, 2 * W / 3 - x));
    }
    mZonePoint.x = x + d;
    bool moved = d != 0;
    // Whatever room the limit above allowed, a strip does not stay to the right of its start.
    if (mZonePoint.x > 0) mZonePoint.x = 0;
    mZonePoint.y = 0;
    return moved;
}

bool ListView::dragVerticalLocked(int d) {
    // Once the finger drags, the touched row is no longer meant as a tap, so it loses its
    // highlight.
    mHighlighted = nullptr;
    const int H = height(), cy = mZoneSize.height, y = mZonePoint.y;
    // With H 1120, content 2000 and offset -880, the end is exactly in view; a drag of -40 would
    // pass it and becomes -2. Integer division turns drags shorter than 20 into no movement here.
    if (d < 0 && y + cy + d < H)
        d /= 20;  // past the end: the content follows the finger reluctantly
    else if (y > 0)
        d /= 4;
    if (d > 0 && y == 0) return false;  // the top cannot be pulled down
    return applyVerticalLocked(d);
}

bool ListView::dragHorizontalLocked(int d) {
    mHighlighted = nullptr;
    mZonePoint.y = 0;
    const int W = width(), cx = mZoneSize.width, x = mZonePoint.x;
    // A strip resists less past its ends: a drag of -30 becomes -20. Multiplying before dividing
    // keeps the rounding loss below one pixel.
    if ((d < 0 && x + cx + d < W) || x > 0) d = d * 2 / 3;
    return applyHorizontalLocked(d);
}

// Turns the gesture's fling value into a travel distance, limits it and starts the animation. The
// distance grows with the view height for content shorter than the view, and with the content
// height, up to kMaxFlingTravel, for longer content.
void ListView::flingLocked(int s) {
    mHighlighted = nullptr;
    const int H = height(), cy = mZoneSize.height, y = mZonePoint.y;
    int distance;
    if (cy < H) {
        distance = s * H / 50;
        if (distance < 0)
            distance = std::max(distance, -(y + cy));
        else
            distance = std::min(distance, H / 6 - y);
    } else {
        // The product is formed in 64 bits before the division. With s -10 and a factor of 2000
        // the distance is -400.
        distance = int(int64_t(s) * std::min(cy, kMaxFlingTravel) / 50);
        if (distance < 0)
            distance = std::max(distance, std::min(0, H - y - cy));
        else
            distance = std::min(distance, H / 6 - y);
    }
    // At the very top, or with the end already in view, the fling gets no travel. mCartoonRiffle
    // is still set below, so animationStep settles the list afterwards.
    if (y == 0 || y + cy <= H) distance = 0;
    mCartoon.start(distance, H);
    mCartoonRiffle = true;
}

// Starts a spring-back to the nearest resting offset and returns whether one was needed. Content
// longer than the view comes back to its edges; shorter content returns to 0. Grids do not spring
// back.
bool ListView::settleLocked() {
    if (isGrid()) return false;
    int step = 0, range;
    if (isStrip()) {
        mZonePoint.y = 0;
        const int W = width(), cx = mZoneSize.width, x = mZonePoint.x;
        range = W;
        if (x > 0)
            step = -x;
        else if (x < 0)
            step = cx > W ? (x + cx < W ? W - (x + cx) : 0) : -x;
    } else {
        const int H = height(), cy = mZoneSize.height, y = mZonePoint.y;
        range = H;
        if (y > 0)
            step = -y;
        else if (y < 0)
            step = cy > H ? (y + cy < H ? H - (y + cy) : 0) : -y;
    }
    if (step == 0) {
        mHighlighted = nullptr;
        return false;
    }
    // The travel limit guards flings; a spring-back measures from where it starts.
    mRiffleStartY = mZonePoint.y;
    mCartoon.start(step, range);
    return true;
}

// Maps the scroll offset to the thumb's top, in proportion to the height of the rows beyond one
// screen. Ten such rows make 1600; at offset 800, half way, the thumb stands at 484 of 968. With
// no such rows it stays at 0.
int ListView::thumbTopFor(int count, int offset) {
    const int64_t overhang = int64_t(count - kRowsPerScreen) * 160;
    if (overhang <= 0) return 0;
    const int travel = 1120 - 152;
    // 64 bits: travel times the offset passes 2^31 near row 13,900.
    int64_t top = int64_t(travel) * offset / overhang;
    return top > travel ? 1120 - 151 : int(top);
}

// The reverse of thumbTopFor: converts finger travel on the bar into a content step. With 121 rows
// beyond one screen, 19360 in height, moving the finger down 10 gives -200, so the content moves
// up.
int ListView::thumbDragStep(int count, int grabY, int y) {
    return clampToInt(int64_t(count - kRowsPerScreen) * 160 * (int64_t(grabY) - y) / (1120 - 152));
}

// Besides answering, this records whether the thumb is held and where, which the move and release
// handlers read. The position tested is the one the last frame stored.
bool ListView::isPointOnBarLocked(int x, int y) {
    ScrollBarState& s = mScrollBar;
    if (s.count < kThumbMinCount) {
        s.grabbed = false;
        s.grabY = 0;
        return false;
    }
    // The touch zone reaches at least kThumbTouchHalf to either side of thumbTop, so a short thumb
    // can still be caught.
    const int half = std::max(s.thumbLength / 2, kThumbTouchHalf);
    if (s.thumbTop - half < y && y < s.thumbTop + half && x > kThumbTouchX) {
        s.grabbed = true;
        s.grabY = y;
        return true;
    }
    s.grabbed = false;
    s.grabY = 0;
    return false;
}

// ---- touch -----------------------------------------------------------------

int ListView::onTouchDown(int x, int y, int) {
    mLongPressFired = false;
    setCapture();
    bool pressed = false;
    {
        MutexLock hold(mRecordsMutex);
        layoutLocked();
        if (isStrip()) mZonePoint.y = 0;
        // A finger on a coasting list catches it.
        mCartoon.stop();
        mGesture.process(nullptr, nullptr, isStrip());
        // The thumb lies over the rows, so it is tested first. Holding it presses no row, and
        // therefore leads to neither a click nor a long press.
        if (isPointOnBarLocked(x, y)) {
            mFingerDrag = false;
        } else if (ListRecord* r = hitTestLocked(x, y)) {
            mPressed = mHighlighted = r;
            mPressTime = monotonicMs();
            mSelectedIndex = r->position;
            pressed = true;
        }
        mTouchDownPosition = Point(x, y);
        mMoved = false;
        // Without this the next animationStep would settle the list under the resting finger;
        // onTouchUp does it on release.
        mCartoonRiffle = false;
        publishAnimation();
    }
    if (pressed) {
        // Restarts the long-press delay for this touch in case the timer still runs from an
        // earlier one.
        killTimer(kWidgetTimerId);
        setTimer(kWidgetTimerId, kLongPressMs);
    }
    invalidate();
    return 0;
}

int ListView::onTouchMove(int x, int y, int) {
    // Without the capture this touch no longer belongs to the list, so it must not scroll it.
    if (getCapture() != this) return 0;
    bool moved = false;
    {
        MutexLock hold(mRecordsMutex);
        int fling = 0, delta = 0;
        bool reported = mGesture.process(&fling, &delta, isStrip());
        // Marks the touch as moved even if the detector reports nothing yet, which keeps onTimer
        // from taking it for a long press.
        if (std::abs(mTouchDownPosition.y - y) > kMoveSlop) mMoved = true;
        if (reported && delta != 0) {
            if (isStrip()) {
                moved = dragHorizontalLocked(delta);
            } else if (mScrollBar.grabbed) {
                // While the thumb is held, the reported delta only signals movement; the step
                // comes from the finger's travel since the last move. Updating grabY afterwards
                // keeps the same travel from being counted twice.
                int step = thumbDragStep(mScrollBar.count, mScrollBar.grabY, y);
                mScrollBar.grabY = y;
                moved = dragVerticalLocked(step);
            } else {
                moved = dragVerticalLocked(delta);
            }
            mMoved = true;
        }
    }
    if (moved) invalidate();
    return 0;
}

// Tells the parent about a left swipe by a posted message, so it is handled after the touch has
// finished. Repeats are ignored until the shared widget timer fires and onTimer clears
// mSwipePending.
void ListView::postSwipe() {
    if (mSwipePending) return;
    mSwipePending = true;
    killTimer(kWidgetTimerId);
    setTimer(kWidgetTimerId, kLongPressMs);
    postMessage(mParent, VM_COMMAND, packCommand(GESTURE_ID, GESTURE_CODE_MOVE_LEFT),
                reinterpret_cast<intptr_t>(this));
}

int ListView::onTouchUp(int x, int y, int) {
    if (getCapture() != this) return 0;
    const int dx = x - mTouchDownPosition.x;
    // A clear swipe to the left ends the touch here, before click and fling handling. It must be
    // long enough, nearly level, and not follow a long press.
    if (dx < -kSwipeDistance && !mLongPressFired && std::abs(y - mTouchDownPosition.y) < kSwipeMaxRise) {
        {
            MutexLock hold(mRecordsMutex);
            mPressed = nullptr;
            mRepaintRecords = true;
            mSelectedIndex = -1;
            mGesture.process(nullptr, nullptr, isStrip());
        }
        releaseCapture();
        postSwipe();
        invalidate();
        return 0;
    }
    // The outcome is collected under the lock and acted on after it is released, so the parent can
    // call list methods from its handler.
    int clickIndex = -1;
    bool swipe = false;
    bool flung = false;
    {
        MutexLock hold(mRecordsMutex);
        int fling = 0, delta = 0;
        bool reported = mGesture.process(&fling, &delta, isStrip());
        if (reported) {
            if (isStrip()) {
                if (delta != 0) dragHorizontalLocked(delta);
            } else if (fling != 0) {
                // The travel limit in animationStep measures from here, so it has to be stored
                // before the fling starts.
                mRiffleStartY = mZonePoint.y;
                flingLocked(fling);
                flung = true;
            } else if (delta != 0) {
                if (mScrollBar.grabbed)
                    dragVerticalLocked(thumbDragStep(mScrollBar.count, mScrollBar.grabY, y));
                else
                    dragVerticalLocked(delta);
            }
        } else if (!mGesture.isDragging()) {
            if (mPressed) {
                mSelectedIndex = mPressed->position;
                if (dx < -kSwipeDistance)
                    swipe = true;
                else
                    clickIndex = mPressed->position;
            } else if (dx < -kSwipeDistance) {
                swipe = true;
            }
        }
        publishAnimation();
    }
    releaseCapture();
    if (swipe) postSwipe();
    // The tap is reported before the list settles, so whatever the parent
    // does with it comes first.
    if (clickIndex >= 0 && mParent) mParent->onNotify(this, NM_LIST_CLICK, clickIndex);
    {
        MutexLock hold(mRecordsMutex);
        // Rows painted while the thumb was held may be placeholders, so releasing it asks for a
        // repaint.
        if (mScrollBar.grabbed) {
            mScrollBar.grabbed = false;
            mRepaintRecords = true;
            mFingerDrag = true;
        }
        // After a fling the settling is left to animationStep, since starting a spring-back now
        // would replace the fling.
        if (!flung) {
            mRepaintRecords = true;
            settleLocked();
        }
        mPressed = nullptr;
        // Cleared after the notification, so a parent that asks getSelectedIndex while handling
        // the click still gets the clicked row, unless it changed the list's contents.
        mSelectedIndex = -1;
        publishAnimation();
    }
    invalidate();
    return 0;
}

// One timer serves two ends: the long-press delay and the pause between swipe messages. It is
// stopped at once so it fires a single time.
int ListView::onTimer(int timerId) {
    if (timerId != kWidgetTimerId) return 0;
    killTimer(kWidgetTimerId);
    mSwipePending = false;
    int index = -1;
    {
        MutexLock hold(mRecordsMutex);
        if (mPressed && !mMoved) {
            index = mPressed->position;
            // Forgetting the pressed row keeps the release from also reporting a click.
            mPressed = nullptr;
            mLongPressFired = true;
        }
    }
    if (index >= 0 && mParent) mParent->onNotify(this, NM_LIST_LONGPRESS, index);
    return 0;
}

// ---- rendering -------------------------------------------------------------

void ListView::animationStep() {
    {
        // Runs once per frame in two locked parts with the animation's own step between them. The
        // first part decides whether to stop, settle or go on; the second applies the distance,
        // provided the content was not replaced meanwhile.
        MutexLock hold(mRecordsMutex);
        if (mAnimationCancelled) {
            mAnimationCancelled = false;
            mCartoon.stop();
        }
        if (mZonePoint.y > 0) mZonePoint.y = 0;
        if (!mCartoon.isRunning()) {
            // A fling that has run out is settled once. If that starts a spring-back, its first
            // step follows in this same frame; if not, the list is at rest.
            if (!mCartoonRiffle) return;
            bool started = settleLocked();
            mCartoonRiffle = false;
            mRepaintRecords = true;
            if (!started) return;
        }
        // Waiting input stops the motion so the touch is handled at once, and a fling that has
        // gone farther than kMaxFlingTravel ends here. mCartoonRiffle stays set for a fling, which
        // is what lets the next frame settle it.
        if (mQueue->hasPendingInput() || std::abs(mZonePoint.y - mRiffleStartY) > kMaxFlingTravel) {
            mCartoon.stop();
            invalidate();  // the next frame settles what the fling left
            return;
        }
    }
    // The step paces itself (it may sleep); nobody waits for the lock meanwhile.
    int d = mCartoon.step();
    MutexLock hold(mRecordsMutex);
    if (mAnimationCancelled) {
        // The content was replaced during the step: the step was for the old one.
        mAnimationCancelled = false;
        mCartoon.stop();
        return;
    }
    if (isStrip())
        applyHorizontalLocked(d);
    else
        applyVerticalLocked(d);
    // Requests the next frame, which is what keeps the animation going from step to step.
    invalidate();
}

int ListView::drawRecord(ListRecord* record, int state) {
    if (View::mStyle & 7) return drawListRecord(record, state);
    return 1;
}

// Paints one row into a bitmap and turns it into the texture for the given look. It works on a
// detached copy and on the mPaint snapshot, because the record lock is not held. An empty
// rectangle or a missing bitmap leaves the texture empty.
int ListView::drawListRecord(ListRecord* r, int state) {
    const int w = r->rect.width(), h = r->rect.height();
    if (w <= 0 || h <= 0) return 1;
    Bitmap* b = mSurfaceEngine->getDrawBitmap(w, h);
    if (!b) return 1;
    mCanvas.setBitmap(b);
    mCanvas.setOrigin(0, 0);
    mCanvas.setClip(Rect(0, 0, w, h));
    mCanvas.clear(0);
    mCanvas.setTextMode(TEXT_MODE_TRANSPARENT);
    const ListItem& it = r->item;
    // An adapter row is painted wholly by the adapter, without the frame and text below. If no
    // adapter is set, the row falls through to the default painter.
    if ((it.mask & LIF_ADAPTER) && mPaint.adapter) {
        mPaint.adapter->PaintView(&mCanvas, &it, mPaint.highlighted, mPaint.scrollState);
        mPaint.adapter->setScrollPos(mPaint.zoneY);
        r->textures[state].create(b);
        return 1;
    }
    mCanvas.setTextColor(state == 1 ? mPaint.highlightTextColor : mPaint.textColor);
    const ListLayout& L = mPaint.layout;
    Rect area;
    const bool menu = (it.mask & LIF_MENU) != 0;
    if (menu && (it.mask & LIF_STRINGID)) {
        Rect frame(66, 0, 66 + 634, 124);
        frame.inflate(-1, -1);
        Brush white(0xFFFFFFFF);
        mCanvas.frameRect(frame, &white);
        // The highlighted look gets a second line one pixel further in, which makes its border
        // twice as thick.
        if (state == 1) {
            frame.inflate(-1, -1);
            mCanvas.frameRect(frame, &white);
        }
        Brush fill(state == 1 ? 0xC8909090 : 0xC8000000);
        mCanvas.fillRect(frame, &fill);
        area = Rect(0, 0, w, h);
    } else if (!menu) {
        // The margin left unpainted separates neighbours: a row 160 high is framed down to 158 and
        // shows the background in the last 2 pixels.
        area = isStrip() ? Rect(0, 0, w - 10, h - 5) : Rect(0, 0, w, h - 2);
        Brush edge(0xC8000000), fill(0xC80F0F0F);
        Rect frame = area;
        mCanvas.frameRect(frame, &edge);
        frame.inflate(-1, -1);
        mCanvas.frameRect(frame, &edge);
        mCanvas.fillRect(frame, &fill);
    } else {
        area = Rect(0, 0, w, h);
    }
    mCanvas.setFontSize(50);
    Rect text = area;
    const bool image = (it.mask & LIF_IMAGE) && it.image > 0;
    if (image) {
        if (isStrip()) {
            mCanvas.drawImage(it.image, 0, 1, 1);
        } else {
            // Centred in the framed area: with a height of 158 and an icon of 106 the icon starts
            // at 26.
            mCanvas.drawImage(it.image, 52, (area.height() - L.iconHeight) / 2, 1);
            text.left += L.iconWidth + 8;
        }
    }
    // Each bit takes an icon width and 2 pixels from the right end, so with icons of 106 both
    // together shorten the text area by 216.
    if (it.state & LIS_RESERVE_B) text.right -= L.iconWidth + 2;
    if (it.state & LIS_RESERVE_A) text.right -= L.iconWidth + 2;
    // A string resource takes precedence over the record's own text. In menu rows and rows without
    // a picture it is centred over the whole area, so the reserved space at the right does not
    // shift it.
    if (it.mask & LIF_STRINGID) {
        if (menu || !image) {
            mCanvas.drawTextResource(it.stringId, area, DT_CENTER | DT_VCENTER);
        } else {
            Rect t = text;
            t.left += 100;
            t.right -= 8;
            mCanvas.drawTextResource(it.stringId, t, DT_VCENTER);
        }
    } else if ((it.mask & LIF_TEXT) && it.text) {
        Rect t = text;
        t.left += 100;
        mCanvas.drawText(it.text, -1, t, DT_VCENTER | DT_ELLIPSIS);
    }
    r->textures[state].create(b);
    return 1;
}

// Draws the finished texture for the row's current look and paints nothing itself. A row whose
// texture is still empty stays blank for this frame.
int ListView::drawItem(ListRecord* r) {
    const int state = (r == mHighlighted || r == mCurrent) ? 1 : 0;
    // Enters the row in mTextured once, which is how onRender later finds rows that left the view
    // and releases their textures.
    if (!r->textured) {
        r->textured = true;
        mTextured.push_back(r);
    }
    const SurfaceTexture& t = r->textures[state];
    if (t.isEmpty()) return 1;
    const int dx = mRect.left + mZonePoint.x + r->rect.left;
    const int top = mZonePoint.y + r->rect.top;
    if (top < 0) {
        const int skip = -top;
        if (skip < t.height())
            mSurfaceEngine->drawTexture(t, 0, skip, t.width(), t.height() - skip, dx, mRect.top, t.width(),
                                        t.height() - skip);
    } else {
        mSurfaceEngine->drawTexture(t, dx, mRect.top + top, SurfaceEngine::kModeBlend);
    }
    return 1;
}

void ListView::drawThumb() {
    // Only the thumb is drawn over the rows: an overlay of the whole view
    // would cost a full-size blend every frame for a 40-pixel bar.
    if (mScrollBar.count < kThumbMinCount) return;
    const int h = mScrollBar.thumbLength;
    // The thumb is one plain colour, so its texture is built on first use and kept.
    if (mThumbTexture.isEmpty()) {
        std::vector<uint32_t> px(size_t(kThumbWidth) * h, kThumbColour);
        mThumbTexture.create(kThumbWidth, h, px.data());
    }
    mSurfaceEngine->drawTexture(mThumbTexture, mRect.left + kThumbX, mRect.top + mScrollBar.thumbTop,
                                SurfaceEngine::kModeBlend);
}

int ListView::scrollStateLocked() const {
    int state = 0;
    // A fling that has stopped but not yet settled still counts as moving, so rows get their final
    // paint after the list has come to rest.
    if (mCartoon.isRunning() || mCartoonRiffle) state |= LIST_PAINT_FLINGING;
    if (mScrollBar.grabbed) state |= LIST_PAINT_THUMB_DRAGGED;
    return state;
}

namespace {

// A record's data, detached from the list so it can be painted without the
// record lock while a painting thread changes the list.
std::unique_ptr<ListRecord> detachedCopy(const ListRecord& r) {
    // Returns null when memory runs out; the caller then leaves the row out of this frame's
    // painting. Textures are not copied, as the copy is there to receive a new one.
    auto c = std::unique_ptr<ListRecord>(new (std::nothrow) ListRecord);
    if (!c) return nullptr;
    c->item = r.item;
    if (r.text && r.textCapacity > 0) {
        c->text.reset(new (std::nothrow) char32_t[size_t(r.textCapacity)]);
        if (!c->text) return nullptr;
        std::memcpy(c->text.get(), r.text.get(), size_t(r.textCapacity) * sizeof(char32_t));
        c->textCapacity = r.textCapacity;
    }
    // The copied item still points to the live record's text, which a painting thread may replace
    // or free, so it is redirected to the copy's own buffer.
    c->item.text = c->text.get();
    c->item.textMax = c->textCapacity;
    c->subItems = r.subItems;
    c->rect = r.rect;
    c->cached = r.cached;
    c->position = r.position;
    c->serial = r.serial;
    c->version = r.version;
    return c;
}

// Ties a detached copy to its origin. The live pointer serves for comparison and is not followed
// until it is found in the list again; serial and version then show whether it is the same record
// with the same data.
struct PaintJob {
    ListRecord* live;
    uint64_t serial;
    uint32_t version;
    int state;
    bool highlighted;
    bool blank;  // nothing painted to show meanwhile
    std::unique_ptr<ListRecord> copy;
};

}  // namespace

// Works in three phases: choose rows and copy them under the lock, paint the copies without it,
// then take the lock again and hand the textures to records that are still unchanged.
void ListView::paintVisibleRecords() {
    std::vector<PaintJob> jobs;
    int scroll = 0;
    {
        MutexLock hold(mRecordsMutex);
        layoutLocked();
        scroll = scrollStateLocked();
        const int H = height(), W = width();
        const int first = firstVisibleLocked();
        int seen = 0;
        for (size_t i = first < 0 ? mRecords.size() : size_t(first);
             i < mRecords.size() && seen < kMaxDrawnRows; ++i) {
            ListRecord* r = mRecords[i].get();
            if (isStrip()) {
                if (r->rect.left + mZonePoint.x > W) break;
            } else if (r->rect.top + mZonePoint.y > H) {
                break;
            }
            if (r->rect.bottom + mZonePoint.y < 0) continue;
            ++seen;
            const int state = (r == mHighlighted || r == mCurrent) ? 1 : 0;
            // A row painted cheaply while the list moved is painted again at rest.
            const bool stale = scroll == 0 && r->paintedScroll[state] != 0;
            // A row is left alone when it has a texture for its current look and nothing asks for
            // a new one: no general repaint, no paint left from scrolling, no repaint put off
            // earlier.
            if (!r->textures[state].isEmpty() && !mRepaintRecords && !stale && !r->repaintDue[state])
                continue;
            auto copy = detachedCopy(*r);
            if (!copy) continue;
            // The highlight passed to adapters is narrower than the look: it also needs a selected
            // index, so a row that is merely current gets texture 1 but is not reported as
            // highlighted.
            jobs.push_back({r, r->serial, r->version, state, r == mHighlighted && mSelectedIndex != -1,
                            r->textures[state].isEmpty(), std::move(copy)});
        }
        // Cleared under the lock that built the jobs, so a request arriving while rows are painted
        // survives to the next frame.
        mRepaintRecords = false;
        // A snapshot of what the painter needs, taken so that setters called from other threads
        // cannot change it half way through a row.
        mPaint.adapter = mAdapter;
        mPaint.layout = mListLayout;
        mPaint.textColor = mTextColor;
        mPaint.highlightTextColor = mHighlightTextColor;
        mPaint.zoneY = mZonePoint.y;
        mPaint.scrollState = scroll;
    }
    if (jobs.empty()) return;
    // Rows with nothing to show go first; rows that only need a fresh paint
    // keep showing the old one meanwhile.
    std::stable_partition(jobs.begin(), jobs.end(), [](const PaintJob& j) { return j.blank; });
    size_t painted = 0;
    for (PaintJob& job : jobs) {
        // At least one row a frame, so painting always progresses.
        if (painted > 0 && FrameBudget::spent()) break;
        mPaint.highlighted = job.highlighted;
        drawRecord(job.copy.get(), job.state);
        ++painted;
    }
    bool lost = false;
    const bool putOff = painted < jobs.size();
    {
        MutexLock hold(mRecordsMutex);
        for (size_t i = 0; i < jobs.size(); ++i) {
            PaintJob& job = jobs[i];
            // The record may have moved, changed or gone while it was painted.
            ListRecord* live = nullptr;
            // The old position is tried first, since rows seldom move during a paint; the full
            // search runs only when it no longer matches.
            size_t at = size_t(job.copy->position);
            if (at < mRecords.size() && mRecords[at].get() == job.live && job.live->serial == job.serial) {
                live = job.live;
            } else {
                for (auto& r : mRecords)
                    if (r.get() == job.live && r->serial == job.serial) live = r.get();
            }
            // Changed data means the texture shows old content: it is dropped and another frame is
            // requested. A record that has gone needs neither.
            if (!live || live->version != job.version) {
                lost = lost || live != nullptr;
                continue;
            }
            if (i >= painted) {
                // The general repaint flag is already cleared, so the row carries its own
                // reminder; without it a row with an old texture would not be repainted.
                live->repaintDue[job.state] = true;
                continue;
            }
            live->textures[job.state] = std::move(job.copy->textures[job.state]);
            // Keeps the scroll state of this paint: anything but 0 makes the row be painted again
            // once the list is at rest.
            live->paintedScroll[job.state] = scroll;
            live->repaintDue[job.state] = false;
        }
    }
    if (lost || putOff) invalidate();  // new data, or rows put off, paint next frame
}

int ListView::onRender() {
    // Cleared first because the steps below may invalidate to ask for another frame; clearing it
    // at the end would lose that request.
    setDirty(false);
    {
        MutexLock hold(mRecordsMutex);
        layoutLocked();
    }
    // The offset moves before rows are painted, so the rows chosen are those of the new position.
    animationStep();
    paintVisibleRecords();
    MutexLock hold(mRecordsMutex);
    layoutLocked();  // a painting thread may have added rows meanwhile
    const int H = height(), W = width();
    int drawn = 0;
    int unpainted = 0;

    const int first = firstVisibleLocked();
    mLastFirstDrawn = first;
    std::vector<ListRecord*> shown;
    if (first >= 0) {
        for (size_t i = size_t(first); i < mRecords.size() && drawn < kMaxDrawnRows; ++i) {
            ListRecord* r = mRecords[i].get();
            if (isStrip()) {
                if (r->rect.left + mZonePoint.x > W) break;
            } else if (r->rect.top + mZonePoint.y > H) {
                break;
            }
            if (r->rect.bottom + mZonePoint.y < 0) continue;
            drawItem(r);
            shown.push_back(r);
            ++drawn;
            // Counts rows shown without a texture for their current look, which happens while
            // painting is spread over several frames.
            const int state = (r == mHighlighted || r == mCurrent) ? 1 : 0;
            unpainted += r->textures[state].isEmpty();
        }
    }
    // Rows that left the view give their textures back, which bounds
    // texture memory to about one screen.
    for (ListRecord* r : mTextured) {
        if (std::find(shown.begin(), shown.end(), r) == shown.end()) {
            dropTexturesLocked(r);
            // The row counts as new when it comes back into view, so drawItem enters it in the
            // list again.
            r->textured = false;
        }
    }
    // From here mTextured holds exactly the rows drawn in this frame, the set the next frame
    // compares with.
    mTextured = std::move(shown);
    mLastDrawn = drawn;
    mLastUnpainted = unpainted;
    // Derived from the count and offset just drawn, so the next touch is tested against the thumb
    // as it appears on screen. An offset of -800 is stored as 800.
    mScrollBar.count = int(mRecords.size());
    mScrollBar.offset = -mZonePoint.y;
    mScrollBar.thumbTop = thumbTopFor(mScrollBar.count, mScrollBar.offset);
    if (isRows()) drawThumb();
    publishAnimation();
    return 0;
}

}  // namespace velto
