// Runs a fuzz target over files and folders named on the command line, so
// fuzz targets build with g++ and their seeds replay as regression tests.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Each path goes from main to runFile, which loads the whole file and hands it to the linked
// target, ignoring the target's return value, so a finding must end the process itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static int runFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    // The extra parentheses keep this from parsing as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty file still runs, with size 0 and a pointer that may be null.
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}

int main(int argc, char** argv) {
    int failures = 0;
    size_t runs = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p, ec)) {
            for (auto& e : std::filesystem::recursive_directory_iterator(p, ec)) {
                if (e.is_regular_file(ec)) {
                    failures += runFile(e.path());
                    ++runs;
                }
            }
        } else if (std::filesystem::exists(p, ec)) {
            failures += runFile(p);
            ++runs;
        } else {
            // A missing path leaves failures alone, so it can't fail the run.
            std::fprintf(stderr, "skipping missing seed %s\n", argv[i]);
        }
    }
    std::fprintf(stderr, "replayed %zu inputs\n", runs);
    // Unreadable files count as runs too: three files, one unreadable, print 3 and exit 1.
    return failures ? 1 : 0;
}
