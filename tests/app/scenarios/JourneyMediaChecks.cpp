/*
 * Turns the words of one check into a verdict. The audio checks read a captured WAV and decode the
 * source files at the capture's own bit depth, the screen checks read the text record, and the
 * library checks query the database. Sample and paint-order comparisons are left to the helpers,
 * while the time window, the album order and the list size are judged here. Outcomes go through
 * report(), directly or by way of failed(), which prints the reason and gives 1 or 0. Words whose
 * name or count fits no check fall through to -1.
 */
#include "tests/app/scenarios/JourneyMediaChecks.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "tests/app/scenarios/CheckSupport.h"
#include "tests/app/scenarios/JourneyAudio.h"
#include "tests/app/scenarios/JourneyScreen.h"

namespace journey {
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string outPath(const std::string& path) {
    return path.empty() || path[0] == '/' ? path : env("SCENARIO_OUT") + "/" + path;
}

int report(const std::string& name, const Verdict& v) {
    std::fprintf(v.ok ? stdout : stderr, "check %s %s: %s\n", name.c_str(), v.ok ? "passed" : "failed",
                 v.text.c_str());
    return v.ok ? 1 : 0;
}

int failed(const std::string& name, const std::string& why) {
    return report(name, {false, why});
}

// Every row of the statement's first column.
bool column(const std::string& sql, std::vector<std::string>* out, std::string* error) {
    scenario::Rows rows;
    if (!scenario::queryRows(scenario::databaseFile("library"), sql, {}, &rows, error)) return false;
    // Rows are appended, so the caller passes an empty vector. A row without columns still counts,
    // as an empty string.
    for (const auto& row : rows) out->push_back(row.empty() ? "" : row[0]);
    return true;
}

// [from, to) in record microseconds: the first log line holding `from`, and
// the first later one holding `to` (the end of time for "-").
bool logWindow(const std::string& from, const std::string& until, int64_t* begin, int64_t* end,
               std::string* error) {
    // An empty `to` stands for the open end from here on: no closing line is searched for, and
    // none is missed.
    const std::string to = until == "-" ? "" : until;
    std::ifstream log(env("SCENARIO_ROOT") + "/data/log/veltoplayer.log");
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The log's stamps carry month and day but no year, so the current local year is supplied to
    // them.
    const int year = local.tm_year + 1900;
    *begin = *end = -1;
    for (std::string line; std::getline(log, line);) {
        // The else below keeps one line from both opening and closing the window. If the opening
        // line yields no stamp, *begin stays negative and a later match can still open it.
        if (*begin < 0 && line.find(from) != std::string::npos) {
            *begin = logStampMicros(line, year);
        } else if (*begin >= 0 && !to.empty() && line.find(to) != std::string::npos) {
            *end = logStampMicros(line, year);
            break;
        }
    }
    if (*begin < 0) *error = "no log line with \"" + from + "\"";
    if (*begin >= 0 && *end < 0 && !to.empty())
        *error = "no log line with \"" + to + "\" after \"" + from + "\"";
    if (to.empty()) *end = INT64_MAX;
    // Success is judged by the error text alone, so *error must be empty on entry.
    return error->empty();
}

bool parseGains(const std::string& text, Gains* gains) {
    std::stringstream s(text);
    size_t n = 0;
    for (std::string g; std::getline(s, g, ',');) {
        if (n >= gains->size()) return false;
        (*gains)[n++] = std::atof(g.c_str());
    }
    // Exactly ten entries are needed: an eleventh is refused in the loop, and nine fail here.
    return n == gains->size();
}

}  // namespace

int journeyCheck(const std::vector<std::string>& a) {
    const std::string& name = a[0];
    std::string error;
    if (name == "gapless" && a.size() >= 3) {
        Pcm capture;
        if (!readWav(outPath(a[1]), &capture, &error)) return failed(name, error);
        std::vector<Pcm> tracks(a.size() - 2);
        // The files start at a[2], after the check's name and the WAV, hence the shift by two into
        // `tracks`.
        for (size_t i = 2; i < a.size(); ++i)
            if (!decodeFile(a[i], capture.bits, &tracks[i - 2], &error)) return failed(name, error);
        return report(name, checkJoined(capture, tracks));
    }
    if (name == "eq" && a.size() == 5) {
        Pcm capture, source;
        Gains gains;
        if (!parseGains(a[3], &gains)) return failed(name, "gains must be ten numbers separated by commas");
        // The capture must be read first, because its bit depth decides how the source is decoded;
        // samples of different depths would never compare equal.
        if (!readWav(outPath(a[1]), &capture, &error) || !decodeFile(a[2], capture.bits, &source, &error))
            return failed(name, error);
        return report(name, checkEqualiser(capture, source, gains, std::atof(a[4].c_str()), 0.6));
    }
    if (name == "stopped" && a.size() == 3) {
        Pcm capture, source;
        if (!readWav(outPath(a[1]), &capture, &error) || !decodeFile(a[2], capture.bits, &source, &error))
            return failed(name, error);
        return report(name, checkStopped(capture, source, 1.0));
    }
    if (name == "painted-in-order" || name == "scan-percent" || name == "drawn-between" ||
        name == "not-drawn-between") {
        std::vector<DrawnText> drawn;
        if (!readTextRecord(outPath("text.tsv"), &drawn, &error)) return failed(name, error);
        if (name == "painted-in-order" && a.size() >= 3)
            return report(name, checkPaintedInOrder(drawn, {a.begin() + 1, a.end()}));
        if (name == "scan-percent" && a.size() == 2)
            return report(name, checkScanPercent(drawn, std::atoi(a[1].c_str())));
        if (a.size() == 4) {
            int64_t begin, end;
            if (!logWindow(a[1], a[2], &begin, &end, &error)) return failed(name, error);
            bool seen = false;
            int inWindow = 0;
            // The window is half open: a text drawn at the very microsecond of the closing line is
            // outside it. The text must match whole, not as a part of a longer one.
            for (const DrawnText& d : drawn) {
                if (d.micros < begin || d.micros >= end) continue;
                ++inWindow;
                seen = seen || d.text == a[3];
            }
            const bool wanted = name == "drawn-between";
            const std::string where =
                " between \"" + a[1] + "\" and \"" + (a[2] == "-" ? "the end" : a[2]) + "\"";
            // A window in which nothing was drawn proves no absence.
            if (!wanted && inWindow == 0) return failed(name, "nothing at all was drawn" + where);
            // One comparison serves both checks: drawn-between passes when the text was seen,
            // not-drawn-between when it was not.
            return report(
                name, {seen == wanted, "\"" + a[3] + "\" " + (seen ? "drawn" : "not drawn") + where + " (" +
                                           std::to_string(inWindow) + " texts drawn there)"});
        }
        return -1;
    }
    if (name == "albums-in-order" && a.size() >= 2) {
        std::vector<std::string> albums;
        // Grouping gives one row per album however many tracks it has, and the comparison below
        // wants the same albums in the same order with none left over.
        if (!column("select album from music group by album order by album_key", &albums, &error))
            return failed(name, error);
        std::vector<std::string> wanted(a.begin() + 1, a.end());
        std::string got;
        for (const std::string& album : albums) got += (got.empty() ? "" : ", ") + album;
        return report(name, {albums == wanted, got});
    }
    if (name == "list-size" && a.size() == 2) {
        std::vector<std::string> count;
        if (!column("select count(*) from music where inplay>0", &count, &error)) return failed(name, error);
        return report(
            name, {count.size() == 1 && count[0] == a[1], count.empty() ? "?" : count[0] + " in the list"});
    }
    return -1;
}

}  // namespace journey
