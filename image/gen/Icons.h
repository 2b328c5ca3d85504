#pragma once
// The icon glyphs of the UI, drawn on a 24 x 24 grid with one stroke width,
// round caps and joins, in currentColor: every family places a glyph at
// its own size, so a glyph looks the same on a title bar and on a tile.
#include <string>

namespace velto::image {

// The palette of the whole UI.
namespace palette {
inline constexpr const char* kBackground = "#101318";
inline constexpr const char* kSurface = "#1B2028";
inline constexpr const char* kRaised = "#262C36";
inline constexpr const char* kLine = "#3A4350";
inline constexpr const char* kInk = "#E6E9EE";
inline constexpr const char* kMuted = "#8D96A3";
inline constexpr const char* kAccent = "#FFB347";
inline constexpr const char* kAccentDeep = "#C7781E";
inline constexpr const char* kLeft = "#FFAA00";   // balance towards the left channel
inline constexpr const char* kRight = "#3D7BFF";  // balance towards the right channel
inline constexpr const char* kDanger = "#FF5A4F";
inline constexpr const char* kGood = "#7BD389";
}  // namespace palette

inline constexpr double kGlyphStroke = 1.75;  // grid units

// SVG elements of a glyph on the 24-unit grid; empty for an unknown name.
std::string glyph(const std::string& name);
bool hasGlyph(const std::string& name);

// Places glyph name in the square (x, y, size) with colour.
std::string placeGlyph(const std::string& name, double x, double y, double size, const std::string& colour);

// Digits, '+' and '-' as strokes on a 6 x 10 cell (no font needed, so the
// pictures do not depend on the fonts of the build machine).
std::string strokeText(const std::string& text, double centreX, double centreY, double height,
                       const std::string& colour, double strokeWidth);

std::string fmt(double v);

}  // namespace velto::image
