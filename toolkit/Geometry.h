#pragma once
// Value types of drawing: points, sizes, half-open rectangles, the brush and
// pen, and clip regions.
#include <cstdint>

#include "runtime/Object.h"

namespace velto {

class Point : public Object {
  public:
    Point() = default;
    Point(int x, int y) : x(x), y(y) {}
    Point(const Point& o) : Object(), x(o.x), y(o.y) {}
    Point& operator=(const Point& o) {
        x = o.x;
        y = o.y;
        return *this;
    }
    bool operator==(const Point& o) const { return x == o.x && y == o.y; }
    void offset(int dx, int dy) {
        x += dx;
        y += dy;
    }
    int x = 0;
    int y = 0;
};

class Size : public Object {
  public:
    Size() = default;
    Size(int w, int h) : width(w), height(h) {}
    Size(const Size& o) : Object(), width(o.width), height(o.height) {}
    Size& operator=(const Size& o) {
        width = o.width;
        height = o.height;
        return *this;
    }
    bool operator==(const Size& o) const { return width == o.width && height == o.height; }
    int width = 0;
    int height = 0;
};

// Half-open: right and bottom are outside.
class Rect : public Object {
  public:
    Rect() = default;
    Rect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    Rect(const Rect& o) : Object(), left(o.left), top(o.top), right(o.right), bottom(o.bottom) {}
    Rect& operator=(const Rect& o) {
        left = o.left;
        top = o.top;
        right = o.right;
        bottom = o.bottom;
        return *this;
    }
    bool operator==(const Rect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }

    void set(int l, int t, int r, int b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    void setXYWH(int x, int y, int w, int h) { set(x, y, x + w, y + h); }
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    void offset(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    void inflate(int dx, int dy) {
        left -= dx;
        right += dx;
        top -= dy;
        bottom += dy;
    }
    // Moves each edge inwards by the margin's matching field; true when the
    // result is empty.
    bool deflate(const Rect& m) {
        left += m.left;
        top += m.top;
        right -= m.right;
        bottom -= m.bottom;
        return isEmpty();
    }
    bool contains(int x, int y) const { return left <= x && x < right && top <= y && y < bottom; }
    bool isEmpty() const { return left >= right || top >= bottom; }
    // Keeps the overlap; an empty overlap becomes (0, 0, 0, 0) and false.
    bool intersect(const Rect& r);
    // The bounding box; false only when both are empty.
    bool unite(const Rect& r);

    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class Brush : public Object {
  public:
    Brush() = default;
    explicit Brush(uint32_t colour) : colour(colour) {}
    Brush(const Brush& o) : Object(), style(o.style), colour(o.colour), hatch(o.hatch) {}
    Brush& operator=(const Brush& o) {
        style = o.style;
        colour = o.colour;
        hatch = o.hatch;
        return *this;
    }
    int style = 0;
    uint32_t colour = 0;
    int hatch = 0;
};

class Pen : public Object {
  public:
    Pen() = default;
    Pen(const Pen& o) : Object(), style(o.style), width(o.width), colour(o.colour) {}
    Pen& operator=(const Pen& o) {
        style = o.style;
        width = o.width;
        colour = o.colour;
        return *this;
    }
    int style = 0;
    int width = 1;
    uint32_t colour = 0;
};

// A clip rectangle with an optional 1-bit mask (bit 7 of each byte is the
// leftmost pixel; rows of `stride` bytes, a whole number of 32-bit words).
class Region : public Object {
  public:
    Region() = default;
    explicit Region(const Rect& r) { setRect(r); }
    Region(const Region& o) : Object(), rect(o.rect), stride(o.stride), mask(o.mask) {}
    Region& operator=(const Region& o) {
        rect = o.rect;
        stride = o.stride;
        mask = o.mask;
        return *this;
    }
    void setRect(const Rect& r) {
        rect = r.isEmpty() ? Rect(0, 0, 0, 0) : r;
        stride = ((rect.width() + 7) / 8 + 3) / 4 * 4;
    }
    // Whether the mask lets the pixel at screen (x, y) through; no mask lets all.
    bool maskAllows(int x, int y) const {
        if (!mask) return true;
        int cx = x - rect.left, cy = y - rect.top;
        return (mask[cy * stride + cx / 8] >> (7 - cx % 8)) & 1;
    }
    Rect rect;
    int stride = 0;
    const uint8_t* mask = nullptr;  // not owned
};

}  // namespace velto
