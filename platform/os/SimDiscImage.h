#pragma once
// What the simulated board's kernel shows of a data disc image (ISO 9660)
// mounted through a loop device: its files, copied out into a folder.
#include <string>

namespace platform::simshell {

// Writes the image's folders and files (Rock Ridge or Joliet names when the
// image has them, else the plain names as the kernel maps them: lower case,
// no version) into hostFolder, which must exist. False with a reason in
// *error when the file is not a disc image or cannot be read.
bool copyOutDiscImage(const std::string& hostImage, const std::string& hostFolder, std::string* error);

}  // namespace platform::simshell
