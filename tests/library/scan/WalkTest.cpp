/*
 * Checks how file names are classified and which files the folder walk collects, without a
 * database or a provider. The walk tests build a small tree in a temporary device root, call
 * listFile on it and compare the resulting entries: their order, paths, pictures and stamps. The
 * entries carry device paths, so a test that needs the real file goes through root.host().
 */
#include "library/scan/Walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "library/db/DbTestSupport.h"
#include "library/db/Md5.h"
#include "library/scan/FileTypes.h"

namespace velto {
namespace {

using testing::TempDeviceRoot;

std::vector<std::string> pathsOf(const AudioFileArray& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.path);
    return out;
}

TEST(FileTypesTest, Extensions) {
    struct Case {
        const char* name;
        bool audio;
        bool picture;
    };
    // The text after the last dot decides, whatever its case: "a.b.wv" is audio. The whole
    // extension must match, so "a.mpeg3" is not, and a name with no dot or nothing after it has no
    // type. A cue sheet is neither audio nor picture.
    const Case cases[] = {
        {"a.mp3", true, false},  {"a.FLAC", true, false},   {"a.opus", true, false}, {"a.aiff", true, false},
        {"a.b.wv", true, false}, {"a.mpeg3", false, false}, {"a", false, false},     {"a.", false, false},
        {"c.JPG", false, true},  {"c.bmp", false, true},    {"c.gif", false, false}, {"x.cue", false, false},
    };
    for (const Case& c : cases) {
        std::string ext = fileExtension(c.name);
        EXPECT_EQ(isAudioExtension(ext), c.audio) << c.name;
        EXPECT_EQ(isPictureExtension(ext), c.picture) << c.name;
    }
    EXPECT_TRUE(isCueExtension(fileExtension("Disc.CUE")));
}

TEST(FileTypesTest, StorageRoots) {
    EXPECT_EQ(storageRootOf("/data/media/0/Music/a.mp3"), "/data/media");
    EXPECT_EQ(storageRootOf("/mnt/media_rw/a.mp3"), "/mnt/media_rw");
    // The root comes back in lower case, so differently cased paths compare equal.
    EXPECT_EQ(storageRootOf("/MNT/Media_RW/x"), "/mnt/media_rw");
    // The expected result is 16 characters long and ends inside the first folder name: an overlong
    // root is cut, not rejected.
    EXPECT_EQ(storageRootOf("/averyveryverylongname/x/y"), "/averyveryverylo");
}

class WalkTest : public ::testing::Test {
  protected:
    TempDeviceRoot root;
};

TEST_F(WalkTest, SubfoldersFirstHiddenSkippedPictureShared) {
    root.write("/data/media/0/Album/01.flac");
    root.write("/data/media/0/Album/.hidden.mp3");
    root.write("/data/media/0/Album/.cover.jpg");  // hidden pictures count
    root.write("/data/media/0/Album/notes.txt");
    root.write("/data/media/0/Album/Disc/02.mp3");
    root.write("/data/media/0/.thumbs/03.mp3");
    root.write("/data/media/0/Album/sheet.cue");

    AudioFileArray list;
    WalkResult r = listFile("/data/media/0", true, nullptr, list);
    // The order is fixed here because a folder's subfolders come before its own files and each
    // folder has one file to take.
    EXPECT_EQ(pathsOf(list),
              (std::vector<std::string>{"/data/media/0/Album/Disc/02.mp3", "/data/media/0/Album/01.flac"}));
    // A picture serves only the files directly beside it; the subfolder does not inherit its
    // parent's.
    EXPECT_EQ(list[0].picture, "");
    EXPECT_EQ(list[1].picture, "/data/media/0/Album/.cover.jpg");
    EXPECT_EQ(list[1].md5, md5OfPath("/data/media/0/Album/01.flac"));
    EXPECT_EQ(r.cueSheets, 1u);

    AudioFileArray flat;
    listFile("/data/media/0/Album", false, nullptr, flat);
    EXPECT_EQ(pathsOf(flat), (std::vector<std::string>{"/data/media/0/Album/01.flac"}));
}

TEST_F(WalkTest, DirectorySymlinksAreNotFollowedAndLoopsEnd) {
    root.write("/data/media/0/A/a.mp3");
    // The link points back to an ancestor, so following it would list a.mp3 again under ever
    // longer paths.
    std::filesystem::create_directory_symlink(root.host("/data/media/0"), root.host("/data/media/0/A/loop"));
    std::filesystem::create_symlink(root.host("/data/media/0/A/a.mp3"),
                                    root.host("/data/media/0/A/link.mp3"));
    AudioFileArray list;
    listFile("/data/media/0", true, nullptr, list);
    std::vector<std::string> paths = pathsOf(list);
    // Both files are in one folder, and the file system gives no guaranteed order within it.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"/data/media/0/A/a.mp3", "/data/media/0/A/link.mp3"}));
}

// A FIFO, also behind a symlink, would block the worker that opens it
// forever; only regular files are audio files.
TEST_F(WalkTest, OnlyRegularFilesAreTaken) {
    root.write("/data/media/0/S/good.mp3");
    ASSERT_EQ(mkfifo(root.host("/data/media/0/S/pipe.mp3").c_str(), 0644), 0);
    std::filesystem::create_symlink(root.host("/data/media/0/S/pipe.mp3"),
                                    root.host("/data/media/0/S/link-to-pipe.flac"));
    // A link counts as what it points to: one to a regular file is taken, while this one, whose
    // target does not exist, is not.
    std::filesystem::create_symlink(root.host("/data/media/0/S/missing.mp3"),
                                    root.host("/data/media/0/S/dangling.mp3"));
    AudioFileArray list;
    listFile("/data/media/0", true, nullptr, list);
    EXPECT_EQ(pathsOf(list), (std::vector<std::string>{"/data/media/0/S/good.mp3"}));
}

// What a rescan compares: each file's size and time, and its sheet's.
TEST_F(WalkTest, EntriesCarryTheStampsOfTheFileAndItsSheet) {
    root.write("/data/media/0/C/album.flac", std::string(1234, 'a'));
    // The upper-case extension shows that a sheet is matched without regard to case. single.mp3
    // has no sheet of its own and must not pick up this one.
    root.write("/data/media/0/C/album.CUE", std::string(77, 'c'));
    root.write("/data/media/0/C/single.mp3", std::string(10, 'b'));
    AudioFileArray list;
    listFile("/data/media/0", true, nullptr, list);
    ASSERT_EQ(list.size(), 2u);
    for (const auto& e : list) {
        SCOPED_TRACE(e.path);
        struct stat st;
        ASSERT_EQ(::stat(root.host(e.path).c_str(), &st), 0);
        EXPECT_EQ(e.size, st.st_size);
        // Widening before the multiplication keeps the nanosecond count from overflowing where
        // time_t has 32 bits.
        EXPECT_EQ(e.mtimeNs, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
        bool album = e.path == "/data/media/0/C/album.flac";
        // -1 marks a missing sheet, which keeps it distinct from an empty one of size 0.
        EXPECT_EQ(e.sheetSize, album ? 77 : -1);
        EXPECT_EQ(e.sheetMtimeNs != 0, album);
    }
}

TEST_F(WalkTest, TooLongPathsAreSkippedNotCut) {
    // The folder path has 817 characters. "/ok.mp3" makes 824, which is within the limit, and the
    // long name makes 1062, which is beyond it. Each single name stays under the usual 255-byte
    // limit, so the files can be created.
    std::string deep = "/data/media/0/" + std::string(200, 'd') + "/" + std::string(200, 'e') + "/" +
                       std::string(200, 'f') + "/" + std::string(200, 'g');
    root.write(deep + "/ok.mp3");
    root.write(deep + "/" + std::string(240, 'n') + ".mp3");
    AudioFileArray list;
    WalkResult r = listFile("/data/media/0", true, nullptr, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, deep + "/ok.mp3");
    EXPECT_EQ(r.skippedLongPaths, 1u);
    for (const auto& e : list) EXPECT_LE(e.path.size(), kMaxScanPath);
}

TEST_F(WalkTest, StopFlagEndsTheWalk) {
    for (int i = 0; i < 20; ++i) root.write("/data/media/0/F" + std::to_string(i) + "/a.mp3");
    // The flag is already set when the walk begins, so not even the first folder may contribute a
    // file.
    std::atomic<bool> stop{true};
    AudioFileArray list;
    listFile("/data/media/0", true, &stop, list);
    EXPECT_TRUE(list.empty());
}

TEST_F(WalkTest, UnreadableFolderGivesNothing) {
    AudioFileArray list;
    WalkResult r = listFile("/data/media/0/none", true, nullptr, list);
    EXPECT_TRUE(list.empty());
    // A folder that cannot be opened is not counted, which lets a caller tell it from one that is
    // merely empty.
    EXPECT_EQ(r.folders, 0u);
}

}  // namespace
}  // namespace velto
