#pragma once
// A small streaming JSON writer for the command-line tools: one document
// per line, control characters escaped, and always valid UTF-8. A text that
// is not UTF-8 (file names and tags are bytes) is written with U+FFFD for
// each bad byte, and its exact bytes follow in "<key>_bytes" as hex: after
// the key in an object, or, for texts inside a keyed array, as an array of
// the same length beside it (null where a text was fine).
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
    JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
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

    // The text as a JSON string; bad bytes become U+FFFD.
    static std::string escape(std::string_view text);
    static bool isUtf8(std::string_view text);
    static std::string hex(std::string_view bytes);

  private:
    struct Container {
        bool isArray = false;
        bool first = true;
        std::string key;  // the key this container is the value of, if any
        size_t elements = 0;
        std::vector<std::pair<size_t, std::string>> badTexts;  // element index, hex
    };
    void separator();
    std::string mOut;
    std::vector<Container> mOpen;
    bool mAfterKey = false;
    std::string mLastKey;
};

}  // namespace tools
