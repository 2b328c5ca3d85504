#pragma once
// An option page: a titled list of the rows of one option group. Rows with
// a sub-group lead deeper (the parent groups are kept on a stack); other
// rows go to the group's select handler.
#include <vector>

#include "app/OptionTree.h"
#include "toolkit/View.h"

namespace velto {

class ListView;
class TitleView;

class OptionView : public View {
  public:
    static constexpr int kMaxDepth = 8;
    static constexpr int kRowHeight = 124;
    static constexpr int kIconSize = 106;
    static constexpr uint32_t kChosenTextColour = 0xFFAA00;
    static constexpr int kRefreshKey = 158;

    OptionView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);
    ~OptionView() override;

    int onCreate() override;
    int onNotify(ViewBase* sender, int code, intptr_t param) override;
    int onKeyDown(int key, int state) override;
    int onChildDestroy(ViewBase* child, intptr_t param) override;
    int onDraw() override;

    // Rebuilds the list from the group's rows and marks the stored choice.
    void build(const OptionGroup* group);
    // What a tap on row i does.
    void choose(int row);
    // What the title bar's back does.
    void back();
    // Closes the page (its parent deletes it).
    void close();

    const OptionGroup* group() const { return mGroup; }
    int depth() const { return mDepth; }
    ListView* list() const { return mList; }
    TitleView* title() const { return mTitle; }
    // A screen opened over this page (brightness, information): deleted
    // when it closes, or with the page.
    void adoptChild(View* child);
    int childCount() const { return static_cast<int>(mChildren.size()); }
    // The row marked as the current choice, or -1.
    int markedRow() const;

  private:
    TitleView* mTitle = nullptr;
    ListView* mList = nullptr;
    const OptionGroup* mGroup = nullptr;
    const OptionGroup* mStack[kMaxDepth] = {};
    int mDepth = 0;
    std::vector<View*> mChildren;
};

}  // namespace velto
