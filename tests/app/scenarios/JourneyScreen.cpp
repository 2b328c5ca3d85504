/*
 * Reads the canvas's text record into memory and judges what it shows, so a test can tell whether
 * a screen painted what it should. readTextRecord turns the file into a list of DrawnText in file
 * order, and the two checks walk that list without changing it. Both rely on list order, not on
 * the micros field. logStampMicros stands apart: it puts a log line's stamp on the record's time
 * scale, so the two can be compared.
 */
#include "tests/app/scenarios/JourneyScreen.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace journey {

bool readTextRecord(const std::string& path, std::vector<DrawnText>* out, std::string* error) {
    std::ifstream f(path);
    if (!f) {
        if (error) *error = "no text record " + path + " (was VELTO_TEXT_RECORD set?)";
        return false;
    }
    // Cleared only once the file is open, so a failed read leaves the caller's list as it was.
    out->clear();
    for (std::string line; std::getline(f, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream s(line);
        for (std::string field; std::getline(s, field, '\t');) fields.push_back(field);
        // getline yields no field after a trailing tab, so a line whose last field is empty counts
        // ten fields and is skipped here.
        if (fields.size() < 11) continue;
        DrawnText d;
        d.micros = std::stoll(fields[0]);
        if (std::sscanf(fields[2].c_str(), "%d,%d,%d,%d", &d.left, &d.top, &d.right, &d.bottom) != 4)
            continue;
        d.size = std::atoi(fields[4].c_str());
        // The text is the last field and may itself hold no tab (escaped).
        d.text = fields[10];
        out->push_back(std::move(d));
    }
    return true;
}

Verdict checkPaintedInOrder(const std::vector<DrawnText>& drawn, const std::vector<std::string>& texts) {
    size_t previous = 0;
    std::string order;
    for (size_t t = 0; t < texts.size(); ++t) {
        // drawn.size() stands for "not found" and also ends the search at the first match.
        size_t first = drawn.size();
        for (size_t i = 0; i < drawn.size() && first == drawn.size(); ++i)
            if (drawn[i].text == texts[t]) first = i;
        if (first == drawn.size()) return {false, "\"" + texts[t] + "\" was never drawn"};
        // Only first appearances count: B, A, B fails for the texts A, B, since B's index 0 is not
        // after A's 1. A text listed twice running fails too, as both find the same index.
        if (t > 0 && first <= previous)
            return {false, "\"" + texts[t] + "\" was drawn before \"" + texts[t - 1] + "\""};
        previous = first;
        order += (t ? ", " : "") + texts[t];
    }
    return {true, "drawn in order: " + order};
}

Verdict checkScanPercent(const std::vector<DrawnText>& drawn, int minSteps) {
    std::vector<int> values;
    for (const DrawnText& d : drawn) {
        // The status bar's battery level is a percentage too, in a smaller face.
        if (d.size < 48 || d.text.size() < 2 || d.text.back() != '%') continue;
        const std::string digits = d.text.substr(0, d.text.size() - 1);
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        values.push_back(std::stoi(digits));
    }
    if (values.empty()) return {false, "no percentage was drawn"};
    int steps = 0;
    std::string seen;
    for (size_t i = 0; i < values.size(); ++i) {
        // A drop to 5 or less passes as a new scan: 40 to 3 is accepted, 40 to 38 is not.
        if (i > 0 && values[i] < values[i - 1] && values[i] > 5)
            return {false, "the percentage fell from " + std::to_string(values[i - 1]) + " to " +
                               std::to_string(values[i])};
        // Repeats, 0 and 100 are no steps: 0, 10, 10, 50, 100 makes two, while seen lists "0 10 50
        // 100".
        if ((i == 0 || values[i] != values[i - 1]) && values[i] > 0 && values[i] < 100) ++steps;
        if (i == 0 || values[i] != values[i - 1])
            seen += (seen.empty() ? "" : " ") + std::to_string(values[i]);
    }
    if (steps < minSteps)
        return {false, "only " + std::to_string(steps) + " percentages on the way (" + seen + ")"};
    return {true, std::to_string(steps) + " percentages on the way: " + seen};
}

int64_t logStampMicros(const std::string& line, int year) {
    int month, day, hour, minute, second, milli;
    if (std::sscanf(line.c_str(), "%2d-%2d %2d:%2d:%2d.%3d", &month, &day, &hour, &minute, &second, &milli) !=
        6)
        return -1;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t < 0) return -1;
    return int64_t(t) * 1000000 + milli * 1000;
}

}  // namespace journey
