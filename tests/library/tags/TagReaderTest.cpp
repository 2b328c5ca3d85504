/*
 * Checks what TagReader reports about audio files and how analyzeAudioID3 turns that into a
 * database row with cached cover pictures. Inputs come from the shared corpus, from command line
 * tools, or from builders here that assemble tags byte by byte. Tests put them below a temporary
 * device root, open them by device path and look at the cache files through the matching host
 * path. Cache names derive from the MD5 of a device path, of the song for an embedded picture and
 * of the image for a folder picture. Tests that lack a tool or corpus file skip.
 */
#include "library/tags/TagReader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "library/db/DbTestSupport.h"
#include "library/db/Md5.h"
#include "library/scan/AudioFileArray.h"
#include "library/tags/AnalyzeAudio.h"
#include "library/tags/PictureCache.h"

namespace velto {
namespace {

using testing::TempDeviceRoot;
namespace fs = std::filesystem;

std::string mutagen() {
    return testing::corpusDir() + "/tags/mutagen";
}
std::string taglib() {
    return testing::corpusDir() + "/tags/taglib";
}

// A file that cannot be opened gives an empty string, just as an empty file does; several tests
// use this to skip when the corpus is absent.
std::string readFile(const std::string& host) {
    std::ifstream in(host, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A 4 x 3 24-bit BMP: the smallest picture every decoder path accepts.
std::string tinyBmp() {
    // A BMP row must fill a multiple of four bytes. Four pixels of three bytes make 12, so no
    // padding is needed and the file has 54 + 12 * 3 = 90 bytes.
    const int w = 4, h = 3, rowBytes = 12, size = 54 + rowBytes * h;
    std::string b(static_cast<size_t>(size), '\0');
    // BMP header numbers are little-endian, hence the low byte first. The 54 written at offset 10
    // is where pixels start: 14 bytes of file header plus 40 of picture header.
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[static_cast<size_t>(at + i)] = static_cast<char>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    b[26] = 1;
    b[28] = 24;
    put32(34, rowBytes * h);
    // The bytes vary from pixel to pixel, starting with the low byte of 54 * 37 = 1998, which is
    // 0xCE.
    for (int i = 54; i < size; ++i) b[static_cast<size_t>(i)] = static_cast<char>(i * 37);
    return b;
}

// An ID3v2.3 tag holding one APIC frame of `pictureBytes` bytes.
std::string id3WithPicture(size_t pictureBytes) {
    // The frame body is 14 bytes longer than the picture: encoding, the ten-letter MIME type with
    // its terminator, picture type and empty description. Zero bytes are appended as single chars
    // because a literal "\0" would append nothing. pictureBytes must be at least 4, or the
    // subtraction below wraps.
    std::string body;
    body += '\0';  // Latin-1
    body += "image/jpeg";
    body += '\0';
    body += '\x03';  // front cover
    body += '\0';    // empty description
    std::string jpeg = "\xFF\xD8\xFF\xE0";
    body += jpeg;
    // The filler is not decodable JPEG data. That is enough here because an embedded picture is
    // cached as stored, so tests can recognise it by its length.
    body.append(pictureBytes - jpeg.size(), 'j');
    std::string frame = "APIC";
    uint32_t n = static_cast<uint32_t>(body.size());
    // In ID3v2.3 the frame size is a plain big-endian number: a 3000-byte picture gives a body of
    // 3014, written 00 00 0B C6.
    for (int i = 3; i >= 0; --i) frame.push_back(static_cast<char>(n >> (8 * i)));
    frame += std::string(2, '\0');
    frame += body;
    std::string tag = "ID3";
    tag += '\x03';
    tag += '\0';
    tag += '\0';
    uint32_t s = static_cast<uint32_t>(frame.size());
    // The tag size, unlike the frame size, carries seven bits per byte so that no byte has its top
    // bit set. A frame of 3024 bytes is 23 * 128 + 80, written 00 00 17 50. The ten header bytes
    // are not counted.
    for (int i = 3; i >= 0; --i) tag.push_back(static_cast<char>((s >> (7 * i)) & 0x7F));
    return tag + frame;
}

std::string be32(uint32_t v) {
    std::string out;
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i)));
    return out;
}

std::string le32(uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    return out;
}

// A FLAC file whose only comment block holds a title and then `extra`
// distinct comments, made from a real FLAC's stream information and frames.
std::string flacWithComments(const std::string& flac, size_t extra) {
    // Too short an input or a wrong signature gives an empty string, which the calling test
    // catches with an assertion before it writes the file.
    if (flac.size() < 8 || flac.compare(0, 4, "fLaC") != 0) return std::string();
    std::string streamInfo;
    size_t pos = 4;
    for (;;) {
        if (pos + 4 > flac.size()) return std::string();
        // Each metadata block starts with one byte holding the last-block flag (0x80) and the type
        // in the low seven bits, then a 24-bit big-endian length. Only type 0, the stream
        // information, is kept; when the flag ends the loop, pos stands at the first audio frame.
        auto h = static_cast<uint8_t>(flac[pos]);
        size_t length = static_cast<uint8_t>(flac[pos + 1]) << 16 | static_cast<uint8_t>(flac[pos + 2]) << 8 |
                        static_cast<uint8_t>(flac[pos + 3]);
        if ((h & 0x7F) == 0) streamInfo = flac.substr(pos + 4, length);
        pos += 4 + length;
        if (h & 0x80) break;
    }
    // The comment block uses little-endian lengths, unlike the rest of FLAC: a vendor string, the
    // number of comments, then each comment with its own length. The count includes the title,
    // hence extra + 1.
    std::string comments = le32(6) + "tester";
    comments += le32(static_cast<uint32_t>(extra + 1));
    std::string title = "TITLE=First Title";
    comments += le32(static_cast<uint32_t>(title.size())) + title;
    char entry[32];
    // The numbered keys keep the comments distinct. One entry is 9 characters plus 4 length bytes,
    // so 100000 of them and the 35 bytes before them make 1300035 bytes, which fits the 24-bit
    // block length.
    for (size_t i = 0; i < extra; ++i) {
        int n = snprintf(entry, sizeof entry, "K%06zu=v", i);
        comments += le32(static_cast<uint32_t>(n)) + std::string(entry, static_cast<size_t>(n));
    }
    std::string out = "fLaC";
    // substr(1) drops the top byte of the four to leave a 24-bit length. The stream information
    // must come first and has no last-block flag; 0x84 joins that flag with type 4, the comment
    // block.
    out += std::string(1, '\0') + be32(static_cast<uint32_t>(streamInfo.size())).substr(1) + streamInfo;
    out += std::string(1, '\x84') + be32(static_cast<uint32_t>(comments.size())).substr(1) + comments;
    return out + flac.substr(pos);
}

// An ID3v2.3 tag with a title frame and then `extra` distinct TXXX frames.
std::string id3WithFrames(size_t extra) {
    // The identifier must have four characters, as the string is built from exactly that many. Two
    // zero flag bytes follow the size.
    auto frame = [](const char* id, const std::string& body) {
        return std::string(id, 4) + be32(static_cast<uint32_t>(body.size())) + std::string(2, '\0') + body;
    };
    std::string frames = frame("TIT2", std::string(1, '\0') + "First Title");
    char desc[32];
    // The seven-letter description makes each TXXX frame a name of its own and takes 20 bytes with
    // its header, so 100000 frames add 2000000 bytes. The title frame stands in front of them and
    // therefore survives when the list is cut.
    for (size_t i = 0; i < extra; ++i) {
        int n = snprintf(desc, sizeof desc, "d%06zu", i);
        frames +=
            frame("TXXX", std::string(1, '\0') + std::string(desc, static_cast<size_t>(n)) + '\0' + "v");
    }
    std::string tag = "ID3";
    tag += '\x03';
    tag += '\0';
    tag += '\0';
    uint32_t s = static_cast<uint32_t>(frames.size());
    for (int i = 3; i >= 0; --i) tag.push_back(static_cast<char>((s >> (7 * i)) & 0x7F));
    return tag + frames;
}

// An APEv2 tag (header, items, footer) with a title and `extra` items.
std::string apeTag(size_t extra) {
    // An APE item is the value length, flags, the key with a terminator and then the value, which
    // has no terminator because its length is given.
    auto item = [](const std::string& key, const std::string& value) {
        return le32(static_cast<uint32_t>(value.size())) + le32(0) + key + '\0' + value;
    };
    std::string items = item("Title", "First Title");
    char key[32];
    // The string constructor runs after both its arguments are evaluated, so key has been filled
    // by snprintf before its characters are copied.
    for (size_t i = 0; i < extra; ++i)
        items += item(std::string(key, static_cast<size_t>(snprintf(key, sizeof key, "K%06zu", i))), "v");
    // The size counts the items and the 32-byte footer but not the header. Header and footer
    // differ just in the flags: both have the top bit, which says the tag has a header, and the
    // first also has the bit marking itself as that header.
    auto frame = [&](uint32_t flags) {
        return "APETAGEX" + le32(2000) + le32(static_cast<uint32_t>(items.size() + 32)) +
               le32(static_cast<uint32_t>(extra + 1)) + le32(flags) + std::string(8, '\0');
    };
    return frame(0xA0000000u) + items + frame(0x80000000u);
}

// The length includes the eight bytes of length and type, so a one-byte body gives 9. Nested boxes
// are built from the inside out, which lets each size be taken from the finished body.
std::string box(const char* type, const std::string& body) {
    return be32(static_cast<uint32_t>(body.size() + 8)) + type + body;
}

// The MP4 with its moov's user data replaced by a metadata list of a title
// and `extra` freeform items (each a name of its own).
std::string mp4WithItems(const std::string& mp4, size_t extra) {
    // Top-level boxes are copied as they are except moov, whose children are gathered without udta
    // before a new one is appended. Its size is computed afresh by box().
    std::string out, moov;
    for (size_t at = 0; at + 8 <= mp4.size();) {
        size_t size = static_cast<uint8_t>(mp4[at]) << 24 | static_cast<uint8_t>(mp4[at + 1]) << 16 |
                      static_cast<uint8_t>(mp4[at + 2]) << 8 | static_cast<uint8_t>(mp4[at + 3]);
        // Sizes below 8 are refused, which also covers the special values 0 (to the end of the
        // file) and 1 (64-bit size). Without this check a size of 0 would keep the loop at the
        // same place for good.
        if (size < 8 || at + size > mp4.size()) return std::string();
        std::string type = mp4.substr(at + 4, 4);
        if (type == "moov") {
            for (size_t c = at + 8; c + 8 <= at + size;) {
                size_t cs = static_cast<uint8_t>(mp4[c]) << 24 | static_cast<uint8_t>(mp4[c + 1]) << 16 |
                            static_cast<uint8_t>(mp4[c + 2]) << 8 | static_cast<uint8_t>(mp4[c + 3]);
                if (cs < 8 || c + cs > at + size) return std::string();
                if (mp4.compare(c + 4, 4, "udta") != 0) moov += mp4.substr(c, cs);
                c += cs;
            }
            // Type indicators in MP4 are big-endian, so le32(0x01000000) yields the bytes 00 00 00
            // 01, meaning UTF-8 text. The next four zero bytes are the locale.
            std::string list = box("\xA9nam", box("data", le32(0x01000000) + le32(0) + "First Title"));
            char name[32];
            for (size_t i = 0; i < extra; ++i) {
                int n = snprintf(name, sizeof name, "K%06zu", i);
                // A freeform item takes its key from the mean and name boxes, each of which starts
                // with four bytes of version and flags.
                list += box("----", box("mean", le32(0) + "com.apple.iTunes") +
                                        box("name", le32(0) + std::string(name, static_cast<size_t>(n))) +
                                        box("data", le32(0x01000000) + le32(0) + "v"));
            }
            // The handler type mdir marks the list as metadata in the item list layout; after it
            // come 12 reserved bytes and an empty name. The meta box also needs its own version
            // and flags before its children.
            std::string hdlr = box("hdlr", le32(0) + le32(0) + "mdir" + std::string(12, '\0') + '\0');
            moov += box("udta", box("meta", le32(0) + hdlr + box("ilst", list)));
            out += box("moov", moov);
        } else {
            out += mp4.substr(at, size);
        }
        at += size;
    }
    return moov.empty() ? std::string() : out;
}

bool haveTool(const char* name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Host paths can hold apostrophes, as with the folder Rock'n'Roll, which becomes Rock'\''n'\''Roll
// inside the quotes.
std::string shellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Each test gets a new root and provider, so cache files and rows of one test are not seen by
// another.
class TagReaderTest : public ::testing::Test {
  protected:
    void SetUp() override { provider.initialize(); }

    // Copies a corpus file into the root; "" when the corpus is missing.
    std::string place(const std::string& hostFile, const std::string& deviceFolder) {
        // Returns the device path, which the reader and the analysis expect; file operations of
        // the test itself must go through root.host().
        if (!fs::exists(hostFile)) return std::string();
        std::string device = deviceFolder + "/" + fs::path(hostFile).filename().string();
        fs::create_directories(root.host(deviceFolder));
        fs::copy_file(hostFile, root.host(device), fs::copy_options::overwrite_existing);
        return device;
    }

    // The MD5 is taken from the device path, not the contents, so analysing a rewritten file again
    // leads to the same cache name. The picture argument is the folder image, empty when there is
    // none.
    CursorRow analyze(const std::string& device, const std::string& picture = "") {
        CursorRow row;
        analyzeAudioID3(provider, AudioFileEntry{device, picture, md5OfPath(device.c_str())}, row);
        return row;
    }

    TempDeviceRoot root;
    mediaprovider provider;
};

struct CorpusCase {
    const char* file;
    const char* title;   // null: no tag
    const char* artist;  // GetTags text
    const char* track;
    int sampleRate;
    // 16 is also expected for formats without a sample size of their own, such as MP3 and Opus;
    // the one-bit DSF files give 1.
    int bitDepth;
    int durationMs;
    // One of the PICTURE_ values, or -1 together with a length of 0 when the file has no picture.
    int pictureKind;
    int pictureBytes;
};

TEST_F(TagReaderTest, CorpusFilesReadAsTheContainerLayerSeesThem) {
    if (!fs::is_directory(mutagen())) GTEST_SKIP() << "corpus not found at " << mutagen();
    const CorpusCase cases[] = {
        {"silence-44-s.mp3", "Silence", "piman", "02/10", 44100, 16, 3767, -1, 0},
        {"silence-44-s.flac", "Silence", "piman;jzig", "02/10", 44100, 16, 3684, PICTURE_PNG, 150},
        {"id3v22-test.mp3", "cosmic american", "Anais Mitchell", "3/11", 44100, 16, 144, -1, 0},
        {"silence-2s-PCM-44100-16-ID3v23.wav", "Silence", "piman, jzig", "02/10", 44100, 16, 2000,
         PICTURE_PNG, 150},
        {"silence-2s-PCM-16000-08-ID3v23.wav", "Silence", "piman, jzig", "02", 16000, 16, 2000, PICTURE_PNG,
         150},
        {"8k-1ch-3.5s-silence.aif", nullptr, nullptr, nullptr, 8000, 16, 3500, -1, 0},
        {"11k-1ch-2s-silence.aif", nullptr, nullptr, nullptr, 11025, 16, 2000, -1, 0},
        {"with-id3.aif", "AIFF title", nullptr, nullptr, 8000, 16, 1000, -1, 0},
        {"has-tags.m4a", nullptr, "Test Artist", nullptr, 44100, 16, 3706, PICTURE_PNG, 79},
        {"covr-with-name.m4a", nullptr, "Test Artist", nullptr, 44100, 16, 3706, PICTURE_PNG, 79},
        {"issue_29.wma", "Se\u00F1or Flamingos Adieu", "Kaizers Orchestra", "6/15", 44100, 16, 1662, -1, 0},
        {"silence-44-s.wv", "Silence", "piman", "02/10", 44100, 16, 3684, -1, 0},
        {"example.opus", nullptr, nullptr, nullptr, 48000, 16, 12720, -1, 0},
        // One-bit audio: the rate is the bit rate per channel.
        {"2822400-1ch-0s-silence.dsf", nullptr, nullptr, nullptr, 2822400, 1, 11, -1, 0},
        {"5644800-2ch-s01-silence.dsf", nullptr, nullptr, nullptr, 5644800, 1, 80, -1, 0},
        {"with-id3.dsf", "DSF title", nullptr, nullptr, 2822400, 1, 2, -1, 0},
    };
    for (const CorpusCase& c : cases) {
        SCOPED_TRACE(c.file);
        std::string device = place(mutagen() + "/" + c.file, "/data/media/0/m");
        ASSERT_FALSE(device.empty());
        TagReader reader;
        ASSERT_EQ(reader.open(device.c_str(), true), 1);
        char text[TagReader::kTagBytes];
        // A missing tag is mapped to a visible marker, so that it differs from a tag with empty
        // text and a failure message shows which it was.
        auto tag = [&](int key) {
            return reader.GetTags(key, text) ? std::string(text) : std::string("<none>");
        };
        EXPECT_EQ(tag(TAG_TITLE), c.title ? c.title : "<none>");
        EXPECT_EQ(tag(TAG_ARTIST), c.artist ? c.artist : "<none>");
        EXPECT_EQ(tag(TAG_TRACK), c.track ? c.track : "<none>");
        EXPECT_EQ(reader.sampleRate(), c.sampleRate);
        EXPECT_EQ(reader.bitDepth(), c.bitDepth);
        EXPECT_NEAR(reader.duration(), c.durationMs, 2);
        EXPECT_EQ(reader.getPicture(), c.pictureKind);
        EXPECT_EQ(static_cast<int>(reader.pictureLength()), c.pictureBytes);
        reader.close();

        // The scanner's open (no probe) still finds the length.
        TagReader quick;
        // Without a probe the length is read as text through GetTags and may be off by 3 ms, one
        // more than after a full open.
        ASSERT_EQ(quick.open(device.c_str(), false), 1);
        ASSERT_EQ(quick.GetTags(TAG_DURATION, text), 1);
        EXPECT_NEAR(std::atoi(text), c.durationMs, 3);
        // Without a probe the last picture stream counts, with one the best.
        EXPECT_EQ(quick.getPicture() == PICTURE_NONE, c.pictureKind == PICTURE_NONE);
    }
}

TEST_F(TagReaderTest, RowOfATaggedFile) {
    std::string device = place(mutagen() + "/silence-44-s.flac", "/data/media/0/Album");
    if (device.empty()) GTEST_SKIP() << "corpus not found";
    CursorRow row = analyze(device);
    // Column names are compared by position, so inserting or moving a column in the row breaks
    // this test on purpose. The size is asserted first because the loop reads 19 names.
    const char* order[] = {"times",     "path",      "md5",      "name",         "name_key",
                           "inPlay",    "track",     "disc_num", "title",        "title_key",
                           "album",     "album_key", "artist",   "artist_key",   "genre",
                           "genre_key", "duration",  "img_path", "coverimg_path"};
    ASSERT_EQ(row.size(), 19u);
    for (size_t i = 0; i < 19; ++i) EXPECT_STREQ(row.nameAt(i), order[i]);
    EXPECT_STREQ(row.getText("title"), "Silence");
    EXPECT_STREQ(row.getText("album"), "Quod Libet Test Data");
    EXPECT_STREQ(row.getText("album_key"), "quod libet test data");
    // T counts from the semicolon on, so ";jzig" is 5 and L is 10. As 5 is not above 5, the part
    // behind the semicolon is kept.
    EXPECT_STREQ(row.getText("artist"), "jzig");  // "piman;jzig": T = 5 is not above L / 2
    EXPECT_EQ(row.getInt("track"), 2);
    // The file gives no disc number and 1000 stands for that, as it does for a missing track
    // number; "02/10" above is cut to 2.
    EXPECT_EQ(row.getInt("disc_num"), 1000);
    EXPECT_NEAR(row.getInt("duration"), 3685, 2);
    // The embedded picture is cached as stored, named by the file's md5.
    std::string cache = genImgPath(md5OfPath(device.c_str()));
    EXPECT_EQ(row.getText("img_path"), cache);
    EXPECT_STREQ(row.getText("coverimg_path"), kNullText);
    EXPECT_EQ(readFile(root.host(cache)).size(), 150u);
    // A PNG starts with the byte 0x89, so the letters are found from index 1.
    EXPECT_EQ(readFile(root.host(cache)).substr(1, 3), "PNG");
}

TEST_F(TagReaderTest, UntaggedFileTakesItsNamesFromThePath) {
    root.write("/data/media/0/Kind of Blue/So What.v2.mp3", "not audio at all");
    CursorRow row = analyze("/data/media/0/Kind of Blue/So What.v2.mp3");
    // Only the last extension is removed, so the dot in "So What.v2" stays. The album is the name
    // of the folder holding the file.
    EXPECT_STREQ(row.getText("title"), "So What.v2");
    EXPECT_STREQ(row.getText("album"), "Kind of Blue");
    EXPECT_STREQ(row.getText("artist"), kNullText);
    EXPECT_STREQ(row.getText("genre"), kNullText);
    EXPECT_STREQ(row.getText("genre_key"), kNullText);
    EXPECT_EQ(row.getInt("track"), 1000);
    EXPECT_EQ(row.getInt("duration"), 0);
    EXPECT_STREQ(row.getText("img_path"), kNullText);
}

// Names taken from the path get the apostrophe rule but not the tag
// de-duplication, and come out as UTF-8 whatever the bytes of the name.
TEST_F(TagReaderTest, NamesFromThePathKeepTheirSemicolonsAndBecomeUtf8) {
    struct Case {
        const char* path;
        const char* name;
        const char* title;
        const char* album;
    };
    // De-duplication would shorten "a;a" to "a" and "x;x" to "x", so these rows show it is not
    // applied. Bytes that are not UTF-8 are read as Latin-1, E9 giving U+00E9, while the name
    // already in UTF-8 is not converted twice. The path column keeps the original bytes and
    // apostrophes, since it has to lead back to the file.
    const Case cases[] = {
        {"/data/media/0/A;B/semi;colon.mp3", "semi;colon.mp3", "semi;colon", "A;B"},
        {"/data/media/0/x;x/a;a.mp3", "a;a.mp3", "a;a", "x;x"},
        {"/data/media/0/Rock'n'Roll/It's.mp3", "It`s.mp3", "It`s", "Rock`n`Roll"},
        {"/data/media/0/Caf\xE9/\xFF\xFE.mp3", "\u00FF\u00FE.mp3", "\u00FF\u00FE", "Caf\u00E9"},
        {"/data/media/0/Caf\xC3\xA9/na\xC3\xAFve.mp3", "na\u00EFve.mp3", "na\u00EFve", "Caf\u00E9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        root.write(c.path, "not audio");
        CursorRow row = analyze(c.path);
        EXPECT_STREQ(row.getText("path"), c.path);
        EXPECT_STREQ(row.getText("name"), c.name);
        EXPECT_STREQ(row.getText("title"), c.title);
        EXPECT_STREQ(row.getText("album"), c.album);
    }
}

TEST_F(TagReaderTest, ApostrophesBecomeBackticksAndTrackTotalsAreDropped) {
    if (!haveTool("id3v2")) GTEST_SKIP() << "id3v2 not installed";
    std::string device = place(mutagen() + "/no-tags.mp3", "/data/media/0/Rock'n'Roll");
    if (device.empty()) GTEST_SKIP() << "corpus not found";
    // Double quotes let the apostrophes in the title and artist through. No album is set, so the
    // album column has to come from the folder name, which gets the same backtick rule.
    std::string cmd = "id3v2 -t \"Don't Stop\" -a \"Guns N' Roses\" -T 3/12 -g 17 " +
                      shellQuoted(root.host(device)) + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    CursorRow row = analyze(device);
    EXPECT_STREQ(row.getText("title"), "Don`t Stop");
    EXPECT_STREQ(row.getText("artist"), "Guns N` Roses");
    EXPECT_STREQ(row.getText("name"), "no-tags.mp3");
    EXPECT_STREQ(row.getText("album"), "Rock`n`Roll");
    EXPECT_EQ(row.getInt("track"), 3);
    EXPECT_STREQ(row.getText("path"), device.c_str());
}

TEST_F(TagReaderTest, RemoveRepetition) {
    struct Case {
        const char* in;
        const char* out;
    };
    // T is the length from the semicolon on, L the whole length, with L / 2 rounded down. "A;B"
    // has T = 2 above 1 and keeps the front; "ABCDEFGHIJ;XYZ" has 4, not above 7, and keeps the
    // back. "Artist;" is the exception: T = 1 is small, yet the front stays because nothing
    // follows the semicolon.
    const Case cases[] = {
        {"Hello", "Hello"},
        {"Hello;Hello", "Hello"},
        {"ABCDEFGHIJ;XYZ", "XYZ"},  // T = 4, L = 14
        {"A;B", "A"},               // T = 2
        {"ab;cdefgh", "ab"},        // T = 7 > L / 2 = 4
        {"Artist;", "Artist"},
        {";B", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(removeRepetition(c.in), c.out) << c.in;
}

TEST_F(TagReaderTest, RefusesBadKeysAndAnEmptyReaderFindsNothing) {
    TagReader reader;
    char out[TagReader::kTagBytes];
    // Keys outside the known range and a null buffer must return 0 even on a reader that was never
    // opened.
    EXPECT_EQ(reader.GetTags(10, out), 0);
    EXPECT_EQ(reader.GetTags(-1, out), 0);
    EXPECT_EQ(reader.GetTags(TAG_TITLE, nullptr), 0);
    EXPECT_EQ(reader.GetTags(TAG_TITLE, out), 0);
    EXPECT_EQ(reader.getPicture(), PICTURE_NONE);
    EXPECT_EQ(reader.open("/data/media/0/missing.flac", true), 0);
    EXPECT_FALSE(reader.isOpen());
}

TEST_F(TagReaderTest, HostileFilesGiveACleanResult) {
    if (!fs::is_directory(taglib())) GTEST_SKIP() << "corpus not found at " << taglib();
    const char* files[] = {"segfault.aif",        "segfault.mpc", "segfault.oga", "segfault.wav",
                           "segfault2.mpc",       "infloop.m4a",  "infloop.mpc",  "infloop.wav",
                           "infloop.wv",          "zerodiv.ape",  "zerodiv.mpc",  "excessive_alloc.aif",
                           "excessive_alloc.mp3", "longloop.ape", "garbage.mp3",  "zero-size-chunk.wav"};
    for (const char* f : files) {
        SCOPED_TRACE(f);
        std::string device = place(taglib() + "/" + f, "/data/media/0/hostile");
        ASSERT_FALSE(device.empty());
        TagReader probe;
        // The result of open is not checked, since a damaged file may or may not be accepted. What
        // counts is that the call returns, the duration is not negative and the row still has all
        // its columns.
        probe.open(device.c_str(), true);
        EXPECT_GE(probe.duration(), 0);
        probe.close();
        CursorRow row = analyze(device);
        ASSERT_EQ(row.size(), 19u);
        EXPECT_STREQ(row.getText("album"), "hostile");
        EXPECT_GE(row.getInt("duration"), 0);
    }
}

TEST_F(TagReaderTest, FolderPictureIsCachedRawOnceForTheWholeFolder) {
    root.write("/data/media/0/A/cover.bmp", tinyBmp());
    root.write("/data/media/0/A/1.mp3");
    root.write("/data/media/0/A/2.mp3");
    CursorRow one = analyze("/data/media/0/A/1.mp3", "/data/media/0/A/cover.bmp");
    CursorRow two = analyze("/data/media/0/A/2.mp3", "/data/media/0/A/cover.bmp");
    // The name comes from the picture's path, not the song's, which is why both songs share one
    // cache file.
    std::string cache = genImgPath(md5OfPath("/data/media/0/A/cover.bmp"));
    EXPECT_EQ(one.getText("img_path"), cache);
    EXPECT_EQ(two.getText("img_path"), cache);
    EXPECT_STREQ(one.getText("coverimg_path"), "/data/media/0/A/cover.bmp");
    std::string raw = readFile(root.host(cache));
    // The raw form is width and height as little-endian 32-bit numbers, 219 being 0xDB, then four
    // bytes per pixel: 8 + 191844 = 191852 bytes. The expected header is built with an explicit
    // length because it contains zero bytes.
    ASSERT_EQ(raw.size(), 8u + 219 * 219 * 4);
    EXPECT_EQ(raw.substr(0, 8), std::string("\xDB\0\0\0\xDB\0\0\0", 8));
    // Only the cache file itself is left: the temporary names are gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(root.host("/data/.album_img")), fs::directory_iterator()),
              1);
}

TEST_F(TagReaderTest, DamagedCacheFilesCountAsAbsent) {
    root.write("/data/media/0/A/cover.bmp", tinyBmp());
    root.write("/data/media/0/A/1.mp3");
    std::string raw = genImgPath(md5OfPath("/data/media/0/A/cover.bmp"));
    // The planted file has a correct 8-byte header but just 9 bytes of pixels, so a check of the
    // header alone would accept it.
    root.write(raw, std::string("\xDB\0\0\0\xDB\0\0\0truncated", 17));
    analyze("/data/media/0/A/1.mp3", "/data/media/0/A/cover.bmp");
    EXPECT_EQ(readFile(root.host(raw)).size(), 8u + 219 * 219 * 4);

    std::string device = place(mutagen() + "/silence-44-s.flac", "/data/media/0/B");
    if (device.empty()) GTEST_SKIP() << "corpus not found";
    std::string embedded = genImgPath(md5OfPath(device.c_str()));
    root.write(embedded, "");
    analyze(device);
    EXPECT_EQ(readFile(root.host(embedded)).size(), 150u);
    // A good cached picture is used as it is.
    root.write(embedded, "kept");
    // The cache gets the song's own time so that it does not look older than its source. The four
    // planted bytes are no picture; their survival proves that nothing was extracted again.
    fs::last_write_time(root.host(embedded), fs::last_write_time(root.host(device)));
    analyze(device);
    EXPECT_EQ(readFile(root.host(embedded)), "kept");
}

// A file retagged with another cover, or a folder picture replaced, must
// not keep showing the old picture from the cache.
TEST_F(TagReaderTest, CachedPicturesFollowTheirSourceFiles) {
    std::string mp3 = readFile(mutagen() + "/no-tags.mp3");
    if (mp3.empty()) GTEST_SKIP() << "corpus not found";
    const std::string device = "/data/media/0/R/song.mp3";
    root.write(device, id3WithPicture(3000) + mp3);
    analyze(device);
    std::string embedded = root.host(genImgPath(md5OfPath(device.c_str())));
    EXPECT_EQ(readFile(embedded).size(), 3000u);
    root.write(device, id3WithPicture(4000) + mp3);
    // Both writes can fall within one tick of the file system clock, so the time is moved five
    // seconds ahead to make the change visible.
    fs::last_write_time(root.host(device), fs::last_write_time(root.host(device)) + std::chrono::seconds(5));
    analyze(device);
    EXPECT_EQ(readFile(embedded).size(), 4000u);

    root.write("/data/media/0/F/cover.bmp", tinyBmp());
    root.write("/data/media/0/F/1.mp3");
    std::string raw = root.host(genImgPath(md5OfPath("/data/media/0/F/cover.bmp")));
    analyze("/data/media/0/F/1.mp3", "/data/media/0/F/cover.bmp");
    std::string first = readFile(raw);
    ASSERT_EQ(first.size(), 8u + 219 * 219 * 4);
    std::string other = tinyBmp();
    // Inverting the pixels and leaving the 54 header bytes alone gives a valid picture of the same
    // size. The raw cache has the same length for both, so the contents must be compared.
    for (size_t i = 54; i < other.size(); ++i) other[i] = static_cast<char>(~other[i]);
    root.write("/data/media/0/F/cover.bmp", other);
    fs::last_write_time(
        root.host("/data/media/0/F/cover.bmp"),
        fs::last_write_time(root.host("/data/media/0/F/cover.bmp")) + std::chrono::seconds(5));
    analyze("/data/media/0/F/1.mp3", "/data/media/0/F/cover.bmp");
    std::string second = readFile(raw);
    EXPECT_EQ(second.size(), first.size());
    EXPECT_NE(second, first);
}

// The container layer's tag parsing grows with the square of the number of
// entries; a block of 100 000 entries is cut to its first ones, which keeps
// the real tags and bounds the time per file.
TEST_F(TagReaderTest, HugeTagBlocksAreReadOnlyToABoundedNumberOfEntries) {
    std::string flac = readFile(mutagen() + "/silence-44-s.flac");
    std::string mp3 = readFile(mutagen() + "/no-tags.mp3");
    std::string m4a = readFile(mutagen() + "/has-tags.m4a");
    std::string wv = readFile(mutagen() + "/dsd.wv");
    if (flac.empty() || mp3.empty() || m4a.empty() || wv.empty()) GTEST_SKIP() << "corpus not found";
    struct Case {
        const char* device;
        std::string bytes;
    };
    // Each builder puts the title before the numbered entries, so cutting the list at the end
    // cannot lose it. ID3 tags go in front of the audio and APE tags behind it, where their footer
    // is looked for.
    const Case cases[] = {
        {"/data/media/0/T/many.flac", flacWithComments(flac, 100000)},
        {"/data/media/0/T/many.mp3", id3WithFrames(100000) + mp3},
        {"/data/media/0/T/some.flac", flacWithComments(flac, 50)},
        {"/data/media/0/T/some.mp3", id3WithFrames(50) + mp3},
        // The container layer refuses more than 65536 APE items by itself.
        {"/data/media/0/T/ape.wv", wv + apeTag(60000)},
        {"/data/media/0/T/some-ape.wv", wv + apeTag(50)},
        {"/data/media/0/T/some.m4a", mp4WithItems(m4a, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        ASSERT_FALSE(c.bytes.empty());
        root.write(c.device, c.bytes);
        TagReader reader;
        ASSERT_EQ(reader.open(c.device, false), 1);
        EXPECT_GE(reader.audioStreamIndex(), 0);
        // The margin of 16 leaves room for entries beyond the limited block. The lower bound of 50
        // shows that lists of ordinary length are not cut.
        EXPECT_LE(reader.tagEntryCount(), FileView::kMaxTagEntries + 16);
        EXPECT_GE(reader.tagEntryCount(), 50u);
        char title[TagReader::kTagBytes];
        ASSERT_EQ(reader.GetTags(TAG_TITLE, title), 1);
        EXPECT_STREQ(title, "First Title");
        char duration[TagReader::kTagBytes];
        ASSERT_EQ(reader.GetTags(TAG_DURATION, duration), 1);
        EXPECT_GT(std::atoi(duration), 0);
    }
}

// An MP4 metadata list that long is dropped whole: the file keeps its
// streams and takes its names from the path.
TEST_F(TagReaderTest, HugeMp4MetadataListsAreLeftOut) {
    std::string m4a = readFile(mutagen() + "/has-tags.m4a");
    if (m4a.empty()) GTEST_SKIP() << "corpus not found";
    root.write("/data/media/0/T/many.m4a", mp4WithItems(m4a, 100000));
    TagReader reader;
    ASSERT_EQ(reader.open("/data/media/0/T/many.m4a", false), 1);
    EXPECT_GE(reader.audioStreamIndex(), 0);
    EXPECT_LE(reader.tagEntryCount(), 16u);
}

// A FIFO named like a song must not block the reader.
TEST_F(TagReaderTest, SpecialFilesGiveAnEmptyReader) {
    fs::create_directories(root.host("/data/media/0/P"));
    // Nothing opens the other end of the pipe, so a plain blocking open for reading would hang the
    // test instead of failing it.
    ASSERT_EQ(mkfifo(root.host("/data/media/0/P/pipe.mp3").c_str(), 0644), 0);
    TagReader reader;
    EXPECT_EQ(reader.open("/data/media/0/P/pipe.mp3", false), 0);
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(reader.open("/data/media/0/P", true), 0);
    CursorRow row = analyze("/data/media/0/P/pipe.mp3");
    EXPECT_STREQ(row.getText("title"), "pipe");
}

TEST_F(TagReaderTest, UndecodableFolderPictureLeavesNoCacheFile) {
    root.write("/data/media/0/A/cover.jpg", "not a jpeg");
    root.write("/data/media/0/A/1.mp3");
    CursorRow row = analyze("/data/media/0/A/1.mp3", "/data/media/0/A/cover.jpg");
    EXPECT_STREQ(row.getText("img_path"), kNullText);
    EXPECT_STREQ(row.getText("coverimg_path"), kNullText);
    // Temporary files count too: the folder must exist and hold nothing, so a half-written picture
    // left by the failed decoding would be noticed.
    EXPECT_TRUE(fs::is_empty(root.host("/data/.album_img")));
}

TEST_F(TagReaderTest, OversizedEmbeddedPictureCountsAsNone) {
    std::string mp3 = readFile(mutagen() + "/no-tags.mp3");
    if (mp3.empty()) GTEST_SKIP() << "corpus not found";
    root.write("/data/media/0/Big/huge.mp3", id3WithPicture(30u * 1000 * 1000) + mp3);
    root.write("/data/media/0/Big/small.mp3", id3WithPicture(5000) + mp3);
    root.write("/data/media/0/Big/folder.bmp", tinyBmp());
    TagReader reader;
    ASSERT_EQ(reader.open("/data/media/0/Big/small.mp3", false), 1);
    EXPECT_EQ(reader.getPicture(), PICTURE_JPEG);
    EXPECT_EQ(reader.pictureLength(), 5000u);
    // The reader is opened again without close() in between, so the length of 0 also proves that
    // the 5000 bytes of the previous file were forgotten.
    ASSERT_EQ(reader.open("/data/media/0/Big/huge.mp3", false), 1);
    EXPECT_EQ(reader.getPicture(), PICTURE_NONE);
    EXPECT_EQ(reader.pictureLength(), 0u);
    reader.close();
    // With the embedded picture refused, the folder image is used, as for a song that has none.
    CursorRow row = analyze("/data/media/0/Big/huge.mp3", "/data/media/0/Big/folder.bmp");
    EXPECT_STREQ(row.getText("coverimg_path"), "/data/media/0/Big/folder.bmp");
}

TEST_F(TagReaderTest, BitDepthOfHighResolutionFiles) {
    if (!haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    struct Case {
        const char* name;
        const char* args;
        int depth;
        int rate;
    };
    // The FLAC encoder takes 24-bit audio in 32-bit samples, so s32 is expected to read back as
    // 24, while the 32-bit WAV files, integer and float, keep 32.
    const Case cases[] = {
        {"24.flac", "-ar 96000 -c:a flac -sample_fmt s32", 24, 96000},
        {"16.flac", "-ar 44100 -c:a flac -sample_fmt s16", 16, 44100},
        {"32.wav", "-ar 48000 -c:a pcm_s32le", 32, 48000},
        {"f32.wav", "-ar 48000 -c:a pcm_f32le", 32, 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string device = std::string("/data/media/0/hires/") + c.name;
        fs::create_directories(root.host("/data/media/0/hires"));
        std::string cmd =
            std::string(
                "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=1 -ac 2 ") +
            c.args + " " + shellQuoted(root.host(device));
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        AudioInfo info;
        ASSERT_EQ(getAudioInfo(device.c_str(), info), 1);
        EXPECT_EQ(info.bitDepth, c.depth);
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_NEAR(info.duration, 1000, 30);
    }
}

}  // namespace
}  // namespace velto
