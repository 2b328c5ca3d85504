/*
 * Builds one JSON document as text in mOut, using a stack of open containers to decide where
 * commas go. Values, keys and opening brackets first pass through separator(), which uses up the
 * state that a preceding key() left behind. Correct nesting is the caller's duty: a closing call
 * writes its bracket without checking that a matching container is open. Texts go through
 * escape(); one that fails isUtf8() also leaves a hex copy, written at once after a key or held
 * back until endArray() for an array item.
 */
#include "tools/common/Json.h"

#include <cmath>
#include <cstdio>

#include "runtime/Utf8.h"

namespace tools {

// A value right after its key takes no comma and is not counted, because key() already called this
// for the pair. Array items raise elements, which later gives a bad text its index.
void JsonWriter::separator() {
    if (mAfterKey) {
        mAfterKey = false;
        return;
    }
    if (!mOpen.empty()) {
        Container& c = mOpen.back();
        if (!c.first) mOut += ',';
        c.first = false;
        if (c.isArray) ++c.elements;
    }
}

JsonWriter& JsonWriter::beginObject() {
    std::string owner = mAfterKey ? mLastKey : std::string();
    separator();
    mOut += '{';
    mOpen.push_back(Container{false, true, std::move(owner), 0, {}});
    return *this;
}
JsonWriter& JsonWriter::endObject() {
    mOut += '}';
    if (!mOpen.empty()) mOpen.pop_back();
    return *this;
}
JsonWriter& JsonWriter::beginArray() {
    // The owning key must be copied before separator() clears mAfterKey. It stays empty when this
    // array is itself an array item or the whole document, and then endArray() has no name to put
    // the hex copies under.
    std::string owner = mAfterKey ? mLastKey : std::string();
    separator();
    mOut += '[';
    mOpen.push_back(Container{true, true, std::move(owner), 0, {}});
    return *this;
}
JsonWriter& JsonWriter::endArray() {
    mOut += ']';
    if (mOpen.empty()) return *this;
    Container done = std::move(mOpen.back());
    // The array is popped before the check below, so that mOpen.back() is its parent.
    mOpen.pop_back();
    // The bytes of bad texts go beside the array, in an object that owns it.
    if (!done.badTexts.empty() && !done.key.empty() && !mOpen.empty() && !mOpen.back().isArray) {
        mOut += ',';
        mOut += escape(done.key + "_bytes");
        mOut += ":[";
        // badTexts is in rising index order, so one cursor is enough. For the key names with the
        // items "a" and the single byte ff, this adds "names_bytes":[null,"ff"] after the array.
        size_t next = 0;
        for (size_t i = 0; i < done.elements; ++i) {
            if (i) mOut += ',';
            if (next < done.badTexts.size() && done.badTexts[next].first == i) {
                mOut += '"' + done.badTexts[next++].second + '"';
            } else {
                mOut += "null";
            }
        }
        mOut += ']';
    }
    return *this;
}
JsonWriter& JsonWriter::key(std::string_view name) {
    separator();
    mOut += escape(name);
    mOut += ':';
    mAfterKey = true;
    mLastKey = name;
    return *this;
}
JsonWriter& JsonWriter::value(std::string_view text) {
    // Saved first, because separator() resets mAfterKey.
    bool keyed = mAfterKey;
    separator();
    mOut += escape(text);
    if (isUtf8(text)) return *this;
    if (keyed) {
        mOut += ',';
        mOut += escape(mLastKey + "_bytes");
        mOut += ':';
        mOut += '"' + hex(text) + '"';
    } else if (!mOpen.empty() && mOpen.back().isArray) {
        // separator() has already counted this item, so its index is elements - 1.
        mOpen.back().badTexts.emplace_back(mOpen.back().elements - 1, hex(text));
    }
    return *this;
}
JsonWriter& JsonWriter::value(const char* text) {
    if (!text) return null();
    return value(std::string_view(text));
}
JsonWriter& JsonWriter::value(int64_t number) {
    separator();
    mOut += std::to_string(number);
    return *this;
}
JsonWriter& JsonWriter::value(double number) {
    separator();
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(number)) {
        mOut += "null";
    } else {
        char buf[64];
        // Seventeen significant digits are enough to read the same double back, though 0.1 then
        // shows as 0.10000000000000001.
        std::snprintf(buf, sizeof buf, "%.17g", number);
        mOut += buf;
    }
    return *this;
}
JsonWriter& JsonWriter::value(bool flag) {
    separator();
    mOut += flag ? "true" : "false";
    return *this;
}
JsonWriter& JsonWriter::null() {
    separator();
    mOut += "null";
    return *this;
}
JsonWriter& JsonWriter::raw(std::string_view json) {
    separator();
    mOut += json;
    return *this;
}

void JsonWriter::printLine() {
    std::fwrite(mOut.data(), 1, mOut.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    mOut.clear();
    mOpen.clear();
    mAfterKey = false;
}

bool JsonWriter::isUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        int len = velto::utf8SequenceLength(p + i, text.size() - i);
        if (!len) return false;
        i += static_cast<size_t>(len);
    }
    return true;
}

std::string JsonWriter::hex(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::string JsonWriter::escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = p[i];
        if (c >= 0x80) {
            int len = velto::utf8SequenceLength(p + i, text.size() - i);
            if (len) {
                out.append(text.data() + i, static_cast<size_t>(len));
                i += static_cast<size_t>(len);
            } else {
                // Only one byte is skipped, so a valid sequence starting at the next byte is still
                // found.
                out += "\xEF\xBF\xBD";
                ++i;
            }
            continue;
        }
        ++i;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace tools
