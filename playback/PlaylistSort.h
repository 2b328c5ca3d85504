#pragma once
// The now-playing list's orders. Each criterion is a consistent order, so a
// stable O(n log n) sort ends in exactly the order that sorting by adjacent
// swaps reaches, and the list can be sorted in a blink even when it holds
// the whole library.
#include <vector>

#include "library/db/MediaInfo.h"

namespace velto {

enum PlaylistSortCriterion {
    PLAYLIST_SORT_TITLE = 0,   // title_key
    PLAYLIST_SORT_ALBUM = 1,   // album_key, disc_num, track, title_key
    PLAYLIST_SORT_ARTIST = 2,  // artist_key, album_key, track highest first
    PLAYLIST_SORT_ADDED = 3,   // times, most recently added first
};

// "a must come after b": the test an adjacent-swap sort swaps on.
bool playlistComesAfter(int criterion, const MediaInfo& a, const MediaInfo& b);

// The permutation that sorts items: result[k] is the old index of the item
// that ends at position k. Unknown criteria give the identity.
std::vector<int> playlistSortOrder(int criterion, const std::vector<MediaInfo>& items);

// The reference the fast sort must agree with (tests and benchmarks only).
std::vector<int> playlistBubbleSortOrder(int criterion, const std::vector<MediaInfo>& items);

}  // namespace velto
