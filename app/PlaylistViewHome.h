#pragma once
// The stored-playlist chooser: adds one song, or the group held by the group
// pop-up, to the tapped playlist, or makes a new playlist.
#include "library/db/MediaInfo.h"
#include "toolkit/View.h"

namespace velto {

class MediaListView;
class PlayListAdapter;
class TitleView;

class PlaylistViewHome : public View {
  public:
    static constexpr int kTitleHeight = 160;
    static constexpr int kMaxRows = 8;  // seven playlists and the new-playlist row

    PlaylistViewHome(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);
    ~PlaylistViewHome() override;

    int onCreate() override;
    int onDestroy() override;
    int onNotify(ViewBase* sender, int code, intptr_t param) override;
    int onDraw() override;

    // What the next tap on a playlist adds: the song, or (group) the songs
    // of the group pop-up.
    void setRecord(const MediaInfo* record, bool group);
    void refresh();
    void choose(int position);

    PlayListAdapter* adapter() const { return mAdapter; }
    MediaListView* list() const { return mList; }

  private:
    TitleView* mTitle = nullptr;
    MediaListView* mList = nullptr;
    PlayListAdapter* mAdapter = nullptr;
    MediaInfo mRecord;
    bool mHaveRecord = false;
    bool mGroup = false;
};

}  // namespace velto
