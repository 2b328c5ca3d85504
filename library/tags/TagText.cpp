#include "library/tags/TagText.h"

#include "library/charset/LegacyText.h"

namespace velto {

namespace {

bool isTextKey(int key) {
    return key == TAG_TITLE || key == TAG_ARTIST || key == TAG_ALBUM || key == TAG_GENRE ||
           key == TAG_ALBUM_ARTIST || key == TAG_COMPOSER;
}

}  // namespace

int TagText::get(int key, std::string& value) {
    char buffer[TagReader::kTagBytes];
    if (!mReader.GetTags(key, buffer)) {
        value.clear();
        return 0;
    }
    value = buffer;
    if (!isTextKey(key)) return 1;
    // ID3v1 fields (and broken writers of any container) hand over the
    // file's own bytes, which are often not UTF-8; no text column may hold
    // such bytes.
    value = LegacyText::textFromBytes(value);
    // Only ID3 frames can declare Latin-1 while holding other bytes; Vorbis
    // comments, APE and MP4 texts are UTF-8 by definition and stay as read.
    if (mReader.hasId3Texts()) value = LegacyText::recovered(value);
    return 1;
}

}  // namespace velto
