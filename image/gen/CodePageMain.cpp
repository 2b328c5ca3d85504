// mkcodepage ENCODING OUT: one code page file from the system's iconv tables.
#include <cstdio>
#include <vector>

#include "image/gen/CodePageTable.h"
#include "image/gen/WriteFile.h"

using namespace velto::image;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkcodepage ENCODING OUT\n");
        return 2;
    }
    std::vector<uint16_t> table;
    // Built in full before anything is written, so an unknown encoding does not touch the output
    // file.
    if (!buildCodePage(argv[1], table)) {
        std::fprintf(stderr, "mkcodepage: iconv does not know %s\n", argv[1]);
        return 1;
    }
    std::vector<unsigned char> bytes(table.size() * 2);
    for (size_t i = 0; i < table.size(); ++i) {
        // Split by hand so the file is little-endian on any host: the lead mark 0xFFFE is stored
        // as FE then FF.
        bytes[2 * i] = table[i] & 0xFF;
        bytes[2 * i + 1] = table[i] >> 8;
    }
    return writeIfChanged(argv[2], bytes.data(), bytes.size()) ? 0 : 1;
}
