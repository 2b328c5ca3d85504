#pragma once
// Backlight brightness and the choice of wallpaper: three stock pictures
// and, while the card holds wallpaper.png, the custom one.
#include "platform/imaging/ImageCodec.h"
#include "toolkit/View.h"
#include "toolkit/list/BaseAdapter.h"

namespace velto {

class TitleView;
class Trackbar;
class ListView;

class WallPaperListAdapter : public BaseAdapter {
  public:
    static constexpr int kItemWidth = 318;
    static constexpr int kItemHeight = 526;
    static const int kWallpaperIds[4];
    static const int kItemImages[3];

    explicit WallPaperListAdapter(ListView* list) : BaseAdapter(0), mList(list) {}

    void PaintView(Canvas* canvas, const ListItem* item, bool highlighted, int scrollState) override;
    // Decodes the card's wallpaper (thumbnail and full picture) or releases
    // both, and lists three or four items.
    int refresh() override;
    // Lists the items again (their frames change with the choice).
    int relist();
    int getCount() override { return mCount; }
    bool hasThumbnail() const { return mThumbnail.width > 0 && mThumbnail.height > 0; }
    // The item a wallpaper id stands for, or -1.
    static int itemOf(int wallpaperId);

  private:
    ListView* mList;
    platform::DecodedPicture mThumbnail;
    int mCount = 0;
};

class BrightnessView : public View {
  public:
    BrightnessView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);
    ~BrightnessView() override;

    int onCreate() override;
    int onNotify(ViewBase* sender, int code, intptr_t param) override;
    int onDraw() override;

    void chooseWallpaper(int item);
    Trackbar* slider() const { return mSlider; }
    ListView* list() const { return mList; }
    WallPaperListAdapter* adapter() const { return mAdapter; }

  private:
    TitleView* mTitle = nullptr;
    Trackbar* mSlider = nullptr;
    ListView* mList = nullptr;
    WallPaperListAdapter* mAdapter = nullptr;
};

}  // namespace velto
