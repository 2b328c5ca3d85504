/*
 * Appends a line to a debug file for each text handed to write. The first call of enabled settles
 * from the environment whether to record, unless setFile has done so already. gFile is touched
 * only under fileLock, while the atomic gState mirrors whether it is open, so the usual test takes
 * no lock. The string id comes by another way: StringIdScope keeps it in a thread-local that the
 * caller can read through current.
 */
#include "toolkit/TextRecord.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "toolkit/Font.h"
#include "toolkit/Script.h"

namespace velto::textrecord {

namespace {

// Several threads paint lists; one lock keeps their lines whole.
std::mutex& fileLock() {
    static std::mutex m;
    return m;
}

FILE* gFile = nullptr;
std::atomic<int> gState{-1};  // -1 not yet decided, 0 off, 1 on
thread_local int tStringId = -1;

// The caller must hold fileLock. A null or empty path, or a failed fopen, stores 0 rather than -1,
// so enabled does not try the environment again.
void openFrom(const char* path) {
    if (gFile) std::fclose(gFile);
    gFile = (path && *path) ? std::fopen(path, "a") : nullptr;
    gState.store(gFile ? 1 : 0);
}

// Blanks and controls are laid out but never need a glyph of their own.
bool needsGlyph(char32_t c) {
    return c > 0x20 && c != 0x7F && c != 0xA0 && c != 0x3000 && !(c >= 0x2000 && c <= 0x200F) && c != 0xFEFF;
}

// Picks the length by code point range. U+0E01 takes the three-byte branch: 0xE0 | 0, 0x80 | 0x38
// and 0x80 | 0x01 give E0 B8 81.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

const char* cutName(TextCut cut) {
    switch (cut) {
        case TextCut::None:
            return "none";
        case TextCut::Ellipsis:
            return "ellipsis";
        case TextCut::Lines:
            return "lines";
        case TextCut::Hidden:
            return "hidden";
        case TextCut::Overflow:
            return "overflow";
        case TextCut::Chars:
            return "chars";
    }
    return "none";
}

long long nowMicros() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

bool enabled() {
    // Relaxed order is enough, since the value only gates the work; write looks at gFile again
    // under the lock.
    int state = gState.load(std::memory_order_relaxed);
    if (state >= 0) return state == 1;
    std::lock_guard<std::mutex> hold(fileLock());
    // Tested again under the lock, because another thread or setFile may have decided in the
    // meantime.
    if (gState.load() < 0) openFrom(std::getenv("VELTO_TEXT_RECORD"));
    return gState.load() == 1;
}

void setFile(const char* path) {
    std::lock_guard<std::mutex> hold(fileLock());
    openFrom(path);
}

void write(const TextRecordEntry& e) {
    if (!e.text || e.length <= 0) return;
    int faces = 0;
    std::string missing, text;
    GlyphBitmap g;
    for (int i = 0; i < e.length; ++i) {
        char32_t c = e.text[i];
        // A zero character ends the text even when length says there is more.
        if (c == 0) break;
        if (c == U'\\')
            text += "\\\\";
        else if (c == U'\t')
            text += "\\t";
        else if (c == U'\n')
            text += "\\n";
        else if (c == U'\r')
            text += "\\r";
        else
            appendUtf8(text, c);
        if (!needsGlyph(c)) continue;
        // Collects one bit per face: Latin mixed with Thai gives 1 | 4 = 5.
        faces |= 1 << faceForChar(c);
        // Without a font no glyph is looked up and the missing list stays empty. A character that
        // is missing twice is listed twice.
        if (e.font && !e.font->getCharBmp(c, &g)) {
            char code[16];
            std::snprintf(code, sizeof code, "%sU+%04X", missing.empty() ? "" : ",", unsigned(c));
            missing += code;
        }
    }
    std::string breaks;
    for (int i = 0; i < e.breakCount; ++i) breaks += (i ? "," : "") + std::to_string(e.breaks[i]);
    // Taken only now, so the glyph lookups above do not hold up other threads that are recording.
    // The file may have been closed since the caller tested enabled, hence the check that follows.
    std::lock_guard<std::mutex> hold(fileLock());
    if (!gFile) return;
    std::fprintf(gFile, "%lld\t%s\t%d,%d,%d,%d\t%#x\t%d\t%d\t%d\t%s\t%s\t%s\t%s\n", nowMicros(),
                 e.placed ? "at" : "rect", e.rect.left, e.rect.top, e.rect.right, e.rect.bottom,
                 unsigned(e.flags), e.font ? e.font->size() : 0, e.stringId, faces,
                 missing.empty() ? "-" : missing.c_str(), cutName(e.cut),
                 breaks.empty() ? "-" : breaks.c_str(), text.c_str());
    // The checker reads the file while the player runs.
    std::fflush(gFile);
}

// Scopes nest: each saves the id it replaces and its destructor puts that back, ending at -1
// outside all scopes. The id is per thread, so a scope must end on the thread that opened it.
StringIdScope::StringIdScope(int id) : mPrevious(tStringId) {
    tStringId = id;
}
StringIdScope::~StringIdScope() {
    tStringId = mPrevious;
}
int StringIdScope::current() {
    return tStringId;
}

}  // namespace velto::textrecord
