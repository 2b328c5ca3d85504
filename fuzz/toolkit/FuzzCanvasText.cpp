// Text from outside (tags, file names) laid out and drawn with the image's
// faces: any character sequence, any rectangle, any flags. Thai shaping
// must keep its clusters inside the run and its raised marks inside the
// line whatever the sequence.
//
// Input: flags (2 bytes), ladder index, rectangle width and height (one
// byte each, times 4), then the text as UTF-8 (bytes that do not decode
// stand for themselves).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/Utf8.h"
#include "toolkit/Canvas.h"
#include "toolkit/Font.h"
#include "toolkit/Script.h"
#include "toolkit/StockGraphic.h"
#include "toolkit/ThaiLayout.h"

using namespace velto;

namespace {

bool setUp() {
    const std::string image = VELTO_BINARY_DIR "/image/system/velto";
    const std::string fonts[3] = {image + "/font/msyh.ttf", image + "/font/arial.ttf",
                                  image + "/font/DroidSansFallback.ttf"};
    const char* paths[3] = {fonts[0].c_str(), fonts[1].c_str(), fonts[2].c_str()};
    gFontFaces().load(paths);
    for (int i = 0; i < kFontLadderSize; ++i) {
        std::string t = image + "/cwidth/cwidth" + std::to_string(kFontLadder[i]) + ".dat";
        gStockGraphic.mutableWidthTable(i).load(t.c_str());
    }
    return true;
}

std::u32string decode(const uint8_t* data, size_t size) {
    std::u32string out;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (decodeUtf8(bytes, out)) return out;
    out.assign(bytes.begin(), bytes.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = setUp();
    (void)ready;
    if (size < 5) return 0;
    const int flags = data[0] | data[1] << 8;
    const int size8 = kFontLadder[data[2] % kFontLadderSize];
    const int rw = data[3] * 4, rh = data[4] * 4;
    std::u32string text = decode(data + 5, size - 5);
    if (text.size() > 600) text.resize(600);

    static std::vector<uint32_t> pixels(size_t(768) * 400);
    Bitmap bitmap(768, 400, 32, pixels.data());
    Canvas canvas;
    canvas.resetToRect(nullptr);
    canvas.setBitmap(&bitmap);
    canvas.setFontSize(size8);
    canvas.setTextMode(flags & 0x100 ? TEXT_MODE_OPAQUE : TEXT_MODE_TRANSPARENT);
    canvas.setTextColor(0xffffff);
    canvas.drawText(text.data(), int(text.size()), Rect(-8, -8, rw - 8, rh - 8), flags & ~0x100);
    canvas.drawTextAt(text.data(), int(text.size()), 700, 390);
    canvas.measureText(text.data(), int(text.size()));

    // Every Thai run on its own: its glyphs belong to its clusters and no
    // raised mark leaves the line.
    Font font;
    font.setFontSize(size8);
    ThaiRun run;
    for (size_t i = 0; i < text.size();) {
        if (!isThai(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && isThai(text[end])) ++end;
        if (layoutThaiRun(font, text.data() + i, int(end - i), 0, &run)) {
            for (const PlacedGlyph& g : run.glyphs) {
                if (g.cluster < 0 || g.cluster >= int(end - i)) std::abort();
                if (g.bits + size_t(g.width) * g.height > run.coverage.size()) std::abort();
                const bool raised = g.mark && g.height > 0 && 2 * g.top + g.height < 2 * font.size();
                if (raised && g.top < 0) std::abort();
            }
        }
        i = end;
    }
    return 0;
}
