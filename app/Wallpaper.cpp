/*
 * Decodes the custom picture into one shared holder and paints it, or a stock image, behind full
 * screens. Loading bumps a generation counter, which the cached background texture compares with
 * its own copy to know when to repaint. Pages that paint into their own view use the same drawing
 * rule.
 */
#include "app/Wallpaper.h"

#include <sys/stat.h>

#include <string>

#include "platform/os/DeviceRoot.h"
#include "runtime/Log.h"
#include "toolkit/Canvas.h"
#include "toolkit/Surface.h"
#include "toolkit/View.h"

namespace velto {

WallpaperHolder& gWallpaper() {
    static WallpaperHolder holder;
    return holder;
}

int WallpaperHolder::load() {
    picture.reset();
    // Moves even if the load then fails, because the old picture is already gone and a texture
    // painted from it is stale.
    ++generation;
    std::string host = platform::devicePath(kPath);
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) return 0;
    if (!platform::decodeFile(host.c_str(), kWidth, kHeight, &picture)) {
        VLOGW("wallpaper %s does not decode; the stock wallpaper is shown", kPath);
        picture.reset();
        return 0;
    }
    return 1;
}

void drawWallpaperBackground(Canvas& canvas, int wallpaperId) {
    if (wallpaperId != 0) {
        canvas.drawImage(wallpaperId, 0, 0, 0);
        return;
    }
    const WallpaperHolder& w = gWallpaper();
    if (w.valid())
        canvas.drawPixels(w.picture.pixels.data(), 0, 0, w.picture.width, w.picture.height);
    else
        canvas.drawImage(WallpaperHolder::kFallbackImage, 0, 0, 0);
}

int paintWallpaperPage(View& view, platform::SurfaceEngine* engine, int wallpaperId) {
    Bitmap* b = engine->getDrawBitmap(view.width(), view.height());
    if (!b) return 0;
    Canvas& canvas = view.canvas();
    canvas.setBitmap(b);
    canvas.clear(0xFF000000u);
    drawWallpaperBackground(canvas, wallpaperId);
    view.texture().create(b);
    return 0;
}

// Returns a reference to one static slot, so a call with another id replaces the texture an
// earlier caller still refers to.
const platform::SurfaceTexture& wallpaperBackground(int wallpaperId) {
    struct Painted {
        int id = -1;
        uint32_t generation = 0;
        platform::SurfaceTexture texture;
    };
    static Painted painted;
    const uint32_t generation = gWallpaper().generation;
    // Id alone is not enough: painted for id 0 at generation 1, a reload makes it 2 and forces a
    // repaint.
    if (painted.id == wallpaperId && painted.generation == generation && !painted.texture.isEmpty())
        return painted.texture;
    painted.texture.destory();
    Bitmap* b = gSurfaceEngine.getDrawBitmap(WallpaperHolder::kWidth, WallpaperHolder::kHeight);
    if (!b) return painted.texture;
    Canvas canvas;
    canvas.setBitmap(b);
    canvas.clear(0xFF000000u);
    drawWallpaperBackground(canvas, wallpaperId);
    painted.texture.create(b);
    painted.id = wallpaperId;
    painted.generation = generation;
    return painted.texture;
}

}  // namespace velto
