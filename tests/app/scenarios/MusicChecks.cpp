// The music scenarios' checks, on what a run left in its device root:
//   sql library|settings SQL VALUE   the statement's first value is VALUE
//   saved-current TITLE               the saved play position names that song
//   log-has-row PREFIX SQL            a log line holds PREFIX followed by the
//                                     statement's first value (on the library)
//   file-exists PATH / file-missing PATH   a device path under the root
//   log-none-between FROM TO TEXT     no line holds TEXT between the first
//                                     line holding FROM and the next holding TO
#include "tests/app/scenarios/MusicChecks.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/app/scenarios/CheckSupport.h"

namespace {

std::string rootPath() {
    return scenario::rootDir();
}

// The statement's first value, "(null)" for NULL and "(no row)" without one.
bool firstValue(const std::string& db, const std::string& sql, std::string* out, std::string* error) {
    scenario::Rows rows;
    if (!scenario::queryRows(db, sql, {}, &rows, error, "(null)")) return false;
    *out = rows.empty() || rows[0].empty() ? "(no row)" : rows[0][0];
    return true;
}

// 1: none between, 0: one is, -1: FROM or TO never came.
int noneBetween(const std::string& from, const std::string& to, const std::string& text) {
    std::ifstream f(rootPath() + "/data/log/veltoplayer.log");
    bool inside = false;
    for (std::string line; std::getline(f, line);) {
        if (!inside) {
            inside = line.find(from) != std::string::npos;
            continue;
        }
        if (line.find(to) != std::string::npos) return 1;
        if (line.find(text) != std::string::npos) return 0;
    }
    return -1;
}

bool logHolds(const std::string& text) {
    std::ifstream f(rootPath() + "/data/log/veltoplayer.log");
    for (std::string line; std::getline(f, line);)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

bool musicCheck(const std::vector<std::string>& a, bool* passed) {
    const std::string library = rootPath() + "/data/velto.db",
                      settings = rootPath() + "/data/veltosetting.db";
    auto verdict = [&](bool ok, const std::string& why) {
        if (!ok) std::fprintf(stderr, "check %s failed: %s\n", a[0].c_str(), why.c_str());
        *passed = ok;
        return true;
    };
    std::string value, error;
    if (a[0] == "sql" && a.size() == 4 && (a[1] == "library" || a[1] == "settings")) {
        if (!firstValue(a[1] == "library" ? library : settings, a[2], &value, &error))
            return verdict(false, error);
        return verdict(value == a[3], "\"" + a[2] + "\" gave \"" + value + "\", not \"" + a[3] + "\"");
    }
    if (a[0] == "saved-current" && a.size() == 2) {
        std::string id;
        if (!firstValue(settings, "select value from settings where _id=7", &id, &error))
            return verdict(false, error);
        if (!firstValue(library, "select title from music where _id=" + std::to_string(std::atoi(id.c_str())),
                        &value, &error))
            return verdict(false, error);
        return verdict(value == a[1], "the saved position names \"" + value + "\"");
    }
    if (a[0] == "log-has-row" && a.size() == 3) {
        if (!firstValue(library, a[2], &value, &error)) return verdict(false, error);
        return verdict(logHolds(a[1] + value), "no log line holds \"" + a[1] + value + "\"");
    }
    if (a[0] == "log-none-between" && a.size() == 4) {
        int r = noneBetween(a[1], a[2], a[3]);
        return verdict(r == 1, r < 0 ? "no \"" + a[1] + "\" followed by \"" + a[2] + "\""
                                     : "\"" + a[3] + "\" came between \"" + a[1] + "\" and \"" + a[2] + "\"");
    }
    if ((a[0] == "file-exists" || a[0] == "file-missing") && a.size() == 2) {
        std::error_code ec;
        bool exists = std::filesystem::exists(rootPath() + a[1], ec);
        return verdict(exists == (a[0] == "file-exists"), a[1] + (exists ? " exists" : " is missing"));
    }
    return false;
}
