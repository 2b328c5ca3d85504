#pragma once
// The first-run language list: choosing a row (or going back) sets the
// language, opens the now playing screen and closes the list.
#include "toolkit/View.h"

namespace velto {

class ListView;
class TitleView;

class LanguageSelectedView : public View {
  public:
    static constexpr int kTitleHeight = 118;
    static constexpr int kLanguageCount = 14;
    static const int kCaptions[kLanguageCount];

    LanguageSelectedView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style,
                         int showState);
    ~LanguageSelectedView() override;

    int onCreate() override;
    int onNotify(ViewBase* sender, int code, intptr_t param) override;
    int onDraw() override;

    // Sets language `row` (0 for back), shows the now playing screen, closes.
    void choose(int row);
    ListView* list() const { return mList; }
    TitleView* title() const { return mTitle; }

  private:
    TitleView* mTitle = nullptr;
    ListView* mList = nullptr;
};

}  // namespace velto
