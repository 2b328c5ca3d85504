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
#include "tools/common/Json.h"
#include "tools/veltotool/Command.h"

namespace fs = std::filesystem;

namespace {

using tools::JsonWriter;

constexpr int kStringCapacity = 256;  // the player's string buffer

int fail(JsonWriter& json, const std::string& reason) {
    json.field("error", reason).endObject().printLine();
    std::fprintf(stderr, "res: %s\n", reason.c_str());
    return tools::EXIT_INPUT_FAILED;
}

bool parseInt(const std::string& s, int& v) {
    char* end = nullptr;
    long n = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end) return false;
    v = static_cast<int>(n);
    return true;
}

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
    if (!file.open(path.c_str())) return fail(json, "cannot open resource file " + path);
    json.field("entries", file.entryCount())
        .field("first_string_id", file.firstStringId())
        .field("languages_per_string", file.languagesPerString());
    json.key("pictures").beginArray();
    int strings = 0;
    for (int i = 0; i < file.entryCount(); ++i) {
        velto::ResourceFile::Entry e;
        if (!file.entry(i, &e)) continue;
        int w = 0, h = 0;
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
    if (!parseInt(idText, id) || !parseInt(langText, lang)) {
        std::fprintf(stderr, "res string: ID and LANG are numbers\n");
        return tools::EXIT_USAGE;
    }
    JsonWriter json;
    json.beginObject().field("id", id).field("lang", lang);
    velto::ResourceFile file;
    if (!file.open(path.c_str())) return fail(json, "cannot open resource file " + path);
    int n = 0;
    std::u32string text = readText(file, id, lang, &n);
    if (n <= 0) return fail(json, "no string " + idText + " in language " + langText);
    json.field("text", velto::image::encodeUtf8(text)).endObject().printLine();
    return tools::EXIT_OK;
}

int picture(const std::string& path, const std::string& idText, const std::string& out) {
    int id = 0;
    if (!parseInt(idText, id)) {
        std::fprintf(stderr, "res picture: ID is a number\n");
        return tools::EXIT_USAGE;
    }
    JsonWriter json;
    json.beginObject().field("id", id);
    velto::ResourceFile file;
    if (!file.open(path.c_str())) return fail(json, "cannot open resource file " + path);
    velto::image::Pixels px;
    if (!readResourcePicture(file, id, px)) return fail(json, "no picture " + idText);
    std::string error;
    if (!velto::image::writePng(out, px, error)) return fail(json, error);
    json.field("width", px.width).field("height", px.height).endObject().printLine();
    return tools::EXIT_OK;
}

// The fonts the player would draw this file's strings with: the image's
// font folder beside apps/, or $VELTO_IMAGE_DIR/font.
std::string fontDirFor(const std::string& resource) {
    std::error_code ec;
    fs::path beside = fs::absolute(resource, ec).parent_path().parent_path() / "font";
    if (fs::exists(beside / "msyh.ttf", ec)) return beside.string();
    if (const char* env = std::getenv("VELTO_IMAGE_DIR")) return (fs::path(env) / "font").string();
    return beside.string();
}

bool wellFormed(const std::u32string& text) {
    for (char32_t c : text)
        if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    return true;
}

std::string codePoint(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

int check(const std::string& path) {
    JsonWriter json;
    json.beginObject();
    velto::image::Manifest manifest;
    std::string error;
    if (!velto::image::loadManifest(velto::image::defaultManifestDir(), manifest, error))
        return fail(json, "manifest: " + error);
    velto::ResourceFile file;
    if (!file.open(path.c_str())) return fail(json, "cannot open resource file " + path);
    std::string fontDir = fontDirFor(path);
    std::string fonts[3] = {fontDir + "/msyh.ttf", fontDir + "/arial.ttf",
                            fontDir + "/DroidSansFallback.ttf"};
    velto::image::FaceSet faces;
    if (!faces.open(fonts, error)) return fail(json, "fonts: " + error);

    std::vector<int> missingPictures;
    for (const auto& p : manifest.pictures) {
        int w = 0, h = 0;
        if (!file.pictureSize(p.id, &w, &h) || w != p.width || h != p.height) {
            if (!file.pictureSize(p.id, &w, &h))
                std::fprintf(stderr, "res check: picture %d missing\n", p.id);
            else
                std::fprintf(stderr, "res check: picture %d is %dx%d, expected %dx%d\n", p.id, w, h, p.width,
                             p.height);
            missingPictures.push_back(p.id);
        }
    }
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
                ok = false;
                continue;
            }
            for (char32_t c : text) {
                if (c < 0x20) continue;  // line breaks are layout, not glyphs
                bool seen = false;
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
    const char* usage =
        "usage: veltotool res dump FILE | string FILE ID LANG | picture FILE ID OUT.png | check FILE\n";
    if (args.empty()) {
        std::fputs(usage, stderr);
        return tools::EXIT_USAGE;
    }
    const std::string& sub = args[0];
    if (sub == "dump" && args.size() == 2) return dump(args[1]);
    if (sub == "string" && args.size() == 4) return string(args[1], args[2], args[3]);
    if (sub == "picture" && args.size() == 4) return picture(args[1], args[2], args[3]);
    if (sub == "check" && args.size() == 2) return check(args[1]);
    std::fputs(usage, stderr);
    return tools::EXIT_USAGE;
}

tools::CommandRegistration reg{
    {"res", "res dump FILE | res string FILE ID LANG | res picture FILE ID OUT.png | res check FILE", run}};

}  // namespace
