#include "app/Wallpaper.h"

#include <sys/stat.h>

#include <string>

#include "platform/os/DeviceRoot.h"
#include "runtime/Log.h"
#include "toolkit/Canvas.h"

namespace velto {

WallpaperHolder& gWallpaper() {
    static WallpaperHolder holder;
    return holder;
}

int WallpaperHolder::load() {
    picture.reset();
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

}  // namespace velto
