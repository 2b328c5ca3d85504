#pragma once
// Fonts: the size ladder, advances from the width tables, and 8-bit glyph
// coverage from FreeType through the process-wide glyph cache.
//
// Threads: text is drawn on the main thread and on list-painting threads.
// One process-wide glyph lock covers the cache and FreeType; a glyph is
// looked up or rendered under it and copied out into the calling thread's
// own glyph buffer, so what getCharBmp returns stays valid on that thread
// until its next getCharBmp, whatever the other threads render meanwhile.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "runtime/Mutex.h"
#include "toolkit/WidthTable.h"

namespace velto {

constexpr int kFontLadderSize = 11;
constexpr int kFontLadder[kFontLadderSize] = {8, 12, 16, 20, 24, 28, 32, 36, 48, 56, 72};

// Index of the largest ladder entry not above size (0 below 12, 10 from 72 up).
int fontLadderIndex(int size);

struct GlyphBitmap {
    int width = 0;
    int height = 0;
    int top = 0;                    // rows from the cell top (nominal size) down to the bitmap
    int left = 0;                   // columns from the pen to the bitmap (the face's bearing)
    const uint8_t* bits = nullptr;  // width * height coverage bytes; null when there is nothing to draw
};

// One glyph of a shaped run, in whole pixels: the face's glyph index, the
// first character of its cluster, how far it moves the pen and where it
// sits relative to the pen (dy up).
struct ShapedGlyph {
    uint32_t glyph = 0;
    int cluster = 0;
    int advance = 0;
    int dx = 0;
    int dy = 0;
};

class FontCache;

// The three FreeType faces.
class FontFaces {
  public:
    static constexpr int kFaceCount = 3;

    FontFaces();
    ~FontFaces();
    // Opens the files in order and stops at the first that fails; returns
    // the number of faces loaded.
    int load(const char* const paths[kFaceCount]);
    void unload();
    bool isLoaded(int face) const;

    // Renders under the caller's hold of the glyph lock. Returns false when
    // the face is not loaded or the character cannot be rendered.
    bool render(int face, int size, uint32_t ch, int* width, int* height, int* top,
                std::vector<uint8_t>* bits, int* left = nullptr);
    // The same for a glyph index of the face (what shaping hands out).
    bool renderGlyph(int face, int size, uint32_t glyph, int* width, int* height, int* top, int* left,
                     std::vector<uint8_t>* bits);
    // Shapes count characters with the face's own layout tables (HarfBuzz),
    // under the caller's hold of the glyph lock. False when the face is not
    // loaded or a test renderer stands in for FreeType.
    bool shape(int face, int size, const char32_t* text, int count, std::vector<ShapedGlyph>* out);

    // Replaces FreeType with a function (tests draw exact, known glyphs);
    // an empty function goes back to FreeType.
    using Renderer = std::function<bool(int face, int size, uint32_t ch, int* width, int* height, int* top,
                                        std::vector<uint8_t>* bits)>;
    void setRenderer(Renderer renderer);

  private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

const WidthTable* stockWidthTable(int ladderIndex);  // the stock graphic's tables

class Font : public Object {
  public:
    Font() = default;
    Font(const Font& o) : Object(), mSize(o.mSize), mIndex(o.mIndex), mFaceKey(o.mFaceKey) {}
    Font& operator=(const Font& o) {
        mSize = o.mSize;
        mIndex = o.mIndex;
        mFaceKey = o.mFaceKey;
        return *this;
    }

    // Picks the ladder entry; the width table is the stock graphic's of that entry.
    void setFontSize(int size);
    int size() const { return mSize; }
    const WidthTable* widthTable() const { return stockWidthTable(mIndex); }

    int advance(uint32_t ch) const {
        const WidthTable* t = widthTable();
        return t ? t->advance(ch) : 0;
    }
    int height() const {
        const WidthTable* t = widthTable();
        return t ? t->lineHeight() : 0;
    }

    // The glyph of ch at this font's size; false when there is none.
    bool getCharBmp(uint32_t ch, GlyphBitmap* out) const;
    // A glyph of a face by its index, as shaping names it; same lifetime rules.
    bool getGlyphBmp(int face, uint32_t glyph, GlyphBitmap* out) const;
    // Shapes text with the face at this font's size; false when shaping is unavailable.
    bool shape(int face, const char32_t* text, int count, std::vector<ShapedGlyph>* out) const;

  private:
    int mSize = 16;
    int mIndex = 2;
    int mFaceKey = 0;
};

// 1 MiB of glyphs: a header, an index of 65536 slot numbers (one per
// 16-bit character code) and 276-byte slots in least-recently-used order.
class FontCache {
  public:
    static constexpr size_t kDefaultBytes = 1048576;
    static constexpr size_t kHeaderBytes = 24;
    static constexpr size_t kIndexBytes = 65536 * 2;
    static constexpr size_t kSlotBytes = (16 * 16 + 23) / 4 * 4;  // 276
    static constexpr int kMaxCoverage = 256;
    static constexpr uint16_t kNoSlot = 0xFFFF;
    // Glyphs named by index rather than by character are kept under codes
    // from here up, whose index entries fall on the private use area, and
    // under a face key of 1 + the face.
    static constexpr uint32_t kGlyphKeyBase = 0x10E000;

    explicit FontCache(size_t bytes = kDefaultBytes);
    ~FontCache();

    bool isEnabled() const { return mSlotCount > 0; }
    int slotCount() const { return mSlotCount; }

    // Under the glyph lock: a hit moves the slot to the front and copies it out.
    bool lookup(uint32_t ch, int size, int faceKey, int* width, int* height, int* top, uint8_t* bits,
                int* left = nullptr);
    // Stores a glyph of at most 256 coverage bytes in the least recently used slot.
    bool store(uint32_t ch, int size, int faceKey, int width, int height, int top, const uint8_t* bits,
               int left = 0);
    void clear();

    // Counters for tests and benchmarks.
    int hits() const { return mHits; }
    int misses() const { return mMisses; }

  private:
    struct Slot;
    Slot* slot(int i) const;
    void unlink(int i);
    void pushFront(int i);

    std::unique_ptr<uint8_t[]> mBlock;
    size_t mBytes = 0;
    int mSlotCount = 0;
    uint16_t* mIndex = nullptr;
    int mHits = 0;
    int mMisses = 0;
};

// The process-wide lock, faces and cache (created on first use).
Mutex& glyphLock();
FontFaces& gFontFaces();
FontCache& gFontCache();

}  // namespace velto
