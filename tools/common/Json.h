#pragma once
// A small streaming JSON writer for the command-line tools: one document
// per line, UTF-8 passed through, control characters escaped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

class JsonWriter {
  public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);

    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text);  // null pointer writes null
    JsonWriter& value(int64_t number);
    JsonWriter& value(int number) { return value(static_cast<int64_t>(number)); }
    JsonWriter& value(uint32_t number) { return value(static_cast<int64_t>(number)); }
    JsonWriter& value(double number);
    JsonWriter& value(bool flag);
    JsonWriter& null();
    template <typename T>
    JsonWriter& value(const std::optional<T>& v) {
        return v ? value(*v) : null();
    }
    // Inserts an already-encoded JSON fragment.
    JsonWriter& raw(std::string_view json);

    // Shorthand for key(name).value(v).
    template <typename T>
    JsonWriter& field(std::string_view name, const T& v) {
        key(name);
        return value(v);
    }

    const std::string& str() const { return mOut; }
    // Prints the document and a newline on standard output, then resets.
    void printLine();

    static std::string escape(std::string_view text);

  private:
    void separator();
    std::string mOut;
    std::vector<bool> mFirst;  // one entry per open container
    bool mAfterKey = false;
};

}  // namespace tools
