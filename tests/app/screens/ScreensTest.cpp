// Every screen this application shows today, in English and in Chinese,
// written as PNG files under build/screenshots/app/ and checked for the
// pixels that tell the screens apart.
#include <gtest/gtest.h>

#include "app/CoverView.h"
#include "app/DropDownView.h"
#include "app/LanguageSelectedView.h"
#include "app/Statusbar.h"
#include "app/SystemDialogs.h"
#include "app/VolumeView.h"
#include "runtime/KernelListener.h"
#include "tests/app/support/AppHarness.h"
#include "toolkit/widgets/TextView.h"
#include "toolkit/widgets/Trackbar.h"
#include "toolkit/widgets/WidgetCodes.h"

using namespace velto;
using apptest::AppTest;

namespace {

// Walks the player through its screens in one language, in a fixed order: each step starts from
// what the step before left on screen, so every popup is closed before the next one opens.
class Screens : public AppTest {
  protected:
    // The tag becomes part of each file name, which keeps one language's pictures from overwriting
    // the other's.
    void shoot(int language, const std::string& tag) {
        auto name = [&](const char* what) { return std::string(what) + "-" + tag + ".png"; };
        h->call([&] {
            gPlayer().setLanguage(language);
            gPlayer().showLanguageSelectedView();
        });
        h->run([] {}, 200);
        h->screenshot(name("language-list"));
        EXPECT_EQ(gViewZAxis().topPage(), static_cast<View*>(h->player().languageSelectedView()));

        h->call([&] { gPlayer().languageSelectedView()->choose(language); });
        h->fillList();
        h->playFirst();
        h->run([&] { h->waitUntil([&] { return h->list()->isActive(); }, 5000); }, 600);
        h->screenshot(name("now-playing-cover"));
        PlayingView* pv = h->playing();
        // Ends shoot here, since everything below uses pv.
        ASSERT_NE(pv, nullptr);
        EXPECT_GT(pv->coverPixels().width, 0) << "the folder picture is decoded";

        // The three overlay states, by real taps on the cover.
        const char* overlays[] = {"overlay-buttons", "overlay-full-cover", "overlay-plain"};
        // The wait looks for a changed count, not a larger one, because the third tap takes the
        // counter back to 0.
        for (int i = 0; i < 3; ++i) {
            int before = pv->coverClicks();
            h->run(
                [&] {
                    h->tap(384, 420);
                    h->waitUntil([&] { return pv->coverClicks() != before; }, 2000);
                },
                200);
            h->screenshot(name(overlays[i]));
        }
        EXPECT_EQ(pv->coverClicks(), 0) << "three taps return to the plain view";

        // The thumb notification is sent by hand, so the overlay can be photographed without a
        // finger held on the bar. The hold-ended notification afterwards finishes that state.
        h->call([&] { pv->onNotify(pv->seekBar(), NM_TRACK_THUMB, 0); });
        h->run([] {}, 200);
        h->screenshot(name("seek-overlay"));
        EXPECT_TRUE(pv->seekOverlay()->isShown());
        h->call([&] { pv->onNotify(nullptr, PlayingView::kNotifyHoldEnded, 0); });

        // The last track in the list is the one expected to have no picture; the image check after
        // the screenshot proves that it was really reached.
        h->call([&] {
            Playlist* l = gPlayer().playlist();
            MediaInfo last;
            if (l->getItem(l->getCount() - 1, &last)) {
                l->playMediaInfo(last);
                l->startPlay();
            }
            pv->ViewInit();
        });
        h->run([] {}, 600);
        h->screenshot(name("now-playing-no-cover"));
        EXPECT_EQ(pv->coverView()->imageRes(), PlayingView::kNoCoverImage);

        h->call([] { gPlayer().showVolumeView(); });
        h->run([] {}, 200);
        h->screenshot(name("volume-popup"));
        h->call([] { gPlayer().dismissVolumeView(); });

        h->call([] { gPlayer().showDropDownView(); });
        h->run([] {}, 600);
        h->screenshot(name("quick-settings"));
        // Puts the panel away by hand and resets the scene switch, so that it does not cover the
        // later screenshots.
        h->call([] {
            gPlayer().dropDownView()->sendViewToBottom();
            gPlayer().setSceneSwitchType(0);
        });

        // The battery values are set before the change is announced, so the player finds them when
        // it handles the notice.
        platform::VirtualBoard::setBattery("Charging", 60);
        h->call([] { gPlayer().deviceChange(DBT_BATTERY_CHANGE, 0); });
        h->run([] {}, 1300);
        h->screenshot(name("charging-status-bar"));
        EXPECT_EQ(pv->statusbar()->batteryStatus(), 1);

        h->call([] { gPlayer().showLockView(); });
        h->run([] {}, 200);
        h->screenshot(name("lock-screen"));
        h->call([] { gPlayer().dismissLockView(); });

        h->call([] { gPlayer().showSDInsertView(1); });
        h->run([] {}, 200);
        h->screenshot(name("card-prompt"));
        h->call([] { gPlayer().dismissSDInsertView(); });

        // Holds -1 until the question is answered, which tells "no answer yet" from a real one.
        std::atomic<int> answer{-1};
        h->run([&] {
            // Posted, not called: messageView hands back the answer, so waiting for it here would
            // keep the tap that gives the answer from being sent.
            h->postCall([&] { answer = gPlayer().messageView(gPlayer().playingView(), 109, 1); });
            h->waitUntil([] { return gPlayer().isQuestionUp(); }, 3000);
            sleepMs(300);
            h->onMain([] {});
            h->screenshot(name("message-box"));
            // The "no" button: (314, 388 - 125) inside the box at (70, 200).
            h->tap(70 + 314 + 150, 200 + 388 - 60);
            h->waitUntil([&] { return answer.load() != -1; }, 3000);
        });
        // The tap above lands at (534, 528) and has to come back as "no".
        EXPECT_EQ(answer.load(), MessageView::kNo);

        // Comes last because it ends the player's session. Exactly one power-off command may have
        // been issued.
        h->call([] { gPlayer().powerOff(); });
        h->screenshot(name("power-off"));
        EXPECT_EQ(h->powerCommandCount("reboot -p"), 1);
    }
};

}  // namespace

// Each language has its own test because shoot ends with a power-off, and a new test gets a new
// fixture.
TEST_F(Screens, English) {
    shoot(0, "en");
}

TEST_F(Screens, Chinese) {
    shoot(1, "zh");
}
