#pragma once
// Software drawing into a 32-bit bitmap: fills, outlines, resource and
// caller pictures, and text laid out in rectangles. Coordinates are moved
// by the origin and everything is cut to the effective clip: the bitmap,
// the clip rectangle and the rectangles of up to two regions.
#include <cstdint>

#include "toolkit/Font.h"
#include "toolkit/Geometry.h"
#include "toolkit/Surface.h"

namespace velto {

class View;

enum TextFlags {
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_SINGLELINE = 0x20,
    DT_NOLAYOUT_HINT = 0x800,  // passed by labels; no effect on layout
    DT_ELLIPSIS = 0x8000,
};

enum TextMode { TEXT_MODE_TRANSPARENT = 1, TEXT_MODE_OPAQUE = 2 };

class Canvas : public Object {
  public:
    static constexpr int kMaxLines = 10;
    static constexpr int kMaxLineChars = 256;
    static constexpr int kPictureBufferBytes = 768 * 1280 * 4 + 32;

    Canvas();
    ~Canvas() override;
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    Bitmap* setBitmap(Bitmap* bitmap);
    Pen* setPen(Pen* pen);
    Brush* setBrush(Brush* brush);
    Font* setFont(Font* font);
    Bitmap* bitmap() const { return mBitmap; }
    Font* font() const { return mFont; }

    // Binds the stock bitmap, pen, brush and font. With a view the origin is
    // its top-left and the clip its rectangle; without, origin (0, 0) and
    // the whole screen. Text settings go back to their defaults.
    void reset(const View* view);  // View.cpp
    void resetToRect(const Rect* screenRect);

    void setRegion(int which, Region* region) {
        if (which == 0 || which == 1) mRegions[which] = region;
    }
    void setClip(const Rect& clip) { mClip = clip; }
    const Rect& clip() const { return mClip; }
    void setOrigin(int x, int y) { mOrigin = Point(x, y); }
    const Point& origin() const { return mOrigin; }

    // The clip every operation uses (bitmap coordinates); false when empty.
    bool effectiveClip(Rect* out) const;

    int clear(uint32_t colour);
    int fillRect(const Rect& rect, const Brush* brush = nullptr);
    int frameRect(const Rect& rect, const Brush* brush = nullptr);
    bool drawImage(int pictureId, int x, int y, int blend);
    int drawPixels(const uint32_t* pixels, int x, int y, int width, int height);

    int drawText(const char32_t* text, int length, const Rect& rect, int flags);
    int drawText(const char* text, int length, const Rect& rect, int flags);
    int drawTextResource(int stringId, const Rect& rect, int flags);
    int drawTextAt(const char32_t* text, int length, int x, int y);
    int drawTextResourceAt(int stringId, int x, int y);
    Size measureText(const char32_t* text, int length) const;

    void setFontSize(int size) {
        if (mFont) mFont->setFontSize(size);
    }
    int setTextMode(int mode);
    int textMode() const { return mTextMode; }
    uint32_t setTextColor(uint32_t colour) {
        uint32_t old = mTextColor;
        mTextColor = colour;
        return old;
    }
    uint32_t setBackColor(uint32_t colour) {
        uint32_t old = mBackColor;
        mBackColor = colour;
        return old;
    }
    int setLetterSpacing(int spacing) {
        int old = mSpacing;
        mSpacing = spacing;
        return old;
    }
    uint32_t textColor() const { return mTextColor; }
    uint32_t backColor() const { return mBackColor; }

    // Converts narrow text as the firmware always has: UTF-8 when it is
    // well-formed with at least one multi-byte sequence, else the current
    // code page; at most `capacity - 1` characters.
    static int narrowToWide(const char* text, int length, char32_t* out, int capacity);

  private:
    int fillClipped(const Rect& bitmapRect, uint32_t colour, const Rect& clip);
    int drawLine(const char32_t* text, int count, int x, int y, const Rect& clip);
    void drawGlyph(const GlyphBitmap& g, int left, int top, const Rect& clip);
    int lineWidth(const char32_t* text, int count) const;
    int advanceInLine(char32_t c) const;

    Bitmap* mBitmap = nullptr;
    Region* mRegions[2] = {nullptr, nullptr};
    Pen* mPen = nullptr;
    Brush* mBrush = nullptr;
    Font* mFont = nullptr;
    Font mOwnFont;  // reset binds a private copy of the stock font, so threads never share a size
    Point mCursor;
    Point mOrigin;
    Rect mClip;
    int mSpacing = 0;
    uint32_t mTextColor = 0;
    uint32_t mBackColor = 0xffffff;
    int mTextMode = TEXT_MODE_OPAQUE;
    uint32_t* mScratch = nullptr;  // picture buffer of drawImage, freed after each call
};

}  // namespace velto
