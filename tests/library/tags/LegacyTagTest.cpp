// Tags written by old taggers: ID3 frames that say Latin-1 but hold the
// bytes of a Chinese code page. The files are made with the id3v2 tool,
// which stores the bytes it is given as they are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "library/charset/CodePages.h"
#include "library/db/DbTestSupport.h"
#include "library/db/Md5.h"
#include "library/scan/AudioFileArray.h"
#include "library/support/IconvCodePage.h"
#include "library/tags/AnalyzeAudio.h"

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing::TempDeviceRoot;

// The helpers copy an untagged MP3 into the temporary device root, tag it through a shell command
// and return the row analyzeAudioID3 fills. A test picks the current code page first, because the
// bytes are decoded during that call.
class LegacyTagTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, but TearDown still
        // runs, so TearDown must not depend on anything set further down.
        if (std::system("command -v id3v2 >/dev/null 2>&1") != 0) GTEST_SKIP() << "id3v2 not installed";
        source = testing::corpusDir() + "/tags/mutagen/no-tags.mp3";
        if (!fs::exists(source)) GTEST_SKIP() << "corpus not found";
        // Code pages are reached through static calls and outlive the fixture, so both SetUp and
        // TearDown reset them. The GBK table put in place here serves the case where CP1252 is the
        // current page.
        CodePages::reset();
        CodePages::setTemporary(1, testing::codePageFromIconv("CP936"));
        CodePages::setTemporary(2, testing::codePageFromIconv("BIG5"));
        provider.initialize();
    }
    void TearDown() override { CodePages::reset(); }

    // Tags a copy of an untagged MP3 with raw title and artist bytes.
    CursorRow tagged(const std::string& titleBytes, const std::string& artistBytes) {
        // The counter gives each call in a loop its own file: copy_file without options fails when
        // the target already exists.
        std::string device = "/data/media/0/t" + std::to_string(count++) + ".mp3";
        fs::copy_file(source, root.host(device));
        // The $'...' form with \x escapes belongs to bash, and std::system starts sh, so the whole
        // command is quoted once more and handed to bash -c. A zero byte would end the argument
        // early.
        std::string cmd = "id3v2 -2 -t $'" + hex(titleBytes) + "' -a $'" + hex(artistBytes) + "' '" +
                          root.host(device) + "' >/dev/null";
        // ASSERT macros return without a value and do not compile in a function that returns a
        // row, so a failed tool run is reported by EXPECT and the analysis goes on.
        EXPECT_EQ(std::system(("bash -c " + quote(cmd)).c_str()), 0);
        CursorRow row;
        analyzeAudioID3(provider, AudioFileEntry{device, "", md5OfPath(device.c_str())}, row);
        return row;
    }

    // The same with an ID3v1 tag only, whose fields FFmpeg hands over as
    // the file's bytes.
    CursorRow taggedV1(const std::string& titleBytes, const std::string& artistBytes) {
        std::string device = "/data/media/0/v1-" + std::to_string(count++) + ".mp3";
        fs::copy_file(source, root.host(device));
        std::string cmd = "id3v2 -1 -t $'" + hex(titleBytes) + "' -a $'" + hex(artistBytes) + "' '" +
                          root.host(device) + "' >/dev/null";
        EXPECT_EQ(std::system(("bash -c " + quote(cmd)).c_str()), 0);
        CursorRow row;
        analyzeAudioID3(provider, AudioFileEntry{device, "", md5OfPath(device.c_str())}, row);
        return row;
    }

    // Turns 0xD6 into the four characters \xd6; buf has room for these and the terminator. The
    // loop variable is unsigned because a negative char would be widened and printed as ffffffd6.
    static std::string hex(const std::string& bytes) {
        std::string out;
        char buf[5];
        for (unsigned char b : bytes) {
            snprintf(buf, sizeof buf, "\\x%02x", b);
            out += buf;
        }
        return out;
    }
    // An apostrophe cannot be escaped inside single quotes, so the quoted text is closed, an
    // escaped apostrophe added and the text reopened: a'b becomes 'a'\''b'.
    static std::string quote(const std::string& s) {
        std::string out = "'";
        for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }

    TempDeviceRoot root;
    mediaprovider provider;
    std::string source;
    int count = 0;
};

TEST_F(LegacyTagTest, ChineseBytesInLatin1FramesAreRecovered) {
    struct Case {
        int language;
        const char* codePage;
        const char* title;  // legacy bytes
        const char* artist;
        const char* wantTitle;
        const char* wantArtist;
    };
    // In the Big5 title the second bytes 0x42 and 0x77 are the ASCII letters B and w, so a decoder
    // that looks for pairs of high bytes would miss two of its three characters.
    const Case cases[] = {
        // GBK under Simplified Chinese: "周杰伦" / "七里香"
        {1, "CP936", "\xD6\xDC\xBD\xDC\xC2\xD7", "\xC6\xDF\xC0\xEF\xCF\xE3", "\u5468\u6770\u4F26",
         "\u4E03\u91CC\u9999"},
        // Big5 under Traditional Chinese: "劉德華" / "忘情水"
        {2, "BIG5", "\xBC\x42\xBC\x77\xB5\xD8", "\xA7\xD1\xB1\xA1\xA4\xF4", "\u5289\u5FB7\u83EF",
         "\u5FD8\u60C5\u6C34"},
        // GBK found by the GB2312 test while the UI speaks English
        {0, "CP1252", "\xD6\xDC\xBD\xDC\xC2\xD7", "\xC6\xDF\xC0\xEF\xCF\xE3", "\u5468\u6770\u4F26",
         "\u4E03\u91CC\u9999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        CodePages::setCurrent(c.language, testing::codePageFromIconv(c.codePage));
        CursorRow row = tagged(c.title, c.artist);
        EXPECT_STREQ(row.getText("title"), c.wantTitle);
        EXPECT_STREQ(row.getText("artist"), c.wantArtist);
    }
}

TEST_F(LegacyTagTest, GenuineLatin1TextStaysAsWritten) {
    for (int language : {1, 2, 7}) {
        CodePages::setCurrent(language, testing::codePageFromIconv(language == 1   ? "CP936"
                                                                   : language == 2 ? "BIG5"
                                                                                   : "CP1252"));
        struct Case {
            const char* bytes;
            const char* utf8;
        };
        // The accented byte stands before an ASCII letter that could be the second half of a
        // Chinese pair: in Bj\xF6rk, F6 is followed by 72, which lies in the trail byte range of
        // GBK and Big5. The last literal is split because a hex escape would swallow the letter a.
        const Case cases[] = {
            {"El le\xF3n", "El le\u00F3n"},
            {"Bj\xF6rk", "Bj\u00F6rk"},
            {"Mot\xF6rhead", "Mot\u00F6rhead"},
            {"\xC7"
             "a plane pour moi",
             "\u00C7a plane pour moi"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.utf8) + " language " + std::to_string(language));
            CursorRow row = tagged(c.bytes, c.bytes);
            EXPECT_STREQ(row.getText("title"), c.utf8);
            EXPECT_STREQ(row.getText("artist"), c.utf8);
        }
    }
}

TEST_F(LegacyTagTest, Id3v1TextsAreDecodedAndNeverStoredAsInvalidUtf8) {
    struct Case {
        int language;
        const char* codePage;
        const char* bytes;
        const char* want;
    };
    // Bytes FF and FE cannot occur in UTF-8, so storing that text unchanged would give an invalid
    // string; as Latin-1 they become U+00FF and U+00FE. In the CP1251 row each byte is one
    // Cyrillic letter, four in all.
    const Case cases[] = {
        {7, "CP1252", "Bj\xF6rk", "Bj\u00F6rk"},
        {1, "CP936", "\xD6\xDC\xBD\xDC\xC2\xD7", "\u5468\u6770\u4F26"},
        {2, "BIG5", "\xBC\x42\xBC\x77\xB5\xD8", "\u5289\u5FB7\u83EF"},
        {6, "CP1251", "\xCA\xE8\xED\xEE", "\u041A\u0438\u043D\u043E"},
        // Nothing legacy fits: every byte is read as Latin-1.
        {7, "CP1252", "\xFF\xFE x", "\u00FF\u00FE x"},
        {7, "CP1252", "plain", "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codePage) + " " + c.want);
        CodePages::setCurrent(c.language, testing::codePageFromIconv(c.codePage));
        CursorRow row = taggedV1(c.bytes, c.bytes);
        EXPECT_STREQ(row.getText("title"), c.want);
        EXPECT_STREQ(row.getText("artist"), c.want);
    }
}

}  // namespace
}  // namespace velto
