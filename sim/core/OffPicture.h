#pragma once
// What the panel shows while the board is switched off: a dark screen with
// the power symbol, so a powered-off board is not mistaken for a hung one.
#include "sim/core/FrameGrabber.h"

namespace velto::sim {

FrameImage offPicture(int width, int height);
FrameImage blackPicture(int width, int height);

}  // namespace velto::sim
