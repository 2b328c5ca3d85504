/*
 * Loads an advance-width table from a file or from memory, dropping the old table first so that a
 * failed load leaves it empty.
 */
#include "toolkit/WidthTable.h"

#include <cstdio>
#include <cstring>

namespace velto {

int WidthTable::load(const char* path) {
    mBytes.reset();
    if (!path) return 0;
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    auto bytes = std::make_unique<uint8_t[]>(kFileSize);
    size_t n = std::fread(bytes.get(), 1, kFileSize, f);
    std::fclose(f);
    if (n != size_t(kFileSize)) return 0;
    // Taken over only once complete, so a short file never shows as loaded.
    mBytes = std::move(bytes);
    return 1;
}

int WidthTable::loadMemory(const uint8_t* bytes, int size) {
    mBytes.reset();
    if (!bytes || size != kFileSize) return 0;
    mBytes = std::make_unique<uint8_t[]>(kFileSize);
    std::memcpy(mBytes.get(), bytes, kFileSize);
    return 1;
}

}  // namespace velto
