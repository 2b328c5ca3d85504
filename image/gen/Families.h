#pragma once
// The picture families: each turns a manifest entry (size and arguments)
// into an SVG document drawn at exactly that pixel size.
#include <string>

#include "image/lib/Manifest.h"

namespace velto::image {

// The SVG text, or empty with a message in error for an unknown family or
// bad arguments.
std::string pictureSvg(const PictureSpec& picture, std::string& error);

}  // namespace velto::image
