#pragma once
// The project's manifest of the device image's resources: every picture id
// with its pixel size and the family that draws it, every string id with the
// places it is drawn, and the fourteen UI languages with their string files.
// The generators, the contact sheets, the tests and `veltotool res check`
// all read the same manifest, so a size changed here changes everywhere.
#include <map>
#include <string>
#include <vector>

namespace velto::image {

constexpr int kFirstStringId = 1;
constexpr int kLastStringId = 160;
constexpr int kLanguageCount = 14;
constexpr int kFirstPictureId = 2241;
constexpr int kLastPictureId = 2651;
constexpr int kEntryCount = kLastPictureId + 1;

struct PictureSpec {
    int id = 0;
    int width = 0;
    int height = 0;
    std::string family;             // "blank" pictures are transparent placeholders
    std::vector<std::string> args;  // family parameters
    bool isBlank() const { return family == "blank"; }
};

// One rectangle a string is drawn in: the ladder font size, the box, and
// whether the text is kept to one line.
struct TextBox {
    std::string name;
    int fontSize = 0;
    int width = 0;
    int height = 0;
    bool singleLine = false;
};

struct StringSpec {
    int id = 0;
    std::vector<std::string> boxes;  // names of TextBox kinds; empty = never drawn
};

struct Language {
    int id = 0;
    std::string code;  // file stem under strings/
    std::string name;  // English name, for sheets and messages
};

struct Manifest {
    std::vector<PictureSpec> pictures;  // ascending ids 2241..2651
    std::map<std::string, TextBox> boxes;
    std::vector<StringSpec> strings;  // ascending ids 1..160
    std::vector<Language> languages;  // ids 0..13

    const PictureSpec* picture(int id) const;
    const StringSpec* string(int id) const;
};

// Reads pictures.tsv, strings.tsv and languages.tsv from dir. Returns false
// and a message naming file and line on the first malformed line.
bool loadManifest(const std::string& dir, Manifest& out, std::string& error);

// Where the manifest lives in the source tree (overridable with
// $VELTO_IMAGE_MANIFEST for tools run away from the tree).
std::string defaultManifestDir();

}  // namespace velto::image
