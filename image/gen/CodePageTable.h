#pragma once
// A code page table in the player's layout, built from the system's iconv:
// 65792 little-endian 16-bit entries; 0..255 give the character of each
// single byte or 0xFFFE for a lead byte, 256 + lead * 256 + trail the
// character of each two-byte sequence.
#include <cstdint>
#include <string>
#include <vector>

namespace velto::image {

constexpr int kCodePageEntries = 65792;
constexpr uint16_t kLeadByte = 0xFFFE;
constexpr uint16_t kUnmapped = 0xFFFD;

// Fills table (kCodePageEntries entries); false when iconv does not know encoding.
bool buildCodePage(const std::string& encoding, std::vector<uint16_t>& table);

// Decodes one byte sequence (one or two bytes) with iconv; the UTF-32
// characters it gives, or an empty result when the sequence is invalid or
// incomplete. incomplete is set when iconv wants more bytes.
std::u32string iconvDecode(void* cd, const unsigned char* bytes, size_t count, bool* incomplete);

}  // namespace velto::image
