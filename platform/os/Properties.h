#pragma once
// System properties: "name=value" lines of /system/velto/build.prop under the
// device root, read on each call (they are few and read rarely).
#include <string>

namespace platform {

inline constexpr const char* kPropertiesFile = "/system/velto/build.prop";

// The value of name, or fallback when the file or the name is missing.
std::string getProperty(const char* name, const char* fallback = "");

}  // namespace platform
