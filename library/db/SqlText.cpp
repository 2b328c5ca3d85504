/*
 * Copies text byte by byte, adding the escapes that SQL literals and like patterns need; a_b's
 * becomes a\_b''s with doubleQuotes set and a\_b's without.
 */
#include "library/db/SqlText.h"

namespace velto {

std::string sqlQuoteDoubled(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 4);
    for (char c : text) {
        out.push_back(c);
        if (c == '\'') out.push_back('\'');
    }
    return out;
}

std::string sqlLikeEscape(std::string_view text, bool doubleQuotes) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') out.push_back('\\');
        out.push_back(c);
        if (doubleQuotes && c == '\'') out.push_back('\'');
    }
    return out;
}

}  // namespace velto
