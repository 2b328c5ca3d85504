#pragma once
// Known fonts for layout tests: every width table holds advance 10 for
// letters and 4 for '.', line height 20; glyphs are solid boxes whose width
// tells the character apart (2 + code % 5), 8 rows, 2 rows below the cell top.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "toolkit/Font.h"
#include "toolkit/Script.h"
#include "toolkit/StockGraphic.h"

namespace textfix {

inline int boxWidth(uint32_t c) {
    return 2 + int(c % 5);
}

struct BoxFont {
    static constexpr int kAdvance = 10;
    static constexpr int kDot = 4;
    static constexpr int kLine = 20;
    static constexpr int kRows = 8;
    static constexpr int kTop = 2;

    std::atomic<int> renders{0};
    std::atomic<int> lastFace{-1};

    void install() {
        std::vector<uint8_t> t(velto::WidthTable::kFileSize, 0);
        for (int c = 0; c < 65536; ++c) t[c] = kAdvance;
        t['.'] = kDot;
        t[velto::WidthTable::kLineHeightByte] = kLine;
        t[velto::WidthTable::kTabByte] = 4 * kAdvance;
        for (int i = 0; i < velto::kFontLadderSize; ++i)
            velto::gStockGraphic.mutableWidthTable(i).loadMemory(t.data(), int(t.size()));
        velto::gFontFaces().setRenderer(
            [this](int face, int, uint32_t ch, int* w, int* h, int* top, std::vector<uint8_t>* bits) {
                ++renders;
                lastFace = face;
                if (ch == ' ') {
                    *w = *h = 0;
                    *top = 0;
                    bits->clear();
                    return true;
                }
                if (ch == 0x2588) {  // a 20 x 20 block: too big for a cache slot
                    *w = *h = 20;
                } else if (ch == 0x2589) {  // 12 x 16 fits
                    *w = 12;
                    *h = 16;
                } else {
                    *w = boxWidth(ch);
                    *h = kRows;
                }
                *top = velto::isThaiCombining(ch) ? kTop + 10 : kTop;
                // One half-covered glyph, to check the coverage rules.
                bits->assign(size_t(*w) * *h, ch == '~' ? 128 : 255);
                return true;
            });
        velto::MutexLock hold(velto::glyphLock());
        velto::gFontCache().clear();
    }
    void uninstall() {
        velto::gFontFaces().setRenderer(nullptr);
        for (int i = 0; i < velto::kFontLadderSize; ++i) velto::gStockGraphic.mutableWidthTable(i).clear();
        velto::MutexLock hold(velto::glyphLock());
        velto::gFontCache().clear();
    }
};

}  // namespace textfix
