// veltotool and kwctl run as a developer runs them, on real files: every
// line they print goes through a JSON parser, and their exit codes, error
// lines and help are what the tools' contract promises.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "keywarden/support/TestRoot.h"
#include "tools/ToolRun.h"

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using toolstest::jsonLines;
using toolstest::runTool;
using toolstest::runToolOnTerminal;
using toolstest::ToolRun;

namespace {

// VELTO_CORPUS_DIR wins when it is set; otherwise the corpus is looked for in a shared folder
// beside the source tree.
std::string corpusDir() {
    if (const char* env = std::getenv("VELTO_CORPUS_DIR")) return env;
    return std::string(VELTO_SOURCE_DIR) + "/../shared/corpus";
}

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the helper and the test would go on. The do/while makes it a single statement.
#define NEED_CORPUS()                                                                       \
    do {                                                                                    \
        if (!fs::is_directory(corpusDir() + "/tags/mutagen"))                               \
            GTEST_SKIP() << "corpus not found at " << corpusDir() << " (VELTO_CORPUS_DIR)"; \
    } while (0)

std::string corpus(const std::string& relative) {
    return corpusDir() + "/" + relative;
}

// Makes the parent folders first and replaces a file that is already there. The stream is a
// temporary, closed at the end of the statement, so a tool started next sees all the bytes.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Splits at newlines; a newline at the very end adds no empty last line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Quiet by default: without -v, every line on stderr is the tool's own.
void expectOnlyToolLines(const ToolRun& r, const std::string& prefix) {
    // rfind with position 0 can match just at the start, so this tests for a prefix. An empty
    // stderr passes.
    for (const auto& line : lines(r.err))
        EXPECT_EQ(line.rfind(prefix, 0), 0u) << "stray line on stderr: " << line;
}

// Gives each test a temporary folder of its own with an empty device root inside it, and removes
// both afterwards, so that no test sees the files or the library of another.
class ToolContract : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place with the name it chose.
        char pattern[] = "/tmp/toolcontract-XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern));
        mDir = pattern;
        mRoot = mDir + "/root";
        fs::create_directories(mRoot);
    }
    void TearDown() override {
        // The error_code overloads keep the clean-up from throwing when something cannot be
        // removed. Owner rights are put back on the folder first, since deleting its entries needs
        // them.
        std::error_code ec;
        fs::permissions(mDir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(mDir, ec);
    }
    std::string mDir;
    std::string mRoot;
};

// Exit status 2 stands for a call the tool refuses, as opposed to 1 for an input it tried and
// could not read. Nothing may go to stdout, so a program reading the JSON lines gets no half
// answer.
TEST_F(ToolContract, BadUsageExitsTwoWithAMessageAndNothingOnStdout) {
    // Two paths of the wrong kind: a file where scan wants a folder and, on the next line, a
    // folder where m3u wants a playlist file.
    writeFile(mRoot + "/data/media/0/notes.txt", "not a folder");
    fs::create_directories(mRoot + "/data/media/0/lists.m3u");
    // Never created here. It is passed as --root to several subcommands, and the end of the test
    // checks that none of them made it.
    const std::string missing = mDir + "/no-such-root";
    // Each row is one command line. Some values sit just past a limit: language 14 is refused
    // while the help lists 13 as Italian, and mode 4 is refused while mode 3 is used by the play
    // test. Others have an argument too few or too many, or an option without its value.
    const std::vector<std::vector<std::string>> veltotool = {
        {},
        {"nosuch"},
        {"help", "nosuch"},
        {"help", "tags", "cue"},
        {"tags"},
        {"tags", "--bogus", "x.mp3"},
        {"tags", "--lang", "abc", "x.mp3"},
        {"tags", "--lang", "14", "x.mp3"},
        {"tags", "--lang", "-1", "x.mp3"},
        {"tags", "x.mp3", "--lang"},
        {"tags", "--root"},
        {"tags", "--root", missing, "x.mp3"},
        {"cue"},
        {"cue", "a.cue", "b.cue"},
        {"cue", "--lang", "99", "a.cue"},
        {"cue", "--root", mRoot, "a.cue"},
        {"sacd"},
        {"sacd", "a.iso", "b.iso"},
        {"scan"},
        {"scan", mRoot},
        {"scan", "--root", missing},
        {"scan", "--root", mRoot + "/data/media/0/notes.txt"},
        {"scan", "--root", mRoot, "/data/media/0/absent"},
        {"scan", "--root", mRoot, "/data/media/0/notes.txt"},
        {"scan", "--root", mRoot, "data/media/0"},
        {"scan", "--root", mRoot, "/data", "/data"},
        {"m3u", "--root", mRoot},
        {"m3u", "--root", missing, "/data/list.m3u"},
        {"m3u", "--root", mRoot, "/data/absent.m3u"},
        {"m3u", "--root", mRoot, "/data/media/0/lists.m3u"},
        {"m3u", "--root", mRoot, "/a.m3u", "/b.m3u"},
        {"library", "songs"},
        {"library", "--root", mRoot},
        {"library", "--root", mRoot, "tracks"},
        {"library", "--root", mRoot, "songs", "albums"},
        {"library", "--root", mRoot, "songs", "--lang", "x"},
        {"library", "--root", missing, "songs"},
        {"play"},
        {"play", "--mode", "4", "a.wav"},
        {"play", "--mode"},
        {"play", "--eq", "Jazz", "a.wav"},
        {"play", "--mode", "1", "--tracks", "0", "a.wav"},
        {"play", "--tracks", "2", "a.wav"},
        {"play", "--frobnicate", "a.wav"},
        {"play", "--gapless=yes", "a.wav"},
        {"play", "--out", mDir + "/no/such/folder/out.wav", "a.wav"},
        {"res"},
        {"res", "dump"},
        {"res", "dump", "a", "b"},
        {"res", "explode", "a"},
        {"res", "string", "a", "x", "1"},
        {"res", "string", "a", "1", "14"},
        {"res", "picture", "a", "x", "out.png"},
    };
    for (const auto& args : veltotool) {
        // Puts the arguments into the trace, so a failure names the command line that caused it.
        std::string shown;
        for (const auto& a : args) shown += " " + a;
        SCOPED_TRACE("veltotool" + shown);
        ToolRun r = runTool("veltotool", args);
        EXPECT_EQ(r.exit, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
    // No daemon runs in this test, so these rows have to be refused on their arguments alone. The
    // last row names a socket that does not exist and still expects 2: the listener argument is
    // checked before the connection, which would give exit status 1.
    const std::vector<std::vector<std::string>> kwctl = {
        {},
        {"--bogus", "info"},
        {"frob"},
        {"raw"},
        {"raw", "6"},
        {"raw", "6", "zz"},
        {"raw", "x", "00"},
        {"info", "extra"},
        {"--socket"},
        {"--listen", "abc", "call", "allocateUniqueId", "1"},
        {"call"},
        {"call", "noSuchOperation", "1"},
        {"call", "checkRights", "5"},
        {"call", "checkRights", "five", "/a", "1"},
        {"call", "checkRights", "5", "/a", "1", "extra"},
        {"call", "consumeRights", "5", "id=3", "0", "0"},
        {"--socket", "/nonexistent/socket", "call", "setEventListener", "1", "somebody"},
    };
    for (const auto& args : kwctl) {
        std::string shown;
        for (const auto& a : args) shown += " " + a;
        SCOPED_TRACE("kwctl" + shown);
        ToolRun r = runTool("kwctl", args);
        EXPECT_EQ(r.exit, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
    EXPECT_FALSE(fs::exists(missing)) << "a tool made the root it was told to use";
}

TEST_F(ToolContract, HelpGivesArgumentsFieldsExitCodesAndLanguages) {
    ToolRun list = runTool("veltotool", {"help"});
    EXPECT_EQ(list.exit, 0);
    const std::vector<std::string> subcommands = {"tags", "cue",     "sacd", "scan",
                                                  "m3u",  "library", "play", "res"};
    for (const auto& sub : subcommands) {
        SCOPED_TRACE(sub);
        // The two spaces before and the one after the name pin it to its own entry in the list, so
        // the word inside another sentence does not count.
        EXPECT_NE(list.out.find("  " + sub + " "), std::string::npos);
        // Both ways of asking, "tags --help" and "help tags", must give a full help text on
        // stdout.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{sub, "--help"}, std::vector<std::string>{"help", sub}}) {
            ToolRun r = runTool("veltotool", args);
            EXPECT_EQ(r.exit, 0);
            EXPECT_EQ(r.out.rfind("usage: veltotool " + sub, 0), 0u) << r.out;
            EXPECT_NE(r.out.find("output"), std::string::npos);
            EXPECT_NE(r.out.find("exit status"), std::string::npos);
            bool languages = sub == "tags" || sub == "cue" || sub == "library" || sub == "res";
            // Compares two truth values, so it works both ways: the four subcommands that take a
            // language must list them, and the other four must not.
            EXPECT_EQ(r.out.find("13 Italian") != std::string::npos, languages) << r.out;
        }
    }
    ToolRun kw = runTool("kwctl", {"--help"});
    EXPECT_EQ(kw.exit, 0);
    // Each operation on a line of its own with its argument names.
    const std::vector<std::pair<std::string, std::string>> operations = {
        {"getContentConstraints", "UNIQUE_ID PATH ACTION"},
        {"decrypt", "UNIQUE_ID SESSION UNIT_ID OUTPUT_CAPACITY BYTES [IV]"},
        {"openDecryptSession", "UNIQUE_ID URI MIME"},
        {"setEventListener", "UNIQUE_ID null|listener"}};
    for (const auto& [op, arguments] : operations) {
        bool found = false;
        // Name and arguments have to be on the same line. The spaces around the name stop it from
        // matching inside a longer operation name.
        for (const auto& line : lines(kw.out))
            found = found || (line.find(" " + op + " ") != std::string::npos &&
                              line.find(arguments) != std::string::npos);
        EXPECT_TRUE(found) << op << " " << arguments << "\n" << kw.out;
    }
    EXPECT_NE(kw.out.find("exit status"), std::string::npos);
}

TEST_F(ToolContract, TagsOnTheCorpusAndOnHostileNames) {
    NEED_CORPUS();
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(corpus("tags/mutagen")))
        if (e.is_regular_file()) files.push_back(e.path().string());
    // directory_iterator gives no fixed order; sorting makes the run, and any failure it shows,
    // repeatable.
    std::sort(files.begin(), files.end());
    const std::string latin = mDir +
                              "/m\xff"
                              "sic.mp3";
    const std::string gbk = mDir + "/\xc4\xe3\xba\xc3.flac";
    fs::copy_file(corpus("tags/mutagen/lame.mp3"), latin);
    fs::copy_file(corpus("tags/mutagen/no-tags.flac"), gbk);
    // These three go in last and in this order, because the checks at the end find their results
    // by counting back from the end of the output.
    files.push_back(latin);
    files.push_back(gbk);
    files.push_back(mDir);  // a folder: an input error, not a crash
    // The "--" ends the options, so whatever follows is taken as a path.
    std::vector<std::string> args = {"tags", "--lang", "0", "--"};
    args.insert(args.end(), files.begin(), files.end());
    ToolRun r = runTool("veltotool", args);
    auto docs = jsonLines(r.out);
    // One output line for each input, failed ones included. This has to be an ASSERT, since the
    // loop pairs docs[i] with files[i].
    ASSERT_EQ(docs.size(), files.size());
    bool anyError = false;
    for (size_t i = 0; i < docs.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const json& d = docs[i];
        ASSERT_TRUE(d.contains("path"));
        if (d.contains("error")) {
            anyError = true;
            EXPECT_NE(r.err.find(files[i] + ": " + d["error"].get<std::string>()), std::string::npos)
                << "the error line must name the input and the reason";
            continue;
        }
        EXPECT_EQ(d["tags"].size(), 10u);
        // Counts the columns of the row without their _bytes companions, which come and go with
        // the bytes of the file. The 19 agrees with the column list in the scan test below.
        int pairs = 0;
        for (auto it = d["row"].begin(); it != d["row"].end(); ++it)
            pairs += it.key().find("_bytes") == std::string::npos;
        EXPECT_EQ(pairs, 19);
        EXPECT_TRUE(d["probe"]["sample_rate"].is_number());
    }
    // The folder added last guarantees at least one error, so the exit status checked next is
    // certain to be the failing one.
    EXPECT_TRUE(anyError);
    EXPECT_EQ(r.exit, 1) << "an input that could not be read makes the run exit 1";
    expectOnlyToolLines(r, "veltotool tags: ");

    const json& l = docs[docs.size() - 3];
    EXPECT_EQ(l["path_bytes"], toolstest::hexOf(latin));
    // The row's name is text: the library decodes the name's bytes (here as
    // Latin-1), while the path keeps them exactly.
    EXPECT_EQ(l["row"]["name"],
              "m\xc3\xbf"
              "sic.mp3");
    // The decoded name is valid UTF-8, so it needs no companion, although the path of the same
    // file does.
    EXPECT_FALSE(l["row"].contains("name_bytes"));
    const json& g = docs[docs.size() - 2];
    EXPECT_EQ(g["path_bytes"], toolstest::hexOf(gbk));
    EXPECT_EQ(docs.back()["error"], "Is a directory");
}

TEST_F(ToolContract, CueOnEverySheetOfTheCorpusAndItsErrors) {
    NEED_CORPUS();
    int sheets = 0;
    for (const auto& e : fs::recursive_directory_iterator(corpus("cue"))) {
        if (e.path().extension() != ".cue") continue;
        ++sheets;
        SCOPED_TRACE(e.path().string());
        // A run for each sheet, because cue takes exactly one file; two are refused as bad usage.
        ToolRun r = runTool("veltotool", {"cue", "--lang", "6", e.path().string()});
        auto docs = jsonLines(r.out);
        ASSERT_EQ(docs.size(), 1u);
        // A sheet from the corpus may fail to read; what is fixed is that the exit status and the
        // error field agree.
        EXPECT_EQ(r.exit, docs[0].contains("error") ? 1 : 0);
        if (r.exit == 0) {
            EXPECT_TRUE(docs[0]["tracks"].is_array());
        }
        expectOnlyToolLines(r, "veltotool cue: ");
    }
    // Guards against a corpus with no sheets in it, for which the loop above would pass without
    // testing anything.
    EXPECT_GT(sheets, 100);

    const std::string big = mDir + "/big.cue";
    // 4 + 10000 + 1 = 10005 bytes, six more than the 9999 the reader accepts.
    writeFile(big, "REM " + std::string(10000, 'x') + "\n");
    const std::string locked = mDir + "/locked.cue";
    writeFile(locked, "TITLE \"x\"\n");
    fs::permissions(locked, fs::perms::none);
    struct Case {
        std::string file, reason;
    };
    std::vector<Case> cases = {{mDir + "/absent.cue", "No such file or directory"},
                               {mDir, "Is a directory"},
                               {big, "above the reader's 9999"}};
    // Root can read a file whatever its permission bits say, so the locked sheet gives an error
    // just for other users.
    if (::geteuid() != 0) cases.push_back({locked, "Permission denied"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ToolRun r = runTool("veltotool", {"cue", c.file});
        EXPECT_EQ(r.exit, 1);
        auto docs = jsonLines(r.out);
        ASSERT_EQ(docs.size(), 1u);
        EXPECT_NE(docs[0]["error"].get<std::string>().find(c.reason), std::string::npos) << docs[0];
        // The path and the reason are looked for separately, which leaves the wording between them
        // open.
        EXPECT_NE(r.err.find(c.file + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
}

TEST_F(ToolContract, FirmwareLogLinesOnlyWithVerbose) {
    const std::string big = mDir + "/big.cue";
    writeFile(big, "REM " + std::string(10000, 'x') + "\n");
    struct Case {
        std::vector<std::string> args;
        bool verbose;
    };
    // The option has to work before the subcommand and also after the file name.
    for (const Case& c :
         {Case{{"cue", big}, false}, Case{{"-v", "cue", big}, true}, Case{{"cue", big, "-v"}, true}}) {
        SCOPED_TRACE(c.verbose ? "verbose" : "quiet");
        ToolRun r = runTool("veltotool", c.args);
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(jsonLines(r.out).size(), 1u);
        EXPECT_NE(r.err.find("veltotool cue: " + big + ": "), std::string::npos)
            << "errors are never silenced";
        // The reader's own warning about the sheet, from the firmware's log.
        EXPECT_EQ(r.err.find("is 10005 bytes, above 9999") != std::string::npos, c.verbose) << r.err;
    }
}

// A file that is no disc image still gets a whole document, with both flags false and rows as an
// array, so a reader need not treat it specially. The exit status and the line on stderr tell of
// the failure.
TEST_F(ToolContract, SacdOnAFileThatIsNoImage) {
    NEED_CORPUS();
    const std::string file = corpus("tags/mutagen/silence-2s-PCM-16000-08-notags.wav");
    ToolRun r = runTool("veltotool", {"sacd", file});
    EXPECT_EQ(r.exit, 1);
    auto docs = jsonLines(r.out);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]["is_sacd"], false);
    EXPECT_EQ(docs[0]["opened"], false);
    EXPECT_TRUE(docs[0]["rows"].is_array());
    EXPECT_NE(r.err.find(file + ": "), std::string::npos);
}

// One root through scan, library and m3u, as a developer checks what the
// screens will list after a scan.
TEST_F(ToolContract, ScanThenTheLibraryAsTheScreensListItThenAnM3uImport) {
    NEED_CORPUS();
    const std::string music = mRoot + "/data/media/0/Music";
    // A source name under the corpus's tags/mutagen folder and the place below Music it is copied
    // to.
    struct Copy {
        const char* from;
        const char* to;
    };
    // Seven files in three folders and five formats. The last one has a byte in its name that is
    // not UTF-8, so that the song list further down must carry a _bytes field.
    for (Copy c :
         {Copy{"lame.mp3", "A/lame.mp3"}, Copy{"id3v22-test.mp3", "A/id3v22.mp3"},
          Copy{"silence-44-s.flac", "B/silence.flac"}, Copy{"has-tags.m4a", "B/tags.m4a"},
          Copy{"example.opus", "C/example.opus"}, Copy{"silence-2s-PCM-44100-16-ID3v23.wav", "C/s.wav"},
          Copy{"no-tags.mp3", "C/\xff-name.mp3"}}) {
        fs::create_directories(fs::path(music + "/" + c.to).parent_path());
        // Checked first, so that a file absent from the corpus is named instead of surfacing as an
        // exception from copy_file.
        ASSERT_TRUE(fs::exists(corpus(std::string("tags/mutagen/") + c.from))) << c.from;
        fs::copy_file(corpus(std::string("tags/mutagen/") + c.from), music + "/" + c.to);
    }
    ToolRun scan = runTool("veltotool", {"scan", "--root", mRoot});
    ASSERT_EQ(scan.exit, 0) << scan.err;
    EXPECT_EQ(scan.err, "") << "quiet by default (standard error is no terminal here)";
    auto scanned = jsonLines(scan.out);
    ASSERT_EQ(scanned.size(), 1u);
    // Kept for the rest of the test: the second scan, the song list and the sums over the groups
    // must all come to the same number.
    const int rows = scanned[0]["rows"];
    EXPECT_EQ(scanned[0]["files"], 7);
    EXPECT_EQ(rows, 7);
    ASSERT_FALSE(scanned[0]["notifications"].empty());
    EXPECT_EQ(scanned[0]["notifications"].front(), 14);
    EXPECT_EQ(scanned[0]["notifications"].back(), 15);

    // On a terminal the scan shows how far it is.
    ToolRun shown = runToolOnTerminal("veltotool", {"scan", "--root", mRoot});
    EXPECT_EQ(shown.exit, 0);
    EXPECT_NE(shown.err.find("%"), std::string::npos) << shown.err;
    EXPECT_EQ(jsonLines(shown.out).size(), 1u) << "progress never goes to standard output";

    ToolRun folder = runTool("veltotool", {"scan", "--root", mRoot, "/data/media/0/Music/B"});
    EXPECT_EQ(folder.exit, 0) << folder.err;
    ASSERT_EQ(jsonLines(folder.out).size(), 1u);
    // Folder B holds two files, yet the answer is still 7: rows counts the whole library, not what
    // this scan visited, and scanning one folder must not drop the songs of the others.
    EXPECT_EQ(jsonLines(folder.out)[0]["rows"], rows);

    ToolRun songs = runTool("veltotool", {"library", "--root", mRoot, "songs"});
    ASSERT_EQ(songs.exit, 0) << songs.err;
    std::vector<ordered_json> songRows;
    // Parsed as ordered_json because the plain json type sorts its keys, which would hide the
    // column order tested here.
    for (const auto& line : lines(songs.out)) songRows.push_back(ordered_json::parse(line));
    ASSERT_EQ(static_cast<int>(songRows.size()), rows);
    const std::vector<std::string> order = {"times",     "path",      "md5",      "name",         "name_key",
                                            "inPlay",    "track",     "disc_num", "title",        "title_key",
                                            "album",     "album_key", "artist",   "artist_key",   "genre",
                                            "genre_key", "duration",  "img_path", "coverimg_path"};
    // Set in the loop when some key has the _bytes suffix. Such keys are left out of the order
    // check, because they appear just for rows that need them.
    bool sawBytes = false;
    for (size_t i = 0; i < songRows.size(); ++i) {
        std::vector<std::string> keys;
        for (auto it = songRows[i].begin(); it != songRows[i].end(); ++it)
            if (it.key().find("_bytes") == std::string::npos)
                keys.push_back(it.key());
            else
                sawBytes = true;
        EXPECT_EQ(keys, order);
        EXPECT_TRUE(songRows[i]["track"].is_number());
        // A plain byte comparison of neighbouring title keys; equal keys are allowed.
        if (i > 0) {
            EXPECT_LE(songRows[i - 1]["title_key"].get<std::string>(),
                      songRows[i]["title_key"].get<std::string>())
                << "all songs open in title order";
        }
    }
    EXPECT_TRUE(sawBytes) << "the \\xff file name keeps its bytes";

    // A library mode and the field that names the group in its rows.
    struct Group {
        const char* mode;
        const char* key;
    };
    for (Group g : {Group{"albums", "album"}, Group{"artists", "artist"}, Group{"genres", "genre"}}) {
        SCOPED_TRACE(g.mode);
        ToolRun r = runTool("veltotool", {"library", "--root", mRoot, g.mode, "--lang", "0"});
        ASSERT_EQ(r.exit, 0) << r.err;
        int total = 0;
        std::set<std::string> seen;
        for (const auto& d : jsonLines(r.out)) {
            ASSERT_TRUE(d.contains(g.key));
            // insert reports false for a value seen before. dump() turns the field into text, so a
            // value that is not a string can be compared as well.
            EXPECT_TRUE(seen.insert(d[g.key].dump()).second) << "one row per " << g.key;
            EXPECT_GT(d["songs"].get<int>(), 0);
            // With the group names distinct, the sum reaching the number of rows shows that no
            // song is lost or counted twice.
            total += d["songs"].get<int>();
        }
        EXPECT_EQ(total, rows) << "every song is in exactly one group";
    }
    // Two entries that exist, written relative to the playlist's own folder, and one that does
    // not. The import must turn the first two into full device paths and put the third under
    // skipped.
    writeFile(mRoot + "/data/media/0/Music/mix.m3u", "#EXTM3U\nA/lame.mp3\nB/silence.flac\nmissing.mp3\n");
    ToolRun m3u = runTool("veltotool", {"m3u", "--root", mRoot, "/data/media/0/Music/mix.m3u"});
    ASSERT_EQ(m3u.exit, 0) << m3u.err;
    auto imported = jsonLines(m3u.out);
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0]["members"], json::parse(R"(["/data/media/0/Music/A/lame.mp3",
                                                     "/data/media/0/Music/B/silence.flac"])"));
    ASSERT_EQ(imported[0]["skipped"].size(), 1u);
    EXPECT_TRUE(imported[0]["playlist"]["id"].is_number());

    // Reads back what the import stored, in a separate run of the tool, so the playlist must have
    // been saved in the library under this root. The id and name must be those the import
    // reported.
    ToolRun playlists = runTool("veltotool", {"library", "--root", mRoot, "playlists"});
    ASSERT_EQ(playlists.exit, 0) << playlists.err;
    auto lists = jsonLines(playlists.out);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0]["id"], imported[0]["playlist"]["id"]);
    EXPECT_EQ(lists[0]["name"], imported[0]["playlist"]["name"]);
    EXPECT_EQ(lists[0]["songs"], 2);
}

TEST_F(ToolContract, PlayNamesWhatItSkippedAndRepeatsOneAsTheListDoes) {
    NEED_CORPUS();
    const std::string a = corpus("tags/mutagen/silence-2s-PCM-16000-08-notags.wav");
    const std::string b = corpus("tags/mutagen/silence-2s-PCM-44100-16-ID3v23.wav");
    const std::string text = mDir + "/readme.mp3";
    // Has the name of an MP3 but is 4096 times the letter x, so it can be opened and still not
    // played.
    writeFile(text, std::string(4096, 'x'));
    const std::string absent = mDir + "/absent.flac";
    const std::string out = mDir + "/out.wav";

    // The two bad files stand between the two good ones, at positions 1 and 2, the index values
    // expected below. Playing has to go on past them, and the run still exits with 0.
    ToolRun r = runTool("veltotool", {"play", "--out", out, a, absent, text, b});
    ASSERT_EQ(r.exit, 0) << r.err;
    auto docs = jsonLines(r.out);
    ASSERT_EQ(docs.size(), 1u);
    const json& d = docs[0];
    EXPECT_EQ(d["tracks_started"], 2);
    ASSERT_EQ(d["skipped"].size(), 2u) << d;
    EXPECT_EQ(d["skipped"][0]["index"], 1);
    EXPECT_EQ(d["skipped"][0]["error"], "No such file or directory");
    EXPECT_EQ(d["skipped"][1]["index"], 2);
    EXPECT_EQ(d["skipped"][1]["path"], text);
    EXPECT_NE(r.err.find(absent + ": No such file or directory"), std::string::npos) << r.err;
    // Just the path is checked here; the reason for a file that is no audio is left open.
    EXPECT_NE(r.err.find(text + ": "), std::string::npos) << r.err;
    EXPECT_GT(d["frames_written"].get<int64_t>(), 0);
    EXPECT_GT(d["sample_rate"].get<int>(), 0);
    EXPECT_GT(d["channels"].get<int>(), 0);
    EXPECT_GT(d["bits"].get<int>(), 0);
    EXPECT_TRUE(fs::exists(out));
    expectOnlyToolLines(r, "veltotool play: ");

    // Without --out no sound file is written, so the fields that describe it must be present and
    // null instead of holding a 0 that looks like a result.
    ToolRun bare = runTool("veltotool", {"play", a});
    ASSERT_EQ(bare.exit, 0) << bare.err;
    auto bareDoc = jsonLines(bare.out);
    ASSERT_EQ(bareDoc.size(), 1u);
    for (const char* k : {"frames_written", "sample_rate", "channels", "bits"})
        EXPECT_TRUE(bareDoc[0][k].is_null()) << k;
    EXPECT_TRUE(bareDoc[0]["skipped"].empty());

    struct RepeatCase {
        std::vector<std::string> args;
        int starts;
    };
    // Mode 3 repeats one file. Without --tracks the run stops after as many starts as files were
    // given, here 2, and both are the first file; with --tracks 3 a single file starts three
    // times.
    for (const RepeatCase& c : {RepeatCase{{"play", "--mode", "3", a, b}, 2},
                                RepeatCase{{"play", "--mode", "3", "--tracks", "3", a}, 3}}) {
        ToolRun rr = runTool("veltotool", c.args);
        ASSERT_EQ(rr.exit, 0) << rr.err;
        auto rd = jsonLines(rr.out);
        ASSERT_EQ(rd.size(), 1u);
        EXPECT_EQ(rd[0]["tracks_started"], c.starts) << rd[0];
        int starts = 0;
        for (const auto& e : rd[0]["events"]) {
            if (e["event"] != "track_start") continue;
            // Counted from the events as well, so the total in tracks_started and the list of
            // events cannot drift apart.
            ++starts;
            EXPECT_EQ(e["index"], 0) << "repeat one stays on the first file";
        }
        EXPECT_EQ(starts, c.starts);
    }

    // With nothing playable the run fails with 1, while the first run above, with some files
    // skipped, succeeded.
    ToolRun none = runTool("veltotool", {"play", absent});
    EXPECT_EQ(none.exit, 1);
    auto noneDoc = jsonLines(none.out);
    ASSERT_EQ(noneDoc.size(), 1u);
    EXPECT_TRUE(noneDoc[0].contains("error"));
}

TEST_F(ToolContract, ResOnTheBuiltResourceFileAndOnOtherFiles) {
    const std::string data = std::string(VELTO_BINARY_DIR) + "/image/system/velto/apps/player.data";
    // Fails instead of skipping: this file comes from the build itself, not from the corpus.
    ASSERT_TRUE(fs::exists(data)) << "the build makes the device image data";
    ToolRun dump = runTool("veltotool", {"res", "dump", data});
    EXPECT_EQ(dump.exit, 0);
    auto dumped = jsonLines(dump.out);
    ASSERT_EQ(dumped.size(), 1u);
    EXPECT_GT(dumped[0]["entries"].get<int>(), 0);
    EXPECT_GT(dumped[0]["strings"].get<int>(), 0);
    ToolRun string = runTool("veltotool", {"res", "string", data, "3", "1"});
    EXPECT_EQ(string.exit, 0) << string.err;
    ASSERT_EQ(jsonLines(string.out).size(), 1u);
    ToolRun picture = runTool("veltotool", {"res", "picture", data, "2371", mDir + "/p.png"});
    EXPECT_EQ(picture.exit, 0) << picture.err;
    ASSERT_EQ(jsonLines(picture.out).size(), 1u);
    ToolRun check = runTool("veltotool", {"res", "check", data});
    EXPECT_EQ(check.exit, 0) << check.err;
    ASSERT_EQ(jsonLines(check.out).size(), 1u);

    const std::string other = mDir + "/other.bin";
    // A file that can be read but has the wrong content, set against one that is absent: two
    // different reasons that must not be mixed up.
    writeFile(other, std::string(5000, '\x07'));
    for (const char* op : {"dump", "check"}) {
        for (const std::string& file : {other, mDir + "/absent.data"}) {
            SCOPED_TRACE(std::string(op) + " " + file);
            ToolRun r = runTool("veltotool", {"res", op, file});
            EXPECT_EQ(r.exit, 1);
            auto docs = jsonLines(r.out);
            ASSERT_EQ(docs.size(), 1u);
            std::string reason = file == other ? "not a resource file" : "No such file or directory";
            // The JSON field holds exactly the reason, while the line on stderr puts the path in
            // front of it.
            EXPECT_EQ(docs[0]["error"], reason);
            EXPECT_NE(r.err.find(file + ": " + reason), std::string::npos) << r.err;
        }
    }
}

TEST_F(ToolContract, KwctlAgainstTheRealDaemon) {
    // Declared before the daemon because locals are destroyed in reverse order: the daemon object
    // goes first, and the root it was built on outlives it. The engine is installed before the
    // daemon is constructed, too.
    kwtest::TestRoot root;
    root.installClearKey("system");
    kwtest::KeywardenProcess daemon(root);
    ASSERT_TRUE(daemon.started());
    const std::string socket = daemon.socketPath();

    ToolRun info = runTool("kwctl", {"--socket", socket, "info"});
    EXPECT_EQ(info.exit, 0) << info.err;
    auto infoDocs = jsonLines(info.out);
    ASSERT_EQ(infoDocs.size(), 1u);
    EXPECT_EQ(infoDocs[0]["descriptor"], "drm.IDrmManagerService");
    // The daemon must list an engine, which a root without any installed could not show.
    EXPECT_FALSE(infoDocs[0]["engines"].empty());

    ToolRun call = runTool("kwctl", {"--socket", socket, "call", "allocateUniqueId", "1"});
    EXPECT_EQ(call.exit, 0) << call.err;
    auto callDocs = jsonLines(call.out);
    ASSERT_EQ(callDocs.size(), 1u);
    EXPECT_EQ(callDocs[0]["status"], 0);
    EXPECT_TRUE(callDocs[0]["reply"][0].is_number());

    // The -5 begins with a dash but has to reach the call as its number. This checks just the exit
    // status, since what the daemon answers is not the point here.
    ToolRun negative = runTool("kwctl", {"--socket", socket, "call", "checkRights", "-5", "/m/x", "1"});
    EXPECT_EQ(negative.exit, 0) << "a negative number is an argument, not an option: " << negative.err;

    // An empty body is allowed when it is given as an argument; leaving the argument out, as "raw
    // 6" does in the usage test, is refused with 2.
    ToolRun raw = runTool("kwctl", {"--socket", socket, "raw", "6", ""});
    EXPECT_EQ(raw.exit, 0) << raw.err;
    auto rawDocs = jsonLines(raw.out);
    ASSERT_EQ(rawDocs.size(), 1u);
    // A raw reply stays undecoded as one string, unlike the array of values that call returns.
    EXPECT_TRUE(rawDocs[0]["reply"].is_string());

    // A path in the daemon's root where no socket was made. The command line is well formed, so
    // the failure counts as 1 and not 2, and stdout still carries one JSON line with the error.
    const std::string gone = root.path() + "/nobody";
    ToolRun unreachable = runTool("kwctl", {"--socket", gone, "info"});
    EXPECT_EQ(unreachable.exit, 1);
    auto goneDocs = jsonLines(unreachable.out);
    ASSERT_EQ(goneDocs.size(), 1u);
    EXPECT_NE(goneDocs[0]["error"].get<std::string>().find(gone + ": No such file or directory"),
              std::string::npos)
        << goneDocs[0];
    EXPECT_NE(unreachable.err.find("No such file or directory"), std::string::npos);
}

}  // namespace
