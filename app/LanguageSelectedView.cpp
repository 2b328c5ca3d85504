/*
 * Shows one list row per language and turns a row click or the title's back button into a call to
 * choose. The row number is the language number passed to the player, so rows, captions and
 * language numbers must stay in step.
 */
#include "app/LanguageSelectedView.h"

#include "app/Player.h"
#include "app/TitleView.h"
#include "app/Wallpaper.h"
#include "runtime/Log.h"
#include "toolkit/list/ListView.h"
#include "toolkit/widgets/WidgetCodes.h"

namespace velto {

// String resource ids in language order; moving an entry would make its row select another
// language.
const int LanguageSelectedView::kCaptions[kLanguageCount] = {48, 47, 49,  50,  51,  52,  53,
                                                             54, 55, 110, 111, 117, 127, 129};

LanguageSelectedView::LanguageSelectedView(const char32_t* caption, View* parent, const Rect* rect,
                                           uint32_t style, int showState)
    : View(caption, parent, rect, style, showState) {}

LanguageSelectedView::~LanguageSelectedView() {
    delete mList;
    delete mTitle;
}

int LanguageSelectedView::onCreate() {
    // Keeps a repeated call from building a second set of widgets and rows.
    if (mTitle) return 0;
    Rect r(0, 0, width(), kTitleHeight);
    mTitle = new TitleView(U"Title", this, &r, 0, VIEW_SHOWN);
    mTitle->setTitleRes(31);
    mTitle->onCreate();
    r = Rect(0, kTitleHeight, width(), height());
    mList = new ListView(U"language List", this, &r, 3, VIEW_SHOWN);
    mList->onCreate();
    ListLayout layout;
    layout.itemWidth = width();
    layout.itemHeight = 124;
    mList->setLayout(layout);
    mList->setColors(0xFFFFFF, 0xFFFFFF);
    for (int i = 0; i < kLanguageCount; ++i) {
        ListItem item;
        item.mask = LIF_STRINGID | LIF_MENU;
        item.index = i;
        item.stringId = kCaptions[i];
        mList->insertItem(item);
    }
    invalidate();
    return 0;
}

// A row outside the table is ignored. The now playing screen is shown before this view is lowered
// and hidden.
void LanguageSelectedView::choose(int row) {
    if (row < 0 || row >= kLanguageCount) return;
    VLOGI("language %d chosen", row);
    Player& player = gPlayer();
    player.setLanguage(row);
    player.showPlayingView();
    // Kept by the application for reuse, so it only leaves the screen.
    sendViewToBottom();
    show(VIEW_HIDDEN);
}

int LanguageSelectedView::onNotify(ViewBase* sender, int code, intptr_t param) {
    if (sender == mList && code == NM_LIST_CLICK)
        choose(static_cast<int>(param));
    else if (sender == mTitle && code == NM_TITLE_BACK)
        choose(0);
    return 0;
}

int LanguageSelectedView::onDraw() {
    return paintWallpaperPage(*this, mSurfaceEngine, gPlayer().getWallpaperId());
}

}  // namespace velto
