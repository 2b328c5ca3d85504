#pragma once
#include <string>
#include <string_view>

namespace velto {

// The library's identity of a file: MD5 of its path bytes (not of the
// contents) as 32 upper-case hexadecimal digits. A null path hashes as "".
std::string md5Hex(std::string_view bytes);
std::string md5OfPath(const char* path);

}  // namespace velto
