// veltotool res on the built file: the check passes, and it notices what a
// broken file lacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "ImageTestPaths.h"

namespace fs = std::filesystem;
using namespace velto::image;

namespace {

// Runs the veltotool program as a user would and checks its exit status and the JSON it prints.
// Each test passes an argument string to veltotool(), which collects standard output and the
// status in a Result. The second test damages a private copy of the resource file at computed
// offsets and expects the check to name exactly those entries.
struct Result {
    int status;
    std::string out;
};

Result veltotool(const std::string& args) {
    std::string cmd = test::tool("veltotool") + " " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    Result r{-1, {}};
    if (!p) return r;
    char buf[4096];
    // Reads to the end of the output before pclose waits for the program, which could otherwise
    // block on a full pipe.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    int status = pclose(p);
    // A program ended by a signal has no exit status and reports -1, as does a failed popen.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(ResCommand, CheckPassesOnTheBuiltFile) {
    Result r = veltotool("res check " + test::resourcePath());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\"missing_pictures\":[],\"missing_strings\":[],\"missing_glyphs\":[]"),
              std::string::npos)
        << r.out;
}

TEST(ResCommand, CheckNamesAPictureAndAStringTheFileLacks) {
    // A copy beside the real fonts whose entry 2388 is no picture and whose
    // string 99 in language 3 is gone.
    fs::path dir = fs::temp_directory_path() / ("velto-rescheck-" + std::to_string(getpid()));
    fs::create_directories(dir / "apps");
    fs::create_directory_symlink(test::imageDir() + "/font", dir / "font");
    fs::path copy = dir / "apps" / "player.data";
    fs::copy_file(test::resourcePath(), copy);
    {
        // The inner block closes the stream, so both changes reach the file before veltotool opens
        // it.
        std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
        uint32_t zero = 0;
        // A 32-byte header comes first, then 12 bytes per entry: 32 + 2388 * 12 + 8 = 28696.
        f.seekp(32 + 2388 * 12 + 8);  // type word of entry 2388
        f.write(reinterpret_cast<char*>(&zero), 4);
        // Strings start at entry 1 with 14 languages each, so this is entry 1 + 98 * 14 + 3 = 1376
        // and its size word is at byte 16548.
        f.seekp(32 + (1 + 98 * 14 + 3) * 12 + 4);  // size word of string 99, language 3
        f.write(reinterpret_cast<char*>(&zero), 4);
    }
    Result r = veltotool("res check " + copy.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"missing_pictures\":[2388]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"missing_strings\":[99]"), std::string::npos) << r.out;
    // remove_all deletes the font link itself and does not follow it into the built image.
    fs::remove_all(dir);
}

TEST(ResCommand, DumpStringAndPictureReportTheFile) {
    Result dump = veltotool("res dump " + test::resourcePath());
    EXPECT_EQ(dump.status, 0);
    EXPECT_NE(dump.out.find("\"entries\":2652,\"first_string_id\":1,\"languages_per_string\":14"),
              std::string::npos)
        << dump.out.substr(0, 200);
    EXPECT_NE(dump.out.find("{\"id\":2622,\"width\":376,\"height\":376}"), std::string::npos);
    // 160 strings in 14 languages make 2240 entries.
    EXPECT_NE(dump.out.find("\"strings\":2240}"), std::string::npos);

    Result s = veltotool("res string " + test::resourcePath() + " 47 4");
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.out, "{\"id\":47,\"lang\":4,\"text\":\"简体中文\"}\n");
    // Id 0 lies below the first string id and gives status 1; the call after it leaves out the
    // language and gives 2.
    EXPECT_EQ(veltotool("res string " + test::resourcePath() + " 0 0").status, 1);
    EXPECT_EQ(veltotool("res string " + test::resourcePath() + " 1").status, 2);

    fs::path png = fs::temp_directory_path() / ("velto-res-" + std::to_string(getpid()) + ".png");
    Result p = veltotool("res picture " + test::resourcePath() + " 2435 " + png.string());
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.out, "{\"id\":2435,\"width\":40,\"height\":40}\n");
    EXPECT_GT(fs::file_size(png), 100u);
    fs::remove(png);
    // Entry 5 is in the string range, so asking for it as a picture must fail.
    EXPECT_EQ(veltotool("res picture " + test::resourcePath() + " 5 " + png.string()).status, 1);
}

}  // namespace
