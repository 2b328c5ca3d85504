/*
 * Holds a result row as name and text pairs, found by a linear scan in which the first match wins.
 * Numbers are stored as decimal text by putInt and parsed back by parseLeadingInt, so getInt
 * clamps what does not fit 32 bits.
 */
#include "library/db/Cursor.h"

#include <climits>
#include <cstring>

namespace velto {

int32_t parseLeadingInt(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = (*p++ == '-');
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        // Held at 2147483648, v cannot overflow however many digits follow. Negated it is exactly
        // INT32_MIN; positive, the check below lowers it to INT32_MAX.
        if (v > INT32_MAX) v = static_cast<int64_t>(INT32_MAX) + 1;  // saturate, keep going past digits
    }
    if (negative) v = -v;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

void CursorRow::putText(const char* name, const char* value) {
    mPairs.emplace_back(name ? name : "", value ? MediaText(value) : MediaText());
}

void CursorRow::putText(const char* name, const MediaText& value) {
    mPairs.emplace_back(name ? name : "", value);
}

void CursorRow::putInt(const char* name, int64_t value) {
    mPairs.emplace_back(name ? name : "", std::to_string(value));
}

const char* CursorRow::getText(const char* name) const {
    if (!name) return nullptr;
    for (const auto& p : mPairs)
        if (p.first == name) return textOrNull(p.second);
    return nullptr;
}

int32_t CursorRow::getInt(const char* name) const {
    return parseLeadingInt(getText(name));
}

int CursorRow::replace(const char* name, const char* value) {
    if (!name) return 0;
    for (auto& p : mPairs) {
        if (p.first == name) {
            // A null value makes the column absent but still counts as found.
            p.second = value ? MediaText(value) : MediaText();
            return 1;
        }
    }
    return 0;
}

int32_t CursorRow::intAt(size_t pos) const {
    return parseLeadingInt(valueAt(pos));
}

}  // namespace velto
