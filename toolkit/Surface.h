#pragma once
// The display surface under the names the firmware uses.
#include "platform/surface/Bitmap.h"
#include "platform/surface/SurfaceEngine.h"
#include "platform/surface/SurfaceTexture.h"

namespace velto {
using platform::Bitmap;
using platform::gSurfaceEngine;
using platform::SurfaceEngine;
using platform::SurfaceTexture;
}  // namespace velto
