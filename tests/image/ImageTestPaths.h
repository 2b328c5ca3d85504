#pragma once
// Where the tests find the built device image and the sources it came from.
#include <string>

namespace velto::image::test {

inline std::string imageDir() {
    return VELTO_BINARY_DIR "/image/system/velto";
}
inline std::string resourcePath() {
    return imageDir() + "/apps/player.data";
}
inline std::string manifestDir() {
    return VELTO_SOURCE_DIR "/image/manifest";
}
inline std::string stringsDir() {
    return VELTO_SOURCE_DIR "/image/strings";
}
inline std::string pngDir() {
    return VELTO_BINARY_DIR "/image/work/png";
}
inline std::string tool(const std::string& name) {
    return VELTO_BINARY_DIR "/bin/" + name;
}
inline std::string fontPath(int face) {
    static const char* names[] = {"msyh.ttf", "arial.ttf", "DroidSansFallback.ttf"};
    return imageDir() + "/font/" + names[face];
}

}  // namespace velto::image::test
