#pragma once
// A data source that paints the rows of a list. The list keeps a pointer
// and never owns it.
#include <atomic>

#include "runtime/Object.h"
#include "toolkit/list/ListItem.h"

namespace velto {

class Canvas;
class ListView;

class BaseAdapter : public Object {
  public:
    explicit BaseAdapter(int type) : mType(type) {}
    ~BaseAdapter() override = default;

    // Paints the row described by item (item->index is the data index) onto
    // a canvas bound to a transparent bitmap of the row's size. Runs on the
    // main thread under the list's record lock: it must not call back into
    // the list's record operations.
    virtual void PaintView(Canvas* canvas, const ListItem* item, bool highlighted, int reserved) = 0;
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
