/*
 * Lists directories, converts paths between UTF-8 and 32-bit characters, and edits the last
 * component of a path. A listing runs from findOpen() through findNext() until it returns false,
 * then findClose(), which the destructor also calls. Paths are kept as the caller gave them and go
 * through devicePath() only at the system call.
 */
#include "runtime/File.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/os/DeviceRoot.h"
#include "runtime/Log.h"
#include "runtime/Utf8.h"

namespace velto {
namespace {

size_t wideLength(const wchar32* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Index of the "/" that starts the last component, or npos.
size_t lastComponentSlash(const wchar32* path, size_t len) {
    if (len < 2) return std::string::npos;
    // A slash counts only if a character follows it.
    for (size_t i = len - 1; i-- > 0;) {
        if (path[i] == U'/') return i;
    }
    return std::string::npos;
}

}  // namespace

std::string pathToUtf8(const wchar32* path) {
    std::string out;
    if (!path) return out;
    for (; *path; ++path) appendUtf8(out, *path);
    return out;
}

// Malformed input never stops the conversion: each bad sequence becomes U+FFFD and reading goes on
// after it.
std::u32string pathFromUtf8(const char* bytes) {
    std::u32string out;
    if (!bytes) return out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    while (*p) {
        unsigned char b = *p;
        // The lead byte gives the number of continuation bytes, or -1 for a byte that cannot start
        // a sequence. E2 82 AC has two: 0x02, then 0x82, then 0x20AC.
        int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
        if (extra < 0) {
            out += U'\uFFFD';
            ++p;
            continue;
        }
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        int i = 1;
        for (; i <= extra; ++i) {
            // The terminating zero fails this test as well, so a sequence cut off at the end of
            // the string is not read past.
            if ((p[i] & 0xC0) != 0x80) break;
            c = (c << 6) | (p[i] & 0x3F);
        }
        if (i <= extra) {
            out += U'\uFFFD';
            // Skips only the bytes that fitted, so the one that broke the sequence is read again
            // as a new start.
            p += i;
            continue;
        }
        static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // Refuses values written with more bytes than they need, such as C0 80 for 0, as well as
        // surrogates and values above 0x10FFFF.
        if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        out += c;
        p += extra + 1;
    }
    return out;
}

File::~File() {
    findClose();
}

bool File::findOpen(const wchar32* path) {
    findClose();
    if (!path) return false;
    std::string utf8 = pathToUtf8(path);
    if (utf8.size() > kMaxPath) return false;
    DIR* dir = opendir(platform::devicePath(utf8).c_str());
    if (!dir) return false;
    // One entry is read ahead, so a directory that yields none fails here. The entry belongs to
    // the DIR, which must stay open until findNext() has used it.
    dirent* first = readdir(dir);
    if (!first) {
        closedir(dir);
        return false;
    }
    mDir = dir;
    mPath = utf8;
    mPending = first;
    return true;
}

bool File::findNext(std::u32string& name, int& attributes, std::string& utf8Name) {
    if (!mDir) return false;
    dirent* entry = mPending ? mPending : readdir(mDir);
    mPending = nullptr;
    if (!entry) return false;
    // The raw bytes are handed out too, because name may hold U+FFFD where they were not valid
    // UTF-8 and then could not be turned back into the real file name.
    utf8Name = entry->d_name;
    name = pathFromUtf8(entry->d_name);
    std::string full = mPath;
    if (full.empty() || full.back() != '/') full += '/';
    full += entry->d_name;
    struct stat st {};
    if (stat(platform::devicePath(full).c_str(), &st) != 0) {
        VLOGE("Get stat Error:%s\n", full.c_str());
        // An entry that cannot be examined is still returned, as a normal file, so the listing
        // goes on. stat() follows links, so a link to a folder counts as a folder.
        attributes = FILE_ATTRIBUTE_NORMAL;
    } else {
        attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_FOLDER : FILE_ATTRIBUTE_NORMAL;
    }
    return true;
}

void File::findClose() {
    if (mDir) closedir(mDir);
    mDir = nullptr;
    mPending = nullptr;
}

bool File::isDirect(const char* utf8Path) {
    struct stat st {};
    if (!utf8Path || stat(platform::devicePath(utf8Path).c_str(), &st) != 0) {
        VLOGE("Get stat Error:%s\n", utf8Path ? utf8Path : "");
        return false;
    }
    return S_ISDIR(st.st_mode);
}

bool appendSlash(wchar32* path, size_t capacity) {
    size_t len = wideLength(path);
    if (len > 0 && path[len - 1] == U'/') return true;
    // Room is needed for the slash and the terminator: length 3 fits a capacity of 5 but not 4,
    // and the path is then left as it was.
    if (len + 2 > capacity) return false;
    path[len] = U'/';
    path[len + 1] = 0;
    return true;
}

void appendSlash(std::u32string& path) {
    if (path.empty() || path.back() != U'/') path += U'/';
}

const wchar32* lastComponent(const wchar32* path) {
    // A trailing slash stays with the component: "/a/b/" gives "b/", and cutLastComponent() turns
    // it into "/a".
    size_t slash = lastComponentSlash(path, wideLength(path));
    return slash == std::string::npos ? path : path + slash + 1;
}

bool cutLastComponent(wchar32* path) {
    size_t slash = lastComponentSlash(path, wideLength(path));
    if (slash == std::string::npos) return false;
    path[slash] = 0;
    return true;
}

bool cutLastComponent(std::u32string& path) {
    size_t slash = lastComponentSlash(path.c_str(), path.size());
    if (slash == std::string::npos) return false;
    path.resize(slash);
    return true;
}

}  // namespace velto
