/*
 * Keeps one process-wide set of character tables and lends them out as shared pointers to const.
 * The loaders read and parse a file into a fresh table first, and the setters then swap it in
 * under the state's mutex, so a failed load leaves the earlier table in place. Getters copy the
 * pointer under the same mutex, and a caller's copy stays valid after a later swap, directory
 * change or reset. Temporary tables differ: they are read on demand, with the lock held, and
 * cached by file name.
 */
#include "library/charset/CodePages.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "platform/os/DeviceRoot.h"
#include "runtime/Log.h"
#include "runtime/Mutex.h"

namespace velto {

namespace {

// Reads at most limit bytes. An empty file counts as success with empty output; false means the
// open or a read failed, and after a failed read out may hold a partial result.
bool readWholeFile(const std::string& path, std::string& out, size_t limit) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    char buffer[16384];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        out.append(buffer, n);
        // Checked after the append, so out can briefly exceed the limit. With 0x20200 (131584) and
        // full reads, the ninth chunk brings it to 147456 bytes and the resize cuts it back.
        if (out.size() >= limit) {
            out.resize(limit);
            break;
        }
    }
    // The error flag has to be taken before fclose, which ends the life of f.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// A null table alone can't tell "not read yet" from "read and failed"; tried makes that
// difference.
struct TemporarySlot {
    std::shared_ptr<const CodePageTable> table;
    bool tried = false;
};

// One lock for the whole state: it is held only to swap or copy a pointer,
// or while a temporary table is read the first time.
struct State {
    Mutex mutex;
    std::string directory;
    bool directorySet = false;
    int language = CodePages::kInitialLanguage;
    std::shared_ptr<const CodePageTable> current;
    std::map<std::string, TemporarySlot> temporary;  // by file name: ids share files
    std::shared_ptr<const PinyinTable> pinyin;
};

State& state() {
    static State s;
    return s;
}

// The caller must already hold s.mutex. The default path is worked out on first need, and a
// directory set earlier wins, even an empty one.
std::string directoryLocked(State& s) {
    if (!s.directorySet) {
        s.directory = platform::devicePath("/system/velto/codepage/");
        s.directorySet = true;
    }
    return s.directory;
}

// An empty directory yields the bare file name; adding a slash there would point at the root
// instead.
std::string joinPath(const std::string& dir, const char* file) {
    if (dir.empty() || dir.back() == '/') return dir + file;
    return dir + "/" + file;
}

}  // namespace

std::shared_ptr<const CodePageTable> CodePageTable::fromBytes(const void* data, size_t size) {
    auto table = std::make_shared<CodePageTable>();
    const auto* bytes = static_cast<const uint8_t*>(data);
    // An odd last byte is dropped by the division, and entries past the end of the data keep their
    // initial 0.
    size_t entries = std::min(size / 2, kEntries);
    for (size_t i = 0; i < entries; ++i) {
        // Built from unsigned bytes, low one first, so the result doesn't depend on the host's
        // byte order: 0x34 0x12 gives 0x1234.
        table->mEntries[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return table;
}

std::shared_ptr<const CodePageTable> CodePageTable::fromFile(const std::string& hostPath) {
    std::string bytes;
    if (!readWholeFile(hostPath, bytes, kFileBytes)) return nullptr;
    return fromBytes(bytes.data(), bytes.size());
}

std::shared_ptr<const PinyinTable> PinyinTable::fromText(std::string_view text) {
    auto table = std::make_shared<PinyinTable>();
    table->mOffsets.push_back(0);
    size_t pos = 0;
    // mOffsets holds one more element than there are lines, so this stops at 20903 lines: the
    // unused first one plus 20902 characters.
    while (pos < text.size() && table->mOffsets.size() <= kMaxLines) {
        size_t end = text.find('\n', pos);
        // A last line without a line feed is still kept, while a line feed at the very end adds no
        // empty line.
        size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(pos, (end == std::string_view::npos ? text.size() : end) - pos);
        // A table written on another system may end its lines with CR LF.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > kMaxLineBytes) line = line.substr(0, kMaxLineBytes);
        table->mText.append(line);
        table->mOffsets.push_back(static_cast<uint32_t>(table->mText.size()));
        pos = next;
    }
    return table;
}

std::shared_ptr<const PinyinTable> PinyinTable::fromFile(const std::string& hostPath) {
    std::string text;
    if (!readWholeFile(hostPath, text, kMaxLines * 1024)) return nullptr;
    return fromText(text);
}

std::string_view PinyinTable::spelling(char32_t c) const {
    if (!covers(c)) return {};
    size_t line = static_cast<size_t>(c - kFirst) + 1;
    if (line + 1 >= mOffsets.size()) return {};
    // The view points into mText, so the caller must hold the table for as long as it uses the
    // spelling.
    return std::string_view(mText).substr(mOffsets[line], mOffsets[line + 1] - mOffsets[line]);
}

const char* CodePages::fileName(int languageId) {
    static const char* const kFiles[kMaxLanguage + 1] = {
        "c_936.bin",    "c_936.bin",    "c_950.bin",    "c_932.bin",      "c_949_kr.bin",
        "c_874_th.bin", "c_866_ru.bin", "c_850_la.bin", "c_860_pu.bin",   "c_850_la.bin",
        "c_850_la.bin", "c_850_la.bin", "c_850_la.bin", "c_20280_it.bin",
    };
    if (languageId < 0 || languageId > kMaxLanguage) return nullptr;
    return kFiles[languageId];
}

void CodePages::setDirectory(std::string hostDirectory) {
    State& s = state();
    MutexLock lock(s.mutex);
    s.directory = std::move(hostDirectory);
    s.directorySet = true;
    // Cached tables and failed attempts belong to the old folder. The current code page and the
    // pinyin table are kept.
    s.temporary.clear();
}

std::string CodePages::directory() {
    State& s = state();
    MutexLock lock(s.mutex);
    return directoryLocked(s);
}

int CodePages::loadCurrent(int languageId) {
    const char* file = fileName(languageId);
    if (!file) return 0;
    if (!loadCurrentFile(languageId, joinPath(directory(), file))) {
        VLOGE("Can't open id 0x%x codepage file\n", languageId);
        return 0;
    }
    return 1;
}

int CodePages::loadCurrentFile(int languageId, const std::string& hostPath) {
    if (!fileName(languageId)) return 0;
    auto table = CodePageTable::fromFile(hostPath);
    if (!table) return 0;
    setCurrent(languageId, std::move(table));
    return 1;
}

void CodePages::setCurrent(int languageId, std::shared_ptr<const CodePageTable> table) {
    State& s = state();
    MutexLock lock(s.mutex);
    s.language = languageId;
    s.current = std::move(table);
}

int CodePages::currentLanguage() {
    State& s = state();
    MutexLock lock(s.mutex);
    return s.language;
}

std::shared_ptr<const CodePageTable> CodePages::current() {
    State& s = state();
    MutexLock lock(s.mutex);
    return s.current;
}

std::shared_ptr<const CodePageTable> CodePages::temporary(int languageId) {
    const char* file = fileName(languageId);
    if (!file) return nullptr;
    State& s = state();
    MutexLock lock(s.mutex);
    // Creates an untried slot on first use. Ids with the same file meet here: 0 and 1 both use
    // c_936.bin.
    TemporarySlot& slot = s.temporary[file];
    if (!slot.tried) {
        // Read under the lock so eight workers asking at once read it once.
        slot.tried = true;
        slot.table = CodePageTable::fromFile(joinPath(directoryLocked(s), file));
        if (!slot.table) VLOGE("Can't open id 0x%x codepage file\n", languageId);
    }
    return slot.table;
}

void CodePages::setTemporary(int languageId, std::shared_ptr<const CodePageTable> table) {
    const char* file = fileName(languageId);
    if (!file) return;
    State& s = state();
    MutexLock lock(s.mutex);
    TemporarySlot& slot = s.temporary[file];
    // Stops temporary() from replacing this table with the file's. A null table therefore makes
    // the file count as missing until the slots are cleared.
    slot.tried = true;
    slot.table = std::move(table);
}

int CodePages::loadPinyinFile(const std::string& hostPath) {
    auto table = PinyinTable::fromFile(hostPath);
    if (!table) return 0;
    setPinyin(std::move(table));
    return 1;
}

void CodePages::setPinyin(std::shared_ptr<const PinyinTable> table) {
    State& s = state();
    MutexLock lock(s.mutex);
    s.pinyin = std::move(table);
}

std::shared_ptr<const PinyinTable> CodePages::pinyin() {
    State& s = state();
    MutexLock lock(s.mutex);
    return s.pinyin;
}

void CodePages::reset() {
    State& s = state();
    MutexLock lock(s.mutex);
    s.directory.clear();
    s.directorySet = false;
    s.language = kInitialLanguage;
    s.current.reset();
    s.temporary.clear();
    s.pinyin.reset();
}

}  // namespace velto
