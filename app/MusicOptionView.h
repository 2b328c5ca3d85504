#pragma once
// The pop-up menu for one song: play, track information, add to a stored
// playlist, delete (or, for a song listed in a stored playlist, take it out
// of that playlist).
#include "library/db/MediaInfo.h"
#include "toolkit/frame/FrameView.h"

namespace velto {

enum OperateType : int {
    OPERATE_TYPE_MUSIC = 0xF00C0,
    OPERATE_TYPE_MUSIC_PLAYLIST = 0xF00C1,
};

class MusicOptionView : public FrameView {
  public:
    static constexpr int kTileCount = 4;
    static const FrameTile kTiles[kTileCount];
    static constexpr int kDeleteQuestion = 109;

    MusicOptionView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);

    int onDestroy() override;
    int onCommand(int id, int code, ViewBase* sender) override;
    int onRender() override;
    int onDraw() override;
    int onTouchDown(int x, int y, int gesture) override;
    int onTouchUp(int x, int y, int gesture) override;
    int onFunction(const FrameTile* tile) override;

    // A new song: the plain type, until setPlaylist says otherwise.
    void setSong(const MediaInfo& song);
    void setPlaylist(int playlistId);
    // The delete after the question was answered yes.
    void deleteConfirmed(const MediaInfo& row);

    const MediaInfo& song() const { return mSong; }
    int operateType() const { return mOperateType; }
    int playlistId() const { return mPlaylistId; }

  private:
    MediaInfo mSong;
    int mOperateType = OPERATE_TYPE_MUSIC;
    int mPlaylistId = 0;
};

// After a delete: the library screen's list, else the folder browser's.
void refreshOpenMusicScreens();

}  // namespace velto
