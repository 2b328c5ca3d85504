#pragma once
// The custom wallpaper picture (decoded once at start-up) and the rule every
// full screen uses to paint its background from the wallpaper id.
#include <cstdint>

#include "platform/imaging/ImageCodec.h"
#include "platform/surface/SurfaceTexture.h"

namespace platform {
class SurfaceEngine;
}

namespace velto {

class Canvas;
class View;

struct WallpaperHolder {
    static constexpr const char* kPath = "/mnt/media_rw/wallpaper.png";
    static constexpr int kWidth = 768;
    static constexpr int kHeight = 1280;
    static constexpr int kFallbackImage = 2644;

    platform::DecodedPicture picture;
    uint32_t generation = 0;  // bumped whenever the picture changes

    // Decodes the card's wallpaper; a missing or undecodable file empties
    // the holder (the stock picture is drawn instead). 1 when a picture is held.
    int load();
    void release() {
        picture.reset();
        ++generation;
    }
    bool valid() const { return picture.width > 0 && picture.height > 0; }
};

WallpaperHolder& gWallpaper();

// Id not 0: that stock picture. Id 0 (custom): the decoded picture when
// there is one, else the stock fallback.
void drawWallpaperBackground(Canvas& canvas, int wallpaperId);

// The whole onDraw of a page that shows only its children over the
// wallpaper: the view's bitmap cleared, the background painted, the
// texture made. Returns 0, as onDraw does.
int paintWallpaperPage(View& view, platform::SurfaceEngine* engine, int wallpaperId);

// The same background as a full-screen texture, painted once per wallpaper
// and kept: a screen that shows nothing else behind its children blits it
// instead of decoding and painting 768 x 1280 pixels in its first frame.
// Main thread.
const platform::SurfaceTexture& wallpaperBackground(int wallpaperId);

}  // namespace velto
