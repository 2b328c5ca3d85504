/*
 * Computes the overlap or the bounding box of two rectangles and stores it in the receiver.
 */
#include "toolkit/Geometry.h"

#include <algorithm>

namespace velto {

bool Rect::intersect(const Rect& r) {
    int l = std::max(left, r.left), t = std::max(top, r.top);
    int rr = std::min(right, r.right), b = std::min(bottom, r.bottom);
    if (l >= rr || t >= b) {
        set(0, 0, 0, 0);
        return false;
    }
    set(l, t, rr, b);
    return true;
}

bool Rect::unite(const Rect& r) {
    if (isEmpty() && r.isEmpty()) return false;
    // An empty side is left out; otherwise a default rectangle would stretch the box to (0, 0).
    if (isEmpty()) {
        *this = r;
        return true;
    }
    if (r.isEmpty()) return true;
    set(std::min(left, r.left), std::min(top, r.top), std::max(right, r.right), std::max(bottom, r.bottom));
    return true;
}

}  // namespace velto
