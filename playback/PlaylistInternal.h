#pragma once
// Pieces of the now-playing list shared by its source files only.
#include <mutex>
#include <string>
#include <unordered_set>

#include "playback/Playlist.h"

namespace velto {

// Presence sets for the bulk adds, so filling a list of the whole library
// does not compare every new row with every item already there.
struct Playlist::Index {
    std::unordered_set<int> ids;
    std::unordered_set<std::string> paths;         // of every item
    std::unordered_set<std::string> unknownPaths;  // of items with id -1
    bool dirty = false;
};

// Counts a bulk add in flight so a replacement of the list can wait for it.
struct Playlist::FillGuard {
    explicit FillGuard(Playlist& p) : list(p) { list.beginFill(false); }
    ~FillGuard() { list.endFill(false); }
    Playlist& list;
};

}  // namespace velto
