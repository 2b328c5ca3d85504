/*
 * Orders the now-playing list by title, album, artist or time added. Both sorts permute a vector
 * of indices and leave the items where they are. They share one three-way comparison, which goes
 * through a criterion's keys until one differs. Items that are equal on all of them keep their old
 * order in both sorts.
 */
#include "playback/PlaylistSort.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace velto {

namespace {

// Byte order; an absent key sorts as an empty one.
int compareKey(const MediaText& a, const MediaText& b) {
    const char* x = a ? a->c_str() : "";
    const char* y = b ? b->c_str() : "";
    return std::strcmp(x, y);
}

int compareInt(int a, int b) {
    // Compares instead of subtracting, because a difference of two ints can overflow.
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Negative when a sorts first, positive when b does, 0 when equal.
int compare(int criterion, const MediaInfo& a, const MediaInfo& b) {
    int c = 0;
    switch (criterion) {
        case PLAYLIST_SORT_TITLE:
            return compareKey(a.title_key, b.title_key);
        case PLAYLIST_SORT_ALBUM:
            if ((c = compareKey(a.album_key, b.album_key))) return c;
            if ((c = compareInt(a.disc_num, b.disc_num))) return c;
            if ((c = compareInt(a.track, b.track))) return c;
            return compareKey(a.title_key, b.title_key);
        case PLAYLIST_SORT_ARTIST:
            if ((c = compareKey(a.artist_key, b.artist_key))) return c;
            if ((c = compareKey(a.album_key, b.album_key))) return c;
            // The arguments are swapped to sort downwards, so track 7 comes before track 3.
            return compareInt(b.track, a.track);
        case PLAYLIST_SORT_ADDED:
            return compareInt(b.times, a.times);
        default:
            return 0;
    }
}

}  // namespace

bool playlistComesAfter(int criterion, const MediaInfo& a, const MediaInfo& b) {
    return compare(criterion, a, b) > 0;
}

std::vector<int> playlistSortOrder(int criterion, const std::vector<MediaInfo>& items) {
    std::vector<int> order(items.size());
    std::iota(order.begin(), order.end(), 0);
    if (criterion < PLAYLIST_SORT_TITLE || criterion > PLAYLIST_SORT_ADDED) return order;
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
        // Equal items must give false here, as std::stable_sort requires a strict order.
        return compare(criterion, items[static_cast<size_t>(x)], items[static_cast<size_t>(y)]) < 0;
    });
    return order;
}

std::vector<int> playlistBubbleSortOrder(int criterion, const std::vector<MediaInfo>& items) {
    std::vector<int> order(items.size());
    std::iota(order.begin(), order.end(), 0);
    // Written as pass + 1 because size() - 1 would wrap around for an empty list. Each pass moves
    // the last remaining item to the end, so the inner loop gets shorter.
    for (size_t pass = 0; pass + 1 < order.size(); ++pass) {
        bool swapped = false;
        for (size_t j = 0; j + 1 < order.size() - pass; ++j) {
            if (playlistComesAfter(criterion, items[static_cast<size_t>(order[j])],
                                   items[static_cast<size_t>(order[j + 1])])) {
                std::swap(order[j], order[j + 1]);
                swapped = true;
            }
        }
        if (!swapped) break;
    }
    return order;
}

}  // namespace velto
