#pragma once
// System information: model, firmware version and the space left on the
// internal storage and the memory card.
#include <cstdint>
#include <string>

#include "toolkit/View.h"

namespace velto {

class TitleView;
class ValueTextView;

class SystemInfoView : public View {
  public:
    static constexpr int kRows = 4;

    SystemInfoView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);
    ~SystemInfoView() override;

    int onCreate() override;
    int onNotify(ViewBase* sender, int code, intptr_t param) override;
    int onDraw() override;

    // "<available>G left/<total>G" in GiB from kibibytes; "-" when the space
    // could not be read.
    static std::string formatSpace(bool readable, uint64_t availableKib, uint64_t totalKib);
    // The space text of the storage that holds path.
    static std::string spaceOf(const char* path);

    ValueTextView* row(int i) const { return (i >= 0 && i < kRows) ? mRows[i] : nullptr; }

  private:
    TitleView* mTitle = nullptr;
    ValueTextView* mRows[kRows] = {};
};

}  // namespace velto
