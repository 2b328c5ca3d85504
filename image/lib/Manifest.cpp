/*
 * Reads the picture, string and language tables into one Manifest and checks them on the way.
 * eachLine splits a file into fields and hands each row to a callback, which either stores it or
 * gives a reason that is reported with path and line number. Ids must run without gaps, so a row's
 * place in its vector follows from its id, and the lookups by id rely on that. After a failed load
 * the Manifest may be partly filled.
 */
#include "image/lib/Manifest.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace velto::image {

namespace {

// Tab- or blank-separated fields; '#' starts a comment.
std::vector<std::string> fields(const std::string& line) {
    // Without a '#', find gives npos and substr keeps the whole line. A '#' inside a field cuts it
    // too: "a#b" becomes "a".
    std::string body = line.substr(0, line.find('#'));
    std::istringstream in(body);
    std::vector<std::string> out;
    for (std::string f; in >> f;) out.push_back(f);
    return out;
}

// Accepts a string only if all of it is a number, so "12px" fails. An empty string needs its own
// test, since strtol stops at its terminator. v is left alone on failure.
bool toInt(const std::string& s, int& v) {
    char* end = nullptr;
    long n = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end) return false;
    v = static_cast<int>(n);
    return true;
}

template <typename Fn>
bool eachLine(const std::string& path, std::string& error, Fn fn) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        auto f = fields(line);
        // Callbacks may therefore read f[0] unchecked. Skipped lines still count in n, so messages
        // match the file.
        if (f.empty()) continue;
        std::string why;
        if (!fn(f, why)) {
            error = path + ":" + std::to_string(n) + ": " + why;
            return false;
        }
    }
    return true;
}

}  // namespace

// Id 2241 is index 0; an id outside the table gives null.
const PictureSpec* Manifest::picture(int id) const {
    int i = id - kFirstPictureId;
    if (i < 0 || i >= static_cast<int>(pictures.size())) return nullptr;
    return &pictures[i];
}

const StringSpec* Manifest::string(int id) const {
    int i = id - kFirstStringId;
    if (i < 0 || i >= static_cast<int>(strings.size())) return nullptr;
    return &strings[i];
}

bool loadManifest(const std::string& dir, Manifest& out, std::string& error) {
    out = Manifest{};
    bool ok = eachLine(dir + "/pictures.tsv", error, [&](auto& f, std::string& why) {
        PictureSpec p;
        if (f.size() < 4 || !toInt(f[0], p.id) || !toInt(f[1], p.width) || !toInt(f[2], p.height)) {
            why = "expected: id width height family [args]";
            return false;
        }
        if (p.id != kFirstPictureId + static_cast<int>(out.pictures.size())) {
            why = "picture ids must run without gaps from 2241";
            return false;
        }
        if (p.width < 1 || p.height < 1 || p.width * p.height > 768 * 1280) {
            why = "picture size out of range";
            return false;
        }
        p.family = f[3];
        p.args.assign(f.begin() + 4, f.end());
        out.pictures.push_back(std::move(p));
        return true;
    });
    if (!ok) return false;
    if (out.pictures.size() != kLastPictureId - kFirstPictureId + 1) {
        error = "pictures.tsv must list every id 2241..2651";
        return false;
    }

    ok = eachLine(dir + "/strings.tsv", error, [&](auto& f, std::string& why) {
        // A box must stand above the strings that use it, as names are checked row by row. A
        // repeated name replaces the earlier box.
        if (f[0] == "box") {
            TextBox b;
            if (f.size() != 6 || !toInt(f[2], b.fontSize) || !toInt(f[3], b.width) ||
                !toInt(f[4], b.height) || (f[5] != "wrap" && f[5] != "line")) {
                why = "expected: box NAME size width height wrap|line";
                return false;
            }
            b.name = f[1];
            b.singleLine = f[5] == "line";
            out.boxes[b.name] = b;
            return true;
        }
        StringSpec s;
        if (!toInt(f[0], s.id) || s.id != kFirstStringId + static_cast<int>(out.strings.size())) {
            why = "string ids must run without gaps from 1";
            return false;
        }
        for (size_t i = 1; i < f.size(); ++i) {
            // "-" stands for no box, so a row of just an id and "-" yields a string without boxes.
            if (f[i] == "-") continue;
            if (!out.boxes.count(f[i])) {
                why = "unknown box " + f[i];
                return false;
            }
            s.boxes.push_back(f[i]);
        }
        out.strings.push_back(std::move(s));
        return true;
    });
    if (!ok) return false;
    if (out.strings.size() != kLastStringId - kFirstStringId + 1) {
        error = "strings.tsv must list every id 1..160";
        return false;
    }

    ok = eachLine(dir + "/languages.tsv", error, [&](auto& f, std::string& why) {
        Language l;
        if (f.size() < 3 || !toInt(f[0], l.id) || l.id != static_cast<int>(out.languages.size())) {
            why = "expected: id code name, ids from 0 in order";
            return false;
        }
        l.code = f[1];
        // fields has split the name at its blanks; this joins the parts again with single ones.
        for (size_t i = 2; i < f.size(); ++i) l.name += (i > 2 ? " " : "") + f[i];
        out.languages.push_back(std::move(l));
        return true;
    });
    if (!ok) return false;
    if (out.languages.size() != kLanguageCount) {
        error = "languages.tsv must list the 14 languages";
        return false;
    }
    return true;
}

std::string defaultManifestDir() {
    // A variable that is set but empty still wins over the built-in directory.
    if (const char* env = std::getenv("VELTO_IMAGE_MANIFEST")) return env;
    return VELTO_IMAGE_MANIFEST_DIR;
}

}  // namespace velto::image
