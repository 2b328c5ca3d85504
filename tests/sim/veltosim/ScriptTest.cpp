/*
 * Checks the text side of the simulator: scripts turned into commands, panel coordinates turned
 * into screen pixels, and command line options turned into settings. parseScript gives either a
 * list of commands or an error that starts with the line number, and a single bad line leaves the
 * list empty. The tests are mostly tables of input and expected result, and the last one runs the
 * parser over the scripts in the source tree.
 */
#include "sim/core/Script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/core/PanelInput.h"
#include "sim/core/SimOptions.h"

using namespace velto::sim;

namespace {

// Parses a line that should give exactly one command. ASSERT can't be used in a function that
// returns a value, so an empty list is answered with a default command instead of reading past its
// end.
ScriptCommand only(const std::string& line) {
    ParsedScript p = parseScript(line);
    EXPECT_EQ(p.error, "") << line;
    EXPECT_EQ(p.commands.size(), 1u) << line;
    return p.commands.empty() ? ScriptCommand{} : p.commands[0];
}

}  // namespace

TEST(ScriptParse, CommandsAndTheirNumbers) {
    struct Case {
        const char* line;
        ScriptCommand::Kind kind;
        std::vector<int> numbers;
    };
    // A bare number is in milliseconds, and the suffixes ms and s are understood: "3s" is 3000.
    // Names stand for codes, so power is 116 and next is 163. Where the hold or the timeout is
    // left out, the parser adds the default, so numbers has the same length either way.
    for (const Case& c : {
             Case{"key 116 2500", ScriptCommand::Key, {116, 2500}},
             Case{"key 115", ScriptCommand::Key, {115, kDefaultKeyHoldMs}},
             Case{"key power 3s", ScriptCommand::Key, {116, 3000}},
             Case{"key-down next", ScriptCommand::KeyDown, {163}},
             Case{"key-up 163", ScriptCommand::KeyUp, {163}},
             Case{"  tap 854 20  ", ScriptCommand::Tap, {854, 20}},
             Case{"drag 300 10 300 400 500", ScriptCommand::Drag, {300, 10, 300, 400, 500}},
             Case{"wait 250ms", ScriptCommand::Wait, {250}},
             Case{"expect-exit 81", ScriptCommand::ExpectExit, {81, kDefaultExpectExitMs}},
             Case{"expect-exit 80 30s", ScriptCommand::ExpectExit, {80, 30000}},
         }) {
        ScriptCommand cmd = only(c.line);
        EXPECT_EQ(cmd.kind, c.kind) << c.line;
        EXPECT_EQ(cmd.numbers, c.numbers) << c.line;
    }
}

TEST(ScriptParse, WaitLogPatternsAndTimeouts) {
    struct Case {
        const char* line;
        const char* pattern;
        int timeout;
    };
    // The last word counts as a timeout if it reads as a time and a pattern is left before it:
    // "boot 2" waits 2 ms for "boot", but "2644" alone is the pattern. Quotes settle the matter,
    // so "ends in 5s" stays whole. Inside them an escaped quote becomes a plain one, and \d keeps
    // its backslash for the regular expression.
    for (const Case& c : {
             Case{"wait-log boot 2", "boot", 2},
             Case{"wait-log boot", "boot", kDefaultWaitLogMs},
             Case{"wait-log now playing: .* 5s", "now playing: .*", 5000},
             Case{"wait-log \"a \\\"quoted\\\" \\d+ 3\" 1500", "a \"quoted\" \\d+ 3", 1500},
             Case{"wait-log \"ends in 5s\"", "ends in 5s", kDefaultWaitLogMs},
             Case{"wait-log 2644", "2644", kDefaultWaitLogMs},
         }) {
        ScriptCommand cmd = only(c.line);
        EXPECT_EQ(cmd.kind, ScriptCommand::WaitLog) << c.line;
        EXPECT_EQ(cmd.text, c.pattern) << c.line;
        // Stops before numbers[0] would read from an empty vector.
        ASSERT_EQ(cmd.numbers.size(), 1u);
        EXPECT_EQ(cmd.numbers[0], c.timeout) << c.line;
    }
}

TEST(ScriptParse, EventsScreenshotsAndComments) {
    ParsedScript p = parseScript(
        "# a scenario\n"
        "\n"
        "event battery 15 charging\n"
        "   # indented comment\n"
        "screenshot shots/now playing.png\n"
        "reboot   # and a trailing comment\n"
        "kill\n"
        "wait-log \"#[0-9] and # inside quotes\" 2s # outside\n"
        "wait-log a#b\n");
    ASSERT_EQ(p.error, "");
    // Nine lines give six commands, since the blank line and the two comment lines give none.
    ASSERT_EQ(p.commands.size(), 6u);
    // Lines are counted from 1 in the source text, comments and blank lines included, so errors
    // can point at the right place.
    EXPECT_EQ(p.commands[0].line, 3);
    EXPECT_EQ(p.commands[0].text, "battery");
    EXPECT_EQ(p.commands[0].words, (std::vector<std::string>{"15", "charging"}));
    // The path is the rest of the line and may contain spaces; it needs no quotes.
    EXPECT_EQ(p.commands[1].text, "shots/now playing.png");
    EXPECT_EQ(p.commands[2].kind, ScriptCommand::Reboot);
    EXPECT_EQ(p.commands[3].kind, ScriptCommand::Kill);
    // A # starts a comment at the beginning of a word, but not inside quotes and not in the middle
    // of a word such as a#b.
    EXPECT_EQ(p.commands[4].text, "#[0-9] and # inside quotes");
    EXPECT_EQ(p.commands[4].numbers, std::vector<int>{2000});
    EXPECT_EQ(p.commands[5].text, "a#b");
}

TEST(ScriptParse, BadLinesNameTheirLineAndStopEverything) {
    struct Case {
        const char* script;
        const char* errorStart;
    };
    for (const Case& c : {
             Case{"wait 10\nfly 3\n", "2: unknown command \"fly\""},
             Case{"key\n", "1: key takes"},
             Case{"key volume 3\n", "1: \"volume\" is not a key code"},
             Case{"key 115 soon\n", "1: \"soon\" is not a hold time"},
             Case{"key-down\n", "1: key-down takes CODE"},
             Case{"key-up next 100\n", "1: key-up takes CODE"},
             Case{"key-down volume\n", "1: \"volume\" is not a key code"},
             Case{"tap 10\n", "1: tap takes X Y"},
             Case{"tap 10 y\n", "1: \"y\" is not a number"},
             Case{"drag 1 2 3 4\n", "1: drag takes"},
             Case{"wait -5\n", "1: \"-5\" is not a time"},
             Case{"wait-log\n", "1: wait-log needs a pattern"},
             Case{"wait-log \"open\n", "1: the pattern's closing quote"},
             Case{"wait-log \"x\" later\n", "1: timeout \"later\""},
             Case{"event\n", "1: event takes"},
             Case{"event card-sideways\n", "1: unknown event \"card-sideways\""},
             Case{"screenshot\n", "1: screenshot takes"},
             Case{"reboot now\n", "1: reboot takes no arguments"},
             Case{"expect-exit 300\n", "1: \"300\" is not a number from 0 to 255"},
             Case{"\n\n\nexpect-exit 80 soon\n", "4: \"soon\" is not a time"},
         }) {
        ParsedScript p = parseScript(c.script);
        // rfind with position 0 can match only at the start, which makes this a test for the
        // prefix.
        EXPECT_EQ(p.error.rfind(c.errorStart, 0), 0u) << c.script << " gave " << p.error;
        // In the first case "wait 10" is valid, yet it must not be returned either: a script with
        // an error is not run in part.
        EXPECT_TRUE(p.commands.empty()) << c.script;
    }
}

TEST(PanelMapping, PanelValuesLandOnTheScreenPixelTheyStandFor) {
    // The panel has 855 values for 768 columns: 854 * 768 / 855 is 767 in whole numbers, the last
    // column.
    EXPECT_EQ(screenXForPanelX(854), 767);
    EXPECT_EQ(screenXForPanelX(0), 0);
    // A click on every screen column reaches the firmware as that column.
    for (int x = 0; x < PanelInput::kScreenWidth; ++x) {
        // Rounding down is not enough for the way back. For column 1 the panel value has to be 2,
        // since 1 * 768 / 855 is still 0.
        int panel = panelXForScreenX(x);
        ASSERT_LE(panel, 854);
        ASSERT_EQ(panel * 768 / 855, x) << x;
    }
    // Positions outside the screen are held at the nearest edge column.
    EXPECT_EQ(panelXForScreenX(-4), 0);
    EXPECT_EQ(panelXForScreenX(5000), panelXForScreenX(767));
}

TEST(SimOptionsAudio, ChoicesBecomeThePlayersOutputSetting) {
    struct Case {
        const char* choice;
        bool headless, card;
        const char* setting;
    };
    // With no choice, sound goes to alsa just when there is a window and a sound card, and to null
    // otherwise. An explicit alsa is kept even without either. A wav file is written in real time
    // unless ":fast" asks otherwise, and the suffix itself is removed. An empty result means the
    // choice is refused, as with "wav:" without a path.
    for (const Case& c : {
             Case{"", false, true, "alsa"},
             Case{"", false, false, "null"},
             Case{"", true, true, "null"},
             Case{"alsa", true, false, "alsa"},
             Case{"alsa:hw:1,0", false, true, "alsa:hw:1,0"},
             Case{"wav:/tmp/a.wav", true, false, "wav:/tmp/a.wav:realtime"},
             Case{"wav:/tmp/a.wav:fast", true, false, "wav:/tmp/a.wav"},
             Case{"wav:", true, false, ""},
             Case{"pulse", true, false, ""},
         })
        EXPECT_EQ(audioOutputSetting(c.choice, c.headless, c.card), c.setting) << c.choice;
}

TEST(SimOptionsParse, RejectsWhatItCannotUse) {
    SimOptions o;
    std::string error;
    // The count passed below includes the program name, as in main.
    const char* good[] = {"veltosim", "--root",    "/tmp/r",  "--headless",
                          "--audio",  "wav:x.wav", "--scale", "0.5"};
    ASSERT_TRUE(parseSimOptions(8, good, &o, &error)) << error;
    EXPECT_EQ(o.root, "/tmp/r");
    EXPECT_TRUE(o.headless);
    EXPECT_DOUBLE_EQ(o.scale, 0.5);
    const char* badScale[] = {"veltosim", "--scale", "big"};
    EXPECT_FALSE(parseSimOptions(3, badScale, &o, &error));
    // The option is the last word, so there is no value to read.
    const char* missing[] = {"veltosim", "--root"};
    EXPECT_FALSE(parseSimOptions(2, missing, &o, &error));
    const char* badAudio[] = {"veltosim", "--audio", "speaker"};
    EXPECT_FALSE(parseSimOptions(3, badAudio, &o, &error));
    EXPECT_NE(error.find("--audio"), std::string::npos);
    const char* fastClock[] = {"veltosim", "--clock-scale", "60"};
    ASSERT_TRUE(parseSimOptions(3, fastClock, &o, &error)) << error;
    EXPECT_DOUBLE_EQ(o.clockScale, 60);
    // Refused on both sides of the range and for text: a clock slower than real time, one above
    // 1000, and a word.
    for (const char* bad : {"0.5", "1001", "fast"}) {
        const char* slowClock[] = {"veltosim", "--clock-scale", bad};
        EXPECT_FALSE(parseSimOptions(3, slowClock, &o, &error)) << bad;
    }
}

TEST(SimOptionsParse, NotesSplitAtTheFirstEqualsSign) {
    SimOptions o;
    std::string error;
    const char* notes[] = {"veltosim", "--note", "system_digital_filter=5", "--note", "odd=a=b",
                           "--note",   "empty="};
    ASSERT_TRUE(parseSimOptions(7, notes, &o, &error)) << error;
    using Note = std::pair<std::string, std::string>;
    // The order of the command line is kept. Splitting at the first sign leaves "a=b" as a value,
    // and a value may be empty.
    EXPECT_EQ(o.notes, (std::vector<Note>{{"system_digital_filter", "5"}, {"odd", "a=b"}, {"empty", ""}}));
    // The key can't be empty, and the sign itself can't be missing.
    for (const char* bad : {"=5", "no_value"}) {
        const char* args[] = {"veltosim", "--note", bad};
        EXPECT_FALSE(parseSimOptions(3, args, &o, &error)) << bad;
        EXPECT_NE(error.find("KEY=VALUE"), std::string::npos) << error;
    }
}

// The scripts shipped with the project parse (a typo would only show when
// someone runs them).
TEST(ShippedScripts, Parse) {
    namespace fs = std::filesystem;
    std::vector<fs::path> scripts = {fs::path(VELTO_SOURCE_DIR) / "sim/demo/tour.txt"};
    // Takes .txt files that lie directly in a folder named scenarios, at any depth below tests, so
    // a new scenario is covered without being listed here.
    for (const auto& e : fs::recursive_directory_iterator(fs::path(VELTO_SOURCE_DIR) / "tests"))
        if (e.path().extension() == ".txt" && e.path().parent_path().filename() == "scenarios")
            scripts.push_back(e.path());
    for (const fs::path& p : scripts) {
        std::ifstream in(p);
        std::stringstream text;
        text << in.rdbuf();
        ParsedScript parsed = parseScript(text.str());
        EXPECT_EQ(parsed.error, "") << p;
        // A file that can't be read gives an empty text, which parses without an error; this check
        // catches it.
        EXPECT_FALSE(parsed.commands.empty()) << p;
    }
}
