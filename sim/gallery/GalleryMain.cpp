// veltogallery-check --gallery DIR --screens FILE [--manifest DIR] [--strings DIR]
//
// Reads what scripts/gallery.sh left in DIR (per language code a folder of
// screenshots and the canvas's text records), judges every text, writes
// DIR/faults.txt and the index pages (index.html: every screen in every
// language; lang-CODE.html and screen-NAME.html: one language, one screen)
// and exits 1 when a text is faulty or a screenshot is missing.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/gallery/GalleryCheck.h"

using namespace velto;
using namespace velto::gallery;
namespace fs = std::filesystem;

namespace {

// name is the base name of the screenshot and of the screen's page; caption is the text the pages
// show.
struct Screen {
    std::string name;
    std::string caption;
};

// One screen in one language. Each list of shots keeps the order of the screens, so the pages find
// a shot by its screen's index.
struct Shot {
    std::string screen;
    long long micros = 0;  // when the simulator wrote it
    std::vector<std::string> faults;
    bool present = false;
};

// Reads tab-separated lines, passing over empty ones and those that start with #. The first field
// becomes the name and the third the caption; the others are not kept. n counts the skipped lines
// too, so an error names the real line of the file.
bool readScreens(const std::string& path, std::vector<Screen>& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream s(line);
        std::string field;
        while (std::getline(s, field, '\t')) f.push_back(field);
        if (f.size() < 3) {
            error = path + ":" + std::to_string(n) + ": expected name, phase, caption and steps";
            return false;
        }
        out.push_back({f[0], f[2]});
    }
    // A file without a single screen fails as well: the comma expression sets the error and yields
    // false.
    return !out.empty() || (error = path + ": no screens", false);
}

// Modification time in microseconds since the epoch, to be compared with TextRecord::micros, or -1
// when stat fails. 5 s and 250000000 ns give 5250000.
long long mtimeMicros(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return (long long)st.st_mtim.tv_sec * 1000000 + st.st_mtim.tv_nsec / 1000;
}

// Goes over the input once, so the & of an entity just written is not escaped again. Double quotes
// are replaced because the result also goes into quoted attributes.
std::string html(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

// The class names have to match those that cell writes: bad for a shot with faults, missing for an
// absent one.
const char* kStyle =
    "<style>body{font-family:sans-serif;background:#222;color:#ddd}a{color:#9cf}"
    "table{border-collapse:collapse}td,th{padding:4px;vertical-align:top;text-align:center}"
    "img{width:120px;border:3px solid #444}.bad img{border-color:#e33}.bad{color:#f88}"
    ".missing{color:#f88;width:120px;height:200px;border:3px dashed #e33}"
    "ul{text-align:left;font-size:11px;max-width:240px}</style>";

// Builds a complete table cell. The image path is relative to the gallery folder, where the pages
// are written too, so the folder can be moved as a whole.
std::string cell(const std::string& code, const Shot& shot) {
    std::string src = code + "/" + shot.screen + ".png";
    if (!shot.present) return "<td><div class=missing>missing</div></td>";
    std::string out = shot.faults.empty() ? "<td>" : "<td class=bad>";
    out +=
        "<a href=\"" + html(src) + "\"><img src=\"" + html(src) + "\" alt=\"" + html(shot.screen) + "\"></a>";
    if (!shot.faults.empty()) {
        out += "<ul>";
        for (const std::string& f : shot.faults) out += "<li>" + html(f) + "</li>";
        out += "</ul>";
    }
    return out + "</td>";
}

bool writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return bool(out);
}

}  // namespace

// Settles the options and inputs, then gathers the faults of each language folder in shots and
// report, and writes the pages last because the index heading needs the final counts. Wrong usage,
// unreadable input or a malformed record line ends with 2 before a page is written. 1 means that
// the gallery has faults, lacks something or has no language folder at all.
int main(int argc, char** argv) {
    std::string dir, screensPath, manifestDir = image::defaultManifestDir(), stringsDir;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--gallery")
            dir = argv[i + 1];
        else if (a == "--screens")
            screensPath = argv[i + 1];
        else if (a == "--manifest")
            manifestDir = argv[i + 1];
        else if (a == "--strings")
            stringsDir = argv[i + 1];
        else {
            std::fprintf(stderr, "veltogallery-check: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    // The loop above stops before a lone last argument. The program name and whole pairs make argc
    // odd, 5 for two options, so an even count means that an option came without its value.
    if (dir.empty() || screensPath.empty() || argc % 2 == 0) {
        std::fprintf(
            stderr,
            "usage: veltogallery-check --gallery DIR --screens FILE [--manifest DIR] [--strings DIR]\n");
        return 2;
    }
    // Without --strings the texts are looked for beside the manifest folder: image/manifest leads
    // to image/strings.
    if (stringsDir.empty()) stringsDir = (fs::path(manifestDir).parent_path() / "strings").string();
    std::string error;
    std::vector<Screen> screens;
    StringTable table;
    if (!readScreens(screensPath, screens, error) || !table.load(manifestDir, stringsDir, error)) {
        std::fprintf(stderr, "veltogallery-check: %s\n", error.c_str());
        return 2;
    }

    // Per language that has a folder: each screenshot with the faults of the texts drawn before it.
    std::vector<const image::Language*> languages;
    std::map<std::string, std::vector<Shot>> shots;
    int faultCount = 0, missingCount = 0, recordCount = 0;
    std::string report;
    for (const image::Language& lang : table.manifest().languages) {
        fs::path folder = fs::path(dir) / lang.code;
        // A language without a folder is left out and not counted as missing, so a gallery of only
        // some languages can pass.
        if (!fs::is_directory(folder)) continue;
        // The pointer leads into the manifest held by table, which lives until main returns.
        languages.push_back(&lang);
        std::vector<Shot>& list = shots[lang.code];
        for (const Screen& s : screens) {
            Shot shot;
            shot.screen = s.name;
            shot.micros = mtimeMicros((folder / (s.name + ".png")).string());
            shot.present = shot.micros >= 0;
            if (!shot.present) {
                ++missingCount;
                report += lang.code + "/" + s.name + ".png: missing\n";
            }
            list.push_back(shot);
        }
        // Pointers let the shots be sorted by time while list keeps the order of the screens. They
        // stay valid because list does not grow after this point. Absent shots are left out and so
        // get no faults.
        std::vector<Shot*> byTime;
        for (Shot& s : list)
            if (s.present) byTime.push_back(&s);
        std::sort(byTime.begin(), byTime.end(),
                  [](const Shot* a, const Shot* b) { return a->micros < b->micros; });
        // Takes the faults of texts newer than the last screenshot. They are reported and counted,
        // but as this shot is not in list, no page shows them.
        Shot after;
        after.screen = "(after the last screenshot)";

        std::vector<fs::path> records;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".tsv") records.push_back(e.path());
        // A directory iterator promises no order; sorting keeps the order of the report the same
        // from run to run.
        std::sort(records.begin(), records.end());
        // With no record no text was judged, so this counts as missing and the run fails instead
        // of passing unchecked.
        if (records.empty()) {
            ++missingCount;
            report += lang.code + ": no text record\n";
        }
        for (const fs::path& file : records) {
            std::ifstream in(file);
            std::string line;
            int language = lang.id, n = 0;
            while (std::getline(in, line)) {
                ++n;
                // The language starts as the folder's own in each file, and such a line changes it
                // for the records below. The prefix has 11 characters, so the number starts at
                // index 11. The test must stand before the one that skips lines starting with #.
                if (line.rfind("# language ", 0) == 0) {
                    language = std::atoi(line.c_str() + 11);
                    continue;
                }
                if (line.empty() || line[0] == '#') continue;
                TextRecord r;
                if (!parseRecordLine(line, r, error)) {
                    std::fprintf(stderr, "veltogallery-check: %s:%d: %s\n", file.c_str(), n, error.c_str());
                    return 2;
                }
                ++recordCount;
                // A text belongs to the first screenshot written at or after it. With shots at 100
                // and 200, a record at 150 goes to the second, one at 100 to the first, and one at
                // 250 stays with after. This needs byTime sorted and both times taken from the
                // same clock.
                Shot* target = &after;
                for (Shot* s : byTime)
                    if (s->micros >= r.micros) {
                        target = s;
                        break;
                    }
                // A text drawn again before the same screenshot gives the same fault string, which
                // is kept once. So faultCount counts different faults per shot, while recordCount
                // counts each record line.
                for (const std::string& f : judge(r, language, table))
                    if (std::find(target->faults.begin(), target->faults.end(), f) == target->faults.end())
                        target->faults.push_back(f);
            }
        }
        // These lines follow the time of the screenshots, not the order of the screens file.
        for (const Shot* s : byTime)
            for (const std::string& f : s->faults)
                report += lang.code + "/" + s->screen + ".png: " + f + "\n";
        for (const std::string& f : after.faults) report += lang.code + " " + after.screen + ": " + f + "\n";
        for (const Shot& s : list) faultCount += int(s.faults.size());
        faultCount += int(after.faults.size());
    }
    if (languages.empty()) {
        std::fprintf(stderr, "veltogallery-check: no language folder under %s\n", dir.c_str());
        return 1;
    }

    // The pages: everything, then one per language and one per screen.
    std::string head = "<!doctype html><html><head><meta charset=utf-8><title>";
    std::string all = head + "Gallery</title>" + kStyle +
                      "</head><body><h1>Every screen in every language</h1><p>" + std::to_string(faultCount) +
                      " faulty texts, " + std::to_string(missingCount) + " missing screenshots, " +
                      std::to_string(recordCount) + " texts checked.</p><table><tr><th></th>";
    for (const image::Language* l : languages)
        all += "<th><a href=\"lang-" + l->code + ".html\">" + html(l->name) + "</a></th>";
    all += "</tr>";
    // Each turn adds one row to the index and writes that screen's own page; the index is complete
    // only after the loop.
    for (size_t i = 0; i < screens.size(); ++i) {
        all += "<tr><th><a href=\"screen-" + html(screens[i].name) + ".html\">" + html(screens[i].caption) +
               "</a></th>";
        std::string page = head + html(screens[i].caption) + "</title>" + kStyle + "</head><body><h1>" +
                           html(screens[i].caption) +
                           "</h1><p><a href=index.html>all screens</a></p><table><tr>";
        for (const image::Language* l : languages) {
            all += cell(l->code, shots[l->code][i]);
            page += "<td>" + html(l->name) + "<br>" + cell(l->code, shots[l->code][i]).substr(4);
        }
        all += "</tr>";
        writeFile(fs::path(dir) / ("screen-" + screens[i].name + ".html"),
                  page + "</tr></table></body></html>\n");
    }
    writeFile(fs::path(dir) / "index.html", all + "</table></body></html>\n");
    for (const image::Language* l : languages) {
        std::string page = head + html(l->name) + "</title>" + kStyle + "</head><body><h1>" + html(l->name) +
                           "</h1><p><a href=index.html>all languages</a></p><table><tr>";
        for (size_t i = 0; i < screens.size(); ++i)
            page += "<td>" + html(screens[i].caption) + "<br>" + cell(l->code, shots[l->code][i]).substr(4);
        writeFile(fs::path(dir) / ("lang-" + l->code + ".html"), page + "</tr></table></body></html>\n");
    }
    writeFile(fs::path(dir) / "faults.txt", report);
    std::fputs(report.c_str(), stdout);
    std::printf(
        "gallery: %zu languages x %zu screens, %d texts checked, %d faults, %d missing; %s/index.html\n",
        languages.size(), screens.size(), recordCount, faultCount, missingCount, dir.c_str());
    // Either count alone is enough to fail the run, also when only a text record is missing.
    return faultCount || missingCount ? 1 : 0;
}
