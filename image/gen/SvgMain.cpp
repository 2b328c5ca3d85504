// mksvg MANIFEST_DIR OUT_DIR: writes <id>.svg for every drawn picture of the
// manifest; a file whose text is unchanged is left alone, so only pictures
// whose drawing changed are rasterised again.
#include <cstdio>

#include "image/gen/Families.h"
#include "image/gen/WriteFile.h"
#include "image/lib/Manifest.h"

using namespace velto::image;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mksvg MANIFEST_DIR OUT_DIR\n");
        return 2;
    }
    Manifest manifest;
    std::string error;
    if (!loadManifest(argv[1], manifest, error)) {
        std::fprintf(stderr, "mksvg: %s\n", error.c_str());
        return 1;
    }
    int failures = 0;
    for (const auto& p : manifest.pictures) {
        if (p.isBlank()) continue;
        std::string svg = pictureSvg(p, error);
        if (svg.empty()) {
            std::fprintf(stderr, "mksvg: %s\n", error.c_str());
            ++failures;
            continue;
        }
        if (!writeIfChanged(std::string(argv[2]) + "/" + std::to_string(p.id) + ".svg", svg)) ++failures;
    }
    return failures ? 1 : 0;
}
