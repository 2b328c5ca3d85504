#pragma once
// The track information page: the item's cover, title, artist and album,
// the stream facts of the playing track, and the item's file facts.
#include <array>
#include <string>

#include "library/db/MediaInfo.h"
#include "platform/imaging/ImageCodec.h"
#include "toolkit/View.h"
#include "toolkit/widgets/ImageView.h"

namespace velto {

class ImageView;
class TitleView;
class ValueTextView;

// The four stream rows: sample rate, bit rate, bit depth, duration.
struct StreamRows {
    std::string sampleRate, bitRate, bitDepth, duration;
};
StreamRows formatStreamRows(int sampleRate, int bitRate, int bitDepth, int durationMs);

class MusicInfoView : public View {
  public:
    static constexpr int kCoverSize = 280;
    static constexpr int kNoCover = 2357;
    static constexpr int kItemRows = 5;

    MusicInfoView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);
    ~MusicInfoView() override;

    int onCreate() override;
    int onDestroy() override;
    int onNotify(ViewBase* sender, int code, intptr_t param) override;
    int onCommand(int id, int code, ViewBase* sender) override { return 0; }
    int onDraw() override;

    void setMusicInfo(const MediaInfo* item);
    void initView();
    void updateAudioInfo();

    const MediaInfo& currentInfo() const { return mCurrentInfo; }
    ValueTextView* streamRow(int i) const { return mStream[size_t(i)]; }
    ValueTextView* itemRow(int i) const { return mItems[size_t(i)]; }
    bool hasPicture() const { return mPicture.width > 0; }

  private:
    MediaInfo mCurrentInfo;
    platform::DecodedPicture mPicture;
    PixelBlock mBlock;  // the cover view keeps a pointer to it
    TitleView* mTitle = nullptr;
    ImageView* mCover = nullptr;
    std::array<ValueTextView*, 4> mStream{};
    std::array<ValueTextView*, kItemRows> mItems{};
};

}  // namespace velto
