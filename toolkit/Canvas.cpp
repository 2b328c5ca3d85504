/*
 * Draws rectangles, pixel blocks, pictures and text into a 32-bit bitmap. Apart from clear, the
 * drawing calls shift their coordinates by mOrigin into bitmap coordinates and cut the result to
 * the clip that effectiveClip computes. Text is widened if needed, broken into lines and aligned,
 * then drawn glyph by glyph; drawTextAt skips the line breaking. Bitmap, pen, brush and font are
 * plain pointers that the canvas does not free, so they must outlive their use here.
 */
#include "toolkit/Canvas.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "library/charset/Charset.h"
#include "platform/surface/Blend.h"
#include "toolkit/Script.h"
#include "toolkit/StockGraphic.h"
#include "toolkit/TextRecord.h"
#include "toolkit/ThaiLayout.h"

namespace velto {

Canvas::Canvas() {
    resetToRect(nullptr);
}

Canvas::~Canvas() {
    std::free(mScratch);
}

// The setters hand back the previous object so that the caller can restore it afterwards. With a
// null bitmap effectiveClip reports an empty area, and the drawing calls return without touching
// pixels.
Bitmap* Canvas::setBitmap(Bitmap* bitmap) {
    Bitmap* old = mBitmap;
    mBitmap = bitmap;
    return old;
}
Pen* Canvas::setPen(Pen* pen) {
    Pen* old = mPen;
    mPen = pen;
    return old;
}
// With no brush selected and none passed in, fillRect and frameRect use colour 0.
Brush* Canvas::setBrush(Brush* brush) {
    Brush* old = mBrush;
    mBrush = brush;
    return old;
}
// With a null font measureText gives a zero size and no text is drawn.
Font* Canvas::setFont(Font* font) {
    Font* old = mFont;
    mFont = font;
    return old;
}

// Regions held in mRegions are not touched here, so they go on limiting the clip after a reset.
void Canvas::resetToRect(const Rect* screenRect) {
    StockGraphic& stock = gStockGraphic;
    mBitmap = &stock.mBitmap;
    mPen = &stock.mPen;
    mBrush = &stock.mBrush;
    // The font is assigned to a member and used from there, while bitmap, pen and brush point
    // straight at the shared stock objects.
    mOwnFont = stock.mFont;
    mFont = &mOwnFont;
    mCursor = Point(0, 0);
    if (screenRect) {
        // With a rectangle whose corner is (100, 50), a drawing position of (5, 5) lands on bitmap
        // pixel (105, 55). The clip is kept in those shifted coordinates and is not offset again.
        mOrigin = Point(screenRect->left, screenRect->top);
        mClip = *screenRect;
    } else {
        mOrigin = Point(0, 0);
        mClip = Rect(0, 0, StockGraphic::kScreenWidth, StockGraphic::kScreenHeight);
    }
    mSpacing = 0;
    mTextColor = 0;
    mBackColor = 0xffffff;
    mTextMode = TEXT_MODE_OPAQUE;
}

bool Canvas::effectiveClip(Rect* out) const {
    // Starting empty makes a missing bitmap or missing pixels come out as false. Callers rely on
    // this: after true they use mBitmap and its pixels without another check. Only the regions'
    // rectangles count here; a mask is looked at when filling.
    Rect r(0, 0, 0, 0);
    if (mBitmap && mBitmap->pixels()) r = Rect(0, 0, mBitmap->width(), mBitmap->height());
    for (Region* region : mRegions)
        if (region) r.intersect(region->rect);
    r.intersect(mClip);
    *out = r;
    return !r.isEmpty();
}

int Canvas::clear(uint32_t colour) {
    // Clip, regions and origin play no part: the whole bitmap is overwritten, provided it has 32
    // bits per pixel.
    if (!mBitmap || !mBitmap->pixels() || mBitmap->bitsPerPixel() != 32) return 0;
    std::fill_n(mBitmap->pixels32(), size_t(mBitmap->width()) * mBitmap->height(), colour);
    return 1;
}

// Takes a rectangle already in bitmap coordinates. The clip has to come from effectiveClip,
// because that is what keeps the row arithmetic inside the bitmap.
int Canvas::fillClipped(const Rect& bitmapRect, uint32_t colour, const Rect& clip) {
    Rect r = bitmapRect;
    if (!r.intersect(clip)) return 0;
    uint32_t* px = mBitmap->pixels32();
    int stride = mBitmap->width();
    // Only the first region's mask is consulted, pixel by pixel. Without one, whole row spans are
    // filled.
    const Region* masked = (mRegions[0] && mRegions[0]->mask) ? mRegions[0] : nullptr;
    for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* row = px + size_t(y) * stride;
        if (!masked) {
            std::fill(row + r.left, row + r.right, colour);
            continue;
        }
        for (int x = r.left; x < r.right; ++x)
            if (masked->maskAllows(x, y)) row[x] = colour;
    }
    return 1;
}

int Canvas::fillRect(const Rect& rect, const Brush* brush) {
    Rect clip;
    if (!effectiveClip(&clip)) return 0;
    // A brush passed in wins over the selected one.
    const Brush* b = brush ? brush : mBrush;
    Rect r = rect;
    r.offset(mOrigin.x, mOrigin.y);
    return fillClipped(r, b ? b->colour : 0, clip);
}

int Canvas::frameRect(const Rect& rect, const Brush* brush) {
    Rect clip;
    if (!effectiveClip(&clip)) return 0;
    const Brush* b = brush ? brush : mBrush;
    uint32_t colour = b ? b->colour : 0;
    Rect r = rect;
    r.offset(mOrigin.x, mOrigin.y);
    // Right and bottom are exclusive, so for (0, 0, 10, 5) the right side is column 9 and the
    // bottom side is row 4.
    const Rect sides[4] = {
        Rect(r.left, r.top, r.left + 1, r.bottom),
        Rect(r.left, r.top, r.right, r.top + 1),
        Rect(r.right - 1, r.top, r.right, r.bottom),
        Rect(r.left, r.bottom - 1, r.right, r.bottom),
    };
    int drawn = 0;
    for (const Rect& side : sides) {
        if (!fillClipped(side, colour, clip)) break;
        ++drawn;
    }
    return drawn > 0 ? 1 : 0;
}

namespace {

// Cuts a w x h block placed at (x, y) to the clip; false when nothing shows.
bool clipBlock(const Rect& clip, int x, int y, int w, int h, Rect* visible) {
    Rect r(x, y, x + w, y + h);
    if (!r.intersect(clip)) return false;
    *visible = r;
    return true;
}

}  // namespace

int Canvas::drawPixels(const uint32_t* pixels, int x, int y, int width, int height) {
    Rect clip, v;
    if (!pixels || width <= 0 || height <= 0 || !effectiveClip(&clip)) return 0;
    x += mOrigin.x;
    y += mOrigin.y;
    // Source rows are width pixels apart with no padding. For a block at x = -3 cut at 0, v.left -
    // x is 3, so the first three source columns are skipped; rows work the same way.
    if (!clipBlock(clip, x, y, width, height, &v)) return 0;
    uint32_t* px = mBitmap->pixels32();
    for (int row = v.top; row < v.bottom; ++row)
        platform::compositeRow(px + size_t(row) * mBitmap->width() + v.left,
                               pixels + size_t(row - y) * width + (v.left - x), v.width());
    return 1;
}

// Reads the picture into a buffer that lives for this call only, then copies the visible part. The
// result is true only when some of it lay inside the clip.
bool Canvas::drawImage(int pictureId, int x, int y, int blend) {
    if (pictureId <= 0) return false;
    Rect clip, v;
    if (!effectiveClip(&clip)) return false;
    mScratch = static_cast<uint32_t*>(std::malloc(kPictureBufferBytes));
    if (!mScratch) return false;
    uint32_t header[3] = {};
    bool shown = false;
    if (gStockGraphic.readPicture(pictureId, header, mScratch, kPictureBufferBytes) > 0) {
        int w = int(header[0]), h = int(header[1]);
        int px0 = x + mOrigin.x, py0 = y + mOrigin.y;
        if (clipBlock(clip, px0, py0, w, h, &v)) {
            uint32_t* px = mBitmap->pixels32();
            for (int row = v.top; row < v.bottom; ++row) {
                uint32_t* dst = px + size_t(row) * mBitmap->width() + v.left;
                const uint32_t* src = mScratch + size_t(row - py0) * w + (v.left - px0);
                // Only the low byte of blend decides: 0 and 0x100 copy the pixels as they are, 1
                // composites them over the bitmap.
                if ((blend & 0xff) == 0)
                    std::memcpy(dst, src, size_t(v.width()) * 4);
                else
                    platform::compositeRow(dst, src, v.width());
            }
            shown = true;
        }
    }
    std::free(mScratch);
    mScratch = nullptr;
    return shown;
}

int Canvas::setTextMode(int mode) {
    // A mode outside 1 to 9 is refused with -1 and the current one stays. When drawing, just
    // TEXT_MODE_OPAQUE is told apart; the other values leave the background alone.
    if (mode < 1 || mode > 9) return -1;
    int old = mTextMode;
    mTextMode = mode;
    return old;
}

Size Canvas::measureText(const char32_t* text, int length) const {
    if (!mFont) return Size(0, 0);
    // A negative length means the text ends at its zero character. Null text measures as width 0
    // but still gets the full line height. Line feeds are not treated as breaks, so the text is
    // measured as a single line.
    int n = text ? (length < 0 ? int(std::char_traits<char32_t>::length(text)) : length) : 0;
    return Size(lineWidth(text, n), std::max(mFont->height(), mFont->size()));
}

int Canvas::advanceInLine(char32_t c) const {
    // Dereferences mFont, so callers check it for null beforehand. Wrapping, measuring and
    // shortening all go through this advance, which keeps their widths consistent.
    return lineAdvance(*mFont, c, mSpacing);
}

int Canvas::lineWidth(const char32_t* text, int count) const {
    int w = 0;
    for (int i = 0; i < count; ++i) w += advanceInLine(text[i]);
    return w;
}

void Canvas::drawGlyph(const GlyphBitmap& g, int left, int top, const Rect& clip) {
    Rect v;
    // g.bits holds one coverage byte per pixel, g.width bytes to a row, from 0 for untouched to
    // 255 for full ink.
    if (!g.bits || !clipBlock(clip, left, top, g.width, g.height, &v)) return;
    uint32_t* px = mBitmap->pixels32();
    const int stride = mBitmap->width();
    const uint32_t text = mTextColor & 0xffffff;
    // Opaque mode writes the whole visible glyph box, background included, and takes the alpha
    // byte of each pixel from mBackColor.
    if (mTextMode == TEXT_MODE_OPAQUE) {
        const uint32_t back = mBackColor;
        const uint32_t alpha = back & 0xff000000u;
        for (int y = v.top; y < v.bottom; ++y) {
            const uint8_t* cov = g.bits + size_t(y - top) * g.width + (v.left - left);
            uint32_t* row = px + size_t(y) * stride + v.left;
            for (int x = 0; x < v.width(); ++x) {
                uint32_t c = cov[x];
                if (c == 255) {
                    row[x] = alpha | text;
                } else if (c == 0) {
                    row[x] = back;
                } else {
                    // The weights add up to 255. Black text on white at coverage 51 gives (0 * 51
                    // + 255 * 204) / 255 = 204 in each channel.
                    uint32_t r = (((text >> 16) & 0xff) * c + ((back >> 16) & 0xff) * (255 - c)) / 255;
                    uint32_t gr = (((text >> 8) & 0xff) * c + ((back >> 8) & 0xff) * (255 - c)) / 255;
                    uint32_t b = ((text & 0xff) * c + (back & 0xff) * (255 - c)) / 255;
                    row[x] = alpha | r << 16 | gr << 8 | b;
                }
            }
        }
        return;
    }
    // In the other modes coverage serves as the alpha of the text colour over what is already
    // there, and pixels with coverage 0 are skipped.
    for (int y = v.top; y < v.bottom; ++y) {
        const uint8_t* cov = g.bits + size_t(y - top) * g.width + (v.left - left);
        uint32_t* row = px + size_t(y) * stride + v.left;
        for (int x = 0; x < v.width(); ++x) {
            uint32_t c = cov[x];
            if (c == 255)
                row[x] = 0xff000000u | text;
            else if (c != 0)
                row[x] = platform::compositePixel(row[x], c << 24 | text);
        }
    }
}

// Bitmap coordinates in, characters drawn out.
int Canvas::drawLine(const char32_t* text, int count, int x, int y, const Rect& clip) {
    if (!mFont || !text || count <= 0) return 0;
    char32_t line[kMaxLineChars];
    // The line is copied because Hebrew runs are reversed in place and the caller's text is const.
    // Characters past kMaxLineChars are dropped.
    int n = std::min(count, kMaxLineChars);
    std::memcpy(line, text, size_t(n) * sizeof(char32_t));
    // Hebrew reads right to left: each run that starts with a Hebrew letter
    // and goes on with Hebrew letters or spaces is turned round in place.
    for (int i = 0; i < n;) {
        if (!isHebrew(line[i])) {
            ++i;
            continue;
        }
        int j = i + 1;
        while (j < n && (isHebrew(line[j]) || line[j] == U' ')) ++j;
        // Three letters stored as 1, 2, space, 3 become 3, space, 2, 1, so the left-to-right loop
        // below shows them in reading order.
        std::reverse(line + i, line + j);
        i = j;
    }
    int drawn = 0;
    int previousAdvance = 0;
    GlyphBitmap g;
    thread_local ThaiRun thai;
    int unshapedUntil = 0;  // a Thai run the face could not shape goes character by character
    for (int i = 0; i < n; ++i) {
        char32_t c = line[i];
        // A zero, line feed or vertical tab ends the line before count is reached. Single-line
        // text and drawTextAt pass such characters through unfiltered.
        if (c == 0 || c == 10 || c == 11) break;
        // What lies right of the clip cannot show, so the returned count covers only the
        // characters handled up to here.
        if (x > clip.right) break;
        if (isThai(c) && i >= unshapedUntil) {
            int end = i + 1;
            while (end < n && isThai(line[end])) ++end;
            // Set before shaping is tried, so that after a failure the remaining characters of
            // this run do not each start another attempt.
            unshapedUntil = end;
            if (layoutThaiRun(*mFont, line + i, end - i, mSpacing, &thai)) {
                for (const PlacedGlyph& p : thai.glyphs) {
                    GlyphBitmap placed;
                    placed.width = p.width;
                    placed.height = p.height;
                    // The bits point into thai.coverage, so they must be drawn before the next
                    // layout reuses thai.
                    placed.bits = thai.coverage.data() + p.bits;
                    drawGlyph(placed, x + p.left, y + p.top, clip);
                }
                x += thai.advance;
                drawn += end - i;
                // The loop's own increment then moves on to the first character after the run.
                i = end - 1;
                continue;
            }
        }
        int adv = mFont->advance(c);
        bool hasGlyph = mFont->getCharBmp(c, &g);
        if (isThaiCombining(c)) {
            // Marks sit on the letter before them and take no room of their own.
            int cellX = x - previousAdvance;
            if (hasGlyph) drawGlyph(g, cellX + (adv - g.width) / 2, y + g.top, clip);
            ++drawn;
            continue;
        }
        // The glyph is centred in its advance: with an advance of 12 and a width of 8 it starts 2
        // pixels in.
        if (hasGlyph) drawGlyph(g, x + (adv - g.width) / 2, y + g.top, clip);
        // Sara am takes its measured advance like any letter: half its glyph
        // width put the following letter on top of its sara aa.
        if (hasGlyph)
            x += adv + mSpacing;
        else
            x += adv;
        previousAdvance = adv;
        ++drawn;
    }
    return drawn;
}

// Draws a single unwrapped line whose top left corner is (x, y). When recording is on, the entry
// is written before drawing, with a rectangle taken from the measured size.
int Canvas::drawTextAt(const char32_t* text, int length, int x, int y) {
    Rect clip;
    if (!text || !effectiveClip(&clip)) return 0;
    int n = length < 0 ? int(std::char_traits<char32_t>::length(text)) : length;
    if (textrecord::enabled()) {
        TextRecordEntry e;
        e.text = text;
        e.length = n;
        e.placed = true;
        const Size size = measureText(text, n);
        e.rect = Rect(x + mOrigin.x, y + mOrigin.y, x + mOrigin.x + size.width, y + mOrigin.y + size.height);
        e.font = mFont;
        e.stringId = textrecord::StringIdScope::current();
        // drawLine copies no more than this many characters, so the rest is reported as cut.
        if (n > kMaxLineChars) e.cut = TextCut::Chars;
        textrecord::write(e);
    }
    return drawLine(text, n, x + mOrigin.x, y + mOrigin.y, clip);
}

namespace {

// Sara am belongs to the letter before it (its nikhahit sits on that
// letter): how many characters at the end of a line form that letter
// with its marks, to move with the sara am that does not fit.
int thaiLetterTail(const char32_t* chars, int count) {
    // For a Thai letter followed by one combining mark the answer is 2, for a bare Thai letter 1,
    // and for a line ending in a Latin letter 0.
    int k = count;
    while (k > 0 && isThaiCombining(chars[k - 1])) --k;
    if (k > 0 && isThai(chars[k - 1])) --k;
    return count - k;
}

// One line after layout. It owns a copy of its characters so that dots can be written over the end
// without touching the caller's text. The shorten flag asks the drawing loop for those dots.
struct LaidLine {
    char32_t chars[Canvas::kMaxLineChars];
    int count = 0;
    int width = 0;
    bool shorten = false;
};

}  // namespace

// Lays out all lines first, then fits them to the rectangle's height, and only then draws. The
// result counts the characters drawn, including the dots of a shortened line.
int Canvas::drawText(const char32_t* text, int length, const Rect& rectIn, int flags) {
    Rect clip;
    if (!text || !mFont || !effectiveClip(&clip)) return 0;
    const int n = length < 0 ? int(std::char_traits<char32_t>::length(text)) : length;
    const int fh = mFont->height();
    // The rectangle's height is divided by fh further down, so it must be positive.
    if (fh <= 0) return 0;
    Rect rect = rectIn;
    rect.offset(mOrigin.x, mOrigin.y);
    const int rw = rect.width();

    LaidLine lines[kMaxLines];
    int lineCount = 0;
    // What the gallery's text record reports; kept whether or not it is on.
    TextCut cut = TextCut::None;
    int breaks[kMaxLines];
    int breakCount = 0;
    // Captures by reference, so it reports cut and breaks as they stand when called. It therefore
    // runs just before the early return for hidden text and again only at the very end.
    auto record = [&] {
        if (!textrecord::enabled()) return;
        TextRecordEntry e;
        e.text = text;
        e.length = n;
        e.rect = rect;
        e.flags = flags;
        e.font = mFont;
        e.stringId = textrecord::StringIdScope::current();
        e.cut = cut;
        e.breaks = breaks;
        e.breakCount = breakCount;
        textrecord::write(e);
    };
    if (flags & DT_SINGLELINE) {
        LaidLine& l = lines[lineCount++];
        l.count = std::min(n, kMaxLineChars);
        std::memcpy(l.chars, text, size_t(l.count) * sizeof(char32_t));
        // Measures the full text, not just the copied part, so the choice to shorten also counts
        // characters that did not fit in the buffer.
        l.width = measureText(text, n).width;
        l.shorten = (flags & DT_ELLIPSIS) && l.width > rw;
        if (n > kMaxLineChars)
            cut = TextCut::Chars;
        else if (l.width > rw)
            cut = l.shorten ? TextCut::Ellipsis : TextCut::Overflow;
    } else {
        int i = 0;
        // Lines wrap at any character, not at words. With a width of 100 and advances of 30, three
        // characters make 90, and the fourth would reach 120 and opens the next line.
        while (i < n && lineCount < kMaxLines) {
            LaidLine& l = lines[lineCount++];
            while (i < n) {
                char32_t c = text[i];
                if (c == 10) {
                    ++i;
                    break;
                }
                // A carriage return is skipped without taking room, so a CR LF pair breaks the
                // line once.
                if (c == 13) {
                    ++i;
                    continue;
                }
                int adv = advanceInLine(c);
                // The first character of a line is accepted whatever its width. Otherwise a
                // rectangle narrower than one character would produce nothing but empty lines.
                if (l.count > 0 && l.width + adv > rw) {
                    int back = c == 0x0E33 ? thaiLetterTail(l.chars, l.count) : 0;
                    // Carriage returns are missing from l.chars, so i may step back only if the
                    // last characters of the text match those on the line. Requiring back <
                    // l.count leaves something on the line, so each line still moves forward
                    // through the text.
                    if (back > 0 && back < l.count && i >= back &&
                        std::equal(l.chars + l.count - back, l.chars + l.count, text + i - back)) {
                        l.count -= back;
                        i -= back;
                        l.width = lineWidth(l.chars, l.count);
                    }
                    // Stored after any step back, so the index is that of the first character on
                    // the new line. Breaks made by a line feed are not stored.
                    if (breakCount < kMaxLines) breaks[breakCount++] = i;
                    break;
                }
                // A full buffer also ends the line, and the character that did not fit opens the
                // next one.
                if (l.count == kMaxLineChars) {
                    cut = TextCut::Chars;
                    break;
                }
                l.chars[l.count++] = c;
                l.width += adv;
                ++i;
            }
        }
        // Text is left over once kMaxLines lines are used. An earlier cause is kept, though the
        // height check below may still replace it.
        if (i < n && cut == TextCut::None) cut = TextCut::Lines;
        for (int k = 0; k < lineCount; ++k)
            if (lines[k].width > rw && cut == TextCut::None) cut = TextCut::Overflow;
    }
    // A block higher than the rectangle keeps the lines that fit; a
    // rectangle lower than one line shows none.
    if (lineCount * fh > rect.height()) {
        int keep = rect.height() / fh;
        if (keep <= 0) {
            cut = TextCut::Hidden;
            record();
            return 0;
        }
        if (keep < lineCount) {
            lineCount = keep;
            cut = (flags & DT_ELLIPSIS) ? TextCut::Ellipsis : TextCut::Lines;
            if (flags & DT_ELLIPSIS) lines[lineCount - 1].shorten = true;
        }
    }
    const int blockHeight = lineCount * fh;
    int blockWidth = 0;
    for (int i = 0; i < lineCount; ++i) blockWidth = std::max(blockWidth, lines[i].width);

    int y = rect.top;
    // A height of 50 and a block of 20 give an offset of 15 when centred. DT_VCENTER wins if
    // DT_BOTTOM is set too.
    if (blockHeight < rect.height()) {
        if (flags & DT_VCENTER)
            y += (rect.height() - blockHeight) / 2;
        else if (flags & DT_BOTTOM)
            y = rect.bottom - blockHeight;
    }
    // Glyphs paint only their own boxes, so in opaque mode the background goes down first to fill
    // the gaps between characters and lines.
    if (mTextMode == TEXT_MODE_OPAQUE)
        fillClipped(Rect(rect.left, y, rect.left + blockWidth, y + blockHeight), mBackColor, clip);

    const int dotAdvance = mFont->advance(U'.') + mSpacing;
    int drawn = 0;
    for (int i = 0; i < lineCount; ++i) {
        LaidLine& l = lines[i];
        int count = l.count;
        int width = l.width;
        // A line that already leaves room for the dots keeps all its characters and merely gains
        // them. If not even one character fits, only the dots remain.
        if (l.shorten) {
            // As many characters as leave room for the three dots.
            int room = rw - 3 * dotAdvance, w = 0, k = 0;
            while (k < l.count && w + advanceInLine(l.chars[k]) <= room) {
                w += advanceInLine(l.chars[k]);
                ++k;
            }
            // If the first character left out is a sara am, the letter and marks it belongs to go
            // with it.
            if (k < l.count && l.chars[k] == 0x0E33) k -= thaiLetterTail(l.chars, k);
            // Leaves three free places in the array for the dots.
            count = std::min(k, kMaxLineChars - 3);
            for (int d = 0; d < 3; ++d) l.chars[count + d] = U'.';
            count += 3;
            width = lineWidth(l.chars, count);
        }
        int x = rect.left;
        if (flags & DT_CENTER)
            x += (rw - width) / 2;
        else if (flags & DT_RIGHT)
            x = rect.right - width;
        drawn += drawLine(l.chars, count, x, y, clip);
        // The next line would end at y + 2 * fh, so the loop stops when that lies below the
        // rectangle.
        if (rect.bottom < y + 2 * fh) break;
        y += fh;
    }
    record();
    return drawn;
}

int Canvas::narrowToWide(const char* text, int length, char32_t* out, int capacity) {
    if (!text || !out || capacity <= 0) return 0;
    size_t count = length < 0 ? std::strlen(text) : size_t(length);
    // UTF-8 is chosen only if there is a byte from 0x80 up and the whole text is valid UTF-8.
    // Plain ASCII and other text use the current code page.
    bool multiByte = false;
    for (size_t i = 0; i < count; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) multiByte = true;
    int codePage =
        (multiByte && Charset::isUtf8(text, count)) ? Charset::kCodePageUtf8 : Charset::kCodePageCurrent;
    return Charset::decodeText(codePage, text, int(count), out, capacity);
}

int Canvas::drawText(const char* text, int length, const Rect& rect, int flags) {
    if (!text) return 0;
    // At most 81 characters are taken from narrow text. The count is passed on explicitly, so no
    // terminating zero is needed.
    char32_t wide[81];
    int n = narrowToWide(text, length, wide, 81);
    return drawText(wide, n, rect, flags);
}

int Canvas::drawTextResource(int stringId, const Rect& rect, int flags) {
    // The scope has to last until drawing is done, because the text record asks it for the current
    // string id.
    textrecord::StringIdScope scope(stringId);
    char32_t wide[257];
    int n = gStockGraphic.readString(stringId, wide, 257);
    // A string that is absent or empty draws nothing and leaves no entry in the text record.
    if (n <= 0) return 0;
    return drawText(wide, n, rect, flags);
}

int Canvas::drawTextResourceAt(int stringId, int x, int y) {
    // Same need for the scope as above, but this path draws one line without wrapping or
    // alignment.
    textrecord::StringIdScope scope(stringId);
    char32_t wide[257];
    int n = gStockGraphic.readString(stringId, wide, 257);
    if (n <= 0) return 0;
    return drawTextAt(wide, n, x, y);
}

}  // namespace velto
