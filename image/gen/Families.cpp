/*
 * Turns a picture description into the text of an SVG file. pictureSvg finds the family in a
 * table, checks its arguments and calls the matching drawing function, which returns body markup
 * laid out from the picture's width and height. Functions that paint with a gradient also add its
 * definition to the shared Doc, and the Doc joins definitions and body at the end. The drawing
 * functions read their arguments by position, so they rely on the checks made before the call.
 */
#include "image/gen/Families.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "image/gen/Icons.h"

namespace velto::image {

using namespace palette;

namespace {

// One SVG document in the making. The viewBox equals the pixel size, so one unit in the drawing
// functions is one pixel. The strings are inserted as they are, without escaping.
struct Doc {
    int w, h;
    std::string defs, body;
    std::string str() const {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
               std::to_string(h) + "\" viewBox=\"0 0 " + std::to_string(w) + " " + std::to_string(h) + "\">" +
               (defs.empty() ? "" : "<defs>" + defs + "</defs>") + body + "</svg>\n";
    }
};

// extra is ready attribute text placed inside the element. Only rx is given, so SVG uses it for
// both directions and limits it to half the side, which lets callers ask for a full pill shape.
std::string rrect(double x, double y, double w, double h, double r, const std::string& fill,
                  const std::string& extra = "") {
    return "<rect x=\"" + fmt(x) + "\" y=\"" + fmt(y) + "\" width=\"" + fmt(w) + "\" height=\"" + fmt(h) +
           "\" rx=\"" + fmt(r) + "\" fill=\"" + fill + "\" " + extra + "/>";
}
std::string disc(double cx, double cy, double r, const std::string& fill, const std::string& extra = "") {
    return "<circle cx=\"" + fmt(cx) + "\" cy=\"" + fmt(cy) + "\" r=\"" + fmt(r) + "\" fill=\"" + fill +
           "\" " + extra + "/>";
}
// x1y1x2y2 holds the four direction attributes already written out, in fractions of the painted
// shape: x2 = 1 is its right edge whatever its width. A fill refers to the gradient as url(#id).
std::string linearGradient(const std::string& id, const std::string& x1y1x2y2,
                           const std::vector<std::pair<double, std::string>>& stops) {
    std::string s = "<linearGradient id=\"" + id + "\" gradientUnits=\"objectBoundingBox\" " + x1y1x2y2 + ">";
    for (auto& [o, c] : stops) s += "<stop offset=\"" + fmt(o) + "\" " + c + "/>";
    return s + "</linearGradient>";
}
// Gives only the attributes of a stop; linearGradient adds the element and its offset around them.
std::string stop(const std::string& colour, double opacity = 1) {
    return "stop-color=\"" + colour + "\" stop-opacity=\"" + fmt(opacity) + "\"";
}

// Any second argument other than "pressed", or none at all, means the normal state.
bool pressed(const PictureSpec& p) {
    return p.args.size() > 1 && p.args[1] == "pressed";
}
const std::string& glyphArg(const PictureSpec& p) {
    return p.args.at(0);
}

// Buttons share one look: the normal state is the glyph in ink on nothing
// (the widget's own background shows), the pressed state sinks into an
// amber plate, the glyph turns amber and shrinks a little.
std::string buttonBody(const PictureSpec& p, double glyphSize, double plateInset, double radius) {
    // Stays in pixels of the picture. The plate's outline grows with the button but is never
    // thinner than 1.5: a width of 160 gives 2, a width of 80 still 1.5.
    double w = p.width, h = p.height;
    std::string out;
    double g = glyphSize;
    if (pressed(p)) {
        out += rrect(plateInset, plateInset, w - 2 * plateInset, h - 2 * plateInset, radius, kAccent,
                     "fill-opacity=\"0.22\" stroke=\"" + std::string(kAccent) +
                         "\" stroke-opacity=\"0.7\" "
                         "stroke-width=\"" +
                         fmt(std::max(1.5, w / 80)) + "\"");
        g *= 0.92;
    }
    // Centred after the shrink, then pushed down a little when pressed. For a tile 100 wide and
    // high, g goes from 66 to 60.72, so x is 19.64 and y is 19.64 + 1.21.
    out += placeGlyph(glyphArg(p), (w - g) / 2, (h - g) / 2 + (pressed(p) ? g * 0.02 : 0), g,
                      pressed(p) ? kAccent : kInk);
    return out;
}

// The glyph size follows the width, with 3 units of inset so the pressed outline stays inside the
// picture.
std::string tile(const PictureSpec& p) {
    return buttonBody(p, p.width * 0.66, 3, p.width * 0.18);
}
std::string popTile(const PictureSpec& p) {
    // The label sits below this picture, so the glyph centres in its height.
    return buttonBody(p, p.height * 0.56, 4, 22);
}
std::string barButton(const PictureSpec& p) {
    return buttonBody(p, p.width * 0.74, 1, p.width * 0.22);
}
std::string overlayButton(const PictureSpec& p) {
    return buttonBody(p, p.width * 0.66, 2, p.width * 0.22);
}

// Play and pause get a solid disc with a dark glyph; other glyphs get a faint disc with an
// outline. Pressing takes 3 units off the radius in both cases, while the glyph keeps its size.
std::string transport(const PictureSpec& p) {
    double w = p.width, c = w / 2;
    bool primary = glyphArg(p) == "play" || glyphArg(p) == "pause";
    bool down = pressed(p);
    std::string out;
    // The margin of 4 leaves room for the outline, which reaches 1.5 units beyond the radius.
    double r = w / 2 - 4;
    if (primary) {
        // The main action is the one filled shape of the row.
        out += disc(c, c, down ? r - 3 : r, down ? kAccentDeep : kAccent);
        out += placeGlyph(glyphArg(p), c - w * 0.22, c - w * 0.22, w * 0.44, kBackground);
    } else {
        // The opacity applies to the fill alone, so the outline stays solid while the disc fades
        // to 0.25 when pressed.
        out += disc(c, c, down ? r - 3 : r, down ? kAccent : kSurface,
                    "fill-opacity=\"" + std::string(down ? "0.25" : "0.9") + "\" stroke=\"" +
                        (down ? kAccent : kLine) + "\" stroke-width=\"3\"");
        out += placeGlyph(glyphArg(p), c - w * 0.19, c - w * 0.19, w * 0.38, down ? kAccent : kInk);
    }
    return out;
}

std::string listIcon(const PictureSpec& p) {
    double w = p.width;
    std::string out = rrect(1, 1, w - 2, w - 2, w * 0.22, kRaised);
    return out + placeGlyph(glyphArg(p), w * 0.2, w * 0.2, w * 0.6, kInk);
}

// The second argument is the state, and anything but "on" is drawn as off: a muted glyph on a
// plain plate with no outline.
std::string qsMode(const PictureSpec& p) {
    double w = p.width;
    bool on = p.args.at(1) == "on";
    std::string out =
        rrect(10, 10, w - 20, w - 20, 30, on ? kAccent : kRaised,
              on ? "fill-opacity=\"0.2\" stroke=\"" + std::string(kAccent) + "\" stroke-width=\"3\""
                 : "fill-opacity=\"0.6\"");
    return out + placeGlyph(glyphArg(p), w * 0.25, w * 0.25, w * 0.5, on ? kAccent : kMuted);
}

std::string modeIndicator(const PictureSpec& p) {
    double g = p.height * 0.82;
    return placeGlyph(glyphArg(p), (p.width - g) / 2, (p.height - g) / 2, g, kInk);
}

// The sign of the argument picks the side and its colour, and the size sets the strength, from
// 0.505 at 1 to 1.0 at 10. Values beyond 10 either way would push the opacity over 1 and the fill
// into the chevron.
std::string balanceThumb(const PictureSpec& p) {
    int pos = std::atoi(p.args.at(0).c_str());
    double w = p.width, h = p.height;
    const char* colour = pos < 0 ? kLeft : pos > 0 ? kRight : kInk;
    double strength = pos == 0 ? 1 : 0.45 + 0.055 * std::abs(pos);
    std::string out = rrect(3, 14, w - 6, h - 28, (w - 6) / 2, kRaised,
                            "stroke=\"" + std::string(colour) + "\" stroke-width=\"2.5\"");
    // The fill rises with the distance from the centre, so the thumb tells
    // how far the balance leans even without the number beside it.
    double fillH = pos == 0 ? 0 : (h - 18 - 56) * std::abs(pos) / 10.0;  // below the chevron
    if (fillH > 0)
        out += rrect(7, h - 18 - fillH, w - 14, fillH, (w - 14) / 2, colour,
                     "fill-opacity=\"" + fmt(strength) + "\"");
    // The chevrons' x values are fixed around 15, so they are centred only in a thumb about 30
    // wide, the width the track's ticks assume as well.
    double cy = 40;
    if (pos < 0)
        out += "<path d=\"M19 " + fmt(cy - 7) + "l-7 7 7 7\" fill=\"none\" stroke=\"" + colour +
               "\" stroke-width=\"3\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>";
    else if (pos > 0)
        out += "<path d=\"M11 " + fmt(cy - 7) + "l7 7-7 7\" fill=\"none\" stroke=\"" + colour +
               "\" stroke-width=\"3\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>";
    else
        out += rrect(w / 2 - 2, 30, 4, h - 60, 2, colour);
    return out;
}

std::string balanceTrack(const PictureSpec& p) {
    double w = p.width, cy = p.height / 2.0;
    std::string out = rrect(0, cy - 4, w, 8, 4, kLine);
    // Ticks where the 21 thumb positions sit (thumb centres 15..w-15).
    for (int i = 0; i <= 20; ++i) {
        // With w = 630 the ticks fall at 15, 45, 75 and so on to 615, with the centre one at 315.
        // The end margin of 15 has to match half the thumb's width or the ticks drift from the
        // thumb's positions.
        double x = 15 + (w - 30) * i / 20.0;
        bool centre = i == 10;
        const char* c = i < 10 ? kLeft : i > 10 ? kRight : kInk;
        // Three lengths: 34 for the centre, 24 for every fifth tick and 14 for the rest, drawn
        // both above and below the bar.
        double len = centre ? 34 : (i % 5 == 0 ? 24 : 14);
        out += rrect(x - 1.5, cy - 10 - len, 3, len, 1.5, c, centre ? "" : "fill-opacity=\"0.55\"");
        out += rrect(x - 1.5, cy + 10, 3, len, 1.5, c, centre ? "" : "fill-opacity=\"0.55\"");
    }
    return out;
}

// The small sun takes x from 40 to 120 and the large one from w - 190 to w - 40; the dots between
// them depend on w being well above 360.
std::string brightnessIllustration(const PictureSpec& p) {
    double w = p.width, h = p.height;
    std::string out;
    out += placeGlyph("sun", 40, h / 2 - 40, 80, kMuted);
    out += placeGlyph("sun", w - 40 - 150, h / 2 - 75, 150, kAccent);
    // Steps between the two suns: dots that grow and brighten.
    for (int i = 0; i < 7; ++i) {
        // The centres run from 160 to w - 200 in six equal steps, while the radius goes from 5 to
        // 14.6 and the opacity from 0.25 to 0.91.
        double x = 160 + i * (w - 360) / 6.0;
        double r = 5 + i * 1.6;
        out += disc(x, h / 2, r, kAccent, "fill-opacity=\"" + fmt(0.25 + i * 0.11) + "\"");
    }
    return out;
}

// A radius of half the height rounds the ends into half circles.
std::string track(const PictureSpec& p, const char* colour) {
    return rrect(0, 0, p.width, p.height, p.height / 2.0, colour);
}

// The id "fill" only has to be unique within one document, so two families can share this
// function.
std::string gradientTrack(const PictureSpec& p, Doc& doc) {
    doc.defs += linearGradient("fill", "x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\"",
                               {{0, stop(kAccentDeep)}, {1, stop(kAccent)}});
    return rrect(0, 0, p.width, p.height, p.height / 2.0, "url(#fill)");
}

std::string brightnessThumb(const PictureSpec& p) {
    double cx = p.width / 2.0, cy = p.height / 2.0;
    return disc(cx, cy, 30, kRaised, "stroke=\"" + std::string(kAccent) + "\" stroke-width=\"3\"") +
           placeGlyph("sun", cx - 18, cy - 18, 36, kAccent);
}

// The knob keeps its radius of 14 whatever the picture's size, and only the pressed halo fills the
// picture. The resting outline reaches 15.5 from the centre, so a picture under 31 wide would cut
// it.
std::string seekThumb(const PictureSpec& p) {
    double c = p.width / 2.0;
    if (pressed(p))
        return disc(c, c, c - 1, kAccent, "fill-opacity=\"0.3\"") + disc(c, c, 14, kInk) +
               disc(c, c, 6, kAccent);
    return disc(c, c, 14, kInk, "stroke=\"" + std::string(kAccent) + "\" stroke-width=\"3\"") +
           disc(c, c, 5, kAccent);
}

std::string eqTrack(const PictureSpec& p) {
    double w = p.width, h = p.height, cx = w / 2;
    std::string out = rrect(cx - 3, 10, 6, h - 20, 3, kLine);
    // The 0 dB line and the +/-6 marks help read a curve at a glance.
    out += rrect(cx - 14, h / 2 - 1.5, 28, 3, 1.5, kMuted);
    // The quarter heights match +6 and -6 only if the track's full height spans +12 to -12 dB.
    for (double f : {0.25, 0.75}) out += rrect(cx - 9, h * f - 1, 18, 2, 1, kLine);
    return out;
}

std::string eqThumb(const PictureSpec& p) {
    int gain = std::atoi(p.args.at(0).c_str());
    double w = p.width, h = p.height;
    const char* edge = gain == 0 ? kMuted : kAccent;
    std::string out =
        rrect(2, 2, w - 4, h - 4, 10, kRaised, "stroke=\"" + std::string(edge) + "\" stroke-width=\"2.5\"");
    // to_string writes a minus but no plus, so the plus is added by hand: 3 becomes "+3", while 0
    // and -3 stay "0" and "-3".
    std::string text = gain > 0 ? "+" + std::to_string(gain) : std::to_string(gain);
    return out + strokeText(text, w / 2, h / 2, 18, gain == 0 ? kInk : kAccent, 2.6);
}

std::string lockEmblem(const PictureSpec& p) {
    double w = p.width, c = w / 2;
    return disc(c, c, c - 4, kSurface,
                "fill-opacity=\"0.8\" stroke=\"" + std::string(kLine) + "\" stroke-width=\"3\"") +
           placeGlyph("lock", c - 52, c - 52, 104, kInk);
}

// Inset by half the outline's width, so the 3-unit stroke ends exactly at the picture's edge and
// is not clipped.
std::string lockGroove(const PictureSpec& p) {
    return rrect(1.5, 1.5, p.width - 3, p.height - 3, (p.height - 3) / 2, "#000000",
                 "fill-opacity=\"0.45\" stroke=\"" + std::string(kLine) + "\" stroke-width=\"3\"");
}

// The chevrons stand at x = 60, 104 and on to 280, with opacity from 0.2 to 0.95. The places are
// fixed, so the picture has to be at least 316 wide to show the last one.
std::string lockHint(const PictureSpec& p) {
    std::string out;
    // Chevrons that brighten towards the right: the way to drag.
    for (int i = 0; i < 6; ++i)
        out += "<g opacity=\"" + fmt(0.2 + i * 0.15) + "\">" +
               placeGlyph("chevron", 60 + i * 44, 0, 36, kInk) + "</g>";
    return out;
}

// The trail is nearly clear at the left (0.05) and strongest at the right (0.45).
std::string lockFill(const PictureSpec& p, Doc& doc) {
    doc.defs += linearGradient("trail", "x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\"",
                               {{0, stop(kAccent, 0.05)}, {1, stop(kAccent, 0.45)}});
    return rrect(0, 0, p.width, p.height, p.height / 2.0, "url(#trail)");
}

std::string lockThumb(const PictureSpec& p) {
    double c = p.width / 2.0;
    return disc(c, c, c - 6, kAccent) + placeGlyph("chevron", c - 36, c - 36, 72, kBackground);
}

// Works from the width alone, so the picture is expected to be square. For w = 300 the record has
// radius 108, the grooves 93, 78, 63 and 48, the label 30 and the hole 6; the grooves thus stay
// outside the label. Corners are rounded only below 200.
std::string cover(const PictureSpec& p, Doc& doc) {
    double w = p.width, c = w / 2;
    doc.defs += linearGradient("bg", "x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\"",
                               {{0, stop("#2A3140")}, {1, stop("#12161D")}});
    std::string out = rrect(0, 0, w, w, w < 200 ? w * 0.08 : 0, "url(#bg)");
    // A record with its grooves: "an album, no picture of it".
    out += disc(c, c, w * 0.36, "#0B0D11", "fill-opacity=\"0.85\"");
    for (int i = 1; i <= 4; ++i)
        out += disc(
            c, c, w * (0.36 - i * 0.05), "none",
            "stroke=\"" + std::string(kLine) + "\" stroke-width=\"" + fmt(std::max(1.0, w / 300)) + "\"");
    out += disc(c, c, w * 0.1, kAccent, "fill-opacity=\"0.9\"");
    out += disc(c, c, w * 0.02, "#0B0D11");
    return out;
}

// Darkest at the top, lightest about a third of the way down, then darker again towards the
// bottom.
std::string pageShade(const PictureSpec& p, Doc& doc) {
    doc.defs +=
        linearGradient("shade", "x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\"",
                       {{0, stop("#000000", 0.6)}, {0.35, stop("#000000", 0.3)}, {1, stop("#000000", 0.45)}});
    return rrect(0, 0, p.width, p.height, 0, "url(#shade)");
}

std::string qsHandle(const PictureSpec& p) {
    return rrect(2, p.height / 2.0 - 3, p.width - 4, 6, 3, kMuted);
}

std::string qsSwitch(const PictureSpec& p) {
    double w = p.width, h = p.height;
    bool left = p.args.at(0) == "left";
    double tw = 140, th = 64, tx = (w - tw) / 2, ty = (h - th) / 2;
    std::string out =
        rrect(tx, ty, tw, th, th / 2, kRaised, "stroke=\"" + std::string(kLine) + "\" stroke-width=\"2\"");
    // The knob's centre sits half the switch's height in from its end, concentric with the rounded
    // cap: with w = 200 the switch starts at 30 and the knob is at 62 or 138. Any argument but
    // "left" means right.
    double kx = left ? tx + th / 2 : tx + tw - th / 2;
    // Both sides are real choices, so the knob is lit either way; only its side changes.
    out += disc(kx, h / 2, th / 2 - 7, kAccent);
    return out;
}

// A light row with a dark row under it, so the picture needs a height of 2 to show both.
std::string separator(const PictureSpec& p) {
    return rrect(0, 0, p.width, 1, 0, kLine) + rrect(0, 1, p.width, 1, 0, "#000000", "fill-opacity=\"0.5\"");
}

std::string scanEmblem(const PictureSpec& p) {
    double h = p.height;
    // Both glyphs are h - 4 in size and keep 8 units from their side: the right one starts at w -
    // h - 4 and ends at w - 8.
    return placeGlyph("sdcard", 8, 2, h - 4, kInk) + placeGlyph("rescan", p.width - h - 4, 2, h - 4, kAccent);
}

// Volume: a ring of 270 degrees opening at the bottom; the level overlay lights
// it from the lower left clockwise.
constexpr double kRingRadius = 160, kRingWidth = 16, kStartDeg = 135, kSweepDeg = 270;

// Angles count clockwise from the right, since y grows downwards: 135 is the lower left and 405
// the lower right. toDeg must be greater than fromDeg, because the path is always swept clockwise.
// A full turn would begin and end at the same point, and SVG draws nothing for such an arc.
std::string arc(double c, double fromDeg, double toDeg, const std::string& colour, double width,
                double opacity = 1) {
    double a0 = fromDeg * M_PI / 180, a1 = toDeg * M_PI / 180;
    double x0 = c + kRingRadius * std::cos(a0), y0 = c + kRingRadius * std::sin(a0);
    double x1 = c + kRingRadius * std::cos(a1), y1 = c + kRingRadius * std::sin(a1);
    // Two arcs of this radius join the points in the same direction of sweep; the flag selects the
    // longer one once the span passes 180 degrees.
    int large = (toDeg - fromDeg) > 180 ? 1 : 0;
    return "<path d=\"M" + fmt(x0) + " " + fmt(y0) + "A" + fmt(kRingRadius) + " " + fmt(kRingRadius) + " 0 " +
           std::to_string(large) + " 1 " + fmt(x1) + " " + fmt(y1) + "\" fill=\"none\" stroke=\"" + colour +
           "\" stroke-width=\"" + fmt(width) + "\" stroke-linecap=\"round\" stroke-opacity=\"" +
           fmt(opacity) + "\"/>";
}

// The ring's size is constant, not taken from the picture, so the level overlay lines up with it
// only when both pictures have the same width.
std::string volumeDial(const PictureSpec& p) {
    double c = p.width / 2.0;
    std::string out = disc(c, c, c - 2, kSurface,
                           "fill-opacity=\"0.94\" stroke=\"" + std::string(kLine) + "\" stroke-width=\"2\"");
    out += arc(c, kStartDeg, kStartDeg + kSweepDeg, kRaised, kRingWidth);
    for (int i = 0; i <= 30; ++i) {
        double a = (kStartDeg + kSweepDeg * i / 30.0) * M_PI / 180;
        // 31 ticks over 270 degrees are 9 degrees apart, or 5 levels each on the scale of 150 used
        // for the overlay; the longer ones mark steps of 25. They start 10 units inside the ring's
        // inner edge.
        double r1 = kRingRadius - 18, r2 = kRingRadius - (i % 5 == 0 ? 32 : 24);
        out += "<path d=\"M" + fmt(c + r1 * std::cos(a)) + " " + fmt(c + r1 * std::sin(a)) + "L" +
               fmt(c + r2 * std::cos(a)) + " " + fmt(c + r2 * std::sin(a)) + "\" stroke=\"" + kLine +
               "\" stroke-width=\"3\" stroke-linecap=\"round\"/>";
    }
    out += placeGlyph("speaker", c - 26, c + 92, 52, kMuted);
    return out;
}

std::string volumeLevel(const PictureSpec& p, Doc& doc) {
    int level = std::atoi(p.args.at(0).c_str());
    double c = p.width / 2.0;
    // A level of 0 would give an arc of no length, which SVG leaves out, so a small dot marks the
    // start instead.
    if (level <= 0)
        return disc(c + kRingRadius * std::cos(kStartDeg * M_PI / 180),
                    c + kRingRadius * std::sin(kStartDeg * M_PI / 180), 5, kMuted);
    // Level 75 ends at 135 + 135 = 270, the top of the ring, and 150 ends at 405. Above level 100,
    // at 315 degrees, the red layer begins.
    double end = kStartDeg + kSweepDeg * level / 150.0;
    std::string out = arc(c, kStartDeg, end, kAccent, kRingWidth + 10, 0.18);  // glow
    out += arc(c, kStartDeg, end, kAccent, kRingWidth);
    double a = end * M_PI / 180;
    out += disc(c + kRingRadius * std::cos(a), c + kRingRadius * std::sin(a), 12, kInk);
    // Loud levels warm towards red so the last third reads as a warning.
    if (level > 100) out += arc(c, kStartDeg + kSweepDeg * 100 / 150.0, end, kDanger, kRingWidth, 0.55);
    return out;
}

// 1 and 2 have designs of their own; any other number, or text that atoi reads as 0, gets the
// third.
std::string wallpaper(const PictureSpec& p, Doc& doc) {
    int n = std::atoi(p.args.at(0).c_str());
    // Drawn on the 768 x 1280 screen and scaled to the thumbnail's size.
    double sx = p.width / 768.0, sy = p.height / 1280.0;
    std::string body;
    if (n == 1) {
        doc.defs += linearGradient("bg", "x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\"",
                                   {{0, stop("#0E1320")}, {0.6, stop("#151B2A")}, {1, stop("#0A0C12")}});
        doc.defs +=
            "<radialGradient id=\"glow\" cx=\"0.8\" cy=\"0.25\" r=\"0.6\">"
            "<stop offset=\"0\" stop-color=\"#FFB347\" stop-opacity=\"0.35\"/>"
            "<stop offset=\"1\" stop-color=\"#FFB347\" stop-opacity=\"0\"/></radialGradient>";
        body += rrect(0, 0, 768, 1280, 0, "url(#bg)") + rrect(0, 0, 768, 1280, 0, "url(#glow)");
        // Sound waves across the lower half.
        for (int i = 0; i < 9; ++i) {
            double y = 760 + i * 34, amp = 60 - i * 5;
            std::string d = "M-20 " + fmt(y);
            // Each step is a half wave 120 wide, bent up for even k and down for odd k. Eight of
            // them run from -20 to 940, so both ends lie off the 768-wide screen.
            for (int k = 0; k < 8; ++k) d += " q60 " + fmt((k % 2 ? amp : -amp)) + " 120 0";
            body += "<path d=\"" + d + "\" fill=\"none\" stroke=\"#FFB347\" stroke-opacity=\"" +
                    fmt(0.32 - i * 0.03) + "\" stroke-width=\"3\"/>";
        }
    } else if (n == 2) {
        // The gradient's centre at 0.42 of 1280 is about 538, which puts the light part behind the
        // record centred at 540.
        doc.defs +=
            "<radialGradient id=\"bg\" cx=\"0.5\" cy=\"0.42\" r=\"0.75\">"
            "<stop offset=\"0\" stop-color=\"#2B303A\"/><stop offset=\"1\" stop-color=\"#0B0C0F\"/>"
            "</radialGradient>";
        body += rrect(0, 0, 768, 1280, 0, "url(#bg)");
        // Record grooves around the upper third.
        for (int i = 0; i < 26; ++i)
            body += disc(
                384, 540, 120 + i * 16, "none",
                "stroke=\"#E6E9EE\" stroke-opacity=\"" + fmt(0.10 - i * 0.003) + "\" stroke-width=\"2\"");
        body += disc(384, 540, 90, "#FFB347", "fill-opacity=\"0.18\"");
    } else {
        doc.defs += linearGradient("bg", "x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\"",
                                   {{0, stop("#241A3A")}, {0.5, stop("#122536")}, {1, stop("#08141A")}});
        body += rrect(0, 0, 768, 1280, 0, "url(#bg)");
        // Diagonal light bands.
        for (int i = 0; i < 6; ++i) {
            // The bands lean 700 to the right over the full height, so the first starts far left
            // of the screen to reach its upper left part. The opacity cycles through 0.05, 0.07
            // and 0.09.
            double x = -400 + i * 260;
            body += "<path d=\"M" + fmt(x) + " 1280L" + fmt(x + 700) + " 0h90L" + fmt(x + 90) +
                    " 1280z\" fill=\"#3FD0C9\" fill-opacity=\"" + fmt(0.05 + 0.02 * (i % 3)) + "\"/>";
        }
    }
    // The two axes scale separately, so a thumbnail of other proportions is filled but stretched;
    // 384 x 640 gives 0.5 both ways.
    return "<g transform=\"scale(" + fmt(sx) + " " + fmt(sy) + ")\">" + body + "</g>";
}

// Red for 0 and 1, amber for 2 and green from 3 on.
std::string battery(const PictureSpec& p) {
    int step = std::atoi(p.args.at(0).c_str());  // 0..10
    const char* level = step <= 1 ? kDanger : step == 2 ? kAccent : kGood;
    std::string out =
        rrect(3, 4, 80, 28, 6, "none", "stroke=\"" + std::string(kInk) + "\" stroke-width=\"3\"");
    out += rrect(85, 12, 5, 12, 2, kInk);
    // A full battery gives 72, filling x from 8 to 80 inside a frame whose edge is at 83. Step 0
    // would be invisible, so it gets a red sliver 4 wide; step 1 is 7.2.
    double inner = 72.0 * step / 10.0;
    if (step == 0)
        out += rrect(8, 9, 4, 18, 2, kDanger);
    else
        out += rrect(8, 9, inner, 18, 3, level);
    return out;
}

// The path is fixed and spans about 5 to 23 across and 1 to 23 down, so it suits a picture of 24 x
// 24; the spec is ignored.
std::string charging(const PictureSpec&) {
    return "<path d=\"M17 1 5 14h7l-2 9 13-14h-7z\" fill=\"#FFD35A\" stroke=\"#101318\" stroke-width=\"1.6\" "
           "stroke-linejoin=\"round\"/>";
}

// Only the horizontal centre follows the picture. The ring and glyph are centred at y = 560, so
// the picture has to be tall enough to hold them.
std::string powerOff(const PictureSpec& p) {
    double c = p.width / 2.0;
    return rrect(0, 0, p.width, p.height, 0, "#000000") +
           disc(c, 560, 130, "none", "stroke=\"" + std::string(kLine) + "\" stroke-width=\"4\"") +
           placeGlyph("power", c - 80, 480, 160, kMuted);
}

std::string statusSpeaker(const PictureSpec& p) {
    double g = p.height;
    return placeGlyph("speaker", (p.width - g) / 2, 0, g, kInk);
}

}  // namespace

// Returns an empty string and sets error when the family is unknown, arguments are missing or the
// glyph does not exist. On success error is left as it was, so the result is what tells the two
// apart.
std::string pictureSvg(const PictureSpec& p, std::string& error) {
    Doc doc{p.width, p.height, "", ""};
    using Fn = std::function<std::string(const PictureSpec&, Doc&)>;
    // Wraps a function that needs no gradient so it fits the table's signature. The pointer is
    // captured by value because the table is static and outlives this call.
    auto plain = [](std::string (*f)(const PictureSpec&)) { return Fn([f](auto& q, Doc&) { return f(q); }); };
    static const std::map<std::string, Fn> families = {
        {"tile", plain(tile)},
        {"poptile", plain(popTile)},
        {"barbtn", plain(barButton)},
        {"ovbtn", plain(overlayButton)},
        {"transport", plain(transport)},
        {"listicon", plain(listIcon)},
        {"qs-mode", plain(qsMode)},
        {"mode-indicator", plain(modeIndicator)},
        {"bal-thumb", plain(balanceThumb)},
        {"bal-track", plain(balanceTrack)},
        {"bright-illus", plain(brightnessIllustration)},
        {"bright-thumb", plain(brightnessThumb)},
        {"bright-track", [](auto& q, Doc&) { return track(q, kLine); }},
        {"bright-fill", gradientTrack},
        {"seek-track", [](auto& q, Doc&) { return track(q, kLine); }},
        {"seek-fill", gradientTrack},
        {"seek-thumb", plain(seekThumb)},
        {"eq-track", plain(eqTrack)},
        {"eq-thumb", plain(eqThumb)},
        {"lock-emblem", plain(lockEmblem)},
        {"lock-groove", plain(lockGroove)},
        {"lock-hint", plain(lockHint)},
        {"lock-fill", lockFill},
        {"lock-thumb", plain(lockThumb)},
        {"cover", cover},
        {"page-shade", pageShade},
        {"qs-handle", plain(qsHandle)},
        {"qs-switch", plain(qsSwitch)},
        {"qs-separator", plain(separator)},
        {"scan-emblem", plain(scanEmblem)},
        {"volume-dial", plain(volumeDial)},
        {"volume-level", volumeLevel},
        {"wallpaper", wallpaper},
        {"battery", plain(battery)},
        {"charging", plain(charging)},
        {"power-off", plain(powerOff)},
        {"status-speaker", plain(statusSpeaker)},
    };
    auto it = families.find(p.family);
    if (it == families.end()) {
        error = "picture " + std::to_string(p.id) + ": unknown family " + p.family;
        return {};
    }
    // Minimum counts; extra arguments are ignored and a family not listed is not checked. A family
    // that reads args.at() needs an entry here, or a short spec throws instead of setting error.
    static const std::map<std::string, size_t> kArgs = {
        {"tile", 2},      {"poptile", 2},      {"barbtn", 2},         {"ovbtn", 2},     {"transport", 2},
        {"listicon", 1},  {"qs-mode", 2},      {"mode-indicator", 1}, {"bal-thumb", 1}, {"eq-thumb", 1},
        {"qs-switch", 1}, {"volume-level", 1}, {"wallpaper", 1},      {"battery", 1},   {"seek-thumb", 1}};
    auto need = kArgs.find(p.family);
    if (need != kArgs.end() && p.args.size() < need->second) {
        error = "picture " + std::to_string(p.id) + ": " + p.family + " needs " +
                std::to_string(need->second) + " arguments";
        return {};
    }
    static const std::set<std::string> kGlyphFamilies = {
        "tile", "poptile", "barbtn", "ovbtn", "transport", "listicon", "qs-mode", "mode-indicator"};
    // Runs after the count check, which guarantees that args[0] exists for these families.
    if (kGlyphFamilies.count(p.family) && !hasGlyph(p.args[0])) {
        error = "picture " + std::to_string(p.id) + ": no glyph " + p.args[0];
        return {};
    }
    // Drawing has to finish before str() is called, because the gradient families fill doc.defs
    // while they run.
    doc.body = it->second(p, doc);
    return doc.str();
}

}  // namespace velto::image
