// Bad input and faults: the player says what went wrong in its log, keeps
// running and loses nothing it can keep.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>

#include "app/CoverView.h"
#include "app/Wallpaper.h"
#include "tests/app/support/AppHarness.h"
#include "toolkit/widgets/StaticView.h"

using namespace velto;

namespace {

// Writes to a host path, so callers pass device paths through platform::devicePath first. The
// parent folders are created because a stream cannot make them, and an existing file is replaced.
// The stream is a temporary, closed at the end of its statement, so the bytes are in the file on
// return.
void writeBytes(const std::string& host, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    std::ofstream(host, std::ios::binary) << bytes;
}

// A real PNG of 20000 x 20000 grey pixels: a few kilobytes, since the rows
// compress to almost nothing, but 1.6 GB once decoded.
std::string hugePng(uint32_t side) {
    // PNG stores integers with the highest byte first: a side of 20000 is 0x4E20 and is appended
    // as 00 00 4E 20.
    auto be32 = [](std::string& s, uint32_t v) {
        for (int i = 3; i >= 0; --i) s.push_back(char((v >> (i * 8)) & 0xFF));
    };
    // The length field counts the data alone, while the checksum covers the type and the data
    // together, which is why both are joined in body first.
    auto chunk = [&](std::string& out, const char* type, const std::string& data) {
        be32(out, uint32_t(data.size()));
        std::string body = std::string(type, 4) + data;
        out += body;
        be32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    };
    std::string png("\x89PNG\r\n\x1a\n", 8), ihdr;
    be32(ihdr, side);
    be32(ihdr, side);
    // The explicit length 5 keeps the zero bytes; without it the string would end after the first
    // byte.
    ihdr += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey
    chunk(png, "IHDR", ihdr);
    // Only the first rows; a decoder must refuse the size before it reads them.
    std::string raw(size_t(side + 1) * 4, '\0');
    // raw is four rows of one filter byte and side grey bytes, 80004 bytes for a side of 20000.
    // compress needs room for the worst case and writes the real size back to n, so z is cut to
    // that afterwards.
    uLongf n = compressBound(uLong(raw.size()));
    std::string z(n, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()),
             uLong(raw.size()));
    z.resize(n);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    return png;
}

class Faults : public apptest::AppTest {};

}  // namespace

class CorruptLibrary : public apptest::AppTest {
  protected:
    // The hook is set before AppTest::SetUp so that the damaged files are there when the
    // application opens them.
    void SetUp() override {
        apptest::Harness::options().prepare = [] {
            writeBytes(platform::devicePath("/data/velto.db"), std::string(5000, 'x'));
            writeBytes(platform::devicePath("/data/velto/system.db"), "SQLite format 3\0 truncated");
        };
        AppTest::SetUp();
    }
};

TEST_F(CorruptLibrary, IsSetAsideAndAnEmptyOneStarts) {
    EXPECT_TRUE(std::filesystem::exists(platform::devicePath("/data/velto.db.corrupt")));
    EXPECT_EQ(h->logCount("/data/velto.db is not a readable database"), 1);
    EXPECT_TRUE(gMediaProvider().isOpen());
    EXPECT_EQ(gMediaProvider().getMusicCount(), 3) << "the new library is filled by the scan";
}

TEST_F(CorruptLibrary, AnUnreadableNoteStoreIsSetAsideAndNotesWorkAgain) {
    EXPECT_TRUE(std::filesystem::exists(platform::devicePath("/data/velto/system.db.corrupt")));
    // Starts at 0, so the 2644 checked below must have been written by the read.
    int id = 0;
    EXPECT_TRUE(h->player().getNoteInt(kNoteWallpaperId, &id));
    EXPECT_EQ(id, 2644);
}

class BadPictures : public apptest::AppTest {
  protected:
    void SetUp() override {
        apptest::Harness::options().prepare = [] {
            writeBytes(
                platform::devicePath(std::string(platform::VirtualBoard::kCardFiles) + "/wallpaper.png"),
                "\x89PNG\r\n\x1a\n not really");
            writeBytes(platform::devicePath("/data/media/0/Music/Album A/cover.png"), hugePng(20000));
        };
        AppTest::SetUp();
    }
};

TEST_F(BadPictures, AWallpaperThatDoesNotDecodeFallsBackToTheStockOne) {
    EXPECT_FALSE(gWallpaper().valid());
    EXPECT_EQ(h->logCount("wallpaper /mnt/media_rw/wallpaper.png does not decode"), 1);
}

TEST_F(BadPictures, AHugeCoverLeavesTheCoverEmptyAndThePlayerRunning) {
    // The scanner declines to cache the picture, so name it as the cover
    // the way a library from elsewhere might.
    h->call([] {
        // Both values are bound, not pasted into the statement. The pattern ends in %, so every
        // song under Album A gets the cover, whichever of them is played first.
        gMediaProvider().execBound(
            "update music set coverimg_path=? where path like ?",
            {MediaText("/data/media/0/Music/Album A/cover.png"), MediaText("/data/media/0/Music/Album A/%")});
    });
    h->fillList();
    h->playFirst();
    h->run([&] { h->waitUntil([&] { return h->list()->isActive(); }, 5000); }, 300);
    PlayingView* pv = h->playing();
    EXPECT_EQ(pv->coverPixels().width, 0);
    EXPECT_EQ(pv->coverView()->imageRes(), 0) << "a picture source that fails shows no stock cover";
    EXPECT_GE(h->logCount("cover /data/media/0/Music/Album A/cover.png does not decode"), 1);
    EXPECT_TRUE(h->list()->isActive());
}

TEST_F(Faults, ThePlayingFileDeletedIsShownAsNoMusicWithoutStopping) {
    h->fillList();
    h->playFirst();
    h->run([&] { h->waitUntil([&] { return h->list()->isActive(); }, 5000); });
    MediaInfo item;
    ASSERT_TRUE(h->list()->getPlayingItem(&item));
    // The path comes from the playing entry, and only the file goes, not its entry in the list.
    // The refresh below is sent by hand to make the view look at the song again.
    std::filesystem::remove(platform::devicePath(*item.path));
    h->call([] { gPlayer().playingView()->onNotify(nullptr, PlayingView::kNotifyRefresh, 0); });
    h->run([] {}, 300);
    char32_t expected[128];
    gStockGraphic.readString(PlayingView::kEmptyTitleString, expected, 128);
    EXPECT_EQ(std::u32string(h->playing()->titleLabel()->getText()), std::u32string(expected));
    EXPECT_EQ(h->playing()->coverView()->imageRes(), PlayingView::kNoCoverImage);
    EXPECT_TRUE(h->list()->isActive()) << "nothing is stopped for it";
}
