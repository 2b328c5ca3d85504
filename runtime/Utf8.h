#pragma once
// Standard UTF-8 (RFC 3629) for file names and our own data files. Legacy
// and tag text goes through library/charset, which keeps the looser rules
// those texts need.
#include <cstddef>
#include <string>

namespace velto {

// Appends one code point; surrogates and values past U+10FFFF become U+FFFD.
void appendUtf8(std::string& out, char32_t c);

// The whole text, or false at the first malformed, overlong or surrogate
// sequence (out then holds what came before it).
bool decodeUtf8(const std::string& bytes, std::u32string& out);

// Length of the well-formed sequence starting at p (1 to 4), or 0 when the
// bytes there are not one: callers that must resynchronise after a bad byte
// step over that byte alone.
int utf8SequenceLength(const unsigned char* p, size_t available);

}  // namespace velto
