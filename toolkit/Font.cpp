#include "toolkit/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

#include "runtime/Log.h"
#include "toolkit/Script.h"

namespace velto {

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
    int sizes[kFaceCount] = {};
    FontFaces::Renderer renderer;
};

void FontFaces::setRenderer(Renderer renderer) {
    mImpl->renderer = std::move(renderer);
}

FontFaces::FontFaces() : mImpl(std::make_unique<Impl>()) {}
FontFaces::~FontFaces() {
    unload();
}

void FontFaces::unload() {
    for (auto& f : mImpl->faces) {
        if (f) FT_Done_Face(f);
        f = nullptr;
    }
    if (mImpl->library) FT_Done_FreeType(mImpl->library);
    mImpl->library = nullptr;
}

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
                       std::vector<uint8_t>* bits) {
    if (mImpl->renderer) return mImpl->renderer(faceIndex, size, ch, width, height, top, bits);
    if (!isLoaded(faceIndex)) return false;
    FT_Face face = mImpl->faces[faceIndex];
    if (mImpl->sizes[faceIndex] != size) {
        // Remembered even when FreeType refuses, so a bad size is not retried per glyph.
        mImpl->sizes[faceIndex] = size;
        FT_Set_Char_Size(face, 0, size * 64, 72, 72);
    }
    // A character the face does not have is no glyph: drawing the face's
    // empty-box glyph instead would only put boxes into titles.
    FT_UInt glyph = FT_Get_Char_Index(face, ch);
    if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0) return false;
    const FT_Bitmap& bm = face->glyph->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.rows > 0 && bm.width > 0) return false;
    int w = int(bm.width), h = int(bm.rows);
    bits->resize(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = bm.pitch >= 0 ? bm.buffer + size_t(y) * bm.pitch
                                           : bm.buffer + size_t(h - 1 - y) * size_t(-bm.pitch);
        std::memcpy(bits->data() + size_t(y) * w, src, size_t(w));
    }
    *width = w;
    *height = h;
    *top = mImpl->sizes[faceIndex] - face->glyph->bitmap_top;
    return true;
}

// ---- glyph cache -----------------------------------------------------------

struct FontCache::Slot {
    uint16_t prev;
    uint16_t next;
    uint32_t ch;
    uint16_t size;
    uint16_t faceKey;
    uint16_t width;
    uint16_t height;
    int16_t top;
    uint16_t pad;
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
static_assert(sizeof(CacheHeader) == FontCache::kHeaderBytes);
constexpr uint32_t kEmptyChar = 0xFFFFFFFFu;
}  // namespace

FontCache::FontCache(size_t bytes) : mBytes(bytes) {
    static_assert(sizeof(Slot) == kSlotBytes);
    if (bytes < kHeaderBytes + kIndexBytes) {
        VLOGE("memory is too small \n");
        return;
    }
    mBlock = std::make_unique<uint8_t[]>(bytes);
    size_t count = (bytes - kHeaderBytes - kIndexBytes) / kSlotBytes;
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

void FontCache::pushFront(int i) {
    auto* h = reinterpret_cast<CacheHeader*>(mBlock.get());
    Slot* s = slot(i);
    s->prev = kNoSlot;
    s->next = h->head;
    if (h->head != kNoSlot) slot(h->head)->prev = uint16_t(i);
    h->head = uint16_t(i);
    if (h->tail == kNoSlot) h->tail = uint16_t(i);
}

bool FontCache::lookup(uint32_t ch, int size, int faceKey, int* width, int* height, int* top, uint8_t* bits) {
    if (!isEnabled()) return false;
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
    std::memcpy(bits, s->bits, size_t(s->width) * s->height);
    return true;
}

bool FontCache::store(uint32_t ch, int size, int faceKey, int width, int height, int top,
                      const uint8_t* bits) {
    if (!isEnabled() || width < 0 || height < 0 || width * height > kMaxCoverage) return false;
    auto* h = reinterpret_cast<CacheHeader*>(mBlock.get());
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
    if (width * height > 0) std::memcpy(s->bits, bits, size_t(width) * height);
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
    int index = fontLadderIndex(size);
    mSize = kFontLadder[index];
    mIndex = index;
}

namespace {
struct ThreadGlyph {
    std::vector<uint8_t> bits;
};
}  // namespace

bool Font::getCharBmp(uint32_t ch, GlyphBitmap* out) const {
    thread_local ThreadGlyph glyph;
    if (!out) return false;
    *out = GlyphBitmap{};
    int w = 0, h = 0, top = 0;
    MutexLock hold(glyphLock());
    FontCache& cache = gFontCache();
    if (glyph.bits.size() < size_t(FontCache::kMaxCoverage)) glyph.bits.resize(FontCache::kMaxCoverage);
    if (cache.lookup(ch, mSize, mFaceKey, &w, &h, &top, glyph.bits.data())) {
        out->width = w;
        out->height = h;
        out->top = top;
        out->bits = (w >= 1 && h >= 1) ? glyph.bits.data() : nullptr;
        return out->bits != nullptr;
    }
    if (!gFontFaces().render(faceForChar(ch), mSize, ch, &w, &h, &top, &glyph.bits)) return false;
    cache.store(ch, mSize, mFaceKey, w, h, top, glyph.bits.data());
    out->width = w;
    out->height = h;
    out->top = top;
    out->bits = (w >= 1 && h >= 1) ? glyph.bits.data() : nullptr;
    return out->bits != nullptr;
}

}  // namespace velto
