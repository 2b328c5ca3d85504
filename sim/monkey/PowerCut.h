#pragma once
// Power cuts: kill -9 of the player at random moments of busy work (the
// boot and its restore, the save at power-off, a card scan, settings being
// written), each followed by the checks a user's next boot relies on.
#include <map>
#include <string>

namespace velto::monkey {

// veltomonkey powercut with its options (see main.cpp); the exit status.
int powerCutMain(const std::map<std::string, std::string>& options);

// What a cache file under the album picture folder must look like when
// complete: a raw folder picture (8-byte size header and its pixels) or a
// whole embedded JPEG or PNG. Empty when fine, otherwise why not.
std::string halfWrittenPicture(const std::string& path);

}  // namespace velto::monkey
