#pragma once
// Decoding through one code page table, shared by the public conversions
// and the legacy-tag recovery (which needs to know whether every byte had a
// character).
#include <cstddef>
#include <string>

#include "library/charset/CodePages.h"
#include "library/charset/WideText.h"

namespace velto::charset_detail {

struct TableDecodeResult {
    int written = 0;       // units in out, terminator not counted
    int unmapped = 0;      // bytes or pairs the table has no character for
    bool cutLead = false;  // the input ended on a lead byte
};

// Without a table only ASCII comes through: every code page of the device
// agrees on it, so a missing file still leaves Latin text readable.
TableDecodeResult decodeWithTable(const CodePageTable* table, const unsigned char* bytes, size_t count,
                                  WideChar* out, int capacity);

// Appends the UTF-8 form of c (1 to 6 bytes, RFC 2279); false when c is
// above 0x7FFFFFFF.
bool appendUtf8(std::string& out, char32_t c);

}  // namespace velto::charset_detail
