#pragma once
// A picture of the resource file as PNG-ready pixels.
#include "image/lib/Png.h"
#include "toolkit/ResourceFile.h"

namespace velto::image {

bool readResourcePicture(const ResourceFile& file, int id, Pixels& out);

}  // namespace velto::image
