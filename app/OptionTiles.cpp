/*
 * Paints a whole pop-up from a tile array: the backdrop, then for each tile its frame, optional
 * fill, picture and label, all placed from one shrinking rectangle.
 */
#include "app/OptionTiles.h"

#include "toolkit/Canvas.h"

namespace velto {

void paintOptionTiles(Canvas& c, const FrameTile* tiles, int count, const FrameTile* pressed,
                      const OptionLook& look) {
    c.clear(0xC8000000u);
    c.setTextMode(TEXT_MODE_TRANSPARENT);
    for (int i = 0; i < count; ++i) {
        const FrameTile& t = tiles[i];
        // Matched by address, so pressed has to point into tiles; null leaves every tile
        // unpressed.
        const bool down = &t == pressed;
        Rect r;
        r.setXYWH(t.x, t.y, t.width, t.height);
        auto outline = [&](uint32_t colour) {
            Brush b(colour);
            c.frameRect(r, &b);
            r.deflate(Rect(1, 1, 1, 1));
        };
        outline(down ? 0xFF969696u : 0xFF525252u);
        outline(down ? 0xFF969696u : 0xFF525252u);
        // Two more rings put a pressed tile's content 4 pixels inside its edge instead of 2: with
        // y 378 the picture moves from 380 to 382.
        if (down) {
            outline(0xFF0F0F0Fu);
            outline(0xFF0F0F0Fu);
        }
        if (look.fillTiles) {
            Brush b(down ? 0xFF969696u : 0xFF0F0F0Fu);
            c.fillRect(r, &b);
        }
        const int imageTop = r.top + (t.id == look.tallTileId ? 138 : 0);
        c.drawImage(down ? t.pressedImage : t.image, r.left, imageTop, 1);
        Rect label = r;
        label.top = imageTop + 170;
        c.setFontSize(36);
        c.setTextColor(down ? 0x000000 : 0xFFFFFF);
        c.drawTextResource(t.label, label, DT_CENTER);
    }
}

}  // namespace velto
