#pragma once
// What a menu page asks of the application: closing the option pop-ups,
// switching between the two menus and the wallpaper. The application
// installs itself; with none installed the page only posts its own messages.
#include <cstdint>

namespace velto {

// A decoded picture the host keeps, rows of width pixels (0xAARRGGBB).
struct FramePicture {
    const uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
};

class FrameHost {
  public:
    virtual ~FrameHost() = default;
    virtual void dismissChosenView() {}
    virtual void dismissMusicGroupOption() {}
    virtual void dismissMusicOptionView() {}
    virtual void showSettingsFrameView() {}
    virtual void showMyMusiceFrameView() {}
    // The wallpaper picture id of the application; 0 for the custom one
    // (wallpaperPicture) or none.
    virtual int wallpaperImage() { return 0; }
    // The custom wallpaper, decoded (768 x 1280 on the board); no pixels when
    // there is none. Called on the main thread while a page paints; the
    // pixels must stay valid until the host's next change of wallpaper, which
    // also happens on the main thread.
    virtual FramePicture wallpaperPicture() { return {}; }
};

void setFrameHost(FrameHost* host);
FrameHost* frameHost();

}  // namespace velto
