// mksheets MANIFEST_DIR RESOURCE_FILE IMAGE_DIR OUT_DIR: contact sheets of
// the built resource file, read back through the player's own reader.
//   pictures-controls.png, pictures-volume.png, pictures-screens.png: every
//     picture at its real size on the UI background, with its id;
//   strings-<language>.png: every string of that language in every box it
//     is drawn in, with the real fonts and width tables; a box whose text
//     does not fit is outlined in red and the lines that overflow are red.
// Prints one line per misfit on standard output.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "image/gen/Canvas.h"
#include "image/lib/Manifest.h"
#include "image/lib/ResourcePicture.h"
#include "image/lib/TextFit.h"
#include "toolkit/ResourceFile.h"

using namespace velto;
using namespace velto::image;

namespace {

constexpr uint32_t kBackground = 0xFF101318;
constexpr uint32_t kLabel = 0xFF8D96A3;
constexpr uint32_t kBoxLine = 0xFF3A4350;
constexpr uint32_t kRed = 0xFFFF3030;
constexpr uint32_t kInk = 0xE6E9EE;

// One width table per ladder step. at() goes through ladderSize before ladderIndex, so the table
// is that of the ladder size chosen for the font size.
struct Tables {
    WidthTable bySize[11];
    const WidthTable& at(int size) const { return bySize[ladderIndex(ladderSize(size))]; }
};

// Widens byte by byte, so it suits ASCII labels only; a multi-byte UTF-8 character would come out
// as several characters.
std::u32string ascii(const std::string& s) {
    return std::u32string(s.begin(), s.end());
}

// Left-to-right shelves of cells, in order.
struct Shelf {
    int width, gap = 16, x = 16, y = 16, rowHeight = 0;
    // Returns the top left corner for a cell and moves on. A cell that would pass the right edge
    // starts a new row below the tallest cell of this one; the x > gap test lets an over-wide cell
    // stay in an empty row. With width 2000, gap 16 and 60-wide cells, 26 fit: the 27th would
    // start at 1992.
    std::pair<int, int> place(int w, int h) {
        if (x + w + gap > width && x > gap) {
            x = gap;
            y += rowHeight + gap;
            rowHeight = 0;
        }
        auto at = std::make_pair(x, y);
        x += w + gap;
        rowHeight = std::max(rowHeight, h);
        return at;
    }
    // Covers the row still being filled, so it is the page height only once the last cell is
    // placed.
    int height() const { return y + rowHeight + gap; }
};

// under, when given, is drawn beneath pictures of exactly its size. A picture that cannot be read
// is marked on the page; only a failed write returns false.
bool picturePage(const std::string& path, const ResourceFile& file,
                 const std::vector<const PictureSpec*>& pictures, int pageWidth, const Pixels* under) {
    // Two passes: lay out, then draw on a canvas of the final height.
    auto cellSize = [&](const PictureSpec& p) {
        // The minimum width leaves room for the id, and the extra 24 rows hold it: 4 of space, a
        // 16-pixel line and 4 more.
        return std::make_pair(std::max(p.width, 60), std::max(p.height, 8) + 24);
    };
    Shelf layout{pageWidth};
    std::vector<std::pair<int, int>> at;
    for (auto* p : pictures) {
        auto [w, h] = cellSize(*p);
        at.push_back(layout.place(w, h));
    }
    SheetCanvas canvas(pageWidth, layout.height(), kBackground);
    for (size_t i = 0; i < pictures.size(); ++i) {
        const PictureSpec& p = *pictures[i];
        auto [x, y] = at[i];
        Pixels px;
        if (!readResourcePicture(file, p.id, px)) {
            canvas.outline(x, y, p.width, p.height, kRed, 2);
        } else {
            if (under && px.width == under->width && px.height == under->height) canvas.blit(x, y, *under);
            canvas.blit(x, y, px);
            // A blank picture shows nothing, so a small box marks its place.
            if (p.isBlank()) canvas.outline(x, y, 8, 8, kBoxLine);
        }
        canvas.drawLine(ascii(std::to_string(p.id)), x, y + std::max(p.height, 8) + 4, 16, kLabel);
    }
    std::string error;
    if (!writePng(path, canvas.pixels(), error)) {
        std::fprintf(stderr, "mksheets: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Returns the number of boxes whose text does not fit, or -1 when the page cannot be written.
int stringPage(const std::string& path, const ResourceFile& file, const Manifest& m, const Language& lang,
               const Tables& tables) {
    const int pageWidth = 3300;
    struct Item {
        int id;
        const TextBox* box;
        std::u32string text;
    };
    std::vector<Item> items;
    for (const auto& s : m.strings) {
        char32_t buf[256];
        int n = file.readString(s.id, lang.id, buf, 256);
        std::u32string text(buf, buf + n);
        // A string gets one item per box, and none if it has no boxes. at() finds the name because
        // loadManifest rejects strings naming unknown boxes.
        for (const auto& name : s.boxes) items.push_back({s.id, &m.boxes.at(name), text});
    }
    Shelf layout{pageWidth, 24};
    std::vector<std::pair<int, int>> at;
    std::vector<TextLayout> layouts;
    for (auto& it : items) {
        const WidthTable& t = tables.at(it.box->fontSize);
        layouts.push_back(layoutText(it.text, *it.box, t));
        // The cell takes the larger of box and laid-out text, so text that overflows its box does
        // not run into the next cell. An empty text still counts as one line.
        int lines = std::max<int>(layouts.back().lines.size(), 1);
        int h = std::max(it.box->height, lines * t.lineHeight());
        int w = std::max(it.box->width, layouts.back().widest);
        at.push_back(layout.place(std::max(w, 200), h + 24));
    }
    SheetCanvas canvas(pageWidth, layout.height(), kBackground);
    int misfits = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        auto& it = items[i];
        auto& lay = layouts[i];
        auto [x, y] = at[i];
        const WidthTable& t = tables.at(it.box->fontSize);
        // The label line sits in the 22 rows above the box; the remaining 2 of the 24 added to the
        // cell height stay below it.
        int boxTop = y + 22;
        std::string label = std::to_string(it.id) + "  " + it.box->name + " " +
                            std::to_string(it.box->fontSize) + "px " + std::to_string(it.box->width) + "x" +
                            std::to_string(it.box->height);
        if (!lay.fits) {
            label += "  " + lay.problem;
            ++misfits;
            std::printf("%s string %d box %s: %s\n", lang.code.c_str(), it.id, it.box->name.c_str(),
                        lay.problem.c_str());
        }
        canvas.drawLine(ascii(label), x, y, 16, lay.fits ? kLabel : kRed);
        canvas.fill(x, boxTop, it.box->width, it.box->height, 0xFF1B2028);
        canvas.outline(x, boxTop, it.box->width, it.box->height, lay.fits ? kBoxLine : kRed,
                       lay.fits ? 1 : 3);
        int ly = boxTop;
        for (size_t k = 0; k < lay.lines.size(); ++k) {
            // Marks just the offending lines: with maxLines 2, the third line (k = 2) is red even
            // if it is narrow enough.
            bool over = static_cast<int>(k) >= lay.maxLines || lay.lines[k].width > it.box->width;
            canvas.drawLine(lay.lines[k].text, x, ly, it.box->fontSize, over ? 0xFF5050 : kInk);
            ly += t.lineHeight();
        }
    }
    std::string error;
    if (!writePng(path, canvas.pixels(), error)) {
        std::fprintf(stderr, "mksheets: %s\n", error.c_str());
        return -1;
    }
    return misfits;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: mksheets MANIFEST_DIR RESOURCE_FILE IMAGE_DIR OUT_DIR\n");
        return 2;
    }
    std::string out = argv[4], image = argv[3];
    Manifest m;
    std::string error;
    if (!loadManifest(argv[1], m, error)) {
        std::fprintf(stderr, "mksheets: %s\n", error.c_str());
        return 1;
    }
    ResourceFile file;
    if (!file.open(argv[2])) {
        std::fprintf(stderr, "mksheets: cannot open %s\n", argv[2]);
        return 1;
    }
    Tables tables;
    // The array position must match the position in kLadder, since Tables::at looks tables up by
    // ladder index.
    for (int i = 0; i < 11; ++i) {
        std::string t = image + "/cwidth/cwidth" + std::to_string(kLadder[i]) + ".dat";
        if (!tables.bySize[i].load(t.c_str())) {
            std::fprintf(stderr, "mksheets: cannot read %s\n", t.c_str());
            return 1;
        }
    }
    if (!usePlayerText(image, error)) {
        std::fprintf(stderr, "mksheets: %s\n", error.c_str());
        return 1;
    }

    // These point into m.pictures, which must not change while they are in use. Outside the volume
    // families, area decides: 480 x 400 is 192000 and goes to controls, 480 x 480 is 230400 and
    // goes to screens.
    std::vector<const PictureSpec*> controls, volume, screens;
    for (const auto& p : m.pictures) {
        if (p.family == "volume-level" || p.family == "volume-dial")
            volume.push_back(&p);
        else if (p.width * p.height > 200000)
            screens.push_back(&p);
        else
            controls.push_back(&p);
    }
    // Levels are shown over the dial, as the volume pop-up draws them.
    Pixels dial;
    const PictureSpec* dialSpec = nullptr;
    for (auto* p : volume)
        if (p->family == "volume-dial") dialSpec = p;
    if (dialSpec) readResourcePicture(file, dialSpec->id, dial);
    // A failed page skips the picture pages after it, but the string pages are still made.
    bool ok = picturePage(out + "/pictures-controls.png", file, controls, 2000, nullptr) &&
              picturePage(out + "/pictures-volume.png", file, volume, 3100, dialSpec ? &dial : nullptr) &&
              picturePage(out + "/pictures-screens.png", file, screens, 3300, nullptr);
    int misfits = 0;
    for (const auto& lang : m.languages) {
        int n = stringPage(out + "/strings-" + lang.code + ".png", file, m, lang, tables);
        if (n < 0)
            ok = false;
        else
            misfits += n;
    }
    // Misfits are only reported; the exit status depends on whether the pages were written.
    std::printf("%d misfits\n", misfits);
    return ok ? 0 : 1;
}
