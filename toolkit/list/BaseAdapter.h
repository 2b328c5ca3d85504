#pragma once
// A data source that paints the rows of a list. The list keeps a pointer
// and never owns it.
#include <atomic>

#include "runtime/Object.h"
#include "toolkit/list/ListItem.h"

namespace velto {

class Canvas;
class ListView;

// The scrolling state handed to PaintView.
enum ListPaintState : int {
    LIST_PAINT_FLINGING = 0x1,       // a fling or spring-back is running
    LIST_PAINT_THUMB_DRAGGED = 0x2,  // the finger holds the scroll thumb
};

class BaseAdapter : public Object {
  public:
    explicit BaseAdapter(int type) : mType(type) {}
    ~BaseAdapter() override = default;

    // Paints the row described by item (item->index is the data index) onto
    // a canvas bound to a transparent bitmap of the row's size; scrollState
    // holds ListPaintState bits (the list coasting, its thumb held).
    //
    // Runs on the main thread, outside the list's record lock: asking the
    // list (its count, offset, animation) is safe, and a painting thread may
    // insert or delete rows meanwhile, so the item is a copy and the adapter
    // guards its own data. It still holds up the frame: keep it to drawing
    // what is already in memory. File reads and picture decodes (covers,
    // thumbnails) belong on the adapter's own thread, which invalidates the
    // list when a picture is ready; while the list is coasting or its thumb
    // is held, paint a placeholder and skip costly work. Rows painted during
    // a scroll are painted again once the list comes to rest.
    virtual void PaintView(Canvas* canvas, const ListItem* item, bool highlighted, int scrollState) = 0;
    virtual void reserved() {}
    // Re-reads the data and rebuilds the list (setAdapter, deleteAllItems,
    // setLayout, one insertItem per data item, invalidate). May run on a
    // painting thread.
    virtual int refresh() = 0;
    virtual int getCount() { return 0; }
    virtual void* getItem(int index) { return nullptr; }
    virtual int getType() { return mType; }
    virtual void setScrollPos(int y) { mScrollPos.store(y, std::memory_order_relaxed); }
    virtual int getScrollPos() { return mScrollPos.load(std::memory_order_relaxed); }

  protected:
    int mType;
    std::atomic<int> mScrollPos{0};
};

}  // namespace velto
