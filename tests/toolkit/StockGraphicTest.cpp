/*
 * Runs the global stock graphic object against a temporary directory that stands in for the
 * device's file system. Each test writes the data files it needs, calls initialize() or a single
 * setter, and then checks the loaded tables, the log text and the shared frame file. Because
 * gStockGraphic and CodePages outlive a test, the fixture has to put them back afterwards.
 * Language and code page change together, and a failed load keeps the old language.
 */
#include "toolkit/StockGraphic.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ResourceBuilder.h"
#include "library/charset/CodePages.h"
#include "platform/os/DeviceRoot.h"
#include "platform/os/LogSink.h"
#include "platform/os/SharedFrame.h"

using namespace velto;

namespace {

// A device root holding the data files in their layouts.
class StockGraphicTest : public testing::Test {
  protected:
    void SetUp() override {
        root = testing::TempDir() + "/stock_root_" + std::to_string(getpid());
        std::filesystem::create_directories(root + "/dev/graphics");
        std::filesystem::create_directories(root + "/system/velto/cwidth");
        std::filesystem::create_directories(root + "/system/velto/codepage");
        std::filesystem::create_directories(root + "/system/velto/apps");
        std::filesystem::create_directories(root + "/system/velto/font");
        // From here on device paths such as /dev/graphics/fb0 are looked up below root, so the
        // directories are made first.
        platform::setDeviceRoot(root);
        CodePages::reset();
        CodePages::setDirectory(root + "/system/velto/codepage/");
        platform::setLogObserver([this](int, const char*, const char* line) { log += line; });
    }
    void TearDown() override {
        // The observer captures this, so it has to go before the fixture does.
        platform::setLogObserver(nullptr);
        gStockGraphic.resources().close();
        for (int i = 0; i < kFontLadderSize; ++i) gStockGraphic.mutableWidthTable(i).clear();
        // A language is set only if its code page loads, so this runs while the files still exist;
        // the tree is removed last.
        gStockGraphic.setLanguage(1);
        CodePages::reset();
        platform::setDeviceRoot("");
        std::filesystem::remove_all(root);
    }
    // devicePath starts with a slash and is appended to root. Its directory must be one that SetUp
    // made, since a stream does not create directories and a failed write goes unnoticed here.
    void writeFile(const std::string& devicePath, const std::vector<uint8_t>& bytes) {
        std::ofstream(root + devicePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    void writeWidthTable(int size, uint8_t advance, uint8_t height) {
        std::vector<uint8_t> t(WidthTable::kFileSize, 0);
        t['A'] = advance;
        t[WidthTable::kLineHeightByte] = height;
        // Gives a default advance equal to advance and a tab of four times that. The product must
        // fit in a byte, so advance may be at most 63; the largest used here is 72 / 2 = 36.
        t[WidthTable::kTabByte] = 4 * advance;
        writeFile("/system/velto/cwidth/cwidth" + std::to_string(size) + ".dat", t);
    }
    std::string root;
    std::string log;
};

TEST_F(StockGraphicTest, InitializeLoadsEveryFileAndSetsTheFramebufferMode) {
    // Size 36 is left out to show that one missing table does not stop the others from loading.
    for (int size : kFontLadder)
        if (size != 36) writeWidthTable(size, uint8_t(size / 2), uint8_t(size + 4));
    testing_res::ResourceBuilder res;
    // The two pictures take entries 0 and 1, so strings start at entry 2, and the three texts are
    // one string in three languages.
    res.firstStringId = 2;
    res.languages = 3;
    res.addPicture(1, 1, {0xff00ff00});
    res.addPicture(2, 1, {0xff0000ff, 0x80ff0000});
    res.addString(U"zero");
    res.addString(U"one");
    res.addString(U"two");
    writeFile("/system/velto/apps/player.data", res.bytes());
    writeFile("/system/velto/codepage/c_936.bin", std::vector<uint8_t>(0x20200, 0));
    // After the header line, lines stand for consecutive characters from U+4E00, so the second
    // spelling belongs to U+4E01.
    std::ofstream(root + "/system/velto/apps/unicode_to_hanyu_pinyin.txt") << "header\nyi1\nding1\n";

    EXPECT_EQ(gStockGraphic.initialize(nullptr), 0);
    // The framebuffer mode is what the simulator front end finds in the frame file.
    platform::SharedFrame frame;
    ASSERT_EQ(frame.open(root + "/dev/graphics/fb0", false), 1);
    EXPECT_EQ(frame.header()->mode.xres, 480u);
    EXPECT_EQ(frame.header()->mode.yres, 800u);
    // Three times the visible height of 800 rows.
    EXPECT_EQ(frame.header()->mode.yres_virtual, 2400u);
    // The width is packed from bit 8 and the height from bit 20.
    EXPECT_EQ(frame.header()->mode.grayscale, uint32_t(480 << 8 | 800 << 20));
    EXPECT_EQ(frame.header()->mode.pixclock, 35353u);
    EXPECT_EQ(frame.header()->mode.reserved[3], 1u);

    // Width tables: the missing 36 is logged by index and stays empty.
    EXPECT_NE(log.find("Can't open font width file [7]"), std::string::npos);
    EXPECT_EQ(gStockGraphic.widthTable(7).lineHeight(), 0);
    // Index 9 is size 56, written above with advance 56 / 2 = 28.
    EXPECT_EQ(gStockGraphic.widthTable(9).advance('A'), 28);
    EXPECT_EQ(gStockGraphic.widthTable(9).advance(9), 4 * 28);
    // Language 1 (the first) and its strings; the pinyin table.
    EXPECT_EQ(gStockGraphic.getLanguage(), 1);
    ASSERT_NE(CodePages::current(), nullptr);
    ASSERT_NE(CodePages::pinyin(), nullptr);
    EXPECT_EQ(CodePages::pinyin()->spelling(0x4E01), "ding1");
    char32_t buf[16];
    // Entry 2 + (2 - 2) * 3 + 1 = 3, the text "one".
    EXPECT_EQ(gStockGraphic.readString(2, buf, 16), 3);
    EXPECT_EQ(std::u32string(buf), U"one");
    // A picture straight into a texture.
    gSurfaceEngine.initialize(SurfaceEngine::PresenterKind::Offscreen);
    SurfaceTexture t;
    EXPECT_EQ(gStockGraphic.loadTexture(1, &t), 1);
    EXPECT_EQ(t.width(), 2);
    // The half-transparent pixel arrives unchanged; its colour is not multiplied by alpha.
    EXPECT_EQ(t.pixels()[1], 0x80ff0000u);
    // Entry 0 is a valid picture in the file, yet id 0 is refused; id 9 lies beyond the five
    // entries.
    EXPECT_EQ(gStockGraphic.loadTexture(0, &t), 0);
    EXPECT_EQ(gStockGraphic.loadTexture(9, &t), 0);
}

TEST_F(StockGraphicTest, LanguageChangesOnlyWithItsCodePage) {
    writeFile("/system/velto/codepage/c_936.bin", std::vector<uint8_t>(0x20200, 0));
    ASSERT_EQ(gStockGraphic.setLanguage(1), 1);
    EXPECT_EQ(gStockGraphic.setLanguage(14), 0);
    EXPECT_EQ(gStockGraphic.getLanguage(), 1);
    EXPECT_EQ(gStockGraphic.setLanguage(2), 0);  // c_950.bin missing
    EXPECT_EQ(gStockGraphic.getLanguage(), 1);
    EXPECT_NE(log.find("Can't open id 0x2 codepage file"), std::string::npos);
    writeFile("/system/velto/codepage/c_950.bin", std::vector<uint8_t>(0x20200, 0));
    // The earlier failure does not stick: once the file exists, the same call succeeds.
    EXPECT_EQ(gStockGraphic.setLanguage(2), 1);
    EXPECT_EQ(gStockGraphic.getLanguage(), 2);
    EXPECT_EQ(gStockGraphic.loadTempCodePage(5), 0);
    writeFile("/system/velto/codepage/c_874_th.bin", std::vector<uint8_t>(0x20200, 0));
    // Unlike the setLanguage(2) retry above, this one sets the directory again first, which drops
    // the remembered failure.
    CodePages::setDirectory(root + "/system/velto/codepage/");  // forget the failed try
    EXPECT_EQ(gStockGraphic.loadTempCodePage(5), 1);
    EXPECT_EQ(gStockGraphic.getLanguage(), 2) << "a temporary code page is no language change";
}

// A settings screen changes the language on the main thread while a list's
// painting thread reads strings (a race the thread sanitizer reports).
TEST_F(StockGraphicTest, LanguageIsReadSafelyWhileItChanges) {
    // Both code pages must exist before the threads start, so that each switch in the loop
    // succeeds.
    writeFile("/system/velto/codepage/c_936.bin", std::vector<uint8_t>(0x20200, 0));
    writeFile("/system/velto/codepage/c_950.bin", std::vector<uint8_t>(0x20200, 0));
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        char32_t text[16];
        while (!stop.load()) {
            int language = gStockGraphic.getLanguage();
            EXPECT_TRUE(language == 1 || language == 2) << language;
            // No resource file is open, so no text is found; the call is here because it reads the
            // language.
            gStockGraphic.readString(1, text, 16);
        }
    });
    // i % 2 alternates languages 1 and 2; the last round, i = 199, ends on 2, which the final
    // check expects.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(gStockGraphic.setLanguage(1 + i % 2), 1);
    stop = true;
    reader.join();
    EXPECT_EQ(gStockGraphic.getLanguage(), 2);
}

TEST_F(StockGraphicTest, MissingFramebufferSkipsTheRest) {
    std::filesystem::remove_all(root + "/dev");  // the frame file cannot be created
    writeWidthTable(16, 8, 20);
    // The result is 0 here as after a full start, so only the log and the state tell the two
    // apart.
    EXPECT_EQ(gStockGraphic.initialize(nullptr), 0);
    EXPECT_NE(log.find("can't open /dev/graphics/fb0"), std::string::npos);
    // Index 2 is size 16, whose file was written above: it stays unloaded because initialize()
    // stops before the width tables.
    EXPECT_FALSE(gStockGraphic.widthTable(2).isLoaded());
}

TEST_F(StockGraphicTest, BlankingIsRecordedOnlyOnChange) {
    ASSERT_EQ(gStockGraphic.initializeFramebuffer(), 1);
    // A second view of the same frame file, through which the test sees what the stock graphic
    // object writes.
    platform::SharedFrame frame;
    ASSERT_EQ(frame.open(root + "/dev/graphics/fb0", false), 1);
    gStockGraphic.setScreenBlank(true);
    EXPECT_TRUE(gStockGraphic.isScreenBlank());
    EXPECT_EQ(frame.header()->blanked.load(), 1u);
    // 7 is a marker that neither request writes, so finding it afterwards proves that nothing was
    // written.
    frame.header()->blanked = 7;  // a second blank request must not write again
    gStockGraphic.setScreenBlank(true);
    EXPECT_EQ(frame.header()->blanked.load(), 7u);
    gStockGraphic.setScreenBlank(false);
    EXPECT_FALSE(gStockGraphic.isScreenBlank());
    EXPECT_EQ(frame.header()->blanked.load(), 0u);
}

}  // namespace
