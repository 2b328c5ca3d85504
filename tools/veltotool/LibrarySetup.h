#pragma once
// What the library commands need in a device root before running the
// firmware's code: the code page of the UI language and the pinyin table
// (as the stock graphic loads them at start-up), and the provider opened.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <string>

#include "library/charset/CodePages.h"
#include "platform/os/DeviceRoot.h"

namespace tools {

inline void loadLibraryText(int languageId) {
    if (!velto::CodePages::loadCurrent(languageId)) velto::CodePages::setCurrent(languageId, nullptr);
    std::string pinyin = platform::devicePath("/system/velto/apps/unicode_to_hanyu_pinyin.txt");
    struct stat st;
    if (::stat(pinyin.c_str(), &st) == 0) velto::CodePages::loadPinyinFile(pinyin);
}

// The firmware's shell helpers report on standard output; while the
// firmware runs, that goes to standard error so stdout carries only JSON.
class StdoutToStderr {
  public:
    StdoutToStderr() {
        std::fflush(stdout);
        mSaved = ::dup(1);
        ::dup2(2, 1);
    }
    ~StdoutToStderr() {
        std::fflush(stdout);
        if (mSaved >= 0) {
            ::dup2(mSaved, 1);
            ::close(mSaved);
        }
    }
    StdoutToStderr(const StdoutToStderr&) = delete;
    StdoutToStderr& operator=(const StdoutToStderr&) = delete;

  private:
    int mSaved = -1;
};

}  // namespace tools
