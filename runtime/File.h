#pragma once
// Directory enumeration and path helpers over wide paths.
//
// Wide text is a zero-terminated array of `wchar32` (char32_t, one Unicode
// code point per unit; the same type as the toolkit's and library's wide
// characters, and what std::u32string holds). The file system sees UTF-8.
#include <dirent.h>

#include <cstddef>
#include <string>

#include "runtime/Object.h"

namespace velto {

using wchar32 = char32_t;

enum : int {
    FILE_ATTRIBUTE_DIRECTORY = 0x10,
    FILE_ATTRIBUTE_NORMAL = 0x80,  // anything that is not a directory
    FILE_ATTRIBUTE_FOLDER = 0x90,  // NORMAL | DIRECTORY
};

class File : public Object {
  public:
    static constexpr size_t kMaxPath = 780;  // UTF-8 bytes of a directory path

    File() = default;
    ~File() override;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens the directory (a device path, mapped under the device root). False
    // if it cannot be opened, its UTF-8 form is longer than kMaxPath, or it
    // holds no entry at all. The first findNext returns the first entry.
    bool findOpen(const wchar32* path);
    bool findOpen(const std::u32string& path) { return findOpen(path.c_str()); }

    // The next entry in file-system order, "." and ".." included; false at the end.
    bool findNext(std::u32string& name, int& attributes, std::string& utf8Name);

    void findClose();
    bool isOpen() const { return mDir != nullptr; }
    const std::string& path() const { return mPath; }

    // True for a directory (a device path); a failed status query is logged.
    static bool isDirect(const char* utf8Path);

  private:
    DIR* mDir = nullptr;
    std::string mPath;           // UTF-8 device path as given
    dirent* mPending = nullptr;  // the entry findOpen already read
};

// Appends "/" unless the path already ends with one. The buffer must have
// room for one more unit (capacity counts units including the terminator);
// returns false when it has not.
bool appendSlash(wchar32* path, size_t capacity);
void appendSlash(std::u32string& path);

// The part after the last "/" that is followed by at least one character
// (so "a/b/" gives "b/"); the whole path if there is none.
const wchar32* lastComponent(const wchar32* path);

// Ends the path before its last component and that component's "/":
// "/mnt/media_rw/Music" becomes "/mnt/media_rw". False if there is none.
bool cutLastComponent(wchar32* path);
bool cutLastComponent(std::u32string& path);

// Minimal UTF-8 <-> code point conversions for paths. Invalid bytes decode
// to U+FFFD; code points beyond U+10FFFF or surrogates encode as U+FFFD.
std::string pathToUtf8(const wchar32* path);
std::u32string pathFromUtf8(const char* bytes);

}  // namespace velto
