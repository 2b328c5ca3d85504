#pragma once
// The settings menu: nine tiles that open the equaliser, the balance, the
// track information and the option pages.
#include "app/OptionTree.h"
#include "toolkit/frame/FrameView.h"

namespace velto {

class EqView;
class BalanceView;
class OptionView;

class SettingsFrameView : public FrameView {
  public:
    static constexpr int kTileCount = 9;
    static const FrameTile kTiles[kTileCount];
    static constexpr int kPageImage = 2443;
    static constexpr int kPageCaption = 1;
    static constexpr int kSwipeCommandId = 4096;

    SettingsFrameView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);
    ~SettingsFrameView() override;

    int onCreate() override;
    int onDestroy() override;
    int onFunction(const FrameTile* tile) override;
    int onCommand(int id, int code, ViewBase* sender) override;
    int onChildDestroy(ViewBase* child, intptr_t param) override;

    // The group tile id opens (the system tile looks for the update image).
    static const OptionGroup* groupOf(int tileId);
    void showOptionView(const OptionGroup* group);
    void showEqView();
    void showBalanceView();
    // Closes every sub-screen.
    void deleteSubScreens();

    EqView* eqView() const { return mEqView; }
    BalanceView* balanceView() const { return mBalanceView; }
    OptionView* optionView() const { return mOptionView; }

  private:
    EqView* mEqView = nullptr;
    BalanceView* mBalanceView = nullptr;
    OptionView* mOptionView = nullptr;
};

}  // namespace velto
