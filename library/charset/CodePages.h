#pragma once
// The process-wide code page and pinyin state. The stock graphic fills it at
// start-up and on a language change; the decoders only read it. Tables are
// immutable once published, so the scanner's workers can decode while the UI
// thread switches language: a reader keeps the table it took alive.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

// One code page in the file layout: 65792 little-endian 16-bit entries;
// entries 0..255 are single bytes (0xFFFE marks a lead byte), entry
// 256 + lead * 256 + trail is a two-byte character.
class CodePageTable {
  public:
    static constexpr size_t kFileBytes = 0x20200;
    static constexpr size_t kEntries = 65792;
    static constexpr uint16_t kLeadByte = 0xFFFE;

    // A file shorter than the layout leaves the missing entries 0 (no
    // character); a longer one is cut to the layout.
    static std::shared_ptr<const CodePageTable> fromBytes(const void* data, size_t size);
    // Null when the file cannot be read.
    static std::shared_ptr<const CodePageTable> fromFile(const std::string& hostPath);

    uint16_t single(uint8_t byte) const { return mEntries[byte]; }
    uint16_t pair(uint8_t lead, uint8_t trail) const { return mEntries[256 + lead * 256 + trail]; }
    bool isLead(uint8_t byte) const { return mEntries[byte] == kLeadByte; }

  private:
    std::array<uint16_t, kEntries> mEntries{};
};

// The pinyin spelling of U+4E00..U+9FA5: line k (k >= 1) of the table file
// is the text of U+4E00 + k - 1; the first line is not used.
class PinyinTable {
  public:
    static constexpr char32_t kFirst = 0x4E00;
    static constexpr char32_t kLast = 0x9FA5;
    static constexpr size_t kMaxLines = 20903;
    static constexpr size_t kMaxLineBytes = 88;  // 89 with the line feed

    static std::shared_ptr<const PinyinTable> fromText(std::string_view text);
    static std::shared_ptr<const PinyinTable> fromFile(const std::string& hostPath);

    static bool covers(char32_t c) { return c >= kFirst && c <= kLast; }
    // Empty for characters outside the table or without a line.
    std::string_view spelling(char32_t c) const;
    size_t lineCount() const { return mOffsets.empty() ? 0 : mOffsets.size() - 1; }

  private:
    std::string mText;               // every kept line, without line feeds
    std::vector<uint32_t> mOffsets;  // line i is mText[mOffsets[i], mOffsets[i + 1])
};

class CodePages {
  public:
    static constexpr int kMaxLanguage = 13;
    static constexpr int kInitialLanguage = 1;

    CodePages() = delete;

    // "c_936.bin" ... for language ids 0..13, null otherwise.
    static const char* fileName(int languageId);
    // The folder holding the files; platform::devicePath("/system/velto/codepage/")
    // unless set. Setting it forgets the temporary tables.
    static void setDirectory(std::string hostDirectory);
    static std::string directory();

    // Loads languageId's file as the current code page and makes the id the
    // current language: 1 on success; 0 (language unchanged) for ids above 13
    // or a missing file, which is logged.
    static int loadCurrent(int languageId);
    static int loadCurrentFile(int languageId, const std::string& hostPath);
    static void setCurrent(int languageId, std::shared_ptr<const CodePageTable> table);
    static int currentLanguage();
    // Null until a code page was loaded.
    static std::shared_ptr<const CodePageTable> current();

    // The temporary code page of languageId: read from its file on first
    // use, then shared read-only. Null when the id is unknown or the file
    // missing (a missing file is tried once per directory setting).
    static std::shared_ptr<const CodePageTable> temporary(int languageId);
    static int loadTemporary(int languageId) { return temporary(languageId) ? 1 : 0; }
    static void setTemporary(int languageId, std::shared_ptr<const CodePageTable> table);

    static int loadPinyinFile(const std::string& hostPath);
    static void setPinyin(std::shared_ptr<const PinyinTable> table);
    static std::shared_ptr<const PinyinTable> pinyin();

    // Back to the start-up state (no tables, language 1), for tests and tools.
    static void reset();
};

}  // namespace velto
