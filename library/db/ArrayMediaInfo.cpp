/*
 * Keeps library rows in a vector and orders them by one of three criteria. The compare helpers
 * return a sign like strcmp and chain their keys, comesAfter turns them into a yes or no, and sort
 * uses a stable sort for title and album but swaps neighbours for the folder order.
 */
#include "library/db/ArrayMediaInfo.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "runtime/Log.h"

namespace velto {

namespace {

// Track 0 means "no usable number" here and sorts after every real one.
int trackRank(int32_t track) {
    return track == 0 ? INT_MAX : track;
}

// Missing keys sort first and keep their order among themselves.
int compareKeys(const MediaText& a, const MediaText& b) {
    if (!a && !b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    return std::strcmp(a->c_str(), b->c_str());
}

int compareTitle(const MediaInfo& a, const MediaInfo& b) {
    return compareKeys(a.title_key, b.title_key);
}

int compareAlbumTrack(const MediaInfo& a, const MediaInfo& b) {
    int c = compareKeys(a.album_key, b.album_key);
    if (c != 0) return c;
    // trackRank moves track 0 behind the rest: tracks 0, 2, 1 of one album come out as 1, 2, 0.
    int ta = trackRank(a.track), tb = trackRank(b.track);
    if (ta != tb) return ta < tb ? -1 : 1;
    return compareKeys(a.title_key, b.title_key);
}

bool folderComesAfter(const MediaInfo& a, const MediaInfo& b) {
    // Only a's iscue is looked at, as an equal path means both rows come from one file.
    if (a.iscue && a.path && b.path && *a.path == *b.path) return trackRank(a.track) > trackRank(b.track);
    if (!a.name_key) return false;
    if (!b.name_key) return true;
    return std::strcmp(a.name_key->c_str(), b.name_key->c_str()) > 0;
}

}  // namespace

void ArrayMediaInfo::reserveForOne() {
    // From empty, the room grows 16, 32, 64, whatever the vector's own policy is.
    if (mItems.size() < mItems.capacity()) return;
    mItems.reserve(mItems.capacity() == 0 ? 16 : mItems.capacity() * 2);
}

void ArrayMediaInfo::add(const MediaInfo& info) {
    reserveForOne();
    mItems.push_back(info);
}

void ArrayMediaInfo::add(MediaInfo&& info) {
    reserveForOne();
    mItems.push_back(std::move(info));
}

void ArrayMediaInfo::remove(size_t index) {
    if (index < mItems.size()) mItems.erase(mItems.begin() + static_cast<std::ptrdiff_t>(index));
}

bool ArrayMediaInfo::comesAfter(int criterion, const MediaInfo& a, const MediaInfo& b) {
    switch (criterion) {
        case SORT_BY_TITLE:
            return compareTitle(a, b) > 0;
        case SORT_BY_ALBUM_TRACK:
            return compareAlbumTrack(a, b) > 0;
        case SORT_FOLDER:
            return folderComesAfter(a, b);
        default:
            return false;
    }
}

void ArrayMediaInfo::sort(int criterion) {
    VLOGD("ArrayMediaInfo sort by %d,len=%d", criterion, static_cast<int>(mItems.size()));
    if (criterion == SORT_BY_TITLE || criterion == SORT_BY_ALBUM_TRACK) {
        // stable_sort asks whether a goes before b, and comesAfter answers the opposite question,
        // so the arguments are swapped; equal rows give false both ways and keep their order.
        std::stable_sort(mItems.begin(), mItems.end(), [criterion](const MediaInfo& a, const MediaInfo& b) {
            return comesAfter(criterion, b, a);
        });
        return;
    }
    if (criterion != SORT_FOLDER) return;
    size_t n = mItems.size();
    // Written as pass + 1 < n because n - 1 would wrap round for an empty array.
    for (size_t pass = 0; pass + 1 < n; ++pass) {
        bool swapped = false;
        for (size_t j = 0; j + 1 < n - pass; ++j) {
            if (folderComesAfter(mItems[j], mItems[j + 1])) {
                std::swap(mItems[j], mItems[j + 1]);
                swapped = true;
            }
        }
        if (!swapped) break;
    }
}

}  // namespace velto
