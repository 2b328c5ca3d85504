// veltotool res dump|string|picture|check: the resource file as the player
// reads it, through the toolkit's own reader.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/lib/FaceSet.h"
#include "image/lib/Manifest.h"
#include "image/lib/Png.h"
#include "image/lib/ResourcePicture.h"
#include "image/lib/StringSource.h"
#include "toolkit/ResourceFile.h"
#include "tools/common/InputFile.h"
#include "tools/common/Json.h"
#include "tools/veltotool/Command.h"

namespace fs = std::filesystem;

namespace {

using tools::JsonWriter;

// Each operation of the res command reads a resource file and answers with one JSON object on one
// line. run picks the operation by its first argument. The operation rejects malformed numbers as
// bad usage, begins its object, and opens the file through openProblem, which refuses files that
// merely parse. Failures after that point go through fail, which closes and prints the same
// object, so an error line keeps the fields written before it. check goes further than the others:
// it compares the file with the image manifest and the fonts, and gathers all its findings before
// it prints them.
constexpr int kStringCapacity = 256;  // the player's string buffer

// Closes and prints the object the caller has begun, so call it with exactly that object open and
// no array inside it. input names whatever failed, which need not be the resource file: check
// passes the manifest or font folder, picture the output path. The exit code comes back so that
// callers can return the call directly.
int fail(JsonWriter& json, const std::string& input, const std::string& reason) {
    json.field("error", reason).endObject().printLine();
    tools::reportError("veltotool res", input, reason);
    return tools::EXIT_INPUT_FAILED;
}

// The reader takes any header it can read (the player never meets another
// file there); a developer pointing the tool at the wrong file must hear so.
// A resource file has entries, every one a picture, a string or an unused
// slot, lying inside the file, and a string area that starts within the table.
bool looksLikeResourceFile(const velto::ResourceFile& file) {
    int count = file.entryCount();
    // firstStringId may equal the count, which describes a table without strings. With 10 entries,
    // 10 passes and 11 fails.
    if (count <= 0 || file.languagesPerString() <= 0 || file.firstStringId() < 0 ||
        file.firstStringId() > count)
        return false;
    for (int i = 0; i < count; ++i) {
        velto::ResourceFile::Entry e;
        // The sum is widened to 64 bits before adding, so an offset of 0xFFFFFFF0 with size 0x20
        // gives 0x100000010 and fails the test, where 32-bit arithmetic would wrap to 0x10 and
        // pass.
        if (!file.entry(i, &e) || uint64_t(e.offset) + e.size > file.fileSize()) return false;
        bool known = e.type == 0 || e.type == velto::ResourceFile::kTypePicture ||
                     e.type == velto::ResourceFile::kTypeString;  // 0: an unused slot
        if (!known) return false;
    }
    return true;
}

// Why the file cannot serve as a resource file, or empty when it opened.
std::string openProblem(velto::ResourceFile& file, const std::string& path) {
    // Path problems are tested first, so a missing file gets its own reason and not the general
    // one below.
    std::string problem = tools::regularFileProblem(path);
    if (!problem.empty()) return problem;
    if (!file.open(path.c_str()) || !looksLikeResourceFile(file)) return "not a resource file";
    return {};
}

// Accepts a decimal number that fills the text to its end: "12" and "-3" pass, "12x" and the empty
// string fail. The empty case needs its own test because strtol then stops at the terminating
// zero, as it does after a good number. v is left untouched on failure.
bool parseInt(const std::string& s, int& v) {
    char* end = nullptr;
    long n = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end) return false;
    v = static_cast<int>(n);
    return true;
}

// Returns the decoded characters and, through count when it is not null, the reader's raw result.
// A result of zero or less yields an empty text, so callers look at count to detect failure. buf
// is not initialised; only its first n elements are copied.
std::u32string readText(const velto::ResourceFile& file, int id, int lang, int* count) {
    char32_t buf[kStringCapacity];
    int n = file.readString(id, lang, buf, kStringCapacity);
    if (count) *count = n;
    return std::u32string(buf, buf + (n > 0 ? n : 0));
}

int dump(const std::string& path) {
    JsonWriter json;
    json.beginObject();
    velto::ResourceFile file;
    if (std::string problem = openProblem(file, path); !problem.empty()) return fail(json, path, problem);
    json.field("entries", file.entryCount())
        .field("first_string_id", file.firstStringId())
        .field("languages_per_string", file.languagesPerString());
    // The array must be closed before another field can join the outer object, so strings are
    // counted in the same pass and written after it.
    json.key("pictures").beginArray();
    int strings = 0;
    for (int i = 0; i < file.entryCount(); ++i) {
        velto::ResourceFile::Entry e;
        if (!file.entry(i, &e)) continue;
        int w = 0, h = 0;
        // A picture whose size cannot be read is left out of the list and not counted as a string
        // either. Unused slots appear in neither result. The id written is the entry's index in
        // the table.
        if (e.type == velto::ResourceFile::kTypePicture && file.pictureSize(i, &w, &h))
            json.beginObject().field("id", i).field("width", w).field("height", h).endObject();
        else if (e.type == velto::ResourceFile::kTypeString)
            ++strings;
    }
    json.endArray().field("strings", strings).endObject().printLine();
    return tools::EXIT_OK;
}

int string(const std::string& path, const std::string& idText, const std::string& langText) {
    int id = 0, lang = 0;
    if (!parseInt(idText, id))
        return tools::usageError("res", "string: ID is a number, not '" + idText + "'");
    if (!tools::parseLanguage(langText, lang))
        return tools::usageError("res", "string: LANG is a language id from 0 to 13, not '" + langText + "'");
    JsonWriter json;
    json.beginObject().field("id", id).field("lang", lang);
    velto::ResourceFile file;
    if (std::string problem = openProblem(file, path); !problem.empty()) return fail(json, path, problem);
    int n = 0;
    std::u32string text = readText(file, id, lang, &n);
    // A present but empty string gives zero characters and is reported the same way as an absent
    // one.
    if (n <= 0) return fail(json, path, "no string " + idText + " in language " + langText);
    json.field("text", velto::image::encodeUtf8(text)).endObject().printLine();
    return tools::EXIT_OK;
}

int picture(const std::string& path, const std::string& idText, const std::string& out) {
    int id = 0;
    if (!parseInt(idText, id))
        return tools::usageError("res", "picture: ID is a number, not '" + idText + "'");
    JsonWriter json;
    json.beginObject().field("id", id);
    velto::ResourceFile file;
    if (std::string problem = openProblem(file, path); !problem.empty()) return fail(json, path, problem);
    velto::image::Pixels px;
    if (!readResourcePicture(file, id, px)) return fail(json, path, "no picture " + idText);
    std::string error;
    // The PNG is written before width and height join the object, so a failed write leaves only id
    // and error in the output, with the message naming the output path.
    if (!velto::image::writePng(out, px, error)) return fail(json, out, error);
    json.field("width", px.width).field("height", px.height).endObject().printLine();
    return tools::EXIT_OK;
}

// The fonts the player would draw this file's strings with: the image's
// font folder beside apps/, or $VELTO_IMAGE_DIR/font.
std::string fontDirFor(const std::string& resource) {
    std::error_code ec;
    // Two parents are taken from the absolute path: /img/apps/player.data gives /img/font. Making
    // it absolute first lets a bare player.data work from inside apps/.
    fs::path beside = fs::absolute(resource, ec).parent_path().parent_path() / "font";
    // One font stands for the whole folder here. When neither this probe nor the environment
    // variable gives a folder, the path beside the file is returned anyway, so that the later font
    // error names the place that was expected.
    if (fs::exists(beside / "msyh.ttf", ec)) return beside.string();
    if (const char* env = std::getenv("VELTO_IMAGE_DIR")) return (fs::path(env) / "font").string();
    return beside.string();
}

// Each element must be a Unicode scalar value: surrogates D800 to DFFF, values above 10FFFF and an
// embedded zero are refused. An empty text passes, so check tests the length separately.
bool wellFormed(const std::u32string& text) {
    for (char32_t c : text)
        if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    return true;
}

std::string codePoint(char32_t c) {
    char buf[16];
    // Four digits are a minimum, not a limit: 0x41 becomes U+0041 and 0x1F600 becomes U+1F600.
    // Even eight digits with the prefix and terminator need 11 bytes of the 16.
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

// The JSON lists carry ids, while the detail of each picture or string finding goes to standard
// error. A manifest or font folder that cannot be loaded ends the check early with an error field
// in place of the three lists.
int check(const std::string& path) {
    JsonWriter json;
    json.beginObject();
    velto::ResourceFile file;
    if (std::string problem = openProblem(file, path); !problem.empty()) return fail(json, path, problem);
    velto::image::Manifest manifest;
    std::string error;
    if (!velto::image::loadManifest(velto::image::defaultManifestDir(), manifest, error))
        return fail(json, velto::image::defaultManifestDir(), error);
    std::string fontDir = fontDirFor(path);
    std::string fonts[3] = {fontDir + "/msyh.ttf", fontDir + "/arial.ttf",
                            fontDir + "/DroidSansFallback.ttf"};
    velto::image::FaceSet faces;
    if (!faces.open(fonts, error)) return fail(json, fontDir, error);

    std::vector<int> missingPictures;
    for (const auto& p : manifest.pictures) {
        int w = 0, h = 0;
        // A picture of the wrong size lands in missing_pictures like an absent one. The size is
        // asked for again below only to choose the message.
        if (!file.pictureSize(p.id, &w, &h) || w != p.width || h != p.height) {
            if (!file.pictureSize(p.id, &w, &h))
                std::fprintf(stderr, "res check: picture %d missing\n", p.id);
            else
                std::fprintf(stderr, "res check: picture %d is %dx%d, expected %dx%d\n", p.id, w, h, p.width,
                             p.height);
            missingPictures.push_back(p.id);
        }
    }
    // The first place a character without a glyph was met. Later strings using the same character
    // add nothing.
    struct Glyph {
        int id, lang;
        char32_t c;
    };
    std::vector<int> missingStrings;
    std::vector<Glyph> missingGlyphs;
    for (const auto& s : manifest.strings) {
        bool ok = true;
        for (int lang = 0; lang < velto::image::kLanguageCount; ++lang) {
            int n = 0;
            std::u32string text = readText(file, s.id, lang, &n);
            if (n <= 0 || !wellFormed(text)) {
                std::fprintf(stderr, "res check: string %d language %d missing or malformed\n", s.id, lang);
                // The flag makes a string id appear once in the list even when several languages
                // fail, and the loop goes on so that each failing language gets its own message.
                ok = false;
                continue;
            }
            for (char32_t c : text) {
                if (c < 0x20) continue;  // line breaks are layout, not glyphs
                bool seen = false;
                // Duplicates are matched by character alone: if one is missing in string 5
                // language 0 and again in string 9 language 3, only the first pair is listed.
                for (auto& g : missingGlyphs) seen = seen || (g.c == c);
                if (!faces.hasGlyph(c) && !seen) missingGlyphs.push_back({s.id, lang, c});
            }
        }
        if (!ok) missingStrings.push_back(s.id);
    }
    json.key("missing_pictures").beginArray();
    for (int id : missingPictures) json.value(id);
    json.endArray().key("missing_strings").beginArray();
    for (int id : missingStrings) json.value(id);
    json.endArray().key("missing_glyphs").beginArray();
    for (auto& g : missingGlyphs)
        json.beginObject().field("id", g.id).field("lang", g.lang).field("char", codePoint(g.c)).endObject();
    json.endArray().endObject().printLine();
    bool clean = missingPictures.empty() && missingStrings.empty() && missingGlyphs.empty();
    return clean ? tools::EXIT_OK : tools::EXIT_INPUT_FAILED;
}

int run(std::vector<std::string> args) {
    tools::ParsedArgs parsed;
    if (!tools::parseCommandArgs("res", args, {}, parsed)) return tools::EXIT_USAGE;
    const std::vector<std::string>& a = parsed.positionals();
    if (a.empty()) return tools::usageError("res", "no operation given");
    const std::string& sub = a[0];
    // The count includes the operation itself, so dump FILE wants 2 and string FILE ID LANG wants
    // 4; the message below subtracts one. Zero marks an unknown operation. A new operation needs
    // an entry here and a branch below, since the final return takes whatever is left to be check.
    size_t want = sub == "dump" || sub == "check" ? 2 : sub == "string" || sub == "picture" ? 4 : 0;
    if (!want) return tools::usageError("res", "unknown operation '" + sub + "'");
    if (a.size() != want)
        return tools::usageError("res", sub + " takes " + std::to_string(want - 1) + " arguments");
    if (sub == "dump") return dump(a[1]);
    if (sub == "string") return string(a[1], a[2], a[3]);
    if (sub == "picture") return picture(a[1], a[2], a[3]);
    return check(a[1]);
}

// Nothing here calls run directly; it is handed over as the command's handler together with the
// name, synopsis and help text.
tools::CommandRegistration reg{
    {"res", "res dump FILE | res string FILE ID LANG | res picture FILE ID OUT.png | res check FILE",
     "Reads a resource file (the device image's apps/player.data) through the toolkit's reader.\n"
     "  dump FILE             entries, first_string_id, languages_per_string, pictures: array of\n"
     "                        id, width, height; strings: count\n"
     "  string FILE ID LANG   id, lang, text of string ID in language LANG\n"
     "  picture FILE ID OUT   id, width, height; the picture written to OUT as PNG\n"
     "  check FILE            missing_pictures, missing_strings, missing_glyphs: every picture and\n"
     "                        string id the screens use is present, of its size and well-formed in\n"
     "                        every language, and every character has a glyph; exit 1 when any\n"
     "                        list is not empty\n"
     "A FILE that is not a resource file is an error (exit 1).\n",
     run}};

}  // namespace
