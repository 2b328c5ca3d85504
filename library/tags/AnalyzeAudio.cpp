/*
 * Turns one scanned file into a table row. The analysis looks for a CUE sheet, opens the tag
 * reader, and fills the columns from the tags, falling back to the file and folder names for title
 * and album. The picture columns come last, from the embedded picture or else the folder's. With a
 * job pointer, a folder picture that is busy elsewhere leaves those columns at kNullText, and
 * finishFolderPicture must complete the row before it is stored.
 */
#include "library/tags/AnalyzeAudio.h"

#include <sys/stat.h>

#include "library/charset/Charset.h"
#include "library/charset/LegacyText.h"
#include "library/db/Md5.h"
#include "library/db/MediaInfo.h"
#include "library/db/mediaprovider.h"
#include "library/scan/AudioFileArray.h"
#include "library/tags/PictureCache.h"
#include "library/tags/TagReader.h"
#include "library/tags/TagText.h"
#include "platform/os/DeviceRoot.h"

namespace velto {

namespace {

// Follows links but accepts only regular files, so a folder named "a.cue" is not taken for a
// sheet.
bool fileExists(const std::string& devicePathText) {
    struct stat st;
    return ::stat(platform::devicePath(devicePathText).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name of the folder directly holding the file: "/music/Live/a.mp3" gives "Live". A file
// directly under "/" or a path without a slash gives an empty string.
std::string folderName(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return std::string();
    size_t prev = path.rfind('/', slash - 1);
    return path.substr(prev == std::string::npos ? 0 : prev + 1,
                       slash - (prev == std::string::npos ? 0 : prev + 1));
}

std::string withoutExtension(const std::string& name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

struct PictureColumns {
    std::string img = kNullText;
    std::string cover = kNullText;
};

// An embedded picture wins over the folder's. With busy null, the folder picture is settled within
// the call; otherwise the call may return with both columns still kNullText and the job left in
// *busy.
PictureColumns pictureColumns(TagReader& reader, const AudioFileEntry& entry, const std::string& md5,
                              std::shared_ptr<FolderPictureJob>* busy) {
    PictureColumns out;
    if (reader.getPicture() == PICTURE_NONE) {
        if (entry.picture.empty()) return out;
        // The cache name comes from the picture's path, not the song's, so all songs of a folder
        // share one cache file.
        std::string cache = genImgPath(md5OfPath(entry.picture.c_str()));
        bool ok;
        if (busy) {
            int state = cachedOrWrittenRawFolderCacheOrBusy(cache, entry.picture, *busy);
            if (state == FOLDER_CACHE_BUSY) return out;  // the caller finishes it
            ok = state == FOLDER_CACHE_READY;
        } else {
            ok = cachedOrWrittenRawFolderCache(cache, entry.picture);
        }
        if (ok) {
            out.img = cache;
            out.cover = entry.picture;
        }
        return out;
    }
    // An embedded picture is cached under the song's own hash, and cover stays kNullText because
    // no picture file stands behind it.
    std::string cache = genImgPath(md5);
    if (embeddedCacheValid(cache, entry.path)) {
        out.img = cache;
    } else if (reader.pictureLength() >= 1) {
        // A failed write is logged; the row still names the cache file, which
        // the screens then find missing and replace by the stock picture.
        writeEmbeddedCache(cache, entry.path, reader.pictureBytes(), reader.pictureLength());
        out.img = cache;
    }
    return out;
}

}  // namespace

std::string findCueSheet(const std::string& audioPath) {
    std::string stem = audioPath;
    size_t dot = stem.rfind('.');
    size_t slash = stem.rfind('/');
    // A dot counts only after the last slash: "/a.b/song" must become "/a.b/song.", not "/a.".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        stem = stem.substr(0, dot + 1);
    else
        stem += ".";
    const std::string candidates[] = {stem + "cue", stem + "CUE", audioPath + ".CUE", audioPath + ".cue"};
    for (const auto& c : candidates)
        if (fileExists(c)) return c;
    return std::string();
}

// Builds the sort key stored beside a shown text. ASCII letters are lowered first, so "Abc" and
// "abc" share a key; bytes of multi-byte UTF-8 characters lie outside A to Z and stay intact. A
// failed conversion gives an empty key.
std::string makeKey(const std::string& text) {
    std::string lowered = text;
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    char key[Charset::kSortKeyBytes];
    int n = Charset::sortKeyUtf8(lowered.c_str(), key, sizeof key);
    if (n < 0) n = 0;
    return std::string(key, static_cast<size_t>(n));
}

// Swaps one ASCII byte for another, so length and UTF-8 sequences are kept. Callers apply it
// before makeKey, so that text and key agree.
std::string replaceApostrophes(std::string text) {
    for (char& c : text)
        if (c == '\'') c = '`';
    return text;
}

namespace {

void analyze(mediaprovider& provider, const AudioFileEntry& entry, CursorRow& row,
             std::shared_ptr<FolderPictureJob>* pictureJob) {
    row.clear();
    const std::string& path = entry.path;
    // The reader is told about the sheet when it opens the file, so the search has to come first.
    bool hasCue = !findCueSheet(path).empty();
    TagReader reader;
    reader.open(path.c_str(), hasCue);
    TagText tags(reader);

    row.putInt("times", provider.takeTimes());
    row.putText("path", path.c_str());
    // The walk has already hashed the path; an entry without a hash gets it here. The same value
    // names the embedded picture's cache file below.
    std::string md5 = entry.md5.empty() ? md5OfPath(path.c_str()) : entry.md5;
    row.putText("md5", md5.c_str());

    // The path stays byte-exact; the names shown are UTF-8 whatever the file system holds.
    std::string name = replaceApostrophes(LegacyText::textFromBytes(baseName(path)));
    row.putText("name", name.c_str());
    row.putText("name_key", makeKey(name).c_str());
    row.putInt("inPlay", 0);

    // One buffer serves all tag reads, so each value must be used before the next get.
    std::string value;
    row.putInt("track", tags.get(TAG_TRACK, value) ? parseLeadingInt(value.c_str()) : 1000);
    row.putInt("disc_num", tags.get(TAG_DISC, value) ? parseLeadingInt(value.c_str()) : 1000);

    // Only tag values can hold two values joined by ";"; a name from the
    // path keeps every character.
    std::string title = tags.get(TAG_TITLE, value)
                            ? removeRepetition(replaceApostrophes(value))
                            : replaceApostrophes(LegacyText::textFromBytes(withoutExtension(baseName(path))));
    row.putText("title", title.c_str());
    row.putText("title_key", makeKey(title).c_str());

    std::string album = tags.get(TAG_ALBUM, value)
                            ? removeRepetition(replaceApostrophes(value))
                            : replaceApostrophes(LegacyText::textFromBytes(folderName(path)));
    row.putText("album", album.c_str());
    row.putText("album_key", makeKey(album).c_str());

    // Artist has no fallback from the path: without a tag, kNullText passes through the same steps
    // and its key is made from it. A missing genre differs, storing kNullText itself as the key.
    std::string artist =
        removeRepetition(replaceApostrophes(tags.get(TAG_ARTIST, value) ? value : kNullText));
    row.putText("artist", artist.c_str());
    row.putText("artist_key", makeKey(artist).c_str());

    if (tags.get(TAG_GENRE, value)) {
        std::string genre = replaceApostrophes(value);
        row.putText("genre", genre.c_str());
        row.putText("genre_key", makeKey(genre).c_str());
    } else {
        row.putText("genre", kNullText);
        row.putText("genre_key", kNullText);
    }

    row.putInt("duration", tags.get(TAG_DURATION, value) ? parseLeadingInt(value.c_str()) : 0);

    // Needs the reader still open, as the embedded picture's bytes are fetched from it.
    PictureColumns pictures = pictureColumns(reader, entry, md5, pictureJob);
    row.putText("img_path", pictures.img.c_str());
    row.putText("coverimg_path", pictures.cover.c_str());
    reader.close();
}

}  // namespace

void analyzeAudioID3(mediaprovider& provider, const AudioFileEntry& entry, CursorRow& row) {
    analyze(provider, entry, row, nullptr);
}

void analyzeAudioID3(mediaprovider& provider, const AudioFileEntry& entry, CursorRow& row,
                     std::shared_ptr<FolderPictureJob>& pictureJob) {
    // Callers take a set pointer as a sign that the row must wait, so a job left from an earlier
    // file has to be cleared.
    pictureJob.reset();
    analyze(provider, entry, row, &pictureJob);
}

void finishFolderPicture(CursorRow& row, FolderPictureJob& job) {
    // Waits for the job's result, then overwrites the kNullText that analyze put in both columns.
    // After a failure they hold kNullText again, just as when the picture is handled without a
    // job.
    bool ok = job.waitResult();
    row.replace("img_path", ok ? job.cacheDevicePath.c_str() : kNullText);
    row.replace("coverimg_path", ok ? job.pictureDevicePath.c_str() : kNullText);
}

}  // namespace velto
