/*
 * Gives two stock sliders a thumb picture that follows their value. Each setPosition clamps the
 * value, passes it to Trackbar and swaps the picture if it changed. The touch handlers let
 * Trackbar work out the new position and then send it through setPosition, so dragging updates the
 * picture too.
 */
#include "app/SettingsTrackbars.h"

#include <algorithm>

#include "toolkit/StockGraphic.h"
#include "toolkit/widgets/WidgetCodes.h"

namespace velto {

// Indexed by 12 - position, so the list runs from position 12 down to -12: 2311 is for 12, 2317
// for 0 and 2330 for -12.
const int EqualizerTrackbar::kThumbImages[kThumbCount] = {
    2311, 2324, 2331, 2332, 2333, 2334, 2335, 2336, 2337, 2314, 2315, 2316, 2317,
    2318, 2319, 2320, 2321, 2322, 2323, 2325, 2326, 2327, 2328, 2329, 2330};

// Indexed by position + 10, upwards: 2253 is for -10, 2241 for 0 and 2263 for 10.
const int BalanceTrackbar::kThumbImages[kThumbCount] = {2253, 2261, 2260, 2259, 2258, 2257, 2256,
                                                        2255, 2254, 2254, 2241, 2262, 2264, 2265,
                                                        2266, 2267, 2268, 2269, 2270, 2271, 2263};

namespace {

Size pictureSize(int id) {
    int w = 0, h = 0;
    if (!gStockGraphic.resources().pictureSize(id, &w, &h)) return Size(0, 0);
    return Size(w, h);
}

}  // namespace

EqualizerTrackbar::EqualizerTrackbar(int id, View* parent, const Rect* rect)
    : Trackbar(id, U"eq", parent, rect, TRACKBAR_VERTICAL, VIEW_SHOWN) {
    setRange(-12, 12);
    TrackbarStyle style;
    // Image 0 stays fixed, while image 1 is the thumb that setPosition replaces. Index 12 is the
    // picture for position 0.
    style.images[0] = 2308;
    style.images[1] = kThumbImages[12];
    style.thumbSize = pictureSize(kThumbImages[12]);
    setStyle(style);
}

void EqualizerTrackbar::setPosition(int value) {
    // Clamping keeps the index below within 0 to 24. Position 5, for example, gives index 7 and
    // picture 2336.
    value = std::clamp(value, -12, 12);
    Trackbar::setPosition(value);
    int image = kThumbImages[12 - value];
    if (trackbarStyle().images[1] != image) {
        TrackbarStyle style = trackbarStyle();
        style.images[1] = image;
        setStyle(style);
    }
    invalidate();
}

int EqualizerTrackbar::onTouchMove(int x, int y, int gesture) {
    int before = getPosition();
    int r = Trackbar::onTouchMove(x, y, gesture);
    if (getPosition() != before) setPosition(getPosition());
    return r;
}

int EqualizerTrackbar::onTouchUp(int x, int y, int gesture) {
    // Read before the base handler runs, as the lift may end the tracking. The parent is told only
    // if tracking was on before the lift.
    const bool tracking = isTracking();
    int r = Trackbar::onTouchUp(x, y, gesture);
    if (tracking && mParent) mParent->onNotify(this, NM_TRACK_CHANGED, 0);
    return r;
}

BalanceTrackbar::BalanceTrackbar(int id, View* parent, const Rect* rect)
    : Trackbar(id, U"balance", parent, rect, 0, VIEW_SHOWN) {
    setRange(-10, 10);
    TrackbarStyle style;
    style.images[0] = 2272;
    style.images[1] = 2241;
    style.thumbSize = Size(30, 144);
    // The side margins of 15 are half the thumb's width of 30.
    style.margins = Rect(15, 0, 15, 0);
    setStyle(style);
}

void BalanceTrackbar::setPosition(int value) {
    value = std::clamp(value, -10, 10);
    Trackbar::setPosition(value);
    int image = kThumbImages[value + 10];
    if (trackbarStyle().images[1] != image) {
        TrackbarStyle style = trackbarStyle();
        style.images[1] = image;
        setStyle(style);
    }
    invalidate();
}

int BalanceTrackbar::onTouchDown(int x, int y, int gesture) {
    int r = Trackbar::onTouchDown(x, y, gesture);
    // Runs even if the touch left the value unchanged, unlike onTouchMove, so each press refreshes
    // the thumb and repaints.
    setPosition(getPosition());
    return r;
}

int BalanceTrackbar::onTouchMove(int x, int y, int gesture) {
    int before = getPosition();
    int r = Trackbar::onTouchMove(x, y, gesture);
    if (getPosition() != before) setPosition(getPosition());
    return r;
}

}  // namespace velto
