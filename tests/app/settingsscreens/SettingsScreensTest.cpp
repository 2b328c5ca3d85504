// Every screen of the settings side in English, Chinese, Russian and Thai,
// written as PNG files under build/screenshots/app/ and checked for the
// pixels that tell the states apart.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/BalanceView.h"
#include "app/BrightnessView.h"
#include "app/EqView.h"
#include "app/OptionView.h"
#include "app/SettingsFrameView.h"
#include "app/USBView.h"
#include "app/Wallpaper.h"
#include "device/settings/SettingProvider.h"
#include "tests/app/support/AppHarness.h"
#include "toolkit/list/ListView.h"

using namespace velto;
using apptest::AppTest;

namespace {

// Pairs the id handed to setLanguage with the tag that ends each PNG name. Two entries with the
// same tag would overwrite each other's pictures.
struct Language {
    int id;
    const char* tag;
};
const Language kLanguages[] = {{0, "en"}, {1, "zh"}, {6, "ru"}, {5, "th"}};

class SettingsScreens : public AppTest {
  protected:
    // Looked up anew on each use and not checked for null, so showSettingsFrameView has to run
    // before the first call.
    SettingsFrameView* frame() { return gPlayer().settingsFrameView(); }
    // No finger touches the panel for the whole run: keep the backlight
    // timer from blanking the screen under the screenshots.
    void settle() {
        h->call([] { gPlayer().powerManager().resetTimers(); });
        // The main loop turns only inside run, so an empty script with a 400 ms tail gives the
        // screens time to draw before a shot.
        h->run([] {}, 400);
    }
    // Saves the last presented frame, so settle has to come first. The returned path goes into
    // failure messages.
    std::string shot(const char* what, const char* tag) {
        return h->screenshot(std::string("settings-") + what + "-" + tag + ".png");
    }
    // Sub screens of the previous step are deleted first, so nothing left open can cover the new
    // list or pass for it in the topPage checks.
    void openGroup(const OptionGroup* group) {
        h->call([&] {
            frame()->deleteSubScreens();
            frame()->showOptionView(group);
        });
        settle();
    }
};

TEST_F(SettingsScreens, EveryScreenInFourLanguages) {
    // A custom wallpaper on the card for the brightness screen's fourth item.
    std::vector<uint32_t> px(768 * 1280);
    // Red runs from 40 to 189 down the picture and green from 60 to 159 across it. Both stay below
    // 256, so no channel spills into its neighbour when shifted.
    for (int y = 0; y < 1280; ++y)
        for (int x = 0; x < 768; ++x)
            px[size_t(y) * 768 + x] =
                0xFF000000u | uint32_t(40 + y * 150 / 1280) << 16 | uint32_t(60 + x * 100 / 768) << 8 | 0x90u;
    platform::writePng(platform::devicePath(WallpaperHolder::kPath).c_str(), px.data(), 768, 1280, 768);

    for (const Language& l : kLanguages) {
        // The language is set before the menu is shown, and the menu is invalidated so that it is
        // drawn again in the new language even if it was already open.
        h->call([&] {
            gPlayer().setLanguage(l.id);
            gPlayer().showSettingsFrameView();
            frame()->deleteSubScreens();
            frame()->invalidate();
        });
        settle();
        shot("menu", l.tag);
        EXPECT_EQ(gViewZAxis().topPage(), static_cast<View*>(frame()));

        // The name becomes the middle of the file name: "gapless" in English gives
        // settings-gapless-en.png.
        const struct {
            const OptionGroup* group;
            const char* name;
        } pages[] = {
            {&options::kGapless, "gapless"},
            {&options::kUsbMode, "usb-mode"},
            {&options::kPlayMode, "play-mode"},
            {&options::kDigitalFilter, "digital-filter"},
            {&options::kGain, "gain"},
            {&options::kSystemNoUpdate, "system"},
            {&options::kLanguage, "language"},
            {&options::kTimers, "timers"},
            {&options::kBacklightOff, "backlight-off"},
            {&options::kAutoPowerOff, "auto-power-off"},
            {&options::kSleepTimer, "sleep-timer"},
            {&options::kRescan, "rescan"},
        };
        for (const auto& p : pages) {
            openGroup(p.group);
            shot(p.name, l.tag);
            EXPECT_EQ(gViewZAxis().topPage(), static_cast<View*>(frame()->optionView()));
        }

        // System information and brightness open from the System list.
        openGroup(&options::kSystemNoUpdate);
        // choose goes by row number, so 4 and the 1 further down depend on the row order of
        // kSystemNoUpdate.
        h->call([&] { frame()->optionView()->choose(4); });
        settle();
        shot("system-info", l.tag);
        h->call([&] { frame()->deleteSubScreens(); });
        openGroup(&options::kSystemNoUpdate);
        h->call([&] { frame()->optionView()->choose(1); });
        settle();
        // The cast gives null if another page is on top. The assertion then ends the whole test,
        // skipping the remaining languages and the removal of the wallpaper.
        BrightnessView* bright = dynamic_cast<BrightnessView*>(gViewZAxis().topPage());
        ASSERT_NE(bright, nullptr);
        EXPECT_EQ(bright->adapter()->getCount(), 4);
        shot("brightness", l.tag);
        h->call([&] { frame()->deleteSubScreens(); });

        for (bool on : {true, false}) {
            // Both settings are written before the screen is opened afresh, so the shot doesn't
            // rely on an open view noticing the change.
            h->call([&] {
                gSettingProvider().update(SETTING_EQ_OPEN, on ? 1 : 0);
                gSettingProvider().update(SETTING_EQMODE, 4);
                frame()->deleteSubScreens();
                frame()->showEqView();
            });
            settle();
            shot(on ? "eq-on" : "eq-off", l.tag);
        }
        // The cover dims the bands while the equaliser is off.
        h->call([&] { frame()->deleteSubScreens(); });

        for (int position : {4, -4}) {
            h->call([&] {
                frame()->deleteSubScreens();
                frame()->showBalanceView();
                frame()->balanceView()->moveTo(position);
            });
            settle();
            std::string path = shot(position > 0 ? "balance-right" : "balance-left", l.tag);
            // The big number at y 378: blue for the right, orange for the left.
            int blue = 0, orange = 0;
            // The box holds 168 x 90 = 15120 pixels, and over 50 of the right colour are enough,
            // so the digit's exact shape doesn't matter.
            for (int y = 378; y < 468; ++y)
                for (int x = 300; x < 468; ++x) {
                    uint32_t c = h->pixel(x, y);
                    int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
                    // Each test adds 0 or 1. A pixel of 255, 165, 0 counts as orange; white counts
                    // as neither, because its red is too high for blue and its blue too high for
                    // orange.
                    blue += b > 200 && r < 60 && g < 60;
                    orange += r > 220 && g > 140 && g < 200 && b < 60;
                }
            if (position > 0)
                EXPECT_GT(blue, 50) << path;
            else
                EXPECT_GT(orange, 50) << path;
        }
        // The balance is centred through its own view, so this comes before the deletion.
        // Otherwise -4 would carry over into the next language.
        h->call([&] {
            frame()->balanceView()->moveTo(0);
            frame()->deleteSubScreens();
        });

        // The mode is set before the view is shown, and the view is dismissed after each shot, so
        // the second mode gets a newly shown screen.
        for (int mode : {DeviceManager::USB_MASS_STORAGE, DeviceManager::USB_DAC}) {
            h->call([&] {
                gPlayer().deviceManager().setUSBComputerConnectionMode(mode);
                gPlayer().showUSBView();
                gPlayer().usbView()->invalidate();
            });
            settle();
            shot(mode == DeviceManager::USB_DAC ? "usb-dac" : "usb-storage", l.tag);
            h->call([] { gPlayer().dismissUSBView(); });
        }
        h->call([] { gPlayer().deviceManager().setUSBComputerConnectionMode(DeviceManager::USB_DEBUG); });
    }
    // Removed only after the loop, since every language's brightness check counts on the fourth
    // item.
    std::filesystem::remove(platform::devicePath(WallpaperHolder::kPath));
}

}  // namespace
