// The settings menu, its option pages and the equaliser, balance,
// brightness, information and USB screens on the real application: rows
// marked from the stored settings, what each choice changes, and what it
// must leave alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/BalanceView.h"
#include "app/BrightnessView.h"
#include "app/CoverView.h"
#include "app/EqView.h"
#include "app/OptionView.h"
#include "app/SettingsFrameView.h"
#include "app/SettingsTrackbars.h"
#include "app/SystemInfoView.h"
#include "app/TitleView.h"
#include "app/USBView.h"
#include "app/Wallpaper.h"
#include "device/settings/SettingProvider.h"
#include "runtime/Note.h"
#include "tests/app/support/AppHarness.h"
#include "toolkit/list/ListView.h"
#include "toolkit/widgets/Button.h"
#include "toolkit/widgets/TextView.h"
#include "toolkit/widgets/ValueTextView.h"
#include "toolkit/widgets/WidgetCodes.h"

using namespace velto;
using apptest::AppTest;

namespace {

namespace fs = std::filesystem;

// Starts each test with the settings menu open and no page above it. Tests open a page through its
// tile, pick rows by index, and then compare the page with the player's own state.
class Settings : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // A skip inside the base SetUp only returns from that function, so it has to be asked for
        // here before h is used.
        if (IsSkipped()) return;
        h->call([] {
            gPlayer().showSettingsFrameView();
            gPlayer().settingsFrameView()->deleteSubScreens();
        });
    }
    SettingsFrameView* frame() { return gPlayer().settingsFrameView(); }
    // Looked up afresh on each use: a page is deleted when it closes, and a kept pointer would
    // dangle.
    OptionView* page() { return frame()->optionView(); }
    // Opens the option page of a tile as a tap on it does.
    void openTile(int tileId) {
        // An id that matches no tile opens nothing, which the assertion below reports. That
        // assertion leaves only this helper, not the test that called it.
        h->call([&] {
            for (const FrameTile& t : SettingsFrameView::kTiles)
                if (t.id == tileId) frame()->onFunction(&t);
        });
        ASSERT_NE(page(), nullptr);
    }
    int rows() {
        int n = 0;
        h->call([&] { n = page()->list()->getItemCount(); });
        return n;
    }
    int marked() {
        // Starts at -2 because -1 already means that no row is marked.
        int row = -2;
        h->call([&] { row = page()->markedRow(); });
        return row;
    }
    void choose(int row) {
        h->call([&] { page()->choose(row); });
    }
    void back() {
        h->call([&] { page()->back(); });
    }
    // Waits for the page to be closed (its parent deletes it).
    bool pageClosed() {
        // Closing is not immediate, so this polls for up to 3 seconds and returns false if the
        // page is still there.
        bool gone = false;
        h->run([&] { gone = h->waitUntil([&] { return frame()->optionView() == nullptr; }, 3000); });
        return gone;
    }
    static std::string devicePath(const char* path) { return platform::devicePath(path); }
};

TEST_F(Settings, TheSystemListOffersTheFirmwareUpdateOnlyWhileTheImageIsOnTheCard) {
    // Clears an image that an earlier run may have left, so the first half really starts without
    // one.
    fs::remove(devicePath("/mnt/media_rw/update.img"));
    openTile(3);
    EXPECT_EQ(rows(), 7);
    // The index names the row and the mask names the field wanted; here the last of seven rows is
    // asked for its string id.
    ListItem last;
    last.index = 6;
    last.mask = LIF_STRINGID;
    h->call([&] { page()->list()->getItem(last); });
    EXPECT_EQ(last.stringId, 97) << "factory reset ends the short list";
    // The page is closed and opened again, so that the second count comes from a page opened with
    // the image in place.
    h->call([&] { frame()->deleteSubScreens(); });

    std::ofstream(devicePath("/mnt/media_rw/update.img")) << "image";
    openTile(3);
    EXPECT_EQ(rows(), 8);
    ListItem update;
    // The update row comes after the other seven, at index 7.
    update.index = 7;
    update.mask = LIF_STRINGID;
    h->call([&] { page()->list()->getItem(update); });
    EXPECT_EQ(update.stringId, 101);
    // Removed again so that other tests see the short list.
    fs::remove(devicePath("/mnt/media_rw/update.img"));
}

TEST_F(Settings, StoredValuesMarkTheirRowAndValuesNotOfferedMarkNone) {
    // The row rules on their own, including the values older firmware stored.
    struct Case {
        int (*rule)(int);
        int value;
        int row;
    };
    // A value that is not offered gets the index just past the last row: 45000 gives 5, while the
    // offered backlight times fill rows 0 to 4. Gain runs the other way round, with 1 on row 1 and
    // 0 on row 2, and filter 5 shares row 4 with filter 4.
    const Case cases[] = {
        {options::backlightOffRow, 30000, 0},
        {options::backlightOffRow, 600000, 4},
        {options::backlightOffRow, 45000, 5},
        {options::autoPowerOffRow, 300000, 0},
        {options::autoPowerOffRow, 1800000, 3},
        {options::autoPowerOffRow, -1, 4},
        {options::autoPowerOffRow, -1000, 4},
        {options::autoPowerOffRow, 2400000, 5},
        {options::sleepTimerRow, -1, 0},
        {options::sleepTimerRow, -1000, 0},
        {options::sleepTimerRow, 7200000, 3},
        {options::sleepTimerRow, 60000, 4},
        {options::digitalFilterRow, 0, 0},
        {options::digitalFilterRow, 4, 4},
        {options::digitalFilterRow, 5, 4},
        {options::gainRow, 1, 1},
        {options::gainRow, 0, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rule(c.value), c.row) << "value " << c.value;

    // And on the real pages.
    h->call([] { gPlayer().deviceManager().setDigitalFilter(5); });
    openTile(8);
    EXPECT_EQ(marked(), 4) << "filter 5 shows row 4";
    h->call([&] { frame()->deleteSubScreens(); });

    // The note has to be written before initPower, which brings the stored time into the power
    // manager. The rule gives row 5 for 2400000, and the page turns that into "none marked".
    h->call([] { gPlayer().setNoteInt(kNoteAutoPowerOffTime, 2400000); });
    h->call([] { gPlayer().powerManager().initPower(); });
    openTile(3);
    choose(2);  // Timers
    choose(1);  // Auto power-off
    ASSERT_EQ(page()->group(), &options::kAutoPowerOff);
    EXPECT_EQ(marked(), -1) << "2400000 ms is not offered: no row is marked";
    choose(1);
    EXPECT_EQ(gPlayer().powerManager().getAutoPowerOffTime(), 600000);
    EXPECT_EQ(marked(), 1);
}

// Row 0 is not a mode. The test starts from debug mode, which is row 3, and from a known volume,
// so a change to either would show.
TEST_F(Settings, UsbModeRowZeroChangesNothingAndLeavesTheVolume) {
    h->call([] {
        gPlayer().deviceManager().setUSBComputerConnectionMode(DeviceManager::USB_DEBUG);
        gPlayer().deviceManager().setVolume(120);
    });
    openTile(5);
    EXPECT_EQ(marked(), 3);
    choose(0);
    EXPECT_EQ(gPlayer().deviceManager().getUSBComputerConnectionMode(), DeviceManager::USB_DEBUG);
    EXPECT_EQ(gPlayer().deviceManager().getVolume(), 120);
    EXPECT_EQ(marked(), 3);
}

// Three levels deep: system, timers, backlight off. Each back goes up one level, and at depth 0
// the next one closes the page.
TEST_F(Settings, BackClimbsFromBacklightOffToTimersToSystemThenCloses) {
    openTile(3);
    choose(2);
    choose(0);
    EXPECT_EQ(page()->group(), &options::kBacklightOff);
    EXPECT_EQ(page()->title()->titleId(), 35);
    // Matches the backlight rule, whose offered values take rows 0 to 4.
    EXPECT_EQ(rows(), 5);
    back();
    EXPECT_EQ(page()->group(), &options::kTimers);
    EXPECT_EQ(rows(), 3);
    back();
    EXPECT_EQ(page()->title()->titleId(), 12);
    EXPECT_EQ(page()->depth(), 0);
    back();
    EXPECT_TRUE(pageClosed());
}

TEST_F(Settings, GaplessPlayModeAndGainRowsApplyAndMarkTheirChoice) {
    // Tile 2 is gapless: row 2 turns it on and row 1 sets the time to 0. Both are chosen in turn,
    // so a value that was already there cannot pass for the effect of a choice.
    openTile(2);
    choose(2);
    EXPECT_EQ(gPlayer().playlist()->getGapless(), kGaplessTimeMs);
    EXPECT_EQ(marked(), 2);
    choose(1);
    EXPECT_EQ(gPlayer().playlist()->getGapless(), 0);
    EXPECT_EQ(marked(), 1);
    h->call([&] { frame()->deleteSubScreens(); });

    // For the play mode the row index is the stored number itself.
    openTile(7);
    choose(2);
    EXPECT_EQ(gPlayer().playlist()->getPlayMode(), 2);
    choose(0);
    EXPECT_EQ(gPlayer().playlist()->getPlayMode(), 0);
    h->call([&] { frame()->deleteSubScreens(); });

    // For gain it is not: row 2 stores 0, as gainRow expects when it marks the row.
    openTile(9);
    choose(1);
    EXPECT_EQ(gPlayer().deviceManager().getGain(), 1);
    choose(2);
    EXPECT_EQ(gPlayer().deviceManager().getGain(), 0);
    EXPECT_EQ(marked(), 2);
}

TEST_F(Settings, ChoosingALanguageRedrawsTheOpenPageInIt) {
    openTile(3);
    choose(0);
    ASSERT_EQ(page()->group(), &options::kLanguage);
    h->run([] {}, 300);
    // A copy is needed because the frame will be drawn over in the new language.
    std::vector<uint32_t> english(h->frame(), h->frame() + 768 * 1280);
    choose(1);
    EXPECT_EQ(gPlayer().getLanguage(), 1);
    int stored = -1;
    // Reads the stored note as well, since the language in use could change without being saved.
    gPlayer().getNoteInt(kNoteLanguageId, &stored);
    EXPECT_EQ(stored, 1);
    h->run([] {}, 300);
    // Only the top 160 lines, where the title is, are compared. Of their 122880 pixels more than
    // 200 must differ, so a few stray ones do not pass for a redraw.
    int changed = 0;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 768; ++x) changed += h->pixel(x, y) != english[size_t(y) * 768 + x];
    EXPECT_GT(changed, 200) << "the title is drawn again in Chinese";
    // Goes back to English, which also shows that the switch works in both directions.
    choose(0);
    EXPECT_EQ(gPlayer().getLanguage(), 0);
}

TEST_F(Settings, RescanStartsOneScanAndClosesThePage) {
    openTile(3);
    choose(3);
    ASSERT_EQ(page()->group(), &options::kRescan);
    // Counted before the choice because the log may already hold earlier scans; the difference
    // must be exactly one.
    const int starts = h->logCount("rescan of /data/media/0 asked for");
    choose(0);
    EXPECT_EQ(h->logCount("rescan of /data/media/0 asked for"), starts + 1);
    EXPECT_TRUE(pageClosed());
    EXPECT_EQ(gViewZAxis().topPage(), static_cast<View*>(gPlayer().playingView()));
    // Waits for the scan to finish, as a count taken halfway could be too low.
    h->run([] { gMediaProvider().waitForScans(); });
    EXPECT_GE(gMediaProvider().getMusicCount(), 3) << "the rescan found the tracks again";
}

// ---- system information ----

TEST(SystemInfoSpace, FormatsGibibytesAndSaysDashWhenUnreadable) {
    struct Case {
        bool readable;
        uint64_t available, total;
        const char* text;
    };
    // Sizes are in kibibytes: 1024 * 1024 of them make 1.00G, and 3 << 30 make 3072.00G. An empty
    // but readable store prints zeros, while more space available than the total, as in 5 of 4,
    // gives the same dash as an unreadable one.
    const Case cases[] = {
        {true, 1024 * 1024, 4 * 1024 * 1024, "1.00G left/4.00G"},
        {true, 0, 0, "0.00G left/0.00G"},
        // 3 TiB of 4 TiB: past what 32-bit kibibytes hold.
        {true, 3ull << 30, 4ull << 30, "3072.00G left/4096.00G"},
        {false, 0, 0, "-"},
        {true, 5, 4, "-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemInfoView::formatSpace(c.readable, c.available, c.total), c.text);
    EXPECT_EQ(SystemInfoView::spaceOf("/no/such/folder"), "-");
}

TEST_F(Settings, SystemInformationShowsModelFirmwareAndSpace) {
    openTile(3);
    choose(4);
    SystemInfoView* info = nullptr;
    // The screen is found as the topmost page. The cast gives null if some other view is on top,
    // and the assertion then stops the test.
    h->call([&] {
        View* top = gViewZAxis().topPage();
        info = dynamic_cast<SystemInfoView*>(top);
    });
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->row(0)->value(), "Velto V1");
    EXPECT_STREQ(info->row(1)->value(), "V 1.0.0");
    // The free space depends on the machine, so only the fixed part of the text is checked.
    EXPECT_NE(std::string(info->row(2)->value()).find("G left/"), std::string::npos);
}

TEST_F(Settings, ClosingTheMenuTakesTheScreensOpenedFromItsPagesAlong) {
    const int before = gViewZAxis().count();
    openTile(3);
    choose(4);
    EXPECT_GT(gViewZAxis().count(), before);
    // The information screen is a child of the option page, which is how deleting the page takes
    // it along.
    EXPECT_EQ(page()->childCount(), 1);
    h->call([&] { frame()->deleteSubScreens(); });
    EXPECT_EQ(gViewZAxis().count(), before) << "no screen is left behind with a deleted parent";
}

TEST_F(Settings, TheInformationScreenClosesBackToTheSystemList) {
    openTile(3);
    choose(4);
    View* info = gViewZAxis().topPage();
    ASSERT_NE(info, static_cast<View*>(page()));
    // This tap closes the information screen. The page below survives and loses its child a little
    // later, hence the wait.
    h->run([&] { h->tap(53, 80); }, 300);
    h->run([&] { h->waitUntil([&] { return page()->childCount() == 0; }, 3000); });
    EXPECT_EQ(page()->childCount(), 0);
    EXPECT_EQ(gViewZAxis().topPage(), static_cast<View*>(page()));
}

// ---- equaliser ----

class Equaliser : public Settings {
  protected:
    // The switch, the preset and a flat curve are stored before the view is opened, so each test
    // starts from known values.
    EqView* open(bool on) {
        h->call([&] {
            gSettingProvider().update(SETTING_EQ_OPEN, on ? 1 : 0);
            gSettingProvider().update(SETTING_EQMODE, 0);
            int flat[kEqBandCount] = {};
            gSettingProvider().EqUpdate(0, flat);
            frame()->showEqView();
        });
        return frame()->eqView();
    }
    // Reads the settings store, not the view, so tests can tell a saved value from one that is
    // only shown.
    static std::vector<int> stored(int preset) {
        int v[kEqBandCount] = {};
        gSettingProvider().EqQuery(preset, v);
        return std::vector<int>(v, v + kEqBandCount);
    }
};

TEST_F(Equaliser, WhileOffPresetsResetAndSlidersDoNothing) {
    EqView* eq = open(false);
    ASSERT_NE(eq, nullptr);
    EXPECT_TRUE(eq->cover()->isShown());
    // Calls the handlers directly, past the cover, to show that they refuse by themselves. With
    // the equaliser on, the last call would set band 3 to +12.
    h->call([&] {
        eq->choosePreset(4);
        eq->reset();
        eq->bandMoved(3, -12);
    });
    EXPECT_EQ(eq->preset(), 0);
    EXPECT_EQ(eq->band(3), 0);
    EXPECT_EQ(stored(0), std::vector<int>(kEqBandCount, 0));
    // A real drag on band 3 lands on the cover.
    Rect r = eq->slider(3)->rect();
    h->run([&] { h->drag(r.left + 34, r.top + 300, r.left + 34, r.top + 5, 6, 20); }, 300);
    EXPECT_EQ(eq->band(3), 0);
    EXPECT_EQ(stored(0)[3], 0);
}

TEST_F(Equaliser, DraggingBandThreeToTheTopStoresPlusTwelveOnLift) {
    EqView* eq = open(true);
    ASSERT_NE(eq, nullptr);
    EXPECT_FALSE(eq->cover()->isShown());
    // Taken after opening, so that only the writes caused by the drag are counted.
    const int writes = eq->storeWrites();
    Rect r = eq->slider(3)->rect();
    h->run([&] { h->drag(r.left + 34, r.top + 312, r.left + 34, r.top + 2, 12, 15); }, 300);
    EXPECT_EQ(eq->band(3), 12);
    EXPECT_EQ(stored(0)[3], 12);
    EXPECT_FALSE(eq->hasPendingWrite());
    // A dozen moves, a handful of commits: one per interval and one on lift.
    EXPECT_LE(eq->storeWrites() - writes, 6);
    EXPECT_GE(eq->storeWrites() - writes, 1);
    // +12 shows image 24, the value raised by 12 so that a band's negative values can index the
    // array too.
    EXPECT_EQ(eq->slider(3)->thumbImage(), EqualizerTrackbar::kThumbImages[24]);
}

TEST_F(Equaliser, AMoveWithoutALiftIsStoredWithinTheInterval) {
    EqView* eq = open(true);
    // Slider positions are the negated band values, so position 7 means -7. No lift follows, and
    // the write has to come from the timer alone.
    h->call([&] { eq->bandMoved(5, 7); });
    EXPECT_TRUE(eq->hasPendingWrite());
    EXPECT_EQ(eq->band(5), -7);
    h->run([&] { h->waitUntil([&] { return !eq->hasPendingWrite(); }, 2000); });
    EXPECT_FALSE(eq->hasPendingWrite());
    EXPECT_EQ(stored(0)[5], -7);
}

TEST_F(Equaliser, ResetOnRockRestoresItsBuiltInCurve) {
    EqView* eq = open(true);
    // Moves both outer bands away from the built-in curve. The flush stores them at once, so the
    // check below needs no wait and the reset has something to undo.
    h->call([&] {
        eq->choosePreset(4);
        eq->bandMoved(0, -9);
        eq->bandMoved(9, 12);
        eq->flush();
    });
    ASSERT_EQ(eq->preset(), 4);
    EXPECT_EQ(stored(4)[0], 9);
    h->call([&] { eq->reset(); });
    const std::vector<int> rock = {-2, 3, 4, 1, -2, -2, 0, 0, 4, 4};
    EXPECT_EQ(stored(4), rock);
    for (int j = 0; j < kEqBandCount; ++j) EXPECT_EQ(eq->band(j), rock[size_t(j)]);
    // Reset must restore the curve without leaving the preset: the stored mode and the pressed
    // button both stay at 4.
    int mode = -1;
    gSettingProvider().query(SETTING_EQMODE, &mode);
    EXPECT_EQ(mode, 4);
    EXPECT_TRUE(eq->presetButton(4)->isPressed());
    EXPECT_FALSE(eq->presetButton(0)->isPressed());
}

TEST_F(Equaliser, BandNamesAndValuesAreCentredOverTheirSliders) {
    EqView* eq = open(true);
    ASSERT_NE(eq, nullptr);
    for (int j = 0; j < kEqBandCount; ++j) {
        for (TextView* label : {eq->nameLabel(j), eq->valueLabel(j)}) {
            // Drawn on the spot so that textOrigin comes from the current text. Centred text
            // starts near (68 - 20) / 2 = 24, text set to the left near 0, and the limit of 12
            // lies between the two.
            h->call([&] { label->onDraw(); });
            // "31" or "-2" is about 20 px wide at 24 px: centred in 68 px it starts near 24.
            EXPECT_GE(label->textOrigin().x, 12) << "band " << j;
        }
    }
}

TEST_F(Equaliser, ClosingMidDragKeepsTheLastValue) {
    EqView* eq = open(true);
    // Leaves a write pending, with no lift and no wait. Deleting the view must then store it:
    // position -4 is saved as 4.
    h->call([&] { eq->bandMoved(2, -4); });
    ASSERT_TRUE(eq->hasPendingWrite());
    h->call([&] { frame()->deleteSubScreens(); });
    EXPECT_EQ(stored(0)[2], 4);
}

// ---- balance, brightness ----

TEST(BalanceLabel, EachSideShowsAsANegativeNumberInItsColour) {
    struct Case {
        int position, value;
        uint32_t colour;
    };
    // Positive positions lean right and negative ones left, yet both show as negative numbers;
    // only the colour tells the sides apart, and the centre is white.
    const Case cases[] = {{4, -4, BalanceView::kRightColour},
                          {-4, -4, BalanceView::kLeftColour},
                          {0, 0, 0xFFFFFF},
                          {10, -10, BalanceView::kRightColour}};
    for (const Case& c : cases) {
        BalanceView::Label l = BalanceView::labelFor(c.position);
        EXPECT_EQ(l.value, c.value);
        EXPECT_EQ(l.colour, c.colour);
    }
}

TEST_F(Settings, BalanceMovesTheDeviceBalanceAndTheThumb) {
    h->call([&] { frame()->showBalanceView(); });
    BalanceView* b = frame()->balanceView();
    ASSERT_NE(b, nullptr);
    // One move has to reach three places: the device, the stored note and the thumb, whose image
    // index is the position plus 10, so 4 gives 14.
    h->call([&] { b->moveTo(4); });
    EXPECT_EQ(gPlayer().deviceManager().getBalance(), 4);
    int note = 0;
    gPlayer().getNoteInt(kNoteLrBalance, &note);
    EXPECT_EQ(note, 4);
    EXPECT_EQ(b->slider()->thumbImage(), BalanceTrackbar::kThumbImages[14]);
    h->call([&] { b->moveTo(0); });
}

TEST_F(Settings, WallpaperListHasThreeItemsWithoutTheCardPictureAndFourWithIt) {
    // Starts without the card picture, whatever an earlier run left behind.
    fs::remove(devicePath(WallpaperHolder::kPath));
    openTile(3);
    choose(1);
    BrightnessView* bright = nullptr;
    h->call([&] { bright = dynamic_cast<BrightnessView*>(gViewZAxis().topPage()); });
    ASSERT_NE(bright, nullptr);
    EXPECT_EQ(bright->adapter()->getCount(), 3);
    EXPECT_FALSE(gWallpaper().valid()) << "the custom wallpaper is released";
    // Item 1 is chosen first, so that choosing item 0 afterwards is a real change and not the
    // starting state.
    h->call([&] { bright->chooseWallpaper(1); });
    EXPECT_EQ(gPlayer().getWallpaperId(), 2626);
    h->call([&] { bright->chooseWallpaper(0); });
    EXPECT_EQ(gPlayer().getWallpaperId(), 2644);
    int note = 0;
    gPlayer().getNoteInt(kNoteWallpaperId, &note);
    EXPECT_EQ(note, 2644);
    // Index 3 is past the end of a list of three and must leave the wallpaper as it was.
    h->call([&] { bright->chooseWallpaper(3); });
    EXPECT_EQ(gPlayer().getWallpaperId(), 2644) << "no fourth item without the picture";

    // One flat colour fills the picture, so a single pixel is enough to recognise it as the
    // background.
    std::vector<uint32_t> px(768 * 1280, 0xFF2060C0u);
    platform::writePng(devicePath(WallpaperHolder::kPath).c_str(), px.data(), 768, 1280, 768);
    // The file appeared while the screen was open, so the adapter has to be told to look again.
    h->call([&] { bright->adapter()->refresh(); });
    EXPECT_EQ(bright->adapter()->getCount(), 4);
    EXPECT_TRUE(bright->adapter()->hasThumbnail());
    h->call([&] { bright->chooseWallpaper(3); });
    // The custom picture is stored as id 0, while the built-in ones have their own resource ids.
    EXPECT_EQ(gPlayer().getWallpaperId(), 0);
    h->run([] {}, 300);
    // The mask drops the alpha byte, leaving the colour written above.
    EXPECT_EQ(h->pixel(700, 200) & 0xFFFFFF, 0x2060C0u) << "the custom picture is the background";
    // Goes back to a built-in wallpaper before the picture's file is deleted.
    h->call([&] { bright->chooseWallpaper(0); });
    fs::remove(devicePath(WallpaperHolder::kPath));
}

// ---- USB ----

TEST_F(Settings, UsbScreenIgnoresTouchesAsACardReaderAndLeavesDacModeFromItsButton) {
    DeviceManager& d = gPlayer().deviceManager();
    h->call([&] {
        d.setUSBComputerConnectionMode(DeviceManager::USB_MASS_STORAGE);
        gPlayer().showUSBView();
    });
    // The same spot holds the button that leaves DAC mode further down; as a card reader it must
    // do nothing.
    h->run([&] { h->tap(384, 1100); }, 300);
    EXPECT_EQ(d.getUSBComputerConnectionMode(), DeviceManager::USB_MASS_STORAGE);
    EXPECT_EQ(gViewZAxis().topPage(), static_cast<View*>(gPlayer().usbView()));

    openTile(5);
    h->call([&] { page()->choose(2); });
    EXPECT_EQ(d.getUSBComputerConnectionMode(), DeviceManager::USB_DAC);
    EXPECT_EQ(gViewZAxis().topPage(), static_cast<View*>(gPlayer().usbView()));
    h->run([&] { h->tap(384, 500); }, 300);
    EXPECT_EQ(d.getUSBComputerConnectionMode(), DeviceManager::USB_DAC) << "only the button leaves";
    // Earlier mode changes may already have logged mutes, so both counts are compared with their
    // values from before the tap.
    const int mutes = h->logCount("codec_mute <- 1"), unmutes = h->logCount("codec_mute <- 0");
    h->run([&] { h->tap(384, 1100); }, 300);
    EXPECT_EQ(d.getUSBComputerConnectionMode(), DeviceManager::USB_DEBUG);
    EXPECT_GT(h->logCount("codec_mute <- 1"), mutes) << "muted while the port switches";
    EXPECT_GT(h->logCount("codec_mute <- 0"), unmutes);
    // The counts show that both steps happened; the node's value shows that the unmute came last.
    EXPECT_EQ(d.getDeviceValue(DeviceManager::kCodecMuteNode), 0) << "unmuted again";
    EXPECT_NE(gViewZAxis().topPage(), static_cast<View*>(gPlayer().usbView()));
    EXPECT_EQ(marked(), 3) << "the USB mode page shows debug mode";
}

// Last: the reboot sequence closes the library.
TEST_F(Settings, RebootAsksFirstAndOnlyYesReboots) {
    // Both answers run against the same page: "no" must leave it open, because the second round
    // asks again from it.
    openTile(3);
    const int before = h->powerCommandCount("reboot");
    // The question is modal: answer it by tapping, as a finger would.
    auto answer = [&](int x) {
        h->run([&] {
            // Posted because the choice does not return until the question is answered, and the
            // tap that answers it is sent from here.
            h->postCall([&] { page()->choose(5); });
            ASSERT_TRUE(h->waitUntil([] { return gPlayer().isQuestionUp(); }, 3000));
            h->waitIdle();
            velto::sleepMs(200);
            // The two buttons share one height, so x alone picks the answer: 540 is no and 230 is
            // yes.
            h->tap(x, 530);
            h->waitUntil([] { return !gPlayer().isQuestionUp(); }, 3000);
        });
    };
    answer(540);  // no
    EXPECT_EQ(h->powerCommandCount("reboot"), before);
    EXPECT_NE(page(), nullptr) << "the page stays as it was";
    answer(230);  // yes
    // The command comes only at the end of the reboot sequence, so it gets up to 8 seconds. The
    // check after it makes sure that it was sent once.
    h->run([&] { h->waitUntil([&] { return h->powerCommandCount("reboot") > before; }, 8000); });
    EXPECT_EQ(h->powerCommandCount("reboot"), before + 1);
}

}  // namespace
