#pragma once
// The custom wallpaper picture (decoded once at start-up) and the rule every
// full screen uses to paint its background from the wallpaper id.
#include "platform/imaging/ImageCodec.h"

namespace velto {

class Canvas;

struct WallpaperHolder {
    static constexpr const char* kPath = "/mnt/media_rw/wallpaper.png";
    static constexpr int kWidth = 768;
    static constexpr int kHeight = 1280;
    static constexpr int kFallbackImage = 2644;

    platform::DecodedPicture picture;

    // Decodes the card's wallpaper; a missing or undecodable file empties
    // the holder (the stock picture is drawn instead). 1 when a picture is held.
    int load();
    void release() { picture.reset(); }
    bool valid() const { return picture.width > 0 && picture.height > 0; }
};

WallpaperHolder& gWallpaper();

// Id not 0: that stock picture. Id 0 (custom): the decoded picture when
// there is one, else the stock fallback.
void drawWallpaperBackground(Canvas& canvas, int wallpaperId);

}  // namespace velto
