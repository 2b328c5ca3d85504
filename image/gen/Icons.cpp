/*
 * Builds SVG fragments for named icons and for short strings of digits and signs. Small helpers
 * turn numbers and shapes into element text, and two tables, each built on first use, hold the
 * icon bodies and the digit outlines. Icon bodies are drawn on a 24-unit square and mostly name no
 * colour of their own, so placeGlyph wraps them in a group that sets position, scale, colour and
 * stroke. strokeText does the same for text, laying out one digit outline after another. The
 * results are fragments, so the caller supplies the surrounding svg element.
 */
#include "image/gen/Icons.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace velto::image {

// Prints a number with at most two decimals and no trailing zeros, to keep the markup short: 12
// gives "12", 6.60 gives "6.6" and 2.005 or so ends up within a hundredth. All computed
// coordinates, sizes and scales here pass through it, so they carry that rounding.
std::string fmt(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    // The two forced decimals guarantee a point in the text, and the trimming below relies on it:
    // "10.00" shrinks to "10." and stops there, so the zero of the ten survives. With a format
    // that printed no point, 10 would become 1.
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    // Small negatives round to "-0.00" and trim to "-0", as -0.001 does; they are written as plain
    // zero.
    return s == "-0" ? "0" : s;
}

namespace {

// Sets no fill or stroke, so the shape inherits both from the enclosing group: an outline under
// placeGlyph.
std::string path(const std::string& d) {
    return "<path d=\"" + d + "\"/>";
}
// Overrides the group's outline style. currentColor resolves to the color attribute that
// placeGlyph sets, so filled parts match the stroked ones.
std::string solid(const std::string& d) {
    return "<path d=\"" + d + "\" fill=\"currentColor\" stroke=\"none\"/>";
}
// An outlined circle extends half a stroke width beyond r, while a filled one has no stroke and
// ends exactly at r.
std::string circle(double cx, double cy, double r, bool filled = false) {
    return "<circle cx=\"" + fmt(cx) + "\" cy=\"" + fmt(cy) + "\" r=\"" + fmt(r) + "\"" +
           (filled ? " fill=\"currentColor\" stroke=\"none\"" : "") + "/>";
}
std::string rect(double x, double y, double w, double h, double r) {
    return "<rect x=\"" + fmt(x) + "\" y=\"" + fmt(y) + "\" width=\"" + fmt(w) + "\" height=\"" + fmt(h) +
           "\" rx=\"" + fmt(r) + "\"/>";
}

// n rays around (cx, cy) from r1 to r2.
std::string rays(int n, double cx, double cy, double r1, double r2, double phase = 0) {
    std::string d;
    for (int i = 0; i < n; ++i) {
        // Angles start at the right and run clockwise on screen, because y grows downwards in SVG.
        // With n = 8 and phase 0 the rays are 45 degrees apart.
        double a = phase + 2 * M_PI * i / n;
        // Each ray starts with its own M, so the rays stay separate lines within one path. The
        // first ray of the sun icon, with radii 6.6 and 9 around 12, runs from 18.6 to 21 at y =
        // 12.
        d += "M" + fmt(cx + r1 * std::cos(a)) + " " + fmt(cy + r1 * std::sin(a)) + "L" +
             fmt(cx + r2 * std::cos(a)) + " " + fmt(cy + r2 * std::sin(a));
    }
    return path(d);
}

std::string gear() {
    // Eight flat teeth on a ring, a hole in the middle.
    std::string d;
    const int teeth = 8;
    const double ro = 9.2, ri = 7.0, cx = 12, cy = 12;
    // Four points per tooth, 32 in all, 11.25 degrees apart: two on the outer radius, then two on
    // the inner.
    for (int i = 0; i < teeth * 4; ++i) {
        // The half step centres the first tooth on angle 0: points 0 and 1 lie at -5.625 and
        // +5.625 degrees, both at radius 9.2. Points 2 and 3 follow at 16.875 and 28.125 degrees
        // on radius 7, forming the gap.
        double a = 2 * M_PI * (i - 0.5) / (teeth * 4);
        double r = (i % 4 == 0 || i % 4 == 1) ? ro : ri;
        d += (i ? "L" : "M") + fmt(cx + r * std::cos(a)) + " " + fmt(cy + r * std::sin(a));
    }
    // Z joins the last inner point back to the first outer one, which completes the outline. The
    // hole is a stroked circle, not a cut-out.
    return path(d + "Z") + circle(12, 12, 3);
}

// Maps each icon name to finished SVG elements, not bare path data, so an entry can mix outlines,
// filled shapes and circles by joining strings. Draw new entries within 0 to 24 on both axes,
// leaving room for the stroke. Names must be unique: the map keeps one entry per key.
const std::map<std::string, std::string>& glyphs() {
    // Built once, on the first call, and kept until the program ends, so references and iterators
    // into it stay valid between calls.
    static const std::map<std::string, std::string> g = {
        {"play", solid("M8.5 5.2c0-.8.9-1.3 1.6-.9l9.2 6.1c.6.4.6 1.3 0 1.7l-9.2 6.1c-.7.4-1.6-.1-1.6-.9z")},
        {"pause", solid("M7.7 5h1.6c.7 0 1.2.5 1.2 1.2v11.6c0 .7-.5 1.2-1.2 1.2H7.7c-.7 "
                        "0-1.2-.5-1.2-1.2V6.2c0-.7.5-1.2 1.2-1.2z"
                        "M14.7 5h1.6c.7 0 1.2.5 1.2 1.2v11.6c0 .7-.5 1.2-1.2 1.2h-1.6c-.7 "
                        "0-1.2-.5-1.2-1.2V6.2c0-.7.5-1.2 1.2-1.2z")},
        {"prev",
         path("M6.5 6v12") +
             solid("M18 6.6v10.8c0 .8-.9 1.2-1.5.8l-7.6-5.4c-.6-.4-.6-1.2 0-1.6l7.6-5.4c.6-.4 1.5 0 1.5.8z")},
        {"next",
         path("M17.5 6v12") +
             solid("M6 6.6v10.8c0 .8.9 1.2 1.5.8l7.6-5.4c.6-.4.6-1.2 0-1.6L7.5 5.8C6.9 5.4 6 5.8 6 6.6z")},
        {"shuffle", path("M3.5 7h3.2c4.3 0 5.5 10 9.8 10h3.5M3.5 17h3.2c1.7 0 2.8-1.6 3.8-3.6M13.5 10.6c1-2 "
                         "2.1-3.6 3.8-3.6H20"
                         "M17.5 4.5 20 7l-2.5 2.5M17.5 14.5 20 17l-2.5 2.5")},
        {"repeat",
         path("M4.5 11.5V10a3 3 0 0 1 3-3h11.5M16 4l3 3-3 3M19.5 12.5V14a3 3 0 0 1-3 3H5M8 20l-3-3 3-3")},
        {"repeatone",
         path("M4.5 11.5V10a3 3 0 0 1 3-3h11.5M16 4l3 3-3 3M19.5 12.5V14a3 3 0 0 1-3 3H5M8 20l-3-3 3-3"
              "M10.8 10.6l1.5-1v5")},
        {"inorder", path("M4 6.5h12M4 12h12M4 17.5h7M14.5 17.5h6M18 15l2.5 2.5L18 20")},
        {"info", circle(12, 12, 9) + path("M12 11v5.5") + circle(12, 7.7, 1.15, true)},
        {"sysinfo", rect(3.5, 3.5, 17, 17, 4) + path("M12 11v5.5") + circle(12, 7.7, 1.15, true)},
        {"trash", path("M4.5 7h15M9.5 7V5.2c0-.4.3-.7.7-.7h3.6c.4 0 .7.3.7.7V7M6.5 7l.9 12c.1.8.7 1.5 1.6 "
                       "1.5h6c.9 0 1.5-.7 1.6-1.5"
                       "l.9-12M10 11v5.5M14 11v5.5")},
        {"addlist", path("M4 6h11M4 11h11M4 16h6.5M17.5 12.5v8M13.5 16.5h8")},
        {"export",
         path("M8.5 9.5H7a2 2 0 0 0-2 2v7a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2v-7a2 2 0 0 0-2-2h-1.5M12 14.5V3.5"
              "M8.5 7 12 3.5 15.5 7")},
        {"grid", rect(4, 4, 6.8, 6.8, 1.6) + rect(13.2, 4, 6.8, 6.8, 1.6) + rect(4, 13.2, 6.8, 6.8, 1.6) +
                     rect(13.2, 13.2, 6.8, 6.8, 1.6)},
        {"list", path("M9 6.5h11M9 12h11M9 17.5h11") + circle(4.8, 6.5, 1.2, true) +
                     circle(4.8, 12, 1.2, true) + circle(4.8, 17.5, 1.2, true)},
        {"sort", path("M7.5 4.5v15M4.5 16.5l3 3 3-3M16.5 19.5v-15M13.5 7.5l3-3 3 3")},
        {"back", path("M15 4.5 7.5 12l7.5 7.5")},
        {"folder",
         path("M3.5 8V6.2c0-.9.7-1.7 1.7-1.7h4l2.2 2.5h7.4c.9 0 1.7.8 1.7 1.7v9.1c0 .9-.8 1.7-1.7 1.7H5.2"
              "c-1 0-1.7-.8-1.7-1.7zM3.5 10h17")},
        {"chip",
         rect(6.5, 6.5, 11, 11, 2) + rect(9.5, 9.5, 5, 5, 1) +
             path(
                 "M9.5 3.5v3M14.5 3.5v3M9.5 17.5v3M14.5 17.5v3M3.5 9.5h3M3.5 14.5h3M17.5 9.5h3M17.5 14.5h3")},
        {"sdcard",
         path("M8.2 3.5h7.6c.9 0 1.7.8 1.7 1.7v13.6c0 .9-.8 1.7-1.7 1.7H8.2c-.9 0-1.7-.8-1.7-1.7V8.3l4.8-4.8"
              "M10.5 6.5v3M13 6.5v3M15.5 6.5v3")},
        {"usbstick", rect(7, 9.5, 10, 11, 2) + path("M9 9.5V3.5h6v6M10.8 5.8v1.2M13.2 5.8v1.2")},
        {"usb", path("M12 3.8v14.2M12 14.5 7.5 11.8V9M12 12.5l4.5-2.7V7.6") + solid("M12 2.6 9.9 5.4h4.2z") +
                    circle(12, 19.2, 1.9, true) + rect(6.3, 6.8, 2.4, 2.4, .4) +
                    circle(16.5, 6.5, 1.3, true)},
        {"album", circle(12, 12, 9) + circle(12, 12, 2.6) + path("M12 6.4a5.6 5.6 0 0 1 5.6 5.6")},
        {"artist", circle(12, 8, 3.8) + path("M4.5 20c0-4 3.4-6.5 7.5-6.5s7.5 2.5 7.5 6.5")},
        {"genre", path("M3.8 12.6 11.4 5H19v7.6l-7.6 7.6c-.5.5-1.3.5-1.8 0L3.8 14.4c-.5-.5-.5-1.3 0-1.8z") +
                      circle(15.2, 8.8, 1.4, true)},
        {"note", path("M9 18V6.2l10-2.2v11.8") + circle(6.7, 18, 2.4) + circle(16.7, 15.8, 2.4)},
        {"nowplaying", path("M5 20v-6M9.3 20V8M13.6 20v-9M17.9 20V4") + path("M3 20.5h18")},
        {"playlist", path("M4 6h12M4 11h12M4 16h6.5M17 19.5v-8l3.5-1") + circle(15, 19.5, 2)},
        {"newlist", path("M12 6v12M6 12h12")},
        {"gear", gear()},
        {"balance",
         path("M3.5 12h17M6.5 8.5 3 12l3.5 3.5M17.5 8.5 21 12l-3.5 3.5") + circle(12, 12, 2.6, true)},
        {"filter",
         path("M3.5 19.5h17M3.5 4.5v15") + path("M4.5 8h6.5c3.2 0 3.8 4.3 5.2 8.2.4 1 .9 2.3 3.8 2.3")},
        {"equalizer", path("M6 4v16M12 4v16M18 4v16") + circle(6, 14.5, 2.3) + circle(12, 8.5, 2.3) +
                          circle(18, 12.5, 2.3)},
        {"gain", path("M4 18.5 19.5 6v12.5z") + path("M8.5 18.5v-3.7M12.5 18.5v-6.9M16.5 18.5v-10")},
        // One wave running on across the boundary between two tracks.
        {"gapless", path("M2.5 12c1.6-4.6 3.9-4.6 5.5 0s3.9 4.6 5.5 0 3.9-4.6 5.5 0 1.9 2.3 2.5 2.3M12 "
                         "3.5v2.5M12 18v2.5")},
        {"sun", circle(12, 12, 3.8) + rays(8, 12, 12, 6.6, 9)},
        {"update",
         path("M4 14.5v3.3c0 1 .8 1.7 1.7 1.7h12.6c.9 0 1.7-.8 1.7-1.7v-3.3M12 3.5v11M8 10.5l4 4 4-4")},
        {"reset", path("M4.8 12a7.2 7.2 0 1 0 2.1-5.1M4.5 3.8v3.6h3.6") + circle(12, 12, 1.6, true)},
        {"globe", circle(12, 12, 8.8) + "<ellipse cx=\"12\" cy=\"12\" rx=\"3.9\" ry=\"8.8\"/>" +
                      path("M3.2 12h17.6M4.6 7.4h14.8M4.6 16.6h14.8")},
        {"clock", circle(12, 12, 8.8) + path("M12 7v5l3.5 2.2")},
        {"rescan",
         path("M19 12a7 7 0 0 1-12.4 4.4M5 12a7 7 0 0 1 12.4-4.4M17.6 3.8v3.8h-3.8M6.4 20.2v-3.8h3.8")},
        {"power", path("M12 3.5v8M7.1 6.4a7.6 7.6 0 1 0 9.8 0")},
        {"speaker",
         solid("M3.5 9.3c0-.5.4-.8.8-.8h3.3l4.1-3.6c.5-.5 1.3-.1 1.3.6v13c0 .7-.8 1.1-1.3.6l-4.1-3.6H4.3"
               "c-.4 0-.8-.3-.8-.8z") +
             path("M16 9.2a4 4 0 0 1 0 5.6M18.7 6.5a7.8 7.8 0 0 1 0 11")},
        {"lock", rect(5.5, 10.5, 13, 10, 2.4) + path("M8.5 10.5V7.8a3.5 3.5 0 0 1 7 0v2.7") +
                     circle(12, 15.2, 1.4, true)},
        {"chevrons", path("M5 7l5 5-5 5M12 7l5 5-5 5")},
        {"chevron", path("M9 5l7 7-7 7")},
    };
    return g;
}

// Stroke digits on a 6 x 10 cell, origin top-left.
const std::map<char, std::string>& digits() {
    // Holds only the path data; strokeText adds the element around it. Characters without an
    // entry, such as a space or a point, are left blank there.
    static const std::map<char, std::string> d = {
        {'0', "M3 0.5C1.3 0.5.5 2.4.5 5s.8 4.5 2.5 4.5S5.5 7.6 5.5 5 4.7.5 3 .5z"},
        {'1', "M1.6 2.2 3.6.5v9"},
        {'2', "M.8 2.4C1.2 1.2 2 .5 3.1.5c1.4 0 2.3 1 2.3 2.3 0 2.3-4.9 4.2-4.9 6.7h5"},
        {'3',
         "M.8 1.6C1.3.9 2.1.5 3 .5c1.4 0 2.3.9 2.3 2.1S4.3 4.8 2.6 4.8c1.8 0 2.9 1 2.9 2.4S4.4 9.5 3 9.5"
         "c-1.1 0-1.9-.5-2.4-1.3"},
        {'4', "M4.2 9.5V.5L.5 6.8h5"},
        {'5',
         "M5 .5H1.3L.9 4.6c.6-.5 1.3-.7 2.1-.7 1.5 0 2.5 1.2 2.5 2.8S4.4 9.5 2.8 9.5c-1 0-1.8-.4-2.3-1.1"},
        {'6',
         "M4.9 1.2C4.4.7 3.8.5 3.2.5 1.5.5.6 2.5.6 5.3c0 2.7.9 4.2 2.5 4.2 1.4 0 2.4-1.1 2.4-2.7S4.5 4 3.1 4"
         "C1.9 4 1 4.8.6 5.9"},
        {'7', "M.5.5h5L2.2 9.5"},
        {'8',
         "M3 4.7c-1.4 0-2.3-.9-2.3-2.1S1.6.5 3 .5s2.3.9 2.3 2.1S4.4 4.7 3 4.7zm0 0c-1.5 0-2.5 1-2.5 2.4"
         "S1.5 9.5 3 9.5s2.5-1 2.5-2.4S4.5 4.7 3 4.7z"},
        {'9',
         "M1.1 8.8c.5.5 1.1.7 1.7.7 1.7 0 2.6-2 2.6-4.8C5.4 2 4.5.5 2.9.5 1.5.5.5 1.6.5 3.2S1.5 6 2.9 6"
         "C4.1 6 5 5.2 5.4 4.1"},
        {'+', "M3 2.5v5M.5 5h5"},
        {'-', "M.8 5h4.4"},
    };
    return d;
}

}  // namespace

bool hasGlyph(const std::string& name) {
    return glyphs().count(name) != 0;
}

// An unknown name gives an empty string, so hasGlyph is the way to check a name beforehand.
std::string glyph(const std::string& name) {
    auto it = glyphs().find(name);
    return it == glyphs().end() ? std::string() : it->second;
}

// Puts the icon's 24-unit square with its top-left corner at (x, y), size units wide. An unknown
// name yields a group with nothing in it. The colour is written into the attribute as given.
std::string placeGlyph(const std::string& name, double x, double y, double size, const std::string& colour) {
    // Size 48 gives scale 2. The scale is rounded to two decimals when printed, so size 16 becomes
    // 0.67 and the square comes out 16.08 wide.
    double s = size / 24.0;
    // The stroke width is in icon units and scales with the group, so larger icons get
    // proportionally thicker lines.
    return "<g transform=\"translate(" + fmt(x) + " " + fmt(y) + ") scale(" + fmt(s) + ")\" color=\"" +
           colour + "\" stroke=\"currentColor\" fill=\"none\" stroke-width=\"" + fmt(kGlyphStroke) +
           "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">" + glyph(name) + "</g>";
}

// Centres the text on (cx, cy) at the given height, which must be above zero because the stroke
// width is divided by the scale derived from it.
std::string strokeText(const std::string& text, double cx, double cy, double height,
                       const std::string& colour, double strokeWidth) {
    double s = height / 10.0;
    double advance = 7.2;
    // Each cell is 6 wide plus a 1.2 gap, and the gap after the last cell is taken off. Three
    // characters make 7.2 * 3 - 1.2 = 20.4 units; at height 20 the scale is 2, so the text is 40.8
    // wide and starts 20.4 left of cx.
    double width = advance * text.size() - 1.2;
    double x0 = cx - width * s / 2, y0 = cy - height / 2;
    // Dividing by the scale cancels the group's scaling, so strokeWidth is the width actually
    // drawn: 3 at scale 2 is written as 1.5. This differs from placeGlyph, where the stroke grows
    // with the icon.
    std::string out = "<g transform=\"translate(" + fmt(x0) + " " + fmt(y0) + ") scale(" + fmt(s) +
                      ")\" stroke=\"" + colour + "\" fill=\"none\" stroke-width=\"" + fmt(strokeWidth / s) +
                      "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">";
    for (size_t i = 0; i < text.size(); ++i) {
        auto it = digits().find(text[i]);
        // A skipped character still takes up its cell, since the offset comes from its index and
        // the width counts it too.
        if (it == digits().end()) continue;
        out += "<path transform=\"translate(" + fmt(advance * i) + " 0)\" d=\"" + it->second + "\"/>";
    }
    return out + "</g>";
}

}  // namespace velto::image
