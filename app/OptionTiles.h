#pragma once
// The look the song and group pop-ups share: translucent black over the
// screen below, framed tiles with a picture and a label.
#include "toolkit/frame/FrameTile.h"

namespace velto {

class Canvas;

struct OptionLook {
    bool fillTiles = false;  // the song menu fills its tiles
    int tallTileId = -1;     // its picture sits 138 pixels lower
};

void paintOptionTiles(Canvas& canvas, const FrameTile* tiles, int count, const FrameTile* pressed,
                      const OptionLook& look);

}  // namespace velto
