#pragma once
// PNG in and out as 0xAARRGGBB words (straight alpha, as the canvas blends).
#include <cstdint>
#include <string>
#include <vector>

namespace velto::image {

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
};

bool readPng(const std::string& path, Pixels& out, std::string& error);
bool writePng(const std::string& path, const Pixels& pixels, std::string& error);

}  // namespace velto::image
