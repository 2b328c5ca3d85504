#pragma once
// The description of one record's data, copied in and out of a list by mask.
#include <cstdint>

namespace velto {

enum ListItemMask : uint32_t {
    LIF_TEXT = 0x1,
    LIF_IMAGE = 0x2,
    LIF_PARAM = 0x4,
    LIF_STATE = 0x8,
    LIF_STRINGID = 0x1000,
    LIF_ADAPTER = 0x10000,  // painted by the adapter; index is its data index
    LIF_MENU = 0x100000,    // framed menu row
    LIF_ANY_CONTENT = 0x111007,
};

// State bits the default painter reads: each reserves an icon-sized area
// at the right end of the row.
enum ListItemState : uint32_t {
    LIS_RESERVE_A = 0x20,
    LIS_RESERVE_B = 0x10000,
};

struct ListItem {
    uint32_t mask = 0;
    int32_t index = 0;
    int32_t subItem = 0;
    uint32_t state = 0;
    uint32_t stateMask = 0;
    char32_t* text = nullptr;
    int32_t textMax = 0;  // capacity of text in characters, terminator included
    int32_t image = 0;
    int32_t param = 0;
    int32_t reserved = 0;
    int32_t stringId = 0;
};

// Layout words as screens pass them to setLayout. List modes read the item
// and icon sizes; grids read the item size and the two gaps.
struct ListLayout {
    int kept = 0;
    int itemWidth = 0;
    int itemHeight = 0;
    int iconWidth = 0;
    int iconHeight = 0;
    int gapX = 0;         // grid only
    int gapY = 0;         // grid only
    int insetTop = 0;     // top of the first row
    int insetLeft = 0;    // left of the first column
    int insetRight = 0;   // taken off the content width
    int insetBottom = 0;  // added below the last row
    int extra[3] = {0, 0, 0};
};

}  // namespace velto
