/*
 * Fills and observes lists for tests that run the loop. NumberAdapter::refresh() attaches the
 * adapter and inserts rows that carry only an index; the list later calls PaintView() for the rows
 * it needs, and takePainted() reports which those were. The set of painted rows is guarded by a
 * mutex because filling, painting and checking may happen on different threads.
 */
#pragma once
// Lists for the loop tests: a probe that records the scroll offset after
// every frame, and an adapter that paints numbered rows and remembers
// which rows it painted.
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "toolkit/Canvas.h"
#include "toolkit/list/BaseAdapter.h"
#include "toolkit/list/ListView.h"

namespace listfix {

// The library's list: 1,120 pixels high under the 160-pixel title bar.
inline const velto::Rect kLibraryRect{0, 160, 768, 1280};

class ProbeList : public velto::ListView {
  public:
    ProbeList(velto::View* parent, const velto::Rect& r, uint32_t style = 3)
        : ListView(U"mList", parent, &r, style, velto::VIEW_SHOWN) {}
    int onRender() override {
        // The base renders first, so the recorded offset includes any scrolling done in that pass.
        int rc = ListView::onRender();
        frames.push_back(getZoneY());
        return rc;
    }
    std::vector<int> frames;  // main thread only
};

class NumberAdapter : public velto::BaseAdapter {
  public:
    explicit NumberAdapter(velto::ListView* list, int rows = 0) : BaseAdapter(1), mList(list), mRows(rows) {}
    void PaintView(velto::Canvas* canvas, const velto::ListItem* item, bool highlighted, int) override {
        {
            // The lock covers only the bookkeeping and is released before the drawing, so
            // takePainted() does not wait for a row to be painted.
            std::lock_guard<std::mutex> l(m);
            painted.insert(item->index);
        }
        velto::Brush fill(highlighted ? 0xFF404850 : 0xFF202428);
        velto::Bitmap* b = canvas->bitmap();
        // Stops 2 pixels short of the bottom, leaving a strip the fill does not touch: a 160-pixel
        // bitmap is filled down to 158.
        canvas->fillRect(velto::Rect(0, 0, b->width(), b->height() - 2), &fill);
        canvas->setTextColor(0xE0E0E0);
        canvas->setFontSize(56);
        std::u32string text = U"Row ";
        // Decimal digits and the minus sign have the same values in UTF-32, so widening each char
        // is enough.
        for (char c : std::to_string(item->index)) text += char32_t(c);
        canvas->drawText(text.c_str(), -1, velto::Rect(140, 0, b->width() - 20, b->height()),
                         velto::DT_VCENTER | velto::DT_SINGLELINE);
    }
    int refresh() override {
        mList->setAdapter(this);
        // Old rows go first, so a repeated refresh() ends with mRows rows instead of adding to
        // them. With mRows at 0 the list ends up empty.
        mList->deleteAllItems();
        for (int i = 0; i < mRows; ++i) {
            velto::ListItem it;
            it.mask = velto::LIF_ADAPTER;
            it.index = i;
            mList->insertItem(it);
        }
        mList->invalidate();
        return 0;
    }
    int getCount() override { return mRows; }
    std::set<int> takePainted() {
        std::lock_guard<std::mutex> l(m);
        std::set<int> out;
        // Swapping empties the set, so each call returns only rows painted since the previous one.
        // They come sorted, and a row painted twice appears once.
        out.swap(painted);
        return out;
    }

  private:
    velto::ListView* mList;
    int mRows;
    std::mutex m;
    std::set<int> painted;
};

// Rows go in at indexes 0 to rows - 1, and no invalidate() is issued here, unlike in refresh().
inline void fillText(velto::ListView& list, int rows) {
    for (int i = 0; i < rows; ++i) {
        std::u32string t = U"Item ";
        for (char c : std::to_string(i)) t += char32_t(c);
        velto::ListItem it;
        it.mask = velto::LIF_TEXT;
        it.index = i;
        it.text = t.data();
        list.insertItem(it);
    }
}

}  // namespace listfix
