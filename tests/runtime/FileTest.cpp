/*
 * Checks directory listing and path text handling against a real folder tree. The first tests
 * build files through test::hostPath and then read them back through File, which is given the
 * device path, so both sides must resolve to the same place. A listing runs findOpen, then
 * findNext until it returns false, then findClose. The later tests need no disk: they run the
 * component, slash and UTF-8 helpers over strings and fixed buffers, including the shortest and
 * malformed inputs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "RuntimeFixtures.h"
#include "runtime/File.h"

namespace velto {
namespace {

namespace fs = std::filesystem;

TEST(File, ListsEveryEntryWithDotsAndAttributes) {
    std::string base = "/data/filetest";
    // Entries left by an earlier run would show up in the listing and break the exact comparison
    // below.
    fs::remove_all(test::hostPath(base));
    fs::create_directories(test::hostPath(base + "/Album é"));
    std::ofstream(test::hostPath(base + "/track.flac")) << "x";
    File f;
    ASSERT_TRUE(f.findOpen(pathFromUtf8(base.c_str())));
    // A set, because a directory yields its entries in no fixed order.
    std::set<std::pair<std::u32string, int>> seen;
    std::u32string name;
    std::string utf8;
    int attributes = 0;
    while (f.findNext(name, attributes, utf8)) {
        EXPECT_EQ(pathToUtf8(name.c_str()), utf8);
        seen.insert({name, attributes});
    }
    std::set<std::pair<std::u32string, int>> expected = {{U".", FILE_ATTRIBUTE_FOLDER},
                                                         {U"..", FILE_ATTRIBUTE_FOLDER},
                                                         {U"Album \u00e9", FILE_ATTRIBUTE_FOLDER},
                                                         {U"track.flac", FILE_ATTRIBUTE_NORMAL}};
    EXPECT_EQ(seen, expected);
    f.findClose();
    // A closed search must answer false rather than go on with the old handle.
    EXPECT_FALSE(f.findNext(name, attributes, utf8));
}

TEST(File, FindOpenFailsOnMissingOrOverlongPaths) {
    test::testRoot();
    File f;
    EXPECT_FALSE(f.findOpen(U"/data/no-such-folder"));
    // Six characters of prefix plus 800 make 806, which must be refused outright and not shortened
    // to some other path.
    std::u32string longPath = U"/data/" + std::u32string(800, U'a');
    EXPECT_FALSE(f.findOpen(longPath));
    EXPECT_FALSE(f.isOpen());
}

TEST(File, IsDirectTellsFoldersFromFilesAndMissingPaths) {
    fs::create_directories(test::hostPath("/data/isdir"));
    std::ofstream(test::hostPath("/data/isdir/file")) << "x";
    EXPECT_TRUE(File::isDirect("/data/isdir"));
    EXPECT_FALSE(File::isDirect("/data/isdir/file"));
    EXPECT_FALSE(File::isDirect("/data/isdir/missing"));
}

TEST(PathHelpers, LastComponentAndCut) {
    struct Case {
        std::u32string path;
        std::u32string last;
        bool cuts;
        std::u32string afterCut;
    };
    // A trailing slash belongs to the last component: "/mnt/media_rw/Music/" gives "Music/", and
    // the cut takes that together with the slash before it. "/mnt" cuts to an empty string and
    // still counts as a cut, while "name" and "/" have nothing in front to keep, so they stay
    // whole and return false.
    const Case cases[] = {
        {U"/mnt/media_rw/Music", U"Music", true, U"/mnt/media_rw"},
        {U"/mnt/media_rw/Music/", U"Music/", true, U"/mnt/media_rw"},
        {U"/mnt", U"mnt", true, U""},
        {U"name", U"name", false, U"name"},
        {U"/", U"/", false, U"/"},
        {U"", U"", false, U""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::u32string(lastComponent(c.path.c_str())), c.last) << pathToUtf8(c.path.c_str());
        std::u32string s = c.path;
        EXPECT_EQ(cutLastComponent(s), c.cuts) << pathToUtf8(c.path.c_str());
        EXPECT_EQ(s, c.afterCut) << pathToUtf8(c.path.c_str());
        // The raw buffer form edits in place and finds the end by a zero, which the copied range
        // does not include.
        std::vector<wchar32> raw(c.path.begin(), c.path.end());
        raw.push_back(0);
        EXPECT_EQ(cutLastComponent(raw.data()), c.cuts);
        EXPECT_EQ(std::u32string(raw.data()), c.afterCut);
    }
}

TEST(PathHelpers, AppendSlashOnlyWhenMissingAndWithinCapacity) {
    std::u32string a = U"/mnt";
    appendSlash(a);
    appendSlash(a);
    EXPECT_EQ(a, U"/mnt/");
    // Six slots are the exact fit: four characters, the added slash and the terminator.
    wchar32 buffer[6] = {U'/', U'm', U'n', U't', 0, 0};
    EXPECT_TRUE(appendSlash(buffer, 6));
    EXPECT_EQ(std::u32string(buffer), U"/mnt/");
    EXPECT_TRUE(appendSlash(buffer, 6));  // already there
    // Here the terminator already sits in the last slot, so the append must fail and leave the
    // text as it was.
    wchar32 full[5] = {U'/', U'm', U'n', U't', 0};
    EXPECT_FALSE(appendSlash(full, 5));
    EXPECT_EQ(std::u32string(full), U"/mnt");
}

TEST(PathHelpers, Utf8RoundTripAndInvalidBytes) {
    // Covers sequences of two, three and four bytes as well as plain ASCII.
    std::u32string text = U"Caf\u00e9 \u4e2d\u6587 \U0001F3B5";
    EXPECT_EQ(pathFromUtf8(pathToUtf8(text.c_str()).c_str()), text);
    // The literal is split because "\xffb" would be read as one long hex escape.
    EXPECT_EQ(pathFromUtf8("a\xff"
                           "b"),
              U"a\uFFFDb");
    EXPECT_EQ(pathFromUtf8("\xc0\xaf"), U"\uFFFD");  // overlong "/"
    EXPECT_EQ(pathFromUtf8("\xe4\xb8"), U"\uFFFD");  // cut short
}

}  // namespace
}  // namespace velto
