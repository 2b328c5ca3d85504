#pragma once
#include <string>
#include <string_view>

namespace velto {

// The part after the last "." of a name, lowered, when it is 1 to 4
// characters long; empty otherwise.
std::string fileExtension(std::string_view name);

bool isAudioExtension(std::string_view ext);
bool isPictureExtension(std::string_view ext);
bool isCueExtension(std::string_view ext);

// The storage root of a device path: up to (not including) the third "/",
// at most 16 characters, ASCII letters lowered.
std::string storageRootOf(std::string_view path);

}  // namespace velto
