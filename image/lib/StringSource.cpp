/*
 * Turns the authored translation files into one id-to-text map per language. A line is split at
 * its first tab, its id checked, its text unescaped and then decoded to UTF-32; the first bad line
 * stops the load with path and line number in error. The common texts are loaded first and the
 * language files written over them.
 */
#include "image/lib/StringSource.h"

#include <cstdlib>
#include <fstream>

#include "runtime/Utf8.h"

namespace velto::image {

bool decodeUtf8(const std::string& bytes, std::u32string& out) {
    return velto::decodeUtf8(bytes, out);
}

std::string encodeUtf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) velto::appendUtf8(out, c);
    return out;
}

// Drops one pair of outer quotes, then resolves escapes in a single left-to-right pass, so an
// escaped backslash followed by n stays a backslash and an n. A lone quote character is kept as
// text.
static bool unescape(const std::string& raw, std::string& out, std::string& why) {
    std::string s = raw;
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i == s.size()) {
            why = "trailing backslash";
            return false;
        }
        switch (s[i]) {
            case 'n':
                out += '\n';
                break;
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                why = std::string("unknown escape \\") + s[i];
                return false;
        }
    }
    return true;
}

bool loadStringFile(const std::string& path, StringMap& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        auto tab = line.find('\t');
        std::string why;
        std::string idText = line.substr(0, tab);
        char* end = nullptr;
        long id = std::strtol(idText.c_str(), &end, 10);
        std::string text;
        std::u32string wide;
        // The empty check is needed because strtol leaves *end at the terminator for "" as well;
        // *end rejects ids such as "12x".
        if (tab == std::string::npos || idText.empty() || *end || id < kFirstStringId || id > kLastStringId) {
            why = "expected: id<TAB>text with an id in 1..160";
        } else if (unescape(line.substr(tab + 1), text, why) && !decodeUtf8(text, wide)) {
            why = "text is not UTF-8";
        }
        if (!why.empty()) {
            error = path + ":" + std::to_string(n) + ": " + why;
            return false;
        }
        out[static_cast<int>(id)] = wide;
    }
    return true;
}

bool loadAllStrings(const std::string& stringsDir, const Manifest& manifest, std::vector<StringMap>& out,
                    std::string& error) {
    StringMap common;
    if (!loadStringFile(stringsDir + "/common.tsv", common, error)) return false;
    // Language ids index this vector, so they must run from 0 to size - 1.
    out.assign(manifest.languages.size(), common);
    for (const auto& lang : manifest.languages) {
        if (!loadStringFile(stringsDir + "/" + lang.code + ".tsv", out[lang.id], error)) return false;
    }
    return true;
}

}  // namespace velto::image
