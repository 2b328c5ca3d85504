#pragma once
// What a menu page asks of the application: closing the option pop-ups and
// switching between the two menus. The application installs itself; with
// none installed the page only posts its own messages.
namespace velto {

class FrameHost {
  public:
    virtual ~FrameHost() = default;
    virtual void dismissChosenView() {}
    virtual void dismissMusicGroupOption() {}
    virtual void dismissMusicOptionView() {}
    virtual void showSettingsFrameView() {}
    virtual void showMyMusiceFrameView() {}
    // The wallpaper picture id of the application, 0 for none.
    virtual int wallpaperImage() { return 0; }
};

void setFrameHost(FrameHost* host);
FrameHost* frameHost();

}  // namespace velto
