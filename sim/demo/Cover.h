#pragma once
// Album covers drawn by the generator: a colour field with rings and waves
// made from the album's hue and seed. No text, so no font is needed.
#include <cstdint>
#include <string>

namespace velto::demo {

bool writeCover(const std::string& pngPath, double hue, uint32_t seed, int size = 500);

}  // namespace velto::demo
