/*
 * Turns one disc image into library rows, one for each track of its two-channel area, and hands
 * them to the provider. The folder picture, the path's MD5 and the album texts are fetched once
 * and shared by all the rows, while title, genre and duration are asked for by track number.
 * Building is kept apart from storing: buildSacdRows needs no provider, and analyzeSACDISOID3
 * inserts what it returns, in track order.
 */
#include "library/sacd/AnalyzeSacd.h"

#include <dirent.h>

#include <cstdio>
#include <string>

#include "library/db/Md5.h"
#include "library/db/MediaInfo.h"
#include "library/db/mediaprovider.h"
#include "library/sacd/SacdImage.h"
#include "platform/os/DeviceRoot.h"
#include "runtime/Log.h"

namespace velto {

namespace {

std::string lowerAscii(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// The first jpg, png or bmp of the image's folder, in listing order.
std::string folderPicture(const std::string& imagePath) {
    size_t slash = imagePath.rfind('/');
    // A bare file name is looked up in ".", while "/disc.iso" leaves an empty folder that is
    // opened as "/" and still joins to "/cover.jpg" below. The path returned is not mapped through
    // devicePath.
    std::string folder = slash == std::string::npos ? "." : imagePath.substr(0, slash);
    DIR* dir = opendir(platform::devicePath(folder.empty() ? "/" : folder).c_str());
    if (!dir) return {};
    std::string found;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        size_t dot = name.rfind('.');
        // Skips names with no dot and names whose last dot comes first, such as ".png", which have
        // no extension to test.
        if (dot == std::string::npos || dot == 0) continue;
        std::string ext = lowerAscii(name.substr(dot + 1));
        if (ext == "jpg" || ext == "png" || ext == "bmp") {
            found = folder + "/" + name;
            break;
        }
    }
    closedir(dir);
    return found;
}

// The image's file name without its extension, apostrophes made backticks.
std::string imageBaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    // "/music/Bob's.iso" ends up as "Bob`s"; a name like ".iso" is kept whole rather than cut to
    // nothing.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    for (char& c : name) {
        if (c == '\'') c = '`';
    }
    return name;
}

}  // namespace

std::vector<CursorRow> buildSacdRows(const char* path, int times) {
    std::vector<CursorRow> rows;
    if (!path) return rows;
    std::string picture = folderPicture(path);
    SacdImage image;
    if (!image.open(path)) return rows;
    VLOGD("open success");
    int count = image.get_track_count(SacdImage::KIND_TWO_CHANNEL);
    VLOGD("number===%d", count);
    if (!picture.empty()) VLOGD("filepath===%s", picture.c_str());
    std::string md5 = md5OfPath(path);
    // Both pointers lead into strings the image owns, so it must stay open until the last row is
    // built.
    const char* album = image.get_track_album_info();
    const char* artist = image.get_track_artist_info();
    for (int i = 0; i < count; ++i) {
        std::string name;
        if (const char* title = image.get_track_title_info(i)) {
            name = title;
        } else {
            char number[16];
            // Untitled tracks are numbered from 1: the first of /music/Live.iso becomes "Live
            // (1)". The track count comes from a single byte, so " (255)" is the longest suffix
            // and fits the buffer.
            std::snprintf(number, sizeof number, " (%d)", i + 1);
            name = imageBaseName(path) + number;
        }
        const char* genre = image.get_track_genre_info(i);
        const char* pic = picture.empty() ? kNullText : picture.c_str();
        CursorRow row;
        row.putInt("times", times);
        row.putText("path", path);
        row.putText("md5", md5.c_str());
        row.putText("name", name.c_str());
        row.putText("name_key", name.c_str());
        row.putInt("inPlay", 0);
        // Counts from 0, like the image's own getters, unlike the number in a made-up name.
        row.putInt("track", i);
        row.putInt("disc_num", 1000);
        row.putText("title", name.c_str());
        row.putText("title_key", name.c_str());
        row.putText("album", album ? album : kNullText);
        row.putText("album_key", album ? album : kNullText);
        row.putText("artist", artist ? artist : kNullText);
        row.putText("artist_key", artist ? artist : kNullText);
        row.putText("genre", genre ? genre : kNullText);
        row.putText("genre_key", genre ? genre : kNullText);
        row.putInt("duration", image.get_track_duration(i));
        row.putText("img_path", pic);
        row.putText("coverimg_path", pic);
        rows.push_back(std::move(row));
    }
    return rows;
}

int analyzeSACDISOID3(mediaprovider& provider, const char* path) {
    std::vector<CursorRow> rows = buildSacdRows(path, provider.peekTimes());
    for (const CursorRow& row : rows) provider.insertCursorItem(row);
    return static_cast<int>(rows.size());
}

int analyzeSACDISOID3(const char* path) {
    return analyzeSACDISOID3(gMediaProvider(), path);
}

}  // namespace velto
