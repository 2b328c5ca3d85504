/*
 * Looks a property up by scanning the whole file on every call, with no cache, so an edit shows at
 * the next lookup.
 */
#include "platform/os/Properties.h"

#include <fstream>

#include "platform/os/DeviceRoot.h"

namespace platform {

namespace {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

}  // namespace

std::string getProperty(const char* name, const char* fallback) {
    std::string result = fallback ? fallback : "";
    if (!name || !*name) return result;
    std::ifstream in(devicePath(kPropertiesFile));
    // A later line wins, as when the platform loads several files in turn.
    for (std::string line; std::getline(in, line);) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        // Only the first '=' splits the line: "a = b=c" gives the name "a" and the value "b=c". A
        // line without one is ignored.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (trim(line.substr(0, eq)) == name) result = trim(line.substr(eq + 1));
    }
    return result;
}

}  // namespace platform
