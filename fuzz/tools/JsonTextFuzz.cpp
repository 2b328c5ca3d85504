// Any bytes as an object field and as an array element: the document must
// be strict UTF-8, and a text that is not UTF-8 must come with its exact
// bytes beside it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/Utf8.h"
#include "tools/common/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    tools::JsonWriter json;
    json.beginObject().field("name", text).key("list").beginArray().value(text).endArray().endObject();
    const std::string& out = json.str();
    std::u32string decoded;
    if (!velto::decodeUtf8(out, decoded)) __builtin_trap();
    for (char32_t c : decoded)
        if (c < 0x20) __builtin_trap();  // control characters are escaped
    bool utf8 = velto::decodeUtf8(text, decoded);
    std::string hex = tools::JsonWriter::hex(text);
    bool hasBytes = out.find("\"name_bytes\":\"" + hex + "\"") != std::string::npos;
    bool hasList = out.find("\"list_bytes\":[\"" + hex + "\"]") != std::string::npos;
    if (utf8 == hasBytes || utf8 == hasList) __builtin_trap();
    return 0;
}
