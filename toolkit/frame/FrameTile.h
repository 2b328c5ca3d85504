#pragma once
// One tile of a menu page; pages keep their tiles in constant tables.
#include <cstdint>

namespace velto {

struct FrameTile {
    int32_t id;
    int32_t x, y;  // top-left, screen coordinates
    int32_t width, height;
    int32_t image;
    int32_t pressedImage;
    int32_t label;  // resource string id
};

// Pictures that are drawn without the tile frame.
constexpr int kFramelessTileImage = 2388;

}  // namespace velto
