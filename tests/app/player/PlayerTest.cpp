// The application object on a virtual board: start-up, the keys, the
// status-strip pull-down, the lock screen and the power sequence.
#include <gtest/gtest.h>

#include "app/DropDownView.h"
#include "app/SystemDialogs.h"
#include "app/VolumeView.h"
#include "app/Wallpaper.h"
#include "runtime/Note.h"
#include "tests/app/support/AppHarness.h"

using namespace velto;
using apptest::AppTest;

namespace {

// Asks for the top page anew each time, because the tests compare it before and after pages open.
View* topPage() {
    return gViewZAxis().topPage();
}

}  // namespace

TEST_F(AppTest, AStartWithAStoredLanguageOpensNowPlayingAndStoresTheWallpaperId) {
    // The script is empty because start-up itself is under test: by the time it ends the first
    // page is up and the wallpaper id has been stored.
    h->run([] {});
    EXPECT_EQ(topPage(), static_cast<View*>(h->playing()));
    int id = 0;
    ASSERT_TRUE(h->player().getNoteInt(kNoteWallpaperId, &id));
    EXPECT_EQ(id, 2644);
    EXPECT_EQ(gStockGraphic.getLanguage(), 0);
    EXPECT_FALSE(gWallpaper().valid()) << "no wallpaper.png on the card";
}

TEST_F(AppTest, AVolumeKeyOpensThePopUpWhichTakesTheFollowingReports) {
    // Starting from silence fixes the arithmetic: one step up gives 62, and as that is below 63,
    // one step down returns to 0.
    h->call([] { gPlayer().deviceManager().setVolume(0); });
    h->run([&] {
        h->key(KEY_CODE_VOLUMEUP, 60);
        // The wait ends as soon as the level is right. If it times out, the expectations after the
        // run report the failure.
        h->waitUntil([] { return gPlayer().deviceManager().getVolume() == 62; }, 3000);
    });
    ASSERT_NE(h->player().volumeView(), nullptr);
    EXPECT_EQ(gViewZAxis().getKeyFocus(), static_cast<ViewBase*>(h->player().volumeView()));
    // The press opens the pop-up; its release is the pop-up's first step.
    EXPECT_EQ(h->player().deviceManager().getVolume(), 62)
        << "up from silence gives the lowest audible level";
    h->run([&] {
        h->key(KEY_CODE_VOLUMEDOWN, 60);
        h->waitUntil([] { return gPlayer().deviceManager().getVolume() == 0; }, 3000);
    });
    EXPECT_EQ(h->player().deviceManager().getVolume(), 0) << "down from below 63 silences";
}

TEST_F(AppTest, HoldingPlayPauseLocksAndTheLockIgnoresVolumeKeys) {
    h->run(
        [&] {
            h->key(KEY_CODE_PLAYPAUSE, 2400);
            // The volume key is sent only once the lock is confirmed. Sent earlier, it could open
            // the pop-up legitimately and spoil the last check.
            h->waitUntil([] { return gPlayer().isKeyLocked(); }, 3000);
            h->key(KEY_CODE_VOLUMEUP, 60);
        },
        300);
    EXPECT_TRUE(h->player().isKeyLocked());
    EXPECT_EQ(topPage(), static_cast<View*>(h->player().lockView()));
    EXPECT_EQ(h->player().volumeView(), nullptr) << "the volume pop-up stays closed while locked";
}

TEST_F(AppTest, TheLockSliderUnlocksAt95AndSpringsBackAt80) {
    h->call([] { gPlayer().showLockView(); });
    LockView* lock = h->player().lockView();
    ASSERT_NE(lock, nullptr);
    struct Case {
        int position;
        bool unlocks;
    } cases[] = {{80, false}, {95, true}};
    // The failing position comes first: 80 leaves the lock up, and 95 then takes it down. The
    // spring back to 0 is checked just for the case that stays locked.
    for (const Case& c : cases) {
        h->call([&] {
            gPlayer().showLockView();
            LockSlider* s = lock->slider();
            // A drag that went down on the thumb (x 100 in the slider) and ends here.
            s->onTouchDown(100, 80, 0);
            s->setPosition(c.position);
            // The release point is kept in step with the position set above, at four pixels a unit
            // from the thumb: 80 ends at x 420 and 95 at x 480.
            s->onTouchUp(100 + c.position * 4, 80, 0);
        });
        EXPECT_EQ(h->player().isKeyLocked(), !c.unlocks) << c.position;
        if (!c.unlocks) {
            EXPECT_EQ(lock->slider()->getPosition(), 0) << "springs back";
        }
    }
}

// Three presses build on each other. One second blanks the screen, 300 ms wakes it, and 3000 ms
// then starts from a lit screen and runs past the two-second mark.
TEST_F(AppTest, ThePowerKeyToggleAndTheLongHoldPowersOffOnce) {
    h->run([&] {
        h->key(KEY_CODE_POWER, 1000);
        h->waitUntil([] { return gStockGraphic.isScreenBlank(); }, 3000);
    });
    EXPECT_TRUE(gStockGraphic.isScreenBlank()) << "a one-second press blanks the screen";
    h->run([&] {
        h->key(KEY_CODE_POWER, 300);
        h->waitUntil([] { return !gStockGraphic.isScreenBlank(); }, 3000);
    });
    EXPECT_FALSE(gStockGraphic.isScreenBlank()) << "and the next press wakes it";
    h->run(
        [&] {
            h->key(KEY_CODE_POWER, 3000);
            // Waits for the first command only. The run's closing 500 leaves room for a repeated
            // one to show up in the exact count below.
            h->waitUntil([&] { return h->powerCommandCount("reboot -p") > 0; }, 8000);
        },
        500);
    EXPECT_EQ(h->powerCommandCount("reboot -p"), 1) << "repeat reports past 2 s power off only once";
    EXPECT_TRUE(h->libraryCheckpointedAtPowerCommand)
        << "the library is closed and checkpointed before the power goes";
}

TEST_F(AppTest, APullDownStartsOnTheStatusStripOnly) {
    struct Case {
        int startY;
        bool opens;
    } cases[] = {{60, false}, {40, true}};
    // Both drags end at y 300, so the start height is the sole difference. The case that must not
    // open runs first, since a panel left open by the other would hide a wrong result.
    for (const Case& c : cases) {
        h->run([&] {
            h->drag(400, c.startY, 400, 300, 6, 30);
            // Only the opening case has something to wait for; the other would merely run into the
            // timeout.
            if (c.opens) h->waitUntil([] { return gPlayer().dropDownView() != nullptr; }, 3000);
        });
        // A panel that exists but is not the top view counts as closed.
        bool open = h->player().dropDownView() && gViewZAxis().topView() == h->player().dropDownView();
        EXPECT_EQ(open, c.opens) << c.startY;
    }
}
