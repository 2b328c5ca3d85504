#pragma once
// Where the shared corpus of real files lies: $VELTO_CORPUS_DIR, else next
// to the source tree. Tests skip with a message when it is absent.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace velto::testing {

inline std::string corpusDir() {
    if (const char* env = std::getenv("VELTO_CORPUS_DIR")) return env;
    return std::string(VELTO_SOURCE_DIR) + "/../shared/corpus";
}

inline std::string corpusPath(const std::string& relative) {
    return corpusDir() + "/" + relative;
}

inline bool corpusHas(const std::string& relative) {
    return std::filesystem::exists(corpusPath(relative));
}

}  // namespace velto::testing
