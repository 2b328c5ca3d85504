/*
 * Runs the equaliser page: presets, band sliders, an on/off switch and a reset. mPreset, mOn and
 * mValues hold the state; load fills them from the settings, refresh shows them in the widgets,
 * and apply also sends the bands to the playlist. Slider moves are heard at once but stored later:
 * bandMoved sets mPending and a timer, and flush does the write. flush stores mValues under
 * mPreset, so it has to run before either is replaced by another preset's data.
 */
#include "app/EqView.h"

#include <cstdio>

#include "app/CoverView.h"
#include "app/Player.h"
#include "app/SettingsTrackbars.h"
#include "app/TitleView.h"
#include "app/Wallpaper.h"
#include "playback/Playlist.h"
#include "runtime/Log.h"
#include "toolkit/widgets/Button.h"
#include "toolkit/widgets/TextView.h"
#include "toolkit/widgets/WidgetCodes.h"

namespace velto {

namespace {

struct PresetButton {
    int x, y, caption;
};
// The index is both the preset number and the button id; the captions follow another order, so
// preset 1 has caption 63.
const PresetButton kPresetButtons[EqView::kPresetCount] = {
    {25, 178, 60}, {274, 178, 63}, {523, 178, 61}, {25, 276, 64}, {274, 276, 62}, {523, 276, 65},
};

// Column j starts at 35 + 68 * j, so band 2 spans 171 to 239. Name, slider and value share the
// column, stacked from 374 to 1125.
constexpr int kBandX = 35;
constexpr int kBandStep = 68;

Button* makeButton(int id, View* parent, const Rect& r, int caption) {
    Button* b = new Button(id, U"eq button", parent, &r, 0, VIEW_SHOWN);
    b->setAlpha(160);
    b->setFocusFrame(true);
    b->setTextRes(caption);
    return b;
}

TextView* makeLabel(View* parent, const Rect& r) {
    TextView* t = new TextView(0, U"eq label", parent, &r, 0, VIEW_SHOWN);
    t->setTextColor(0xB4B4B4);
    t->setFontSize(24);
    t->setAlign(1);  // centred (TextView takes 0 left, 1 centred, 2 right)
    return t;
}

}  // namespace

EqView::EqView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState)
    : View(caption, parent, rect, style, showState) {}

EqView::~EqView() {
    // Closing in the middle of a drag must not lose the last value.
    flush();
    delete mCover;
    for (auto* s : mSliders) delete s;
    for (auto* l : mValueLabels) delete l;
    for (auto* l : mNameLabels) delete l;
    delete mReset;
    delete mOnOff;
    for (auto* b : mPresets) delete b;
    delete mTitle;
}

int EqView::onCreate() {
    if (mTitle) return 0;
    Rect r(0, 0, width(), TitleView::kHeight);
    mTitle = new TitleView(U"Title", this, &r, 0, VIEW_SHOWN);
    mTitle->setTitleRes(8);
    mTitle->onCreate();
    for (int i = 0; i < kPresetCount; ++i) {
        const PresetButton& p = kPresetButtons[i];
        mPresets[i] = makeButton(i, this, Rect(p.x, p.y, p.x + 220, p.y + 80), p.caption);
    }
    mOnOff = makeButton(kOnOffId, this, Rect(42, 1155, 42 + 330, 1155 + 95), 76);
    mReset = makeButton(kResetId, this, Rect(396, 1155, 396 + 330, 1155 + 95), 78);
    for (int j = 0; j < kBands; ++j) {
        const int x = kBandX + kBandStep * j;
        mNameLabels[j] = makeLabel(this, Rect(x, 374, x + kBandStep, 374 + 63));
        mNameLabels[j]->setTextRes(66 + j);
        mValueLabels[j] = makeLabel(this, Rect(x, 1062, x + kBandStep, 1062 + 63));
        Rect sr(x, 437, x + kBandStep, 437 + 625);
        mSliders[j] = new EqualizerTrackbar(j, this, &sr);
    }
    // Spans 160 to 1125, over the presets, labels and sliders, but ends above the on/off button at
    // 1155, which must stay within reach to switch the equaliser on again.
    Rect cr(0, 160, 768, 160 + 965);
    mCover = new CoverView(this, &cr);
    // load comes first because refresh shows its values, and refresh comes after all the widgets
    // are built because it touches each of them.
    load();
    refresh();
    setKeyFocus();
    invalidate();
    return 0;
}

void EqView::load() {
    SettingProvider& settings = gSettingProvider();
    int preset = 0, on = 0;
    // The preset indexes kEqPresets, so a missing or out-of-range number becomes 0 before it is
    // used.
    if (!settings.query(SETTING_EQMODE, &preset) || preset < 0 || preset >= kPresetCount) preset = 0;
    if (!settings.query(SETTING_EQ_OPEN, &on)) on = 0;
    mPreset = preset;
    mOn = on != 0;
    // A preset with no stored values starts from its built-in ones.
    if (!settings.EqQuery(mPreset, mValues))
        for (int j = 0; j < kBands; ++j) mValues[j] = kEqPresets[mPreset][j];
}

void EqView::refresh() {
    for (int j = 0; j < kBands; ++j) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", mValues[j]);
        mValueLabels[j]->setText(text);
        // Sliders run opposite to the values: a band at 5 sits at position -5. bandMoved turns the
        // sign back.
        mSliders[j]->setPosition(-mValues[j]);
        mSliders[j]->setEnabled(mOn ? 1 : 0);
    }
    for (int i = 0; i < kPresetCount; ++i) {
        mPresets[i]->setPressed(mOn && i == mPreset);
        mPresets[i]->invalidate();
    }
    mOnOff->setTextRes(mOn ? 76 : 77);
    mOnOff->invalidate();
    mCover->show(mOn ? VIEW_HIDDEN : VIEW_SHOWN);
    invalidate();
}

// Without a playlist only the screen is updated.
void EqView::apply() {
    refresh();
    Playlist* list = gPlayer().playlist();
    if (!list) return;
    for (int j = 0; j < kBands; ++j) list->setEqBand(j, mValues[j]);
}

// Does nothing unless a band move is waiting, so callers can use it freely. Stopping the timer
// keeps the same burst from firing again later.
void EqView::flush() {
    if (!mPending) return;
    mPending = false;
    killTimer(kFlushTimer);
    gSettingProvider().EqUpdate(mPreset, mValues);
    ++mStoreWrites;
}

void EqView::choosePreset(int preset) {
    if (!mOn || preset < 0 || preset >= kPresetCount) return;
    // Must come before mPreset changes, or the last drag of the old preset would be stored under
    // the new one.
    flush();
    // Choosing the current preset again reads and stores nothing; it only sends the bands once
    // more.
    if (preset != mPreset) {
        mPreset = preset;
        gSettingProvider().update(SETTING_EQMODE, preset);
        if (!gSettingProvider().EqQuery(preset, mValues))
            for (int j = 0; j < kBands; ++j) mValues[j] = kEqPresets[preset][j];
        VLOGI("equaliser preset %d", preset);
    }
    apply();
}

void EqView::toggle() {
    // Saves a waiting band move before the switch, since bandMoved accepts no moves while the
    // equaliser is off.
    flush();
    mOn = !mOn;
    gSettingProvider().update(SETTING_EQ_OPEN, mOn ? 1 : 0);
    if (Playlist* list = gPlayer().playlist()) list->setEqEnabled(mOn ? 1 : 0);
    VLOGI("equaliser %s", mOn ? "on" : "off");
    refresh();
}

void EqView::reset() {
    if (!mOn) return;
    // Clears the waiting write and its timer. The built-in values are then stored directly,
    // because flush writes only when a move is pending.
    flush();
    for (int j = 0; j < kBands; ++j) mValues[j] = kEqPresets[mPreset][j];
    gSettingProvider().EqUpdate(mPreset, mValues);
    ++mStoreWrites;
    VLOGI("equaliser preset %d reset", mPreset);
    apply();
}

void EqView::bandMoved(int band, int position) {
    if (!mOn || band < 0 || band >= kBands) return;
    // Position -5 gives 5, and -15 gives 15, which is cut to 12. refresh then moves the slider
    // back to the clamped value.
    int value = -position;
    if (value < -12) value = -12;
    if (value > 12) value = 12;
    // A repeated value adds nothing while a write is already waiting.
    if (value == mValues[band] && mPending) return;
    mValues[band] = value;
    // The first move of a burst starts the clock; later ones ride on it, so
    // a value waits at most one interval.
    if (!mPending) {
        mPending = true;
        setTimer(kFlushTimer, kFlushDelayMs);
    }
    refresh();
    if (Playlist* list = gPlayer().playlist()) list->setEqBand(band, value);
    VLOGI("equaliser band %d at %d", band, value);
}

int EqView::onTimer(int timerId) {
    if (timerId == kFlushTimer) flush();
    return 0;
}

int EqView::onCommand(int id, int code, ViewBase* sender) {
    // The cover is a child too and posts its clicks here, so it is told apart by sender; a tap on
    // it must not act as a button.
    if (code != CMD_CLICK || sender == mCover || sender == nullptr) return 0;
    if (id >= 0 && id < kPresetCount)
        choosePreset(id);
    else if (id == kOnOffId)
        toggle();
    else if (id == kResetId)
        reset();
    return 0;
}

int EqView::onNotify(ViewBase* sender, int code, intptr_t) {
    if (sender == mTitle && code == NM_TITLE_BACK) {
        flush();
        postMessage(this, VM_DESTROY, 0, 0);
        return 0;
    }
    for (int j = 0; j < kBands; ++j) {
        if (sender != mSliders[j]) continue;
        // During the drag each step is heard and its store delayed; the end of the drag stores at
        // once instead of waiting for the timer.
        if (code == NM_TRACK_CHANGING)
            bandMoved(j, mSliders[j]->getPosition());
        else if (code == NM_TRACK_CHANGED)
            flush();
    }
    return 0;
}

int EqView::onDraw() {
    return paintWallpaperPage(*this, mSurfaceEngine, gPlayer().getWallpaperId());
}

}  // namespace velto
