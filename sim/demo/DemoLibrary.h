#pragma once
// The demo library: a few albums of synthesized tunes in every format the
// player plays, titles in several scripts, covers, a CUE album, an SACD
// image and a playlist, split between the internal storage and the card.
#include <string>

namespace velto::demo {

struct DemoOptions {
    bool small = false;  // a handful of short tracks, for tests
    bool quiet = false;
    // Non-empty: only the full library's album in this folder ("card/SACD"),
    // without the playlist, for a fixture that needs one kind of file.
    std::string album;
};

// Writes <out>/card and <out>/internal. The folder is built beside and
// moved into place at the end, so a half-made library never stands at out.
// False with a message in error.
bool generateDemoLibrary(const std::string& out, const DemoOptions& options, std::string* error);

}  // namespace velto::demo
