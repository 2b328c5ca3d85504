// The generators are deterministic: run again, each gives the bytes the
// build gave, so two builds of the image are identical.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ImageTestPaths.h"

namespace fs = std::filesystem;
using namespace velto::image;

namespace {

// Runs the image's generator programs again through the shell and compares their output byte for
// byte with what the build left behind. Each test gets its own temporary directory from the
// fixture, writes there, and hands the fresh and the built path to expectSame, which reads both
// files whole. The directory is removed after each test.
std::vector<char> bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Regenerate : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/velto-image-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // With an error code remove_all reports a failure without throwing, so a cleanup problem
        // does not fail the test.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }
    void expectSame(const fs::path& fresh, const fs::path& built) {
        auto a = bytes(fresh), b = bytes(built);
        // Two unreadable files would both come back empty and compare equal, so the built one must
        // have content.
        ASSERT_FALSE(b.empty()) << built;
        EXPECT_TRUE(a == b) << fresh << " differs from " << built;
    }
    fs::path dir;
};

std::string fonts() {
    return test::fontPath(0) + " " + test::fontPath(1) + " " + test::fontPath(2);
}

TEST_F(Regenerate, WidthTablesComeOutTheSame) {
    for (int size : {8, 36, 72}) {
        fs::path out = dir / ("w" + std::to_string(size));
        ASSERT_EQ(
            run(test::tool("mkwidth") + " " + std::to_string(size) + " " + out.string() + " " + fonts()), 0);
        expectSame(out, test::imageDir() + "/cwidth/cwidth" + std::to_string(size) + ".dat");
    }
}

TEST_F(Regenerate, CodePagesComeOutTheSame) {
    // Only the first element names its type; the braced ones after it take the same pair of C
    // strings.
    for (auto [encoding, file] :
         {std::pair{"CP936", "c_936.bin"}, {"CP932", "c_932.bin"}, {"CP1251", "c_866_ru.bin"}}) {
        fs::path out = dir / file;
        ASSERT_EQ(run(test::tool("mkcodepage") + " " + encoding + " " + out.string()), 0);
        expectSame(out, test::imageDir() + "/codepage/" + file);
    }
}

TEST_F(Regenerate, PinyinTableComesOutTheSame) {
    fs::path out = dir / "pinyin.txt";
    ASSERT_EQ(run(test::tool("mkpinyin") + " " VELTO_UNIHAN_READINGS " " + out.string()), 0);
    expectSame(out, test::imageDir() + "/apps/unicode_to_hanyu_pinyin.txt");
}

TEST_F(Regenerate, PictureSourcesAndRasterisingComeOutTheSame) {
    ASSERT_EQ(run(test::tool("mksvg") + " " + test::manifestDir() + " " + dir.string()), 0);
    size_t compared = 0;
    // This walk takes each file in dir for a picture source, so it has to come before the PNG
    // files below are written there.
    for (auto& e : fs::directory_iterator(dir)) {
        expectSame(e.path(), fs::path(VELTO_BINARY_DIR "/image/work/svg") / e.path().filename());
        ++compared;
    }
    EXPECT_GT(compared, 300u);
    // The rasteriser too, for a few kinds of drawing (paths, gradients, arcs).
    struct Case {
        const char* id;
        int width, height;
    };
    for (const Case& c : {Case{"2388", 54, 54}, Case{"2644", 768, 1280}, Case{"2529", 376, 376}}) {
        fs::path out = dir / (std::string(c.id) + ".png");
        // Draws from the SVG that mksvg has just put in dir, so this step depends on the run
        // above.
        ASSERT_EQ(run(std::string(VELTO_RSVG_CONVERT) + " --width " + std::to_string(c.width) + " --height " +
                      std::to_string(c.height) + " --output " + out.string() + " " +
                      (dir / (std::string(c.id) + ".svg")).string()),
                  0);
        expectSame(out, test::pngDir() + "/" + c.id + ".png");
    }
}

TEST_F(Regenerate, ResourceFileComesOutTheSame) {
    fs::path out = dir / "player.data";
    // The input is the build's own PNG files, not fresh ones, so a difference here points at mkres
    // and not at the rasteriser.
    ASSERT_EQ(run(test::tool("mkres") + " " + test::manifestDir() + " " + test::stringsDir() + " " +
                  test::pngDir() + " " + out.string()),
              0);
    expectSame(out, test::resourcePath());
}

}  // namespace
