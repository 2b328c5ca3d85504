#pragma once
// Prepares a device root for the simulator: the factory-new wipe, the
// device image link and the storage volumes standing in for the card and
// the internal storage.
#include <string>
#include <utility>
#include <vector>

namespace velto::sim {

struct RootPlan {
    std::string root;  // absolute host path
    bool fresh = false;
    std::string image;     // host folder of the built /system/velto
    std::string card;      // host folder for the card volume, or empty
    std::string internal;  // host folder for the internal storage, or empty
    // Written into the root's note store before the player starts.
    std::vector<std::pair<std::string, std::string>> notes;
};

// Makes the root ready and sets it as this process's device root. A fresh
// start empties the root only when it is one the simulator made (or empty),
// never an arbitrary folder. False with a message in error.
bool prepareRoot(const RootPlan& plan, std::string* error);

// The marker that says a folder is a simulator root.
constexpr const char* kRootMarker = "/sim/veltosim-root";

}  // namespace velto::sim
