#pragma once
// The "My Music" menu's tile table, as the application lays it out.
#include "toolkit/frame/FrameTile.h"

namespace musicmenu {

inline const velto::FrameTile kTiles[] = {
    {0, 394, 40, 348, 348, 2406, 2407, 3},    {1, 30, 399, 348, 348, 2397, 2398, 4},
    {2, 394, 399, 348, 348, 2402, 2403, 7},   {3, 30, 758, 236, 228, 2399, 2400, 5},
    {4, 274, 758, 230, 475, 2395, 2396, 6},   {5, 512, 758, 230, 475, 2408, 2409, 105},
    {6, 30, 1005, 236, 228, 2404, 2405, 107},
};
constexpr int kTileCount = 7;

}  // namespace musicmenu
