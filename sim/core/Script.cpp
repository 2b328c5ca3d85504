/*
 * Turns scenario text into a list of checked commands without running them. parseScript cuts the
 * comment off each line, trims it and splits it into a verb and the rest; the branch for that verb
 * then fills one ScriptCommand with the help of the number, time and key parsers. Problems are
 * passed along as text, and the first one ends the parse with an empty command list, so a caller
 * gets either the whole script or an error with its line number.
 */
#include "sim/core/Script.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

#include "sim/core/HardwareEvents.h"

namespace velto::sim {
namespace {

struct KeyName {
    const char* name;
    int code;
};
// These are the same codes that the desktop key table binds, so a change to one belongs in both.
constexpr KeyName kKeyNames[] = {
    {"vol-down", 114}, {"vol-up", 115}, {"power", 116}, {"next", 163}, {"play", 164}, {"prev", 165},
};

std::string trim(const std::string& s) {
    // b and e close in on the text to keep; on all-blank input they meet and the result is empty.
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// A "#" after white space starts a comment, unless it stands inside a
// double-quoted text.
std::string withoutComment(const std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        // An escaped quote does not end the quoted text: in wait-log "a \" # b" # note, only the
        // second # starts a comment.
        if (line[i] == '"' && (i == 0 || line[i - 1] != '\\')) quoted = !quoted;
        if (line[i] == '#' && !quoted && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1]))))
            return line.substr(0, i);
    }
    return line;
}

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> w;
    std::istringstream in(s);
    std::string word;
    while (in >> word) w.push_back(word);
    return w;
}

bool integer(const std::string& s, int lo, int hi, int* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an old value would make a good
    // number fail.
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    // Trailing characters, as in 12x, are refused. The caller's variable is written only after
    // this test, so it keeps its old value on failure.
    if (*end != '\0' || errno != 0 || v < lo || v > hi) return false;
    *out = int(v);
    return true;
}

// "1500", "1500ms" or "2s".
bool duration(const std::string& s, int* ms) {
    // One day is 86400000 ms, which fits an int; seconds are held to 86400 so that the
    // multiplication cannot overflow.
    constexpr int kMaxMs = 24 * 3600 * 1000;
    // Tested before the plain s: 1500ms also ends in s and would otherwise be taken as "1500m"
    // seconds and refused.
    if (s.size() > 2 && s.compare(s.size() - 2, 2, "ms") == 0)
        return integer(s.substr(0, s.size() - 2), 0, kMaxMs, ms);
    if (s.size() > 1 && s.back() == 's') {
        int seconds;
        if (!integer(s.substr(0, s.size() - 1), 0, kMaxMs / 1000, &seconds)) return false;
        *ms = seconds * 1000;
        return true;
    }
    return integer(s, 0, kMaxMs, ms);
}

bool keyCode(const std::string& s, int* code) {
    int named = keyCodeByName(s);
    if (named >= 0) {
        *code = named;
        return true;
    }
    // Anything that is not a known name must be a decimal code from 0 to 767.
    return integer(s, 0, 0x2ff, code);
}

// The pattern of wait-log: a double-quoted text (\" inside stands for a
// quote; other backslashes are the pattern's own), or the words up to an
// optional trailing timeout.
bool waitLogArguments(const std::string& rest, std::string* pattern, int* timeoutMs, std::string* error) {
    *timeoutMs = kDefaultWaitLogMs;
    std::string tail;
    if (!rest.empty() && rest.front() == '"') {
        size_t i = 1;
        std::string p;
        for (; i < rest.size(); ++i) {
            if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == '"') {
                p.push_back('"');
                ++i;
            } else if (rest[i] == '"') {
                break;
            } else {
                p.push_back(rest[i]);
            }
        }
        // The loop stops on the closing quote, so reaching the end means there was none.
        if (i >= rest.size()) {
            *error = "the pattern's closing quote is missing";
            return false;
        }
        *pattern = p;
        // Only a timeout may follow the quote: "ready" 5s waits up to 5000 ms, while "ready" now
        // is an error.
        tail = trim(rest.substr(i + 1));
        if (!tail.empty() && !duration(tail, timeoutMs)) {
            *error = "timeout \"" + tail + "\" is not a time";
            return false;
        }
    } else {
        std::vector<std::string> w = words(rest);
        int t;
        // A lone word is the pattern even if it reads as a time, so wait-log 500 looks for 500.
        if (w.size() > 1 && duration(w.back(), &t)) {
            *timeoutMs = t;
            // For ready now 5s, the first search finds the end of 5s and the second the blank
            // before it, which leaves ready now. Cutting the text itself keeps runs of spaces that
            // rejoined words would lose.
            size_t cut = rest.find_last_not_of(" \t");
            cut = rest.find_last_of(" \t", cut);
            *pattern = trim(rest.substr(0, cut));
        } else {
            *pattern = rest;
        }
    }
    if (pattern->empty()) {
        *error = "wait-log needs a pattern";
        return false;
    }
    return true;
}

}  // namespace

int keyCodeByName(const std::string& name) {
    for (const KeyName& k : kKeyNames)
        if (name == k.name) return k.code;
    // keyCode takes any result of 0 or more as a match, so codes in the table must not be
    // negative.
    return -1;
}

ParsedScript parseScript(const std::string& text) {
    ParsedScript result;
    std::istringstream in(text);
    std::string raw;
    int lineNumber = 0;
    // Far wider than the panel, and negative values pass too, so a parsed coordinate may lie off
    // the screen.
    constexpr int kMaxCoordinate = 100000;
    while (std::getline(in, raw)) {
        // Counted before blank and comment lines are skipped, so errors name the line as an editor
        // shows it.
        ++lineNumber;
        std::string line = trim(withoutComment(raw));
        if (line.empty()) continue;
        size_t space = line.find_first_of(" \t");
        // Without a blank in the line, space is npos and the whole line becomes the verb.
        std::string verb = line.substr(0, space);
        std::string rest = space == std::string::npos ? "" : trim(line.substr(space));
        std::vector<std::string> w = words(rest);
        ScriptCommand c;
        c.line = lineNumber;
        std::string problem;
        // Appends count words to c.numbers in order. It indexes w unchecked, so callers test the
        // word count first; on a bad word it sets problem itself and returns false.
        auto numbersOf = [&](size_t from, size_t count, int lo, int hi) {
            for (size_t i = from; i < from + count; ++i) {
                int v;
                if (!integer(w[i], lo, hi, &v)) {
                    problem = "\"" + w[i] + "\" is not a number from " + std::to_string(lo) + " to " +
                              std::to_string(hi);
                    return false;
                }
                c.numbers.push_back(v);
            }
            return true;
        };
        if (verb == "key") {
            c.kind = ScriptCommand::Key;
            int code = 0, hold = kDefaultKeyHoldMs;
            if (w.empty() || w.size() > 2)
                problem = "key takes CODE [MS]";
            else if (!keyCode(w[0], &code))
                problem = "\"" + w[0] + "\" is not a key code or key name";
            else if (w.size() == 2 && !duration(w[1], &hold))
                problem = "\"" + w[1] + "\" is not a hold time";
            // Also reached after a problem, which does no harm because the command is then dropped
            // at the end of the loop.
            c.numbers = {code, hold};
        } else if (verb == "key-down" || verb == "key-up") {
            c.kind = verb == "key-down" ? ScriptCommand::KeyDown : ScriptCommand::KeyUp;
            int code = 0;
            if (w.size() != 1)
                problem = verb + " takes CODE";
            else if (!keyCode(w[0], &code))
                problem = "\"" + w[0] + "\" is not a key code or key name";
            c.numbers = {code};
        } else if (verb == "tap") {
            c.kind = ScriptCommand::Tap;
            if (w.size() != 2)
                problem = "tap takes X Y";
            else
                numbersOf(0, 2, -kMaxCoordinate, kMaxCoordinate);
        } else if (verb == "drag") {
            c.kind = ScriptCommand::Drag;
            if (w.size() != 5)
                problem = "drag takes X1 Y1 X2 Y2 MS";
            else if (numbersOf(0, 4, -kMaxCoordinate, kMaxCoordinate)) {
                int ms;
                if (!duration(w[4], &ms))
                    problem = "\"" + w[4] + "\" is not a time";
                else
                    c.numbers.push_back(ms);
            }
        } else if (verb == "wait") {
            c.kind = ScriptCommand::Wait;
            int ms;
            if (w.size() != 1)
                problem = "wait takes MS";
            else if (!duration(w[0], &ms))
                problem = "\"" + w[0] + "\" is not a time";
            else
                c.numbers = {ms};
        } else if (verb == "wait-log") {
            c.kind = ScriptCommand::WaitLog;
            int timeout;
            // Gets the unsplit text, since quotes and inner spaces count in a pattern.
            if (waitLogArguments(rest, &c.text, &timeout, &problem)) c.numbers = {timeout};
        } else if (verb == "event") {
            c.kind = ScriptCommand::Event;
            if (w.empty())
                problem = "event takes NAME [ARGS]";
            else {
                c.text = w[0];
                c.words.assign(w.begin() + 1, w.end());
                bool known = false;
                // Only the name is looked up; the arguments go into the command unchecked.
                for (const HardwareEvent& e : hardwareEvents()) known = known || c.text == e.name;
                if (!known) problem = "unknown event \"" + c.text + "\"";
            }
        } else if (verb == "screenshot") {
            c.kind = ScriptCommand::Screenshot;
            // The whole rest is taken, so a file name may contain spaces.
            c.text = rest;
            if (rest.empty()) problem = "screenshot takes FILE.png";
        } else if (verb == "reboot" || verb == "kill") {
            c.kind = verb == "reboot" ? ScriptCommand::Reboot : ScriptCommand::Kill;
            if (!w.empty()) problem = verb + " takes no arguments";
        } else if (verb == "expect-exit") {
            c.kind = ScriptCommand::ExpectExit;
            int timeout = kDefaultExpectExitMs;
            if (w.empty() || w.size() > 2)
                problem = "expect-exit takes CODE [TIMEOUT]";
            else if (numbersOf(0, 1, 0, 255) && w.size() == 2 && !duration(w[1], &timeout))
                problem = "\"" + w[1] + "\" is not a time";
            // numbersOf has already stored the exit code, so the timeout comes second. Had it
            // failed, problem would be set and the command dropped.
            c.numbers.push_back(timeout);
        } else {
            problem = "unknown command \"" + verb + "\"";
        }
        if (!problem.empty()) {
            result.error = std::to_string(lineNumber) + ": " + problem;
            // Drops the good commands before the bad line too, so a faulty script is not run
            // halfway.
            result.commands.clear();
            return result;
        }
        result.commands.push_back(std::move(c));
    }
    return result;
}

}  // namespace velto::sim
