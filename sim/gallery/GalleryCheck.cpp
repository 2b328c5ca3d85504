/*
 * Turns one tab-separated line of a text record into a TextRecord, and that into a list of
 * readable faults. parseRecordLine splits the line and checks its eleven fields one after another.
 * judge then reports missing glyphs and asks a StringTable which string the text is and whether it
 * must fit, before it looks at cuts and breaks. load fills the table and judge only reads it, so
 * the table has to be loaded first. Parsing and loading return false on failure and leave the
 * reason in error.
 */
#include "sim/gallery/GalleryCheck.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace velto::gallery {

namespace {

// Keeps empty fields, also the last one, which getline does not deliver: "a,b," gives a, b and an
// empty field. So a record whose text is empty still has eleven fields. An empty input gives no
// field at all.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string field;
    std::stringstream in(s);
    while (std::getline(in, field, sep)) out.push_back(field);
    if (!s.empty() && s.back() == sep) out.emplace_back();
    return out;
}

// Takes the whole string or nothing, so "12x" fails. Base 0 also reads hex and octal: "0x10" is 16
// and "010" is 8.
bool toInt(const std::string& s, int& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 0);
    if (!end || *end) return false;
    out = int(v);
    return true;
}

// Works in one pass, so an escaped backslash followed by n stays a backslash and an n. A single
// backslash at the very end is kept.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

// Letters of scripts that put blanks between words: a break between two
// of them cuts a word in two.
bool isSpacedLetter(char32_t c) {
    // Han and kana lie outside these ranges, so a break between two of them is no fault. The two
    // codes left out are the multiplication and division signs, which sit among the accented Latin
    // letters.
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= 0x00C0 && c <= 0x02AF && c != 0x00D7 && c != 0x00F7) || (c >= 0x0370 && c <= 0x052F) ||
           (c >= 0x1E00 && c <= 0x1EFF) || (c >= 0xAC00 && c <= 0xD7AF);
}

// A line break is written as \n so that a fault stays on one line of the report.
std::string quoted(const std::u32string& text) {
    std::string s = utf8(text), out = "\"";
    for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out + "\"";
}

}  // namespace

std::string utf8(const std::u32string& text) {
    return image::encodeUtf8(text);
}

// r is filled field by field, so after a failure it can hold half a record; use it only when the
// result is true.
bool parseRecordLine(const std::string& line, TextRecord& r, std::string& error) {
    std::vector<std::string> f = split(line, '\t');
    if (f.size() != 11) {
        error = "expected 11 fields, found " + std::to_string(f.size());
        return false;
    }
    r = TextRecord{};
    r.micros = std::atoll(f[0].c_str());
    if (f[1] != "rect" && f[1] != "at") {
        error = "unknown kind " + f[1];
        return false;
    }
    r.placed = f[1] == "at";
    std::vector<std::string> box = split(f[2], ',');
    if (box.size() != 4 || !toInt(box[0], r.left) || !toInt(box[1], r.top) || !toInt(box[2], r.right) ||
        !toInt(box[3], r.bottom)) {
        error = "bad rectangle " + f[2];
        return false;
    }
    if (!toInt(f[3], r.flags) || !toInt(f[4], r.fontSize) || !toInt(f[5], r.stringId) ||
        !toInt(f[6], r.faces)) {
        error = "bad number";
        return false;
    }
    // A lone "-" means an empty list, here and for the breaks. "U+4E2D,U+0041" gives 0x4E2D and
    // 0x41.
    if (f[7] != "-")
        for (const std::string& code : split(f[7], ',')) {
            if (code.size() < 3 || code.compare(0, 2, "U+") != 0) {
                error = "bad character " + code;
                return false;
            }
            r.missing.push_back(char32_t(std::strtoul(code.c_str() + 2, nullptr, 16)));
        }
    // judge takes whatever is not "none" as a cut. A new kind needs an entry here, or its records
    // are refused.
    static const char* const kCuts[] = {"none", "ellipsis", "lines", "hidden", "overflow", "chars"};
    bool known = false;
    for (const char* c : kCuts) known |= f[8] == c;
    if (!known) {
        error = "unknown cut " + f[8];
        return false;
    }
    r.cut = f[8];
    if (f[9] != "-")
        for (const std::string& b : split(f[9], ',')) {
            int at = 0;
            if (!toInt(b, at)) {
                error = "bad break " + b;
                return false;
            }
            r.breaks.push_back(at);
        }
    // Unescaping comes after the split, so an escaped tab in the text is not taken for a field
    // separator.
    if (!image::decodeUtf8(unescape(f[10]), r.text)) {
        error = "text is not UTF-8";
        return false;
    }
    return true;
}

bool StringTable::load(const std::string& manifestDir, const std::string& stringsDir, std::string& error) {
    if (!image::loadManifest(manifestDir, mManifest, error)) return false;
    return image::loadAllStrings(stringsDir, mManifest, mTexts, error);
}

// A positive id in the record wins without a look at the table. Otherwise language is an index
// into mTexts, and of several strings with the same text the first one met is returned.
int StringTable::identify(const TextRecord& r, int language) const {
    if (r.stringId > 0) return r.stringId;
    if (language < 0 || size_t(language) >= mTexts.size()) return -1;
    for (const auto& [id, text] : mTexts[language])
        if (text == r.text) return id;
    return -1;
}

bool StringTable::mustFit(int id) const {
    const image::StringSpec* spec = mManifest.string(id);
    return spec && !spec->boxes.empty();
}

std::vector<std::string> judge(const TextRecord& r, int language, const StringTable& table) {
    std::vector<std::string> faults;
    if (!r.missing.empty()) {
        std::string codes;
        for (char32_t c : r.missing) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%sU+%04X", codes.empty() ? "" : " ", unsigned(c));
            codes += buf;
        }
        faults.push_back("no glyph for " + codes + " in " + quoted(r.text));
    }
    const int id = table.identify(r, language);
    if (id <= 0 || !table.mustFit(id)) return faults;
    // Left 10, top 20, right 130 and bottom 60 read as "box 120x40".
    const std::string where = " (string " + std::to_string(id) + ", box " + std::to_string(r.right - r.left) +
                              "x" + std::to_string(r.bottom - r.top) + " at size " +
                              std::to_string(r.fontSize) + ")";
    if (r.cut != "none") faults.push_back("text cut (" + r.cut + "): " + quoted(r.text) + where);
    // A break b lies between text[b - 1] and text[b], so 0 and the text's length are passed over.
    // In "ab cd" a break at 1 cuts a word, while one at 3 follows the blank. One such fault per
    // record is enough.
    for (int b : r.breaks)
        if (b > 0 && size_t(b) < r.text.size() && isSpacedLetter(r.text[b - 1]) &&
            isSpacedLetter(r.text[b])) {
            faults.push_back("a word broken by the box width: " + quoted(r.text) + where);
            break;
        }
    return faults;
}

}  // namespace velto::gallery
