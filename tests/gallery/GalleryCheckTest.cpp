// The gallery's text check against the device image's real string table:
// which records are faults, and the checker program's verdict on a small
// gallery folder.
#include "sim/gallery/GalleryCheck.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace velto::gallery;
namespace fs = std::filesystem;

namespace {

const std::string kManifest = std::string(VELTO_SOURCE_DIR) + "/image/manifest";
const std::string kStrings = std::string(VELTO_SOURCE_DIR) + "/image/strings";
// Language numbers as judge() and the "# language" line of a record file take them.
constexpr int kEnglish = 0;
constexpr int kRussian = 6;

std::string line(const std::string& cut, int id, const std::string& text, const std::string& missing = "-",
                 const std::string& breaks = "-") {
    // Tabs part the eleven fields: time, kind, box, flags, font size, string id, faces, missing
    // characters, cut, breaks, text. Those a test does not pass hold a valid value, and "-" means
    // none.
    return "1000\trect\t0,0,310,123\t0x5\t36\t" + std::to_string(id) + "\t1\t" + missing + "\t" + cut + "\t" +
           breaks + "\t" + text;
}

TextRecord parsed(const std::string& text) {
    TextRecord r;
    std::string error;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one to
    // return.
    EXPECT_TRUE(parseRecordLine(text, r, error)) << error << ": " << text;
    return r;
}

class GalleryCheck : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(table.load(kManifest, kStrings, error)) << error;
    }
    StringTable table;
};

TEST_F(GalleryCheck, ARecordLineReadsBack) {
    TextRecord r =
        parsed("1797\tat\t5,-7,120,40\t0x8005\t48\t-1\t6\tU+4E00,U+0E01\tellipsis\t3,6\ta\\tb\\\\c\\nd");
    // The box reads left, top, right, bottom, so -7 is the top and 120 the right edge; the flags
    // are hexadecimal. Escapes for tab, newline and backslash are decoded in the text, which
    // leaves real tabs free to part the fields.
    EXPECT_EQ(r.micros, 1797);
    EXPECT_TRUE(r.placed);
    EXPECT_EQ(r.top, -7);
    EXPECT_EQ(r.right, 120);
    EXPECT_EQ(r.flags, 0x8005);
    EXPECT_EQ(r.fontSize, 48);
    EXPECT_EQ(r.stringId, -1);
    EXPECT_EQ(r.faces, 6);
    EXPECT_EQ(r.missing, (std::vector<char32_t>{0x4E00, 0x0E01}));
    EXPECT_EQ(r.cut, "ellipsis");
    EXPECT_EQ(r.breaks, (std::vector<int>{3, 6}));
    EXPECT_EQ(r.text, U"a\tb\\c\nd");
}

TEST_F(GalleryCheck, MalformedLinesAreRefused) {
    // Each line has one thing wrong, so its refusal shows that this very thing is checked.
    const char* bad[] = {
        "1000\trect\t0,0,1,1\t0\t36\t-1\t1\t-\tnone\t-",            // a field short
        "1000\tbox\t0,0,1,1\t0\t36\t-1\t1\t-\tnone\t-\tx",          // unknown kind
        "1000\trect\t0,0,1\t0\t36\t-1\t1\t-\tnone\t-\tx",           // three corners
        "1000\trect\t0,0,1,1\t0\t36\t-1\t1\t-\tshort\t-\tx",        // unknown cut
        "1000\trect\t0,0,1,1\t0\t36\t-1\t1\t4E00\tnone\t-\tx",      // character without U+
        "1000\trect\t0,0,1,1\t0\t36\t-1\t1\t-\tnone\t-\t\xC3\x28",  // not UTF-8
    };
    for (const char* b : bad) {
        TextRecord r;
        std::string error;
        EXPECT_FALSE(parseRecordLine(b, r, error)) << b;
        EXPECT_FALSE(error.empty());
    }
}

// A missing glyph is a fault in any text. A cut is one only for a must-fit string, recognised by
// its id or, when the id is -1, by its text in the current language. Each fault is counted by
// itself, so one record can give two.
TEST_F(GalleryCheck, WhatCountsAsAFault) {
    struct Case {
        std::string record;
        int language;
        size_t faults;
        const char* why;
    };
    // Breaks are offsets into the decoded text, where the newline is one character: "Delete?"
    // takes 0 to 6, the newline 7, "This" 8 to 11, the blank 12. A break at 13 comes before
    // "cannot"; one at 14 parts its "c" from the rest.
    const Case cases[] = {
        {line("none", 99, "Yes"), kEnglish, 0, "a button caption that fits"},
        {line("ellipsis", 99, "Yes"), kEnglish, 1, "a must-fit caption shortened, drawn by id"},
        {line("lines", -1, "Delete?\\nThis cannot be undone."), kEnglish, 1,
         "a must-fit question cut, known by its text"},
        {line("hidden", -1, "Нет"), kRussian, 1, "a Russian caption in a box lower than a line"},
        {line("hidden", -1, "Нет"), kEnglish, 0, "the same text is no English string"},
        {line("ellipsis", -1, "A very long title from the library"), kEnglish, 0,
         "library text may end in dots"},
        {line("none", -1, "Track \xE2\x98\x83", "U+2603"), kEnglish, 1, "a glyph missing in any text"},
        {line("ellipsis", 99, "Yes", "U+0059"), kEnglish, 2, "missing glyph and cut are both told"},
        {line("none", 109, "Delete?\\nThis cannot be undone.", "-", "14"), kEnglish, 1,
         "the width broke 'cannot' in two"},
        {line("none", 109, "Delete?\\nThis cannot be undone.", "-", "13"), kEnglish, 0,
         "the width broke the line at a blank"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> faults = judge(parsed(c.record), c.language, table);
        EXPECT_EQ(faults.size(), c.faults) << c.why << (faults.empty() ? "" : ": " + faults[0]);
    }
}

TEST_F(GalleryCheck, StringsNoScreenDrawsAreNotHeldToABox) {
    // This stops the test if string 19 ever becomes a must-fit one, since the check below would
    // then no longer test its case.
    ASSERT_FALSE(table.mustFit(19));
    EXPECT_TRUE(judge(parsed(line("ellipsis", 19, "anything")), kEnglish, table).empty());
}

// The program over a gallery folder of one screen in English.
class GalleryProgram : public testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's folder;
        // removing the folder first clears what an earlier run left.
        dir = fs::path(testing::TempDir()) / ("gallery_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "en");
        std::ofstream(dir / "screens.tsv") << "# name phase caption show leave\n"
                                           << "box\tempty\tMessage box\twait 1\t-\n";
    }
    void TearDown() override { fs::remove_all(dir); }
    // The content is no real picture; these tests only vary whether the file is there.
    void shot() { std::ofstream(dir / "en" / "box.png") << "png"; }
    void record(const std::string& text) { std::ofstream(dir / "en" / "text-2-empty.tsv") << text << "\n"; }
    int run() {
        std::string cmd = std::string(VELTO_GALLERY_CHECK) + " --gallery " + dir.string() + " --screens " +
                          (dir / "screens.tsv").string() + " --manifest " + kManifest + " --strings " +
                          kStrings + " > " + (dir / "out.txt").string() + " 2>&1";
        // system() gives a wait status, not the exit code. -1 marks a run that did not exit
        // normally, so it is taken for neither a pass (0) nor a fault (1).
        int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string read(const std::string& name) {
        std::ifstream in(dir / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir;
};

TEST_F(GalleryProgram, PassesAGoodGalleryAndIndexesIt) {
    record("# language 0\n" + line("none", 99, "Yes"));
    shot();
    ASSERT_EQ(run(), 0) << read("out.txt");
    EXPECT_NE(read("index.html").find("en/box.png"), std::string::npos);
    EXPECT_NE(read("lang-en.html").find("Message box"), std::string::npos);
    EXPECT_NE(read("screen-box.html").find("English"), std::string::npos);
}

TEST_F(GalleryProgram, FailsOnAFaultyTextAndNamesTheScreenshot) {
    // Drawn before the screenshot, so it belongs to it.
    record("# language 0\n" + line("ellipsis", 99, "Yes"));
    shot();
    // The verdict is the exit code; the reason is written to faults.txt under the picture's path.
    EXPECT_EQ(run(), 1);
    EXPECT_NE(read("faults.txt").find("en/box.png: text cut (ellipsis)"), std::string::npos)
        << read("faults.txt");
}

TEST_F(GalleryProgram, FailsOnAMissingScreenshot) {
    // The text is the one that passes above, so the missing picture is the only fault.
    record("# language 0\n" + line("none", 99, "Yes"));
    EXPECT_EQ(run(), 1);
    EXPECT_NE(read("faults.txt").find("en/box.png: missing"), std::string::npos);
}

}  // namespace
