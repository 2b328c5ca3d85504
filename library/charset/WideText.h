#pragma once
// Wide text: zero-terminated arrays of 32-bit Unicode code points, the form
// every drawn text takes. std::u32string holds the same units.
namespace velto {

// The same type as runtime/File.h's wchar32.
using WideChar = char32_t;

}  // namespace velto
