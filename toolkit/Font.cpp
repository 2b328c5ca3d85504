/*
 * Turns characters and glyph indexes into 8-bit coverage, and text into positioned glyphs. A Font
 * snaps its size to the ladder, asks the shared FontCache for a glyph and, on a miss, has
 * FontFaces render it and stores the result. FontFaces and FontCache take no lock themselves, so
 * the Font methods hold glyphLock across the whole sequence. The bitmap handed back points into a
 * buffer of the calling thread, not into the cache.
 */
#include "toolkit/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <cstring>

#include "runtime/Log.h"
#include "toolkit/Script.h"

namespace velto {

// The ladder ascends, so the last entry that fits wins: 30 gives index 5, which is 28. Below 8
// nothing fits and the initial 0 stands.
int fontLadderIndex(int size) {
    int index = 0;
    for (int i = 0; i < kFontLadderSize; ++i)
        if (kFontLadder[i] <= size) index = i;
    return index;
}

// ---- FreeType faces --------------------------------------------------------

struct FontFaces::Impl {
    FT_Library library = nullptr;
    FT_Face faces[kFaceCount] = {};
    // The size last requested for each face. copyRendered measures top from it: at size 16, a
    // glyph rising 12 rows above the baseline gets top 4.
    int sizes[kFaceCount] = {};
    hb_font_t* shapers[kFaceCount] = {};  // made on first use, follow the face's size
    FontFaces::Renderer renderer;

    // The face at size pixels; remembered even when FreeType refuses, so a
    // bad size is not retried per glyph.
    FT_Face sized(int index, int size) {
        FT_Face face = faces[index];
        if (sizes[index] != size) {
            sizes[index] = size;
            // FreeType takes 26.6 fixed point, hence the 64; at 72 dpi one point is one pixel. The
            // shaper keeps its own scale and must be told of the change, or its advances would
            // stay at the old size.
            FT_Set_Char_Size(face, 0, size * 64, 72, 72);
            if (shapers[index]) hb_ft_font_changed(shapers[index]);
        }
        return face;
    }
    // Copies the face's current glyph slot out as 8-bit coverage.
    bool copyRendered(int index, int* width, int* height, int* top, int* left, std::vector<uint8_t>* bits) {
        FT_Face face = faces[index];
        const FT_Bitmap& bm = face->glyph->bitmap;
        // A glyph without pixels, such as a space, passes whatever its pixel mode and comes out as
        // a successful empty bitmap.
        if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.rows > 0 && bm.width > 0) return false;
        int w = int(bm.width), h = int(bm.rows);
        bits->resize(size_t(w) * h);
        for (int y = 0; y < h; ++y) {
            // Rows may be padded, and a negative pitch means the bottom row is first in memory.
            // The copy is packed and runs from the top down in both cases.
            const uint8_t* src = bm.pitch >= 0 ? bm.buffer + size_t(y) * bm.pitch
                                               : bm.buffer + size_t(h - 1 - y) * size_t(-bm.pitch);
            std::memcpy(bits->data() + size_t(y) * w, src, size_t(w));
        }
        *width = w;
        *height = h;
        *top = sizes[index] - face->glyph->bitmap_top;
        if (left) *left = face->glyph->bitmap_left;
        return true;
    }
};

// Leaves the glyph cache alone: glyphs stored before the switch are still found there until
// FontCache::clear.
void FontFaces::setRenderer(Renderer renderer) {
    mImpl->renderer = std::move(renderer);
}

FontFaces::FontFaces() : mImpl(std::make_unique<Impl>()) {}
FontFaces::~FontFaces() {
    unload();
}

// Releases in order of dependence: shapers hold references to faces, and faces belong to the
// library. The pointers are nulled so that a second call, from load or the destructor, does
// nothing.
void FontFaces::unload() {
    for (auto& s : mImpl->shapers) {
        if (s) hb_font_destroy(s);
        s = nullptr;
    }
    for (auto& f : mImpl->faces) {
        if (f) FT_Done_Face(f);
        f = nullptr;
    }
    if (mImpl->library) FT_Done_FreeType(mImpl->library);
    mImpl->library = nullptr;
}

// Replaces any earlier set of faces. Because it stops at the first failure, a result of 2 means
// that faces 0 and 1 are usable and face 2 is not.
int FontFaces::load(const char* const paths[kFaceCount]) {
    unload();
    if (FT_Init_FreeType(&mImpl->library) != 0) {
        VLOGE("FreeType initialisation failed\n");
        mImpl->library = nullptr;
        return 0;
    }
    int loaded = 0;
    for (int i = 0; i < kFaceCount; ++i) {
        FT_Face face = nullptr;
        if (!paths[i] || FT_New_Face(mImpl->library, paths[i], 0, &face) != 0) {
            VLOGE("Can't open font file %s \n", paths[i] ? paths[i] : "(null)");
            break;
        }
        // Gives the face a size that agrees with the recorded 16, since sized skips the FreeType
        // call when the two match.
        FT_Set_Char_Size(face, 0, 16 * 64, 72, 72);
        mImpl->faces[i] = face;
        mImpl->sizes[i] = 16;
        ++loaded;
    }
    return loaded;
}

bool FontFaces::isLoaded(int face) const {
    return face >= 0 && face < kFaceCount && mImpl->faces[face];
}

bool FontFaces::render(int faceIndex, int size, uint32_t ch, int* width, int* height, int* top,
                       std::vector<uint8_t>* bits, int* left) {
    if (left) *left = 0;
    // A replacement renderer comes before the loaded check, so it works without font files. It has
    // no left parameter, which is why left is zeroed first.
    if (mImpl->renderer) return mImpl->renderer(faceIndex, size, ch, width, height, top, bits);
    if (!isLoaded(faceIndex)) return false;
    FT_Face face = mImpl->sized(faceIndex, size);
    // A character the face does not have is no glyph: drawing the face's
    // empty-box glyph instead would only put boxes into titles.
    FT_UInt glyph = FT_Get_Char_Index(face, ch);
    if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0) return false;
    return mImpl->copyRendered(faceIndex, width, height, top, left, bits);
}

bool FontFaces::renderGlyph(int faceIndex, int size, uint32_t glyph, int* width, int* height, int* top,
                            int* left, std::vector<uint8_t>* bits) {
    // A replacement renderer knows characters, not glyph indexes, so this path is closed while one
    // is set.
    if (mImpl->renderer || !isLoaded(faceIndex)) return false;
    FT_Face face = mImpl->sized(faceIndex, size);
    if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0) return false;
    return mImpl->copyRendered(faceIndex, width, height, top, left, bits);
}

namespace {
struct BufferDeleter {
    void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
};
// Half-up rounding of 26.6 values, the same for advances and offsets.
int wholePixels(hb_position_t v) {
    return int((v + 32) >> 6);
}
}  // namespace

bool FontFaces::shape(int faceIndex, int size, const char32_t* text, int count,
                      std::vector<ShapedGlyph>* out) {
    // Cleared before the checks, so a false return leaves an empty list and no glyphs of an
    // earlier run.
    out->clear();
    if (mImpl->renderer || !isLoaded(faceIndex) || !text || count <= 0) return false;
    // Must come before the shaper is created or used, because the shaper takes its scale from the
    // face.
    mImpl->sized(faceIndex, size);
    hb_font_t*& font = mImpl->shapers[faceIndex];
    if (!font) {
        font = hb_ft_font_create_referenced(mImpl->faces[faceIndex]);
        // Hinted advances, as the width tables were measured and glyphs are rendered.
        hb_ft_font_set_load_flags(font, FT_LOAD_DEFAULT);
    }
    std::unique_ptr<hb_buffer_t, BufferDeleter> buffer(hb_buffer_create());
    if (!hb_buffer_allocation_successful(buffer.get())) return false;
    // Starting at offset 0 makes the cluster values plain indexes into text.
    hb_buffer_add_utf32(buffer.get(), reinterpret_cast<const uint32_t*>(text), count, 0, count);
    // Direction, script and language are derived from the buffer's contents, so the text has to be
    // added first.
    hb_buffer_guess_segment_properties(buffer.get());
    // A mark with nothing under it (a title that starts with one) stays a bare mark.
    hb_buffer_set_flags(buffer.get(), hb_buffer_flags_t(HB_BUFFER_FLAG_BOT | HB_BUFFER_FLAG_EOT |
                                                        HB_BUFFER_FLAG_DO_NOT_INSERT_DOTTED_CIRCLE));
    hb_shape(font, buffer.get(), nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer.get(), &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer.get(), &n);
    out->resize(n);
    for (unsigned i = 0; i < n; ++i) {
        ShapedGlyph& g = (*out)[i];
        // After hb_shape the codepoint field holds the face's glyph index, no longer a character;
        // renderGlyph takes it as it is.
        g.glyph = info[i].codepoint;
        g.cluster = int(info[i].cluster);
        g.advance = wholePixels(pos[i].x_advance);
        g.dx = wholePixels(pos[i].x_offset);
        g.dy = wholePixels(pos[i].y_offset);
    }
    return true;
}

// ---- glyph cache -----------------------------------------------------------

struct FontCache::Slot {
    // Links are slot numbers, with kNoSlot at the ends of the list. The fields before bits take 20
    // bytes, which with 256 of coverage makes the 276 of kSlotBytes.
    uint16_t prev;
    uint16_t next;
    uint32_t ch;
    uint16_t size;
    uint16_t faceKey;
    uint16_t width;
    uint16_t height;
    int16_t top;
    int16_t left;
    uint8_t bits[kMaxCoverage];
};

namespace {
struct CacheHeader {
    uint16_t head;  // most recently used
    uint16_t tail;  // least recently used
    uint32_t slotCount;
    uint32_t slotBytes;
    uint32_t reserved[3];
};
// The index is placed kHeaderBytes into the block, so a larger header would overlap it.
static_assert(sizeof(CacheHeader) == FontCache::kHeaderBytes);
constexpr uint32_t kEmptyChar = 0xFFFFFFFFu;
}  // namespace

// Lays out header, index and slots in one block; the default size holds (1048576 - 24 - 131072) /
// 276 = 3324 slots. When the memory is too small the slot count stays 0, lookup and store return
// false, and glyphs are rendered on each request.
FontCache::FontCache(size_t bytes) : mBytes(bytes) {
    static_assert(sizeof(Slot) == kSlotBytes);
    if (bytes < kHeaderBytes + kIndexBytes) {
        VLOGE("memory is too small \n");
        return;
    }
    mBlock = std::make_unique<uint8_t[]>(bytes);
    size_t count = (bytes - kHeaderBytes - kIndexBytes) / kSlotBytes;
    // Keeps the highest slot number at 65534, clear of kNoSlot.
    if (count > 65535) count = 65535;
    if (count == 0) {
        VLOGE("memory is too small \n");
        mBlock.reset();
        return;
    }
    mSlotCount = int(count);
    mIndex = reinterpret_cast<uint16_t*>(mBlock.get() + kHeaderBytes);
    auto* h = reinterpret_cast<CacheHeader*>(mBlock.get());
    h->slotCount = uint32_t(mSlotCount);
    h->slotBytes = kSlotBytes;
    clear();
}

FontCache::~FontCache() = default;

FontCache::Slot* FontCache::slot(int i) const {
    return reinterpret_cast<Slot*>(mBlock.get() + kHeaderBytes + kIndexBytes + size_t(i) * kSlotBytes);
}

// Chains the slots in number order and empties the index. Coverage bytes stay behind, but no index
// entry leads to them.
void FontCache::clear() {
    if (!isEnabled()) return;
    for (int i = 0; i < 65536; ++i) mIndex[i] = kNoSlot;
    auto* h = reinterpret_cast<CacheHeader*>(mBlock.get());
    for (int i = 0; i < mSlotCount; ++i) {
        Slot* s = slot(i);
        s->prev = uint16_t(i == 0 ? kNoSlot : i - 1);
        s->next = uint16_t(i == mSlotCount - 1 ? kNoSlot : i + 1);
        s->ch = kEmptyChar;
    }
    h->head = 0;
    h->tail = uint16_t(mSlotCount - 1);
    mHits = mMisses = 0;
}

// Closes the gap in the list by patching the neighbour on each side, or the header where there is
// none. Taking out a lone slot leaves head and tail at kNoSlot, which pushFront handles.
void FontCache::unlink(int i) {
    auto* h = reinterpret_cast<CacheHeader*>(mBlock.get());
    Slot* s = slot(i);
    if (s->prev != kNoSlot)
        slot(s->prev)->next = s->next;
    else
        h->head = s->next;
    if (s->next != kNoSlot)
        slot(s->next)->prev = s->prev;
    else
        h->tail = s->prev;
    s->prev = s->next = kNoSlot;
}

// The slot must be unlinked first, or its old neighbours would still point at it.
void FontCache::pushFront(int i) {
    auto* h = reinterpret_cast<CacheHeader*>(mBlock.get());
    Slot* s = slot(i);
    s->prev = kNoSlot;
    s->next = h->head;
    if (h->head != kNoSlot) slot(h->head)->prev = uint16_t(i);
    h->head = uint16_t(i);
    if (h->tail == kNoSlot) h->tail = uint16_t(i);
}

bool FontCache::lookup(uint32_t ch, int size, int faceKey, int* width, int* height, int* top, uint8_t* bits,
                       int* left) {
    if (!isEnabled()) return false;
    // Only the low 16 bits select an entry, so U+0041 and U+10041 share one, as do all sizes of a
    // character. The full code, size and face key are therefore compared below, and a mismatch is
    // a plain miss.
    uint16_t i = mIndex[ch & 0xFFFF];
    if (i == kNoSlot || i >= mSlotCount) {
        ++mMisses;
        return false;
    }
    Slot* s = slot(i);
    if (s->ch != ch || s->size != size || s->faceKey != faceKey) {
        ++mMisses;
        return false;
    }
    ++mHits;
    auto* h = reinterpret_cast<CacheHeader*>(mBlock.get());
    if (h->head != i) {
        unlink(i);
        pushFront(i);
    }
    *width = s->width;
    *height = s->height;
    *top = s->top;
    if (left) *left = s->left;
    // The caller's buffer needs room for kMaxCoverage bytes, as the size is not known beforehand.
    std::memcpy(bits, s->bits, size_t(s->width) * s->height);
    return true;
}

bool FontCache::store(uint32_t ch, int size, int faceKey, int width, int height, int top, const uint8_t* bits,
                      int left) {
    // A 16 by 16 glyph just fits; 17 by 16 needs 272 bytes and is refused.
    if (!isEnabled() || width < 0 || height < 0 || width * height > kMaxCoverage) return false;
    auto* h = reinterpret_cast<CacheHeader*>(mBlock.get());
    // The slot to reuse. Its old index entry is cleared only if it still names this slot, since a
    // later glyph with the same low 16 bits may have taken it over.
    int i = h->tail;
    Slot* s = slot(i);
    // The evicted character's index entry would point at someone else's glyph.
    if (s->ch != kEmptyChar && mIndex[s->ch & 0xFFFF] == i) mIndex[s->ch & 0xFFFF] = kNoSlot;
    unlink(i);
    pushFront(i);
    s->ch = ch;
    s->size = uint16_t(size);
    s->faceKey = uint16_t(faceKey);
    s->width = uint16_t(width);
    s->height = uint16_t(height);
    s->top = int16_t(top);
    s->left = int16_t(left);
    if (width * height > 0) std::memcpy(s->bits, bits, size_t(width) * height);
    // An older slot that held this entry can no longer be found and drifts to the tail for reuse.
    mIndex[ch & 0xFFFF] = uint16_t(i);
    return true;
}

Mutex& glyphLock() {
    static Mutex m;
    return m;
}

FontFaces& gFontFaces() {
    static FontFaces faces;
    return faces;
}

FontCache& gFontCache() {
    static FontCache cache;
    return cache;
}

// ---- Font ------------------------------------------------------------------

void Font::setFontSize(int size) {
    // Size and index change together, so rendered glyphs and the width table belong to the same
    // ladder entry: 30 gives 28 and index 5.
    int index = fontLadderIndex(size);
    mSize = kFontLadder[index];
    mIndex = index;
}

namespace {
struct ThreadGlyph {
    std::vector<uint8_t> bits;
};
}  // namespace

namespace {

thread_local ThreadGlyph tGlyph;

// A glyph with no area returns false but keeps its metrics, with bits null.
bool fillOut(int w, int h, int top, int left, GlyphBitmap* out) {
    out->width = w;
    out->height = h;
    out->top = top;
    out->left = left;
    out->bits = (w >= 1 && h >= 1) ? tGlyph.bits.data() : nullptr;
    return out->bits != nullptr;
}

}  // namespace

bool Font::getCharBmp(uint32_t ch, GlyphBitmap* out) const {
    if (!out) return false;
    *out = GlyphBitmap{};
    int w = 0, h = 0, top = 0, left = 0;
    // Held until the result is stored, because rendering goes through the face's single glyph slot
    // and store relinks the shared list.
    MutexLock hold(glyphLock());
    FontCache& cache = gFontCache();
    // An earlier render may have shrunk the buffer, an 8 by 10 glyph to 80 bytes, while lookup
    // copies up to 256 without checking.
    if (tGlyph.bits.size() < size_t(FontCache::kMaxCoverage)) tGlyph.bits.resize(FontCache::kMaxCoverage);
    if (cache.lookup(ch, mSize, mFaceKey, &w, &h, &top, tGlyph.bits.data(), &left))
        return fillOut(w, h, top, left, out);
    if (!gFontFaces().render(faceForChar(ch), mSize, ch, &w, &h, &top, &tGlyph.bits, &left)) return false;
    // The result is ignored: a glyph too big for a slot is still in the thread's buffer and is
    // simply rendered again next time.
    cache.store(ch, mSize, mFaceKey, w, h, top, tGlyph.bits.data(), left);
    return fillOut(w, h, top, left, out);
}

bool Font::getGlyphBmp(int face, uint32_t glyph, GlyphBitmap* out) const {
    if (!out) return false;
    *out = GlyphBitmap{};
    int w = 0, h = 0, top = 0, left = 0;
    // Glyph 5 becomes 0x10E005 and uses index entry 0xE005. The face key of at least 1 keeps it
    // apart from characters stored under key 0, the value a Font starts with.
    const uint32_t key = FontCache::kGlyphKeyBase + glyph;
    const int faceKey = 1 + face;
    MutexLock hold(glyphLock());
    FontCache& cache = gFontCache();
    if (tGlyph.bits.size() < size_t(FontCache::kMaxCoverage)) tGlyph.bits.resize(FontCache::kMaxCoverage);
    if (cache.lookup(key, mSize, faceKey, &w, &h, &top, tGlyph.bits.data(), &left))
        return fillOut(w, h, top, left, out);
    if (!gFontFaces().renderGlyph(face, mSize, glyph, &w, &h, &top, &left, &tGlyph.bits)) return false;
    cache.store(key, mSize, faceKey, w, h, top, tGlyph.bits.data(), left);
    return fillOut(w, h, top, left, out);
}

// The glyph indexes returned belong to this face and go to getGlyphBmp with the same face number.
bool Font::shape(int face, const char32_t* text, int count, std::vector<ShapedGlyph>* out) const {
    if (!out) return false;
    MutexLock hold(glyphLock());
    return gFontFaces().shape(face, mSize, text, count, out);
}

}  // namespace velto
