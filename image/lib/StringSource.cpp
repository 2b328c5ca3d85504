#include "image/lib/StringSource.h"

#include <cstdlib>
#include <fstream>

namespace velto::image {

bool decodeUtf8(const std::string& bytes, std::u32string& out) {
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        unsigned c = p[i];
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (!len || i + len > n) return false;
        char32_t v = len == 1 ? c : c & (0x7F >> len);
        for (int k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            v = (v << 6) | (p[i + k] & 0x3F);
        }
        static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (v < kMin[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
        out.push_back(v);
        i += len;
    }
    return true;
}

std::string encodeUtf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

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
    out.assign(manifest.languages.size(), common);
    for (const auto& lang : manifest.languages) {
        if (!loadStringFile(stringsDir + "/" + lang.code + ".tsv", out[lang.id], error)) return false;
    }
    return true;
}

}  // namespace velto::image
