#pragma once
// Translated strings as authored: one file per language under strings/,
// "id<TAB>text" per line (text optionally in double quotes to keep edge
// blanks; \n breaks a line, \" and \\ escape). common.tsv holds texts that
// read the same in every language (the language names, band labels) and
// fills any id a language file leaves out.
#include <map>
#include <string>

#include "image/lib/Manifest.h"

namespace velto::image {

using StringMap = std::map<int, std::u32string>;

// Parses one file into out (ids already present are replaced).
bool loadStringFile(const std::string& path, StringMap& out, std::string& error);

// The texts of every language, index = language id, each with common.tsv
// as its base.
bool loadAllStrings(const std::string& stringsDir, const Manifest& manifest, std::vector<StringMap>& out,
                    std::string& error);

// Strict UTF-8 (no overlongs, no surrogates); false on malformed input.
bool decodeUtf8(const std::string& bytes, std::u32string& out);
std::string encodeUtf8(const std::u32string& text);

}  // namespace velto::image
