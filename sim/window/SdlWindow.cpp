// The desktop window (SDL2): the panel scaled to fit at its aspect, redrawn
// only when the player's frame, the blank state, the backlight or the power
// state changed; the keyboard as the board's keys and the mouse as its
// touch panel.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "sim/board/VirtualBoard.h"
#include "sim/core/KeyTable.h"
#include "sim/core/OffPicture.h"
#include "sim/window/Window.h"

namespace velto::sim {
namespace {

// Shows the simulator's panel in an SDL window and passes keyboard and mouse input to the board.
// runWindow opens a Window and repeats step() until the window closes, stop is set or the script
// is done. Each step handles the queued events, ticks the simulator and then repaints if what is
// shown has changed. A script runs on a thread of its own meanwhile and reports its end to the
// loop through an atomic flag. windowAvailable leaves SDL initialized when it returns true, and
// runWindow shuts SDL down before it returns.
constexpr const char* kBacklightNode = "/sys/devices/backlight.29/backlight/rk28_bl/brightness";
constexpr int kBacklightMax = 201;  // the raw value of full brightness

// Returns the board's key code, or -1 for a key that key() should try as a function key instead.
// Several desktop keys may share one code: the up arrow, plus and equals all give 115.
int hardwareKeyFor(SDL_Keycode k) {
    switch (k) {
        case SDLK_p:
        case SDLK_END:
            return 116;
        case SDLK_UP:
        case SDLK_PLUS:
        case SDLK_EQUALS:
        case SDLK_KP_PLUS:
            return 115;
        case SDLK_DOWN:
        case SDLK_MINUS:
        case SDLK_KP_MINUS:
            return 114;
        case SDLK_SPACE:
            return 164;
        case SDLK_RIGHT:
            return 163;
        case SDLK_LEFT:
            return 165;
        default:
            return -1;
    }
}

// The brightness the backlight node asks for, as a factor on the picture.
// Even the lowest level stays readable, as on the panel.
double backlightFactor() {
    std::string text = platform::VirtualBoard::readNode(kBacklightNode);
    // Without a value in the node the picture is shown at full brightness.
    if (text.empty()) return 1.0;
    int raw = std::atoi(text.c_str());
    // The cast to double matters: in whole numbers every raw value below 201 would give 0. A raw
    // 100 gives about 0.5, while 20 gives about 0.1 and is raised to 0.2. Text that does not start
    // with a number reads as 0 and also ends at 0.2.
    return std::clamp(double(raw) / kBacklightMax, 0.2, 1.0);
}

// Builds the board part of the window title, such as "card, headphones, battery 80% charging". The
// card and the battery are stated in any case, the other connections only while they are present.
std::string boardSummary(const BoardState& b) {
    std::string s = b.card ? "card" : "no card";
    if (b.headphones) s += ", headphones";
    if (b.lineOut) s += ", line-out";
    if (b.spdif) s += ", S/PDIF";
    if (b.usbComputer) s += ", USB computer";
    if (b.usbDac) s += ", USB DAC";
    if (b.usbStick) s += ", USB stick";
    s += ", battery " + std::to_string(b.batteryPercent) + "%";
    if (b.charging) s += " charging";
    return s;
}

// Owns the SDL window, renderer and texture, and refers to a simulator that must outlive it.
// open() has to succeed before step() is called, because drawing uses all three SDL objects
// unchecked.
class Window {
  public:
    Window(Simulator& sim, const WindowOptions& o) : mSim(sim), mOptions(o) {}
    // Released in the reverse order of creation, since the texture belongs to the renderer and the
    // renderer to the window. open() can stop halfway, so each pointer may still be null.
    ~Window() {
        if (mTexture) SDL_DestroyTexture(mTexture);
        if (mRenderer) SDL_DestroyRenderer(mRenderer);
        if (mWindow) SDL_DestroyWindow(mWindow);
    }

    bool open() {
        int w = PanelInput::kScreenWidth, h = PanelInput::kScreenHeight;
        double scale = mOptions.scale;
        if (scale <= 0) {
            // These bounds serve as the desktop size if SDL cannot report the real one.
            SDL_Rect usable{0, 0, 800, 600};
            SDL_GetDisplayUsableBounds(0, &usable);
            // Takes the tighter of the two directions, leaves a tenth of the desktop free and
            // never enlarges beyond 1. If the panel were 1200 high and the desktop 900, the height
            // would allow 900 * 0.9 / 1200 = 0.675.
            scale = std::min(1.0, std::min(usable.w * 0.9 / w, usable.h * 0.9 / h));
        }
        // At least one pixel each way, so that a very small scale does not round down to an empty
        // window.
        mWindow =
            SDL_CreateWindow("veltosim", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             std::max(1, int(w * scale)), std::max(1, int(h * scale)), SDL_WINDOW_RESIZABLE);
        if (!mWindow) return false;
        mRenderer = SDL_CreateRenderer(mWindow, -1, SDL_RENDERER_PRESENTVSYNC);
        // Software rendering is the second try, for machines where no renderer with vsync can be
        // made.
        if (!mRenderer) mRenderer = SDL_CreateRenderer(mWindow, -1, SDL_RENDERER_SOFTWARE);
        if (!mRenderer) return false;
        // The frame keeps its aspect in any window shape, and mouse
        // positions arrive in frame pixels.
        SDL_RenderSetLogicalSize(mRenderer, w, h);
        // SDL reads this hint when a texture is created, so it has to be set before the next call.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        // A streaming texture, because its pixels are replaced at each new frame. It has exactly
        // the panel's size, which refresh() demands of a grabbed frame too.
        mTexture = SDL_CreateTexture(mRenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        return mTexture != nullptr;
    }

    // One pass of the loop; false once the window was closed.
    bool step() {
        SDL_Event e;
        // Waiting up to 16 ms for the first event keeps an idle loop from spinning, yet still
        // ticks the simulator about 60 times a second. The inner loop then empties the queue, so a
        // burst of mouse moves costs one redraw and not one for each move.
        if (SDL_WaitEventTimeout(&e, 16)) {
            do {
                if (!handle(e)) return false;
            } while (SDL_PollEvent(&e));
        }
        // The tick comes before the redraw, so that the picture and title reflect the state it
        // leaves.
        mSim.tick();
        refresh();
        return true;
    }

  private:
    // Returns false only for the request to quit; events without a case are ignored.
    bool handle(const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT:
                return false;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                key(e.key);
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT) {
                    mTouching = true;
                    // A drag that leaves the window still ends with a release.
                    SDL_CaptureMouse(SDL_TRUE);
                    // Remembered because a loss of focus carries no mouse position, and
                    // releaseHeldKeys() needs one to end the touch.
                    mLastX = panelX(e.button.x);
                    mLastY = panelY(e.button.y);
                    mSim.touch(PanelInput::Touch::Down, mLastX, mLastY);
                }
                break;
            case SDL_MOUSEMOTION:
                if (mTouching) {
                    mLastX = panelX(e.motion.x);
                    mLastY = panelY(e.motion.y);
                    mSim.touch(PanelInput::Touch::Move, mLastX, mLastY);
                }
                break;
            case SDL_MOUSEBUTTONUP:
                // The mTouching test drops a button release whose touch was already ended by a
                // loss of focus, so the board does not get a second Up.
                if (e.button.button == SDL_BUTTON_LEFT && mTouching) {
                    mTouching = false;
                    SDL_CaptureMouse(SDL_FALSE);
                    mSim.touch(PanelInput::Touch::Up, panelX(e.button.x), panelY(e.button.y));
                }
                break;
            case SDL_WINDOWEVENT:
                // Keys held while the window loses the keyboard would never
                // see their release: let go of them now.
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) releaseHeldKeys();
                // Any window event, such as a resize or an uncovered area, may have cost the
                // window its contents, so the next pass repaints.
                mDirty = true;
                break;
            default:
                break;
        }
        return true;
    }

    // A captured mouse, or one over the bars beside the picture, can report positions outside the
    // panel. Clamping comes first, so -5 is converted as 0 and anything too far right as the last
    // column.
    static int panelX(int x) { return panelXForScreenX(std::clamp(x, 0, PanelInput::kScreenWidth - 1)); }
    static int panelY(int y) { return std::clamp(y, 0, PanelInput::kScreenHeight - 1); }

    // Board keys are forwarded for both press and release. Other keys act on the press alone and
    // change what is plugged in, the battery or take a screenshot.
    void key(const SDL_KeyboardEvent& k) {
        bool down = k.type == SDL_KEYDOWN;
        int hardware = hardwareKeyFor(k.keysym.sym);
        if (hardware >= 0) {
            // The desktop's own auto-repeat is not the board's: the player
            // makes its repeats from the hold.
            if (k.repeat) return;
            // mHeld contains a code at most once, so a loss of focus releases it once.
            auto held = std::find(mHeld.begin(), mHeld.end(), hardware);
            if (down && held == mHeld.end()) mHeld.push_back(hardware);
            if (!down && held != mHeld.end()) mHeld.erase(held);
            mSim.key(hardware, down);
            return;
        }
        // The function keys are toggles: acting on the release or on a repeat as well would undo
        // the change at once.
        if (!down || k.repeat) return;
        // The current state decides the direction of each toggle: with a card in, F1 sends
        // "card-out", otherwise "card-in".
        BoardState b = mSim.board();
        switch (k.keysym.sym) {
            case SDLK_F1:
                event(b.card ? "card-out" : "card-in");
                break;
            case SDLK_F2:
                event(b.headphones ? "headset-out" : "headset-in");
                break;
            case SDLK_F3:
                event(b.lineOut ? "lineout-out" : "lineout-in");
                break;
            case SDLK_F4:
                event(b.spdif ? "spdif-out" : "spdif-in");
                break;
            case SDLK_F5:
                event(b.usbComputer ? "usb-pc-out" : "usb-pc-in");
                break;
            case SDLK_F6:
                event(b.usbDac ? "usb-dac-out" : "usb-dac-in");
                break;
            case SDLK_F7:
                event(b.usbStick ? "stick-out" : "stick-in");
                break;
            case SDLK_F8:
            case SDLK_F9:
            case SDLK_F10: {
                // The battery event takes level and charging state together, so the one not being
                // changed is sent with its present value. Steps of 10 stop at the ends: from 95,
                // F9 gives 100, and from 5, F8 gives 0.
                int level = b.batteryPercent;
                bool charging = b.charging;
                if (k.keysym.sym == SDLK_F8) level = std::max(0, level - 10);
                if (k.keysym.sym == SDLK_F9) level = std::min(100, level + 10);
                if (k.keysym.sym == SDLK_F10) charging = !charging;
                event("battery", {std::to_string(level), charging ? "charging" : "discharging"});
                break;
            }
            case SDLK_F11:
                screenshot();
                break;
            default:
                break;
        }
    }

    void releaseHeldKeys() {
        for (int code : mHeld) mSim.key(code, false);
        mHeld.clear();
        if (mTouching) {
            mTouching = false;
            SDL_CaptureMouse(SDL_FALSE);
            mSim.touch(PanelInput::Touch::Up, mLastX, mLastY);
        }
    }

    // Sends a hardware event to the simulator and reports the outcome on stderr; a refused event
    // prints the simulator's error text.
    void event(const std::string& name, const std::vector<std::string>& args = {}) {
        std::string error;
        if (mSim.hardwareEvent(name, args, &error))
            std::fprintf(stderr, "veltosim: %s %s\n", name.c_str(), args.empty() ? "" : args[0].c_str());
        else
            std::fprintf(stderr, "veltosim: %s: %s\n", name.c_str(), error.c_str());
        mTitle.clear();  // the board summary in the title changed
    }

    void screenshot() {
        char name[64];
        std::time_t now = std::time(nullptr);
        // Local time down to the second, so two screenshots within the same second get the same
        // name. The result has 28 characters and fits the buffer.
        std::strftime(name, sizeof name, "veltosim-%Y%m%d-%H%M%S.png", std::localtime(&now));
        std::string path = mOptions.outputDir + "/" + name, error;
        if (writeScreenshot(mSim, path, &error))
            std::fprintf(stderr, "veltosim: screenshot %s\n", path.c_str());
        else
            std::fprintf(stderr, "veltosim: no screenshot: %s\n", error.c_str());
    }

    // Redraws only when something the panel shows has changed.
    void refresh() {
        PowerState power = mSim.state();
        PanelState panel = mSim.frames().state();
        auto now = std::chrono::steady_clock::now();
        // The node is read at most about five times a second, not on each pass.
        if (now - mLastBacklightRead > std::chrono::milliseconds(200)) {
            mLastBacklightRead = now;
            double f = backlightFactor();
            if (f != mBacklight) {
                mBacklight = f;
                mDirty = true;
            }
        }
        bool changed = mDirty || power != mPower || panel.present != mPanel.present ||
                       panel.blanked != mPanel.blanked || panel.sequence != mPanel.sequence;
        // The title is compared on each pass, before the early return below, so it follows the
        // board even when the picture stays the same. SDL is called only for a new text.
        std::string title = "veltosim: " + mSim.describeState() + " | " + boardSummary(mSim.board());
        if (title != mTitle) {
            mTitle = title;
            SDL_SetWindowTitle(mWindow, title.c_str());
        }
        if (!changed) return;
        // A frame written while we copy is caught by the next pass: the
        // sequence we remember is the one from before the copy.
        mPower = power;
        mPanel = panel;
        mDirty = false;
        // The pictures are kept between passes: a frame is 4 MB, too much
        // to allocate and clear ten times a second.
        const FrameImage* picture = nullptr;
        if (power == PowerState::Off) {
            // Made the first time the power is off and reused from then on.
            if (mOff.argb.empty()) mOff = offPicture(PanelInput::kScreenWidth, PanelInput::kScreenHeight);
            picture = &mOff;
        } else if (panel.present && !panel.blanked && mSim.frames().grab(&mFrame) &&
                   mFrame.width == PanelInput::kScreenWidth && mFrame.height == PanelInput::kScreenHeight) {
            picture = &mFrame;
        }
        // With no frame, a blanked panel, a failed grab or a frame of another size there is no
        // picture, and the window is just cleared to black. The size test matters because
        // SDL_UpdateTexture reads as many rows as the texture has.
        bool showFrame = picture != nullptr;
        SDL_SetRenderDrawColor(mRenderer, 0, 0, 0, 255);
        SDL_RenderClear(mRenderer);
        if (showFrame) {
            // The last argument is the length of a row in bytes: four for each ARGB pixel.
            SDL_UpdateTexture(mTexture, nullptr, picture->argb.data(), picture->width * 4);
            // The backlight dims the frame by scaling its colors: a factor of 0.5 gives 127 of
            // 255. The picture for the powered-off state is shown undimmed.
            Uint8 level = power == PowerState::Off ? 255 : Uint8(mBacklight * 255);
            SDL_SetTextureColorMod(mTexture, level, level, level);
            SDL_RenderCopy(mRenderer, mTexture, nullptr, nullptr);
        }
        SDL_RenderPresent(mRenderer);
    }

    Simulator& mSim;
    WindowOptions mOptions;
    SDL_Window* mWindow = nullptr;
    SDL_Renderer* mRenderer = nullptr;
    SDL_Texture* mTexture = nullptr;
    bool mTouching = false;
    std::vector<int> mHeld;  // board keys down through the keyboard
    int mLastX = 0, mLastY = 0;
    // Starts true so that the first pass draws whatever the state is.
    bool mDirty = true;
    PowerState mPower = PowerState::Ended;
    PanelState mPanel;
    double mBacklight = 1.0;
    std::chrono::steady_clock::time_point mLastBacklightRead{};
    std::string mTitle;
    FrameImage mFrame, mOff;
};

}  // namespace

// Has a lasting effect when it returns true: SDL stays initialized for the window that follows.
bool windowAvailable() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display. Testing this before SDL_Init makes a
    // machine without a display return quietly, with no error printed.
    if ((!x || !*x) && (!wayland || !*wayland)) return false;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "veltosim: no window (%s)\n", SDL_GetError());
        return false;
    }
    return true;
}

// With a runner, script must not be null, because the script thread dereferences it. The status is
// 2 if the window cannot be opened, 1 if the script fails and 0 if the window is simply closed.
int runWindow(Simulator& sim, const WindowOptions& options, ScriptRunner* runner, const ParsedScript* script,
              std::atomic<bool>& stop) {
    int status = 0;
    {
        // The enclosing block ends the Window's life after the loop, so its SDL objects are
        // destroyed before the SDL_Quit that follows the block.
        Window window(sim, options);
        if (!window.open()) {
            std::fprintf(stderr, "veltosim: cannot open the window: %s\n", SDL_GetError());
            sim.shutdown();
            SDL_Quit();
            return 2;
        }
        std::fputs("veltosim: keys in the window:\n", stderr);
        std::fputs(keyTableText().c_str(), stderr);
        // Only this flag is shared while the script runs, hence the atomic. passed and error are
        // plain variables, which is why they are read only after the join.
        std::atomic<bool> done{false};
        bool passed = true;
        std::string error;
        std::thread scriptThread;
        if (runner) {
            scriptThread = std::thread([&] {
                passed = runner->run(*script, &error);
                done = true;
            });
        }
        // stop and done are looked at before each step; as step() waits 16 ms at most for an
        // event, either is noticed soon.
        while (!stop && !done && window.step()) {
        }
        if (scriptThread.joinable()) {
            // Cancelling comes before the join, so that closing the window in the middle of a
            // script does not have to wait for the script's own end.
            runner->cancel();
            scriptThread.join();
            if (!done || !passed) status = 1;
            std::fprintf(stderr, "veltosim: %s\n",
                         !done    ? "script cancelled"
                         : passed ? "script passed"
                                  : error.c_str());
        }
        // The script thread has been joined by now, so it no longer runs while the simulator shuts
        // down.
        sim.shutdown();
    }
    SDL_Quit();
    return status;
}

}  // namespace velto::sim
