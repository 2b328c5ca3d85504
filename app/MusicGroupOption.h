#pragma once
// The pop-up menu for a group of songs (an album, artist or genre, or a
// folder of the folder browser): play all, add to a stored playlist, delete.
#include <optional>
#include <string>

#include "library/db/ArrayMediaInfo.h"
#include "toolkit/frame/FrameView.h"

namespace velto {

class MusicGroupOption : public FrameView {
  public:
    static constexpr int kTileCount = 3;
    static const FrameTile kTiles[kTileCount];

    MusicGroupOption(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);

    int onDestroy() override;
    int onCommand(int id, int code, ViewBase* sender) override;
    int onRender() override;
    int onDraw() override;
    int onTouchDown(int x, int y, int gesture) override;
    int onTouchUp(int x, int y, int gesture) override;
    int onFunction(const FrameTile* tile) override;

    void setGroup(const ArrayMediaInfo& songs) { mGroupSongs = songs; }
    void setMusicGroupDir(const char* path);
    const ArrayMediaInfo& groupSongs() const { return mGroupSongs; }
    const std::optional<std::string>& groupDir() const { return mMusicGroupDir; }

    void playAll();
    void deleteConfirmed();

  private:
    ArrayMediaInfo mGroupSongs;
    std::optional<std::string> mMusicGroupDir;
};

}  // namespace velto
