#pragma once
#include <cstddef>
#include <vector>

#include "library/db/MediaInfo.h"
#include "runtime/Object.h"

namespace velto {

// The growable array of library rows that queries fill and screens hold.
class ArrayMediaInfo : public Object {
  public:
    enum SortCriterion {
        SORT_BY_TITLE = 0,        // title_key
        SORT_BY_ALBUM_TRACK = 1,  // album_key, track (0 last), title_key
        SORT_FOLDER = 2,          // CUE tracks of one file by track, else name_key
    };

    ArrayMediaInfo() = default;
    ~ArrayMediaInfo() override = default;
    ArrayMediaInfo(const ArrayMediaInfo&) = default;
    ArrayMediaInfo& operator=(const ArrayMediaInfo&) = default;
    ArrayMediaInfo(ArrayMediaInfo&&) noexcept = default;
    ArrayMediaInfo& operator=(ArrayMediaInfo&&) noexcept = default;

    void add(const MediaInfo& info);
    void add(MediaInfo&& info);
    void clear() { mItems.clear(); }
    // Room for n more rows, so a query that knows its size moves none.
    void reserveMore(size_t n) { mItems.reserve(mItems.size() + n); }
    void remove(size_t index);

    size_t size() const { return mItems.size(); }
    bool empty() const { return mItems.empty(); }
    size_t capacity() const { return mItems.capacity(); }
    MediaInfo& operator[](size_t i) { return mItems[i]; }
    const MediaInfo& operator[](size_t i) const { return mItems[i]; }
    MediaInfo* data() { return mItems.data(); }
    auto begin() { return mItems.begin(); }
    auto end() { return mItems.end(); }
    auto begin() const { return mItems.begin(); }
    auto end() const { return mItems.end(); }

    // Criteria 0 and 1 are a strict weak order, so a stable sort gives
    // exactly the order of adjacent-swap sorting in O(n log n). Criterion 2
    // is not a consistent order (CUE tracks compare by track, everything
    // else by name), so it keeps adjacent swaps: its result depends on them.
    void sort(int criterion);

    // The comparisons, exposed so callers with their own arrays sort alike.
    // Each answers "must a come after b" (the adjacent-swap test).
    static bool comesAfter(int criterion, const MediaInfo& a, const MediaInfo& b);

  private:
    void reserveForOne();

    std::vector<MediaInfo> mItems;
};

}  // namespace velto
