// app_scenario_check CHECK [ARGS] [+ CHECK [ARGS]]...: what a scenario left
// in its device root ($SCENARIO_ROOT). Checks:
//   note KEY VALUE        the note store holds KEY = VALUE
//   log-count TEXT N      exactly N lines of the player's log contain TEXT
//   log-has TEXT          at least one does
//   rows-under FOLDER N   the library has N rows under FOLDER
//   integrity             library and note store pass "pragma integrity_check"
//   setting, eq-bands     the settings store (ScenarioSettingsCheck.cpp)
// Exit 0 when every check holds, 1 otherwise (each failure printed).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/scenarios/CheckSupport.h"
#include "tests/app/scenarios/JourneyChecks.h"
#include "tests/app/scenarios/JourneyMediaChecks.h"
#include "tests/app/scenarios/MusicChecks.h"
#include "tests/app/scenarios/ToneChecks.h"

bool settingsCheck(const std::vector<std::string>& a, bool* passed);

namespace {

std::string root() {
    return scenario::rootDir();
}

// The first column of the first row; false without a row.
bool query(const std::string& db, const std::string& sql, const std::vector<std::string>& params,
           std::string* out) {
    scenario::Rows rows;
    std::string error;
    if (!scenario::queryRows(db, sql, params, &rows, &error) || rows.empty() || rows[0].empty()) return false;
    *out = rows[0][0];
    return true;
}

int logCount(const std::string& text) {
    std::ifstream f(root() + "/data/log/veltoplayer.log");
    int n = 0;
    for (std::string line; std::getline(f, line);) n += line.find(text) != std::string::npos;
    return n;
}

bool check(const std::vector<std::string>& a) {
    auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "check %s failed: %s\n", a[0].c_str(), why.c_str());
        return false;
    };
    const std::string notes = root() + "/data/velto/system.db", library = root() + "/data/velto.db";
    if (a[0] == "note" && a.size() == 3) {
        std::string v;
        if (!query(notes, "select content from velto where name=?", {a[1]}, &v))
            return fail(a[1] + " missing");
        return v == a[2] || fail(a[1] + " = " + v);
    }
    if (a[0] == "log-count" && a.size() == 3) {
        int n = logCount(a[1]);
        return n == std::atoi(a[2].c_str()) || fail("\"" + a[1] + "\" " + std::to_string(n) + " times");
    }
    if (a[0] == "log-has" && a.size() == 2) return logCount(a[1]) > 0 || fail("no \"" + a[1] + "\"");
    if (a[0] == "rows-under" && a.size() == 3) {
        std::string v;
        std::string pattern = a[1] + "/%";
        if (!query(library, "select count(*) from music where path like ?", {pattern}, &v))
            return fail("no library");
        return v == a[2] || fail(v + " rows");
    }
    if (a[0] == "integrity" && a.size() == 1) {
        bool ok = true;
        for (const std::string& db : {library, notes}) {
            std::string v;
            if (!query(db, "pragma integrity_check", {}, &v) || v != "ok") ok = fail(db + ": " + v);
        }
        return ok;
    }
    if (bool passed; musicCheck(a, &passed)) return passed;
    if (bool passed = false; settingsCheck(a, &passed)) return passed;
    if (bool handled, ok = journey::check(a, &handled); handled) return ok;
    if (int r = journey::journeyCheck(a); r >= 0) return r == 1;
    if (bool passed = false; tone::check(a, &passed)) return passed;
    return fail("unknown check or wrong arguments");
}

}  // namespace

int main(int argc, char** argv) {
    if (root().empty()) {
        std::fprintf(stderr, "app_scenario_check: SCENARIO_ROOT is not set\n");
        return 2;
    }
    bool ok = true;
    std::vector<std::string> words;
    for (int i = 1; i <= argc; ++i) {
        if (i == argc || std::string(argv[i]) == "+") {
            if (!words.empty()) ok = check(words) && ok;
            words.clear();
        } else {
            words.push_back(argv[i]);
        }
    }
    return ok ? 0 : 1;
}
