#pragma once
// The whole input path under test: the application base with the toolkit,
// the touch reader on a FIFO under a temporary device root, the timer
// thread and the offscreen presenter. A test writes panel reports into the
// FIFO from a script thread while the main loop runs on the test thread;
// the script ends the loop with VM_QUIT.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/DeviceRoot.h"
#include "platform/os/InputSource.h"
#include "platform/surface/Presenter.h"
#include "runtime/Desktop.h"
#include "runtime/MessageQueue.h"
#include "runtime/Party.h"
#include "runtime/Time.h"
#include "tests/toolkit/widgets/SystemImage.h"
#include "toolkit/InputReaders.h"
#include "toolkit/SceneTransition.h"
#include "toolkit/StockGraphic.h"
#include "toolkit/View.h"
#include "toolkit/ViewZAxis.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELTO_LOOP_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define VELTO_LOOP_LEAK_CHECK 1
#endif
#endif
#ifdef VELTO_LOOP_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace loop {

// The leak check that a normal exit would run, done before the early exit
// below skips it: true when it found a leak (it prints the report).
inline bool leaksFound() {
#ifdef VELTO_LOOP_LEAK_CHECK
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

// The panel is 855 units wide for 768 screen columns.
inline int panelX(int screenX) {
    return (screenX * 855 + 767) / 768;
}

// Builds whose instrumentation slows the main loop so much that the
// runtime coalesces a finger's moves (the thread sanitizer's).
#if defined(__SANITIZE_THREAD__)
constexpr bool kSlowBuild = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kSlowBuild = true;
#else
constexpr bool kSlowBuild = false;
#endif
#else
constexpr bool kSlowBuild = false;
#endif

// Races the thread sanitizer reported; the early exit below would
// otherwise hide them from the exit code.
inline std::atomic<int>& raceReports() {
    static std::atomic<int> n{0};
    return n;
}

// The application object of the tests: answers the harness's idle probe.
class LoopParty : public velto::Party {
  public:
    static constexpr int kIdleProbe = 0x7E57;
    // Counts each touch-up the main loop has handled, so a script can wait
    // for its release to take effect before it looks at what followed.
    int dispatchMessage(velto::Message& m) override {
        int rc = Party::dispatchMessage(m);
        if (m.id == velto::VM_TOUCHUP) touchUps.fetch_add(1);
        if (m.id == velto::VM_TOUCHDOWN) touchDowns.fetch_add(1);
        return rc;
    }
    std::atomic<int> touchUps{0};
    std::atomic<int> touchDowns{0};
    int defaultMessageProcess(velto::Message& m) override {
        if (m.id == kIdleProbe) {
            reinterpret_cast<std::atomic<bool>*>(m.p1)->store(true);
            return 0;
        }
        return Party::defaultMessageProcess(m);
    }
};

class Harness {
  public:
    static Harness& get() {
        static Harness h;
        return h;
    }

    LoopParty party;
    std::string root;
    std::string system;
    int writer = -1;

    // Runs the main loop until the script returns, `tail` more milliseconds
    // have passed and the queue has stayed empty for a while (slow builds,
    // such as the sanitizer ones, take longer to handle what was queued).
    void run(const std::function<void()>& script, uint32_t tailMs = 300) {
        std::thread t([&] {
            waitIdle();
            script();
            velto::sleepMs(tailMs);
            waitIdle();
            velto::gMessageQueue().postMessage(nullptr, velto::VM_QUIT, 0, 0);
        });
        party.messageAndRenderLoop(nullptr);
        t.join();
    }

    // From the script thread: returns once the main loop has handled (and
    // rendered after) everything queued before this call.
    void waitIdle() {
        std::atomic<bool> reached{false};
        velto::gMessageQueue().postMessage(nullptr, LoopParty::kIdleProbe,
                                           reinterpret_cast<intptr_t>(&reached), 0);
        while (!reached.load()) velto::sleepMs(2);
    }
    // From the script thread: polls until the condition holds or the time is up.
    static bool waitUntil(const std::function<bool()>& condition, uint32_t timeoutMs) {
        for (uint32_t waited = 0; waited < timeoutMs; waited += 10) {
            if (condition()) return true;
            velto::sleepMs(10);
        }
        return condition();
    }

    void down(int x, int y) { report(x, y); }
    // A touch-down that returns once the main loop has handled it.
    void press(int x, int y) {
        const int before = party.touchDowns.load();
        down(x, y);
        EXPECT_TRUE(waitUntil([&] { return party.touchDowns.load() != before; }, 20000))
            << "the touch never reached the main loop";
    }
    void move(int x, int y) { report(x, y); }
    // Lifts the finger and returns once the main loop has handled the
    // release: the reader thread posts it some time after the write, so a
    // script that looked at once (is it animating yet?) could see the state
    // from before the release on a busy machine.
    void up() {
        const int before = party.touchUps.load();
        release();
        EXPECT_TRUE(waitUntil([&] { return party.touchUps.load() != before; }, 20000))
            << "the release never reached the main loop";
    }
    // Lifts the finger without waiting (to queue input behind a busy loop).
    void release() {
        platform::InputEvent e[2] = {ev(platform::EV_KEY_TYPE, velto::kKeyBtnTouch, 0),
                                     ev(platform::EV_SYN_TYPE, 0, 0)};
        write(e, 2);
    }
    // A straight drag from one point to another in `steps` reports `gapMs` apart.
    void drag(int x0, int y0, int x1, int y1, int steps, uint32_t gapMs) {
        down(x0, y0);
        for (int i = 1; i <= steps; ++i) {
            velto::sleepMs(gapMs);
            move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
        }
    }
    void write(const platform::InputEvent* e, size_t n) {
        ssize_t want = ssize_t(n * sizeof(platform::InputEvent));
        EXPECT_EQ(::write(writer, e, size_t(want)), want);
    }
    static platform::InputEvent ev(uint16_t type, uint16_t code, int32_t value) {
        platform::InputEvent e{};
        e.type = type;
        e.code = code;
        e.value = value;
        return e;
    }
    void report(int x, int y) {
        platform::InputEvent e[4] = {ev(platform::EV_ABS_TYPE, velto::kAbsMtPositionX, panelX(x)),
                                     ev(platform::EV_ABS_TYPE, velto::kAbsMtPositionY, y),
                                     ev(platform::EV_ABS_TYPE, velto::kAbsMtTouchMajor, 5),
                                     ev(platform::EV_SYN_TYPE, 0, 0)};
        write(e, 4);
    }

    const uint32_t* frame() const { return velto::gSurfaceEngine.offscreen()->lastFrame().data(); }
    uint32_t pixel(int x, int y) const { return frame()[size_t(y) * 768 + x]; }
    bool savePng(const std::string& name) const {
        std::filesystem::create_directories(std::string(VELTO_BINARY_DIR) + "/snapshots");
        std::string path = std::string(VELTO_BINARY_DIR) + "/snapshots/" + name;
        return platform::writePng(path.c_str(), frame(), 768, 1280, 768);
    }

  private:
    Harness() {
        namespace fs = std::filesystem;
        root = testing::TempDir() + "/widgets_root_" + std::to_string(getpid());
        fs::create_directories(root + "/dev/input");
        for (const char* sub : {"/dev/graphics", "/data", "/sys/power"}) fs::create_directories(root + sub);
        system = findSystemImage();
        if (!system.empty()) fs::create_directory_symlink(system, root + "/system");
        platform::setDeviceRoot(root);
        platform::makeInputFifo("/dev/input/event0");
        velto::installToolkit();
        party.initialize();
        velto::gSurfaceEngine.initialize(velto::SurfaceEngine::PresenterKind::Offscreen);
        writer = platform::openInputWriter("/dev/input/event0");
    }
    // Runs at exit, before the readers' own statics go: the reader threads
    // are parked on their devices and are never joined, so the process ends
    // here instead of tearing down what they still use. The leak check runs
    // first, as it would at a normal exit, so a leak fails these tests too.
    ~Harness() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        const bool leaked = leaksFound();
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(testing::UnitTest::GetInstance()->Passed() && raceReports().load() == 0 && !leaked ? 0
                                                                                                      : 1);
    }
};

// Every test starts with an empty stack and queue.
class LoopTest : public testing::Test {
  protected:
    void SetUp() override {
        h = &Harness::get();
        ASSERT_GE(h->writer, 0) << "touch FIFO not open";
        ASSERT_EQ(velto::gViewZAxis().count(), 0) << "a previous test leaked views";
        velto::gMessageQueue().clear();
    }
    void TearDown() override { velto::gMessageQueue().clear(); }
    bool haveImage() const { return !h->system.empty(); }
    Harness* h = nullptr;
};

// A page that records what its children tell it.
class RecordingPage : public velto::View {
  public:
    struct Note {
        int code;
        intptr_t param;
        velto::ViewBase* sender;
    };
    struct Command {
        int id;
        int code;
        velto::ViewBase* sender;
    };
    RecordingPage() : View(U"page", nullptr, nullptr, velto::VIEW_STYLE_PAGE, velto::VIEW_SHOWN) {}
    int onNotify(velto::ViewBase* sender, int code, intptr_t param) override {
        std::lock_guard<std::mutex> l(m);
        notes.push_back({code, param, sender});
        return 0;
    }
    int onCommand(int id, int code, velto::ViewBase* sender) override {
        std::lock_guard<std::mutex> l(m);
        commands.push_back({id, code, sender});
        return 0;
    }
    int onDraw() override {
        velto::Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
        if (!b) return 0;
        mCanvas.setBitmap(b);
        mCanvas.clear(0xFF101418);
        mTexture.create(b);
        return 0;
    }
    std::vector<Note> notesWith(int code) {
        std::lock_guard<std::mutex> l(m);
        std::vector<Note> out;
        for (auto& n : notes)
            if (n.code == code) out.push_back(n);
        return out;
    }
    int commandCount(int id, int code) {
        std::lock_guard<std::mutex> l(m);
        int n = 0;
        for (auto& c : commands)
            if (c.id == id && c.code == code) ++n;
        return n;
    }
    std::mutex m;
    std::vector<Note> notes;
    std::vector<Command> commands;
};

}  // namespace loop
