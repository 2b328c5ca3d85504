#pragma once
// The folder browser: walks the storage folders and plays what is there.
#include "toolkit/View.h"

namespace velto {

class FinderView : public View {
  public:
    FinderView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState)
        : View(caption, parent, rect, style, showState) {}
};

}  // namespace velto
