#include "sim/monkey/MonkeyScript.h"

#include <algorithm>
#include <random>
#include <sstream>

namespace velto::monkey {
namespace {

constexpr int kPanelWidth = 855;  // touch x in the panel's units
constexpr int kScreenHeight = 1280;

// mt19937_64's sequence is fixed by the standard and the mapping below is
// our own, so a seed means the same script on every toolchain.
class Dice {
  public:
    explicit Dice(uint64_t seed) : mEngine(seed) {}
    int below(int n) { return n <= 1 ? 0 : int(mEngine() % uint64_t(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < percent; }

  private:
    std::mt19937_64 mEngine;
};

struct Cables {
    bool card = true;  // the monkey's board starts with the card in
    bool headset = false;
    bool lineout = false;
    bool spdif = false;
    bool usbPc = false;
    bool usbDac = false;
    bool stick = false;
    bool charging = false;
    int battery = 80;
};

class Writer {
  public:
    Writer(const MonkeyPlan& plan) : mPlan(plan), mDice(plan.seed) {}

    std::string script() {
        mOut << "# monkey seed " << mPlan.seed << ", " << mPlan.seconds << " s\n";
        mOut << "wait-log \"start-up done\" 60s\n";
        if (mPlan.chooseLanguage) {
            // A fresh board asks for the language first; the first row is English.
            mOut << "wait 1500\ntap 427 180\nwait 1000\n";
        }
        const int64_t total = int64_t(mPlan.seconds) * 1000;
        while (mElapsed < total) step();
        return mOut.str();
    }

  private:
    void wait(int ms) {
        mOut << "wait " << ms << "\n";
        mElapsed += ms;
    }

    void step() {
        // About 8000 steps an hour at this pace.
        if (mDice.below(8000) < std::max(0, mPlan.powerOffPerHour)) {
            powerOff();
            return;
        }
        // Per mille: what a restless hand does to a player.
        int roll = mDice.below(1000);
        if (roll < 380) {
            tap();
        } else if (roll < 530) {
            drag(mDice.between(150, 900));
        } else if (roll < 630) {
            drag(mDice.between(40, 140));  // a fling
        } else if (roll < 830) {
            shortKey();
        } else if (roll < 880) {
            heldKey();
        } else if (roll < 960) {
            hardware();
        } else {
            screenKey();
        }
        wait(mDice.between(10, 250));
    }

    void tap() {
        mOut << "tap " << mDice.below(kPanelWidth) << " " << mDice.below(kScreenHeight) << "\n";
        mElapsed += 60;
    }

    void drag(int ms) {
        int x1 = mDice.below(kPanelWidth), y1 = mDice.below(kScreenHeight);
        int x2, y2;
        if (mDice.chance(60)) {
            // Mostly along one axis, as pages and lists are swiped.
            bool horizontal = mDice.chance(50);
            x2 = horizontal ? mDice.below(kPanelWidth) : x1;
            y2 = horizontal ? y1 : mDice.below(kScreenHeight);
        } else {
            x2 = mDice.below(kPanelWidth);
            y2 = mDice.below(kScreenHeight);
        }
        mOut << "drag " << x1 << " " << y1 << " " << x2 << " " << y2 << " " << ms << "\n";
        mElapsed += ms;
    }

    const char* anyMediaKey() {
        static const char* keys[] = {"vol-up", "vol-down", "play", "next", "prev"};
        return keys[mDice.below(5)];
    }

    void shortKey() {
        int ms = mDice.between(40, 250);
        mOut << "key " << anyMediaKey() << " " << ms << "\n";
        mElapsed += ms;
    }

    // Held: volume ramps, fast forward and rewind, and past two seconds on
    // play/pause the key lock.
    void heldKey() {
        int ms = mDice.between(600, 3200);
        mOut << "key " << anyMediaKey() << " " << ms << "\n";
        mElapsed += ms;
    }

    // A short power press toggles the screen; mostly pressed again soon, so
    // the screen is on for most of the run and the input lands somewhere.
    void screenKey() {
        powerPress(mDice.between(80, 400));
        if (mDice.chance(80)) {
            wait(mDice.between(200, 2000));
            powerPress(mDice.between(80, 400));
        }
    }

    void powerPress(int ms) {
        mOut << "key power " << ms << "\n";
        mElapsed += ms;
    }

    void powerOff() {
        int ms = mDice.between(2300, 3500);
        mOut << "key power " << ms << "\n";
        mElapsed += ms;
        // The player saves and exits; a press while the board is off boots
        // it again (and a press while it is still on only toggles the screen).
        wait(mDice.between(3000, 6000));
        powerPress(200);
        wait(6000);
    }

    void toggle(bool& state, const char* in, const char* out) {
        state = !state;
        mOut << "event " << (state ? in : out) << "\n";
    }

    void hardware() {
        switch (mDice.below(9)) {
            case 0:
            case 1:
                toggle(mCables.card, "card-in", "card-out");
                break;
            case 2:
                toggle(mCables.headset, "headset-in", "headset-out");
                break;
            case 3:
                toggle(mCables.lineout, "lineout-in", "lineout-out");
                break;
            case 4:
                toggle(mCables.spdif, "spdif-in", "spdif-out");
                break;
            case 5:
                toggle(mCables.usbPc, "usb-pc-in", "usb-pc-out");
                break;
            case 6:
                toggle(mCables.usbDac, "usb-dac-in", "usb-dac-out");
                break;
            case 7:
                toggle(mCables.stick, "stick-in", "stick-out");
                break;
            default: {
                if (mDice.chance(30)) mCables.charging = !mCables.charging;
                // Mostly a plausible drift, now and then a jump to nearly empty.
                int pct = mDice.chance(10) ? mDice.between(1, 6)
                                           : std::clamp(mCables.battery + mDice.between(-15, 15), 8, 100);
                mCables.battery = pct;
                mOut << "event battery " << pct << (mCables.charging ? " charging" : "") << "\n";
                break;
            }
        }
    }

    const MonkeyPlan& mPlan;
    Dice mDice;
    Cables mCables;
    std::ostringstream mOut;
    int64_t mElapsed = 0;
};

}  // namespace

std::string monkeyScript(const MonkeyPlan& plan) {
    return Writer(plan).script();
}

}  // namespace velto::monkey
