#include "tools/common/Json.h"

#include <cmath>
#include <cstdio>

namespace tools {

void JsonWriter::separator() {
    if (mAfterKey) {
        mAfterKey = false;
        return;
    }
    if (!mFirst.empty()) {
        if (!mFirst.back()) mOut += ',';
        mFirst.back() = false;
    }
}

JsonWriter& JsonWriter::beginObject() {
    separator();
    mOut += '{';
    mFirst.push_back(true);
    return *this;
}
JsonWriter& JsonWriter::endObject() {
    mOut += '}';
    mFirst.pop_back();
    return *this;
}
JsonWriter& JsonWriter::beginArray() {
    separator();
    mOut += '[';
    mFirst.push_back(true);
    return *this;
}
JsonWriter& JsonWriter::endArray() {
    mOut += ']';
    mFirst.pop_back();
    return *this;
}
JsonWriter& JsonWriter::key(std::string_view name) {
    separator();
    mOut += escape(name);
    mOut += ':';
    mAfterKey = true;
    return *this;
}
JsonWriter& JsonWriter::value(std::string_view text) {
    separator();
    mOut += escape(text);
    return *this;
}
JsonWriter& JsonWriter::value(const char* text) {
    if (!text) return null();
    return value(std::string_view(text));
}
JsonWriter& JsonWriter::value(int64_t number) {
    separator();
    mOut += std::to_string(number);
    return *this;
}
JsonWriter& JsonWriter::value(double number) {
    separator();
    if (!std::isfinite(number)) {
        mOut += "null";
    } else {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", number);
        mOut += buf;
    }
    return *this;
}
JsonWriter& JsonWriter::value(bool flag) {
    separator();
    mOut += flag ? "true" : "false";
    return *this;
}
JsonWriter& JsonWriter::null() {
    separator();
    mOut += "null";
    return *this;
}
JsonWriter& JsonWriter::raw(std::string_view json) {
    separator();
    mOut += json;
    return *this;
}

void JsonWriter::printLine() {
    std::fwrite(mOut.data(), 1, mOut.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    mOut.clear();
    mFirst.clear();
    mAfterKey = false;
}

std::string JsonWriter::escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace tools
