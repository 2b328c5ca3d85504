/*
 * Shows one option group at a time as a title bar above a list. A click comes in through onNotify
 * and goes to choose, which either opens the row's sub-group, pushing the current group onto a
 * fixed stack, or hands the row to the group's select handler. Back pops that stack and rebuilds
 * the parent from its table, so no list state is kept between levels. onCreate must run before
 * build, because build needs the list.
 */
#include "app/OptionView.h"

#include "app/Player.h"
#include "app/TitleView.h"
#include "app/Wallpaper.h"
#include "runtime/Log.h"
#include "toolkit/list/ListView.h"
#include "toolkit/widgets/WidgetCodes.h"

namespace velto {

OptionView::OptionView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState)
    : View(caption, parent, rect, style, showState) {}

OptionView::~OptionView() {
    for (View* child : mChildren) delete child;
    delete mList;
    delete mTitle;
}

int OptionView::onCreate() {
    // A second call finds the title in place and changes nothing, so the child views are made
    // once.
    if (mTitle) return 0;
    Rect r(0, 0, width(), TitleView::kHeight);
    mTitle = new TitleView(U"Title", this, &r, 0, VIEW_SHOWN);
    mTitle->onCreate();
    r = Rect(0, TitleView::kHeight, width(), height());
    mList = new ListView(U"option List", this, &r, 3, VIEW_SHOWN);
    mList->onCreate();
    ListLayout layout;
    layout.itemWidth = width();
    layout.itemHeight = kRowHeight;
    layout.iconWidth = kIconSize;
    layout.iconHeight = kIconSize;
    mList->setLayout(layout);
    // Plain rows have no frame to fill: the current choice shows in colour.
    mList->setColors(0xFFFFFF, kChosenTextColour);
    invalidate();
    return 0;
}

void OptionView::build(const OptionGroup* group) {
    if (!group || !mList) return;
    mGroup = group;
    mTitle->setTitleRes(group->title);
    mList->deleteAllItems();
    // The row number is stored both as index and as param, so a click's param can index
    // group->items directly in choose.
    for (int i = 0; i < group->count; ++i) {
        const OptionItem& option = group->items[i];
        ListItem item;
        item.mask = LIF_STRINGID | LIF_PARAM;
        item.index = i;
        item.stringId = option.caption;
        item.param = i;
        if (option.image != 0 && option.image != -1) {
            item.mask |= LIF_IMAGE;
            item.image = option.image;
        }
        if (option.menuLook) item.mask |= LIF_MENU;
        mList->insertItem(item);
    }
    // The show handler marks the stored choice, so it has to run after the rows have been
    // inserted.
    if (group->show) group->show(*this);
    mList->invalidate();
    invalidate();
}

void OptionView::choose(int row) {
    if (!mGroup || row < 0 || row >= mGroup->count) return;
    const OptionItem& option = mGroup->items[row];
    if (option.subGroup) {
        // With kMaxDepth 8, the eighth nested page still fits in mStack[7]; a ninth is refused and
        // the current page stays.
        if (mDepth >= kMaxDepth) {
            VLOGW("option pages nested deeper than %d", kMaxDepth);
            return;
        }
        mStack[mDepth++] = mGroup;
        build(option.subGroup);
        return;
    }
    if (mGroup->select) mGroup->select(*this, option);
}

void OptionView::close() {
    // The request is queued, not carried out here, so a click or back handler that led here can
    // still return through this object.
    postMessage(this, VM_DESTROY, 0, 0);
}

void OptionView::back() {
    if (mDepth == 0) {
        close();
        return;
    }
    // build replaces mGroup without touching the stack, so popping here is enough to return one
    // level.
    build(mStack[--mDepth]);
}

int OptionView::markedRow() const {
    if (!mList) return -1;
    ListItem* item = mList->getHighlightedData();
    return item ? item->index : -1;
}

int OptionView::onNotify(ViewBase* sender, int code, intptr_t param) {
    if (sender == mList && code == NM_LIST_CLICK)
        choose(static_cast<int>(param));
    else if (sender == mTitle && code == NM_TITLE_BACK)
        back();
    return 0;
}

// The brightness and information screens opened from here close back to
// this page.
void OptionView::adoptChild(View* child) {
    if (child) mChildren.push_back(child);
}

// Takes over only screens registered by adoptChild. The pointer leaves mChildren before the
// delete, otherwise the destructor would delete it a second time. Zero is returned whether or not
// the child was ours.
int OptionView::onChildDestroy(ViewBase* child, intptr_t) {
    if (!child || child == mTitle || child == mList) return 0;
    bool ours = false;
    for (size_t i = 0; i < mChildren.size(); ++i) {
        if (mChildren[i] != child) continue;
        mChildren.erase(mChildren.begin() + static_cast<long>(i));
        ours = true;
        break;
    }
    if (!ours) return 0;
    delete child;
    invalidate();
    setKeyFocus();
    return 0;
}

int OptionView::onKeyDown(int key, int) {
    if (key == kRefreshKey) invalidate();
    return 0;
}

int OptionView::onDraw() {
    return paintWallpaperPage(*this, mSurfaceEngine, gPlayer().getWallpaperId());
}

}  // namespace velto
