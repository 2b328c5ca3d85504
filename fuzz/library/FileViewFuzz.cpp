// The tag-block inspection in front of the container layer on arbitrary
// file heads: ID3v2 frame walks and FLAC block walks. The view must present
// exactly as many bytes as it says, read the same bytes however it is read,
// and leave untouched every byte outside the one block it cuts.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "library/tags/FileView.h"

namespace {

const std::string& scratchFile() {
    static std::string path = [] {
        char pattern[] = "/tmp/velto-fuzz-view-XXXXXX";
        int fd = mkstemp(pattern);
        if (fd >= 0) ::close(fd);
        return std::string(pattern);
    }();
    return path;
}

std::vector<uint8_t> readAll(velto::FileView& view, int chunk) {
    std::vector<uint8_t> out;
    view.seek(0, SEEK_SET);
    std::vector<uint8_t> buf(static_cast<size_t>(chunk));
    for (;;) {
        int n = view.read(buf.data(), chunk);
        if (n <= 0) break;
        if (n > chunk) __builtin_trap();
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = scratchFile();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size && std::fwrite(data, 1, size, f) != size) {
        std::fclose(f);
        return 0;
    }
    std::fclose(f);
    velto::FileView view;
    if (!view.open(path)) return 0;
    if (view.fileSize() != static_cast<int64_t>(size)) __builtin_trap();
    if (view.id3v2End() < 0 || view.id3v2End() > view.fileSize()) __builtin_trap();
    if (!view.isCut()) return 0;
    int64_t total = view.seek(0, 0x10000);
    std::vector<uint8_t> whole = readAll(view, 65536);
    if (static_cast<int64_t>(whole.size()) != total) __builtin_trap();
    if (readAll(view, 7) != whole) __builtin_trap();
    // A cut only ever removes bytes.
    if (total > static_cast<int64_t>(size)) __builtin_trap();
    // Reading from the middle gives the same bytes as the whole read.
    int64_t mid = total / 2;
    view.seek(mid, SEEK_SET);
    uint8_t b = 0;
    if (total > 0 && (view.read(&b, 1) != 1 || b != whole[static_cast<size_t>(mid)])) __builtin_trap();
    return 0;
}
