#pragma once
// The three shipped faces opened with FreeType, and the rule that picks the
// face a character is drawn from (Hangul from the second, Thai from the
// third, everything else from the first), shared by the width tables, the
// glyph check and the sheets so all of them measure what the player draws.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

namespace velto::image {

inline int faceIndexFor(char32_t c) {
    if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xAC00 && c <= 0xD7AF))
        return 1;
    if (c >= 0x0E00 && c <= 0x0E7F) return 2;
    return 0;
}

class FaceSet {
  public:
    FaceSet() = default;
    ~FaceSet();
    FaceSet(const FaceSet&) = delete;
    FaceSet& operator=(const FaceSet&) = delete;

    // Opens the three font files in face order; false with a message on failure.
    bool open(const std::string paths[3], std::string& error);
    // Sets every face to size pixels (size * 64 at 72 dpi, as the player does).
    bool setPixelSize(int size);
    FT_Face face(int i) const { return mFaces[i]; }
    FT_Face faceFor(char32_t c) const { return mFaces[faceIndexFor(c)]; }
    bool hasGlyph(char32_t c) const { return FT_Get_Char_Index(faceFor(c), c) != 0; }
    // Hinted advance in whole pixels of c in its face at the current size,
    // or -1 when the face has no glyph for it.
    int advance(char32_t c) const;

  private:
    FT_Library mLibrary = nullptr;
    FT_Face mFaces[3] = {};
};

}  // namespace velto::image
