#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "library/db/MediaInfo.h"
#include "runtime/Object.h"

namespace velto {

// One result row as name/value pairs in column order; also the producer's
// side of an insert (see mediaprovider::insertCursorItem for the order).
class CursorRow : public Object {
  public:
    using Pair = std::pair<std::string, MediaText>;

    void clear() { mPairs.clear(); }
    void putText(const char* name, const char* value);
    void putText(const char* name, const MediaText& value);
    void putInt(const char* name, int64_t value);

    // First pair of that name; nullptr when there is none or its value is absent.
    const char* getText(const char* name) const;
    // The value parsed as a leading decimal integer, 0 when absent or not a number.
    int32_t getInt(const char* name) const;
    // Replaces the value of the first pair of that name; 1 when found, else 0.
    int replace(const char* name, const char* value);

    size_t size() const { return mPairs.size(); }
    const char* nameAt(size_t pos) const { return pos < mPairs.size() ? mPairs[pos].first.c_str() : nullptr; }
    const char* valueAt(size_t pos) const {
        return pos < mPairs.size() ? textOrNull(mPairs[pos].second) : nullptr;
    }
    int32_t intAt(size_t pos) const;
    const std::vector<Pair>& pairs() const { return mPairs; }

  private:
    std::vector<Pair> mPairs;
};

// Leading decimal integer of a text (optional sign), 0 when absent or not a number.
int32_t parseLeadingInt(const char* text);

// A list of result rows.
class Cursor : public Object {
  public:
    void clear() { mRows.clear(); }
    void add(CursorRow row) { mRows.push_back(std::move(row)); }
    size_t size() const { return mRows.size(); }
    bool empty() const { return mRows.empty(); }
    CursorRow& operator[](size_t i) { return mRows[i]; }
    const CursorRow& operator[](size_t i) const { return mRows[i]; }
    auto begin() const { return mRows.begin(); }
    auto end() const { return mRows.end(); }

  private:
    std::vector<CursorRow> mRows;
};

// Growable list of 32-bit integers for id lists and counts.
class IntList : public Object {
  public:
    void add(int32_t v) { mValues.push_back(v); }
    void clear() { mValues.clear(); }
    int size() const { return static_cast<int>(mValues.size()); }
    // -1 past the end, so callers walking by position need no bounds check.
    int32_t at(int pos) const {
        return pos >= 0 && pos < static_cast<int>(mValues.size()) ? mValues[static_cast<size_t>(pos)] : -1;
    }
    const std::vector<int32_t>& values() const { return mValues; }

  private:
    std::vector<int32_t> mValues;
};

}  // namespace velto
