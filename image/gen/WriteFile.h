#pragma once
// Generators rewrite an output only when its bytes change, so an edit that
// does not change a file leaves its time stamp alone and nothing after it
// in the build reruns.
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velto::image {

inline bool readWholeFile(const std::string& path, std::vector<unsigned char>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

inline bool writeIfChanged(const std::string& path, const void* data, size_t size) {
    std::vector<unsigned char> old;
    if (readWholeFile(path, old) && old.size() == size &&
        std::equal(old.begin(), old.end(), static_cast<const unsigned char*>(data)))
        return true;
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        std::perror(tmp.c_str());
        return false;
    }
    bool ok = std::fwrite(data, 1, size, f) == size;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::perror(path.c_str());
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

inline bool writeIfChanged(const std::string& path, const std::string& text) {
    return writeIfChanged(path, text.data(), text.size());
}

}  // namespace velto::image
