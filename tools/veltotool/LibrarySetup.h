#pragma once
// What the library commands need in a device root before running the
// firmware's code: the code page of the UI language and the pinyin table
// (as the stock graphic loads them at start-up), and the provider opened.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "library/charset/CodePages.h"
#include "library/db/Cursor.h"
#include "library/db/SqlText.h"
#include "platform/os/DeviceRoot.h"
#include "tools/common/Args.h"
#include "tools/common/Json.h"

namespace tools {

inline void loadLibraryText(int languageId) {
    if (!velto::CodePages::loadCurrent(languageId)) velto::CodePages::setCurrent(languageId, nullptr);
    std::string pinyin = platform::devicePath("/system/velto/apps/unicode_to_hanyu_pinyin.txt");
    struct stat st;
    if (::stat(pinyin.c_str(), &st) == 0) velto::CodePages::loadPinyinFile(pinyin);
}

// The device path under which the firmware sees a file of this machine: the
// file itself when it lies inside the root, else the file in a link to its
// folder (which keeps the folder's name: rows take their album from it, and
// readers look for pictures and sheets beside the file).
inline std::string devicePathFor(const std::filesystem::path& file, const std::string& holderName) {
    namespace fs = std::filesystem;
    std::string device = platform::toDevicePath(file.string());
    if (device != file.string()) return device;
    std::string holder = "/data/media/0/.veltotool/" + holderName;
    std::error_code ec;
    fs::create_directories(platform::devicePath(holder), ec);
    std::string folderName = file.parent_path().filename().string();
    if (folderName.empty()) folderName = "root";
    std::string link = holder + "/" + folderName;
    fs::remove(platform::devicePath(link), ec);
    fs::create_directory_symlink(file.parent_path(), platform::devicePath(link), ec);
    return link + "/" + file.filename().string();
}

// A library row as JSON: its pairs in order, integer columns as numbers.
inline void writeCursorRow(JsonWriter& json, const velto::CursorRow& row) {
    auto isIntegerColumn = [](const std::string& name) {
        return name == "times" || name == "inPlay" || name == "track" || name == "disc_num" ||
               name == "duration";
    };
    json.beginObject();
    for (const auto& pair : row.pairs()) {
        json.key(pair.first);
        if (!pair.second)
            json.null();
        else if (isIntegerColumn(pair.first))
            json.value(static_cast<int64_t>(velto::parseLeadingInt(pair.second->c_str())));
        else
            json.value(*pair.second);
    }
    json.endObject();
}

}  // namespace tools
