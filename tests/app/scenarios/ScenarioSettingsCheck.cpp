// The settings store's checks for app_scenario_check:
//   setting NAME VALUE       the settings table of veltosetting.db holds NAME = VALUE
//   eq-bands PRESET V0,..,V9 the equaliser row of PRESET holds these ten values
//   log-gap A B MIN_MS       the first log line with B that follows a line with A
//                            comes at least MIN_MS after the nearest such A
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/scenarios/CheckSupport.h"

namespace {

// The first column of the first row, or false when the database or row is missing.
bool queryOne(const std::string& db, const std::string& sql, const std::string& param, std::string* out) {
    scenario::Rows rows;
    std::string error;
    if (!scenario::queryRows(db, sql, {param}, &rows, &error) || rows.empty() || rows[0].empty())
        return false;
    *out = rows[0][0];
    return true;
}

// Milliseconds of the day from a log line's "MM-DD HH:MM:SS.mmm" stamp; -1 without one.
long stampMs(const std::string& line) {
    int h = 0, m = 0, sec = 0, ms = 0;
    if (line.size() < 18 || std::sscanf(line.c_str() + 6, "%2d:%2d:%2d.%3d", &h, &m, &sec, &ms) != 4)
        return -1;
    return ((h * 60L + m) * 60L + sec) * 1000L + ms;
}

}  // namespace

// True when `a` is one of these checks; *passed says whether it held.
bool settingsCheck(const std::vector<std::string>& a, bool* passed) {
    const char* r = std::getenv("SCENARIO_ROOT");
    const std::string db = std::string(r ? r : "") + "/data/veltosetting.db";
    auto verdict = [&](bool ok, const std::string& why) {
        if (!ok) std::fprintf(stderr, "check %s failed: %s\n", a[0].c_str(), why.c_str());
        *passed = ok;
        return true;
    };
    std::string v;
    if (a[0] == "setting" && a.size() == 3) {
        if (!queryOne(db, "select value from settings where name=?", a[1], &v))
            return verdict(false, a[1] + " missing");
        return verdict(v == a[2], a[1] + " = " + v);
    }
    if (a[0] == "eq-bands" && a.size() == 3) {
        const char* sql =
            "select val_0||','||val_1||','||val_2||','||val_3||','||val_4||','||val_5||','||val_6||','||val_7"
            "||','||val_8||','||val_9 from eqdata where _id=cast(? as integer)";
        if (!queryOne(db, sql, a[1], &v)) return verdict(false, "no equaliser row " + a[1]);
        return verdict(v == a[2], "preset " + a[1] + " holds " + v);
    }
    if (a[0] == "log-gap" && a.size() == 4) {
        std::ifstream log(std::string(r ? r : "") + "/data/log/veltoplayer.log");
        long lastA = -1;
        for (std::string line; std::getline(log, line);) {
            if (line.find(a[2]) != std::string::npos && lastA >= 0) {
                long gap = stampMs(line) - lastA;
                return verdict(gap >= std::atol(a[3].c_str()),
                               "\"" + a[2] + "\" came " + std::to_string(gap) + " ms after \"" + a[1] + "\"");
            }
            if (line.find(a[1]) != std::string::npos) lastA = stampMs(line);
        }
        return verdict(false, "no \"" + a[2] + "\" after \"" + a[1] + "\"");
    }
    return false;
}
