/*
 * Turns a word into text that the shell reads back as one literal word; an empty word becomes ''
 * so that it still counts as an argument.
 */
#include <cstring>

#include "platform/os/Shell.h"

namespace platform {

std::string shellQuote(std::string_view word) {
    static const char kSafe[] = "/._-+=:,@%";
    bool safe = !word.empty();
    for (char c : word) {
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // strchr() also finds the terminating NUL, hence the separate test.
        if (!alnum && (c == '\0' || !std::strchr(kSafe, c))) {
            safe = false;
            break;
        }
    }
    if (safe) return std::string(word);
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

}  // namespace platform
