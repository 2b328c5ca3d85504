// veltodemo [--small] [--quiet] [--album FOLDER] OUT: writes the demo library
// (OUT/card and OUT/internal) from nothing but this program and FFmpeg's
// encoders; --album writes only the album in FOLDER ("card/SACD").
#include <cstdio>
#include <string>

#include "sim/demo/DemoLibrary.h"

int main(int argc, char** argv) {
    velto::demo::DemoOptions options;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--small")
            options.small = true;
        else if (a == "--quiet")
            options.quiet = true;
        else if (a == "--album" && i + 1 < argc)
            options.album = argv[++i];
        else if (a.rfind("--", 0) != 0 && out.empty())
            out = a;
        else {
            std::fprintf(stderr, "usage: veltodemo [--small] [--quiet] [--album FOLDER] OUT\n");
            return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "usage: veltodemo [--small] [--quiet] [--album FOLDER] OUT\n");
        return 2;
    }
    std::string error;
    if (!velto::demo::generateDemoLibrary(out, options, &error)) {
        std::fprintf(stderr, "veltodemo: %s\n", error.c_str());
        return 1;
    }
    if (!options.quiet) std::fprintf(stderr, "veltodemo: the library is in %s\n", out.c_str());
    return 0;
}
