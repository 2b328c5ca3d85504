/*
 * Opens three font faces through FreeType and measures characters in them; open must succeed
 * before setPixelSize, and both before advance.
 */
#include "image/lib/FaceSet.h"

namespace velto::image {

// Faces go first, because FT_Done_FreeType also discards the library's remaining faces.
FaceSet::~FaceSet() {
    for (FT_Face f : mFaces)
        if (f) FT_Done_Face(f);
    if (mLibrary) FT_Done_FreeType(mLibrary);
}

bool FaceSet::open(const std::string paths[3], std::string& error) {
    if (FT_Init_FreeType(&mLibrary)) {
        error = "FreeType did not initialise";
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (FT_New_Face(mLibrary, paths[i].c_str(), 0, &mFaces[i])) {
            error = "cannot open font " + paths[i];
            return false;
        }
    }
    return true;
}

bool FaceSet::setPixelSize(int size) {
    for (FT_Face f : mFaces)
        if (FT_Set_Char_Size(f, 0, size * 64, 72, 72)) return false;
    return true;
}

int FaceSet::advance(char32_t c) const {
    FT_Face f = faceFor(c);
    FT_UInt glyph = FT_Get_Char_Index(f, c);
    if (!glyph) return -1;
    if (FT_Load_Glyph(f, glyph, FT_LOAD_DEFAULT)) return -1;
    // Advances come in 1/64 pixel; adding 32 rounds to nearest, so 600 gives 632 >> 6 = 9.
    return static_cast<int>((f->glyph->advance.x + 32) >> 6);
}

}  // namespace velto::image
