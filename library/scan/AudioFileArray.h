#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velto {

// One audio file found by a walk: its device path, the folder picture found
// beside it (empty when none) and the MD5 of the path.
struct AudioFileEntry {
    std::string path;
    std::string picture;
    std::string md5;
    // What the walk saw of the file (size -1 when it was not looked at): a
    // rescan re-reads a file only when these changed.
    int64_t size = -1;
    int64_t mtimeNs = 0;
    // The same of its CUE sheet (size -1: none).
    int64_t sheetSize = -1;
    int64_t sheetMtimeNs = 0;
};

// The list a walk produces, in walk order.
class AudioFileArray {
  public:
    void add(AudioFileEntry entry) {
        if (mEntries.size() == mEntries.capacity())
            mEntries.reserve(mEntries.empty() ? 100 : mEntries.size() * 2);
        mEntries.push_back(std::move(entry));
    }
    size_t size() const { return mEntries.size(); }
    bool empty() const { return mEntries.empty(); }
    const AudioFileEntry& operator[](size_t i) const { return mEntries[i]; }
    void clear() {
        mEntries.clear();
        mEntries.shrink_to_fit();
    }
    auto begin() const { return mEntries.begin(); }
    auto end() const { return mEntries.end(); }

  private:
    std::vector<AudioFileEntry> mEntries;
};

}  // namespace velto
