#pragma once
// The real application object on a private device root: the virtual board,
// the built device image, input FIFOs for the keys and the touch panel, and
// the offscreen presenter. The test thread runs the main loop while a script
// thread presses keys, touches the panel and waits for what the screens do.
// One start-up per test program: the application object is a singleton.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/Player.h"
#include "app/PlayingView.h"
#include "library/db/mediaprovider.h"
#include "platform/os/DeviceRoot.h"
#include "platform/os/InputSource.h"
#include "platform/os/LogSink.h"
#include "platform/surface/Presenter.h"
#include "playback/Playlist.h"
#include "runtime/Desktop.h"
#include "runtime/MessageQueue.h"
#include "runtime/Time.h"
#include "sim/board/VirtualBoard.h"
#include "tests/app/support/Tunes.h"
#include "toolkit/InputReaders.h"
#include "toolkit/StockGraphic.h"
#include "toolkit/View.h"
#include "toolkit/ViewZAxis.h"

namespace apptest {

inline std::string findSystemImage() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::path(VELTO_BINARY_DIR) / "image/system";
    if (fs::exists(p / "velto/apps/player.data", ec) && fs::exists(p / "velto/font", ec)) return p.string();
    return "";
}

class Harness {
  public:
    struct Options {
        bool languageNote = true;  // false: a first start
        int tracks = 3;
        int seconds = 20;
        // Runs on the prepared root before the application starts.
        std::function<void()> prepare;
    };
    static Options& options() {
        static Options o;
        return o;
    }
    static Harness& get() {
        static Harness h;
        return h;
    }

    std::string root;
    std::string system;
    int startResult = -1;
    int keyWriter = -1, touchWriter = -1;
    std::vector<std::string> powerCommands;
    bool libraryCheckpointedAtPowerCommand = false;
    std::mutex powerMutex;

    velto::Player& player() { return velto::gPlayer(); }
    velto::Playlist* list() { return velto::gPlayer().playlist(); }
    velto::PlayingView* playing() { return velto::gPlayer().playingView(); }

    // Runs the main loop until the script returns and the queue settles.
    void run(const std::function<void()>& script, uint32_t tailMs = 150) {
        std::thread t([&] {
            waitIdle();
            script();
            velto::sleepMs(tailMs);
            waitIdle();
            velto::gMessageQueue().postMessage(nullptr, velto::VM_QUIT, 0, 0);
        });
        velto::gPlayer().messageAndRenderLoop(nullptr);
        t.join();
    }
    // From the script thread: returns once the loop handled what was queued.
    void waitIdle() {
        std::atomic<bool> reached{false};
        velto::gMessageQueue().postMessage(mProbe, kProbeMessage, reinterpret_cast<intptr_t>(&reached), 0);
        for (int i = 0; i < 5000 && !reached.load(); ++i) velto::sleepMs(2);
    }
    // Runs a function on the main thread and waits for it.
    void onMain(const std::function<void()>& fn) {
        std::atomic<bool> done{false};
        auto* call = new std::function<void()>([&] {
            fn();
            done = true;
        });
        velto::gMessageQueue().postMessage(mProbe, kCallMessage, reinterpret_cast<intptr_t>(call), 0);
        for (int i = 0; i < 10000 && !done.load(); ++i) velto::sleepMs(2);
    }
    // Queues fn for the main thread without waiting (fn may run a modal loop).
    void postCall(const std::function<void()>& fn) {
        auto* call = new std::function<void()>(fn);
        velto::gMessageQueue().postMessage(mProbe, kCallMessage, reinterpret_cast<intptr_t>(call), 0);
    }
    // From the test thread: runs the loop just long enough to call fn on it.
    void call(const std::function<void()>& fn) {
        run([&] { onMain(fn); }, 0);
    }
    static bool waitUntil(const std::function<bool()>& condition, uint32_t timeoutMs) {
        for (uint32_t waited = 0; waited < timeoutMs; waited += 10) {
            if (condition()) return true;
            velto::sleepMs(10);
        }
        return condition();
    }

    // A hardware key held for ms milliseconds (the firmware's own repeat
    // task makes the reports in between).
    void key(int code, uint32_t ms) {
        keyEvent(code, 1);
        velto::sleepMs(ms);
        keyEvent(code, 0);
    }
    void keyEvent(int code, int value) {
        platform::InputEvent e[2] = {ev(platform::EV_KEY_TYPE, uint16_t(code), value),
                                     ev(platform::EV_SYN_TYPE, 0, 0)};
        write(keyWriter, e, 2);
    }
    static int panelX(int screenX) { return (screenX * 855 + 767) / 768; }
    void touch(int x, int y) {
        platform::InputEvent e[4] = {ev(platform::EV_ABS_TYPE, velto::kAbsMtPositionX, panelX(x)),
                                     ev(platform::EV_ABS_TYPE, velto::kAbsMtPositionY, y),
                                     ev(platform::EV_ABS_TYPE, velto::kAbsMtTouchMajor, 5),
                                     ev(platform::EV_SYN_TYPE, 0, 0)};
        write(touchWriter, e, 4);
    }
    void release() {
        platform::InputEvent e[2] = {ev(platform::EV_KEY_TYPE, velto::kKeyBtnTouch, 0),
                                     ev(platform::EV_SYN_TYPE, 0, 0)};
        write(touchWriter, e, 2);
    }
    void tap(int x, int y) {
        touch(x, y);
        velto::sleepMs(40);
        release();
    }
    void drag(int x0, int y0, int x1, int y1, int steps, uint32_t gapMs) {
        touch(x0, y0);
        for (int i = 1; i <= steps; ++i) {
            velto::sleepMs(gapMs);
            touch(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
        }
        velto::sleepMs(gapMs);
        release();
    }

    const uint32_t* frame() const { return velto::gSurfaceEngine.offscreen()->lastFrame().data(); }
    uint32_t pixel(int x, int y) const { return frame()[size_t(y) * 768 + x]; }
    std::string screenshot(const std::string& name) const {
        std::string dir = std::string(VELTO_BINARY_DIR) + "/screenshots/app";
        std::filesystem::create_directories(dir);
        std::string path = dir + "/" + name;
        platform::writePng(path.c_str(), frame(), 768, 1280, 768);
        return path;
    }

    // Library rows of the generated tracks and a list that holds them.
    void fillList() {
        call([] {
            velto::ArrayMediaInfo rows;
            velto::gMediaProvider().queryMusicList(" order by path", rows);
            velto::Playlist* l = velto::gPlayer().playlist();
            l->clearAllSong();
            l->addArray(rows);
            l->setCurrent(0);
        });
    }
    void playFirst() {
        call([] {
            velto::Playlist* l = velto::gPlayer().playlist();
            velto::MediaInfo first;
            if (l->getItem(0, &first)) {
                l->playMediaInfo(first);
                l->startPlay();
            }
            if (velto::gPlayer().playingView()) velto::gPlayer().playingView()->ViewInit();
        });
    }
    // Log lines containing text, since the start of the program.
    int logCount(const std::string& text) {
        std::lock_guard<std::mutex> lock(mLogMutex);
        int n = 0;
        for (auto& l : mLog) n += l.find(text) != std::string::npos;
        return n;
    }
    int powerCommandCount(const std::string& command) {
        std::lock_guard<std::mutex> lock(powerMutex);
        int n = 0;
        for (auto& c : powerCommands) n += c == command;
        return n;
    }

  private:
    static constexpr int kProbeMessage = 0x7E57;
    static constexpr int kCallMessage = 0x7E58;

    class Probe : public velto::View {
      public:
        Probe() : View(U"probe", nullptr, nullptr, 0, velto::VIEW_HIDDEN) {}
        int onMessage(int id, intptr_t p1, intptr_t) override {
            if (id == kProbeMessage) reinterpret_cast<std::atomic<bool>*>(p1)->store(true);
            if (id == kCallMessage) {
                auto* fn = reinterpret_cast<std::function<void()>*>(p1);
                (*fn)();
                delete fn;
            }
            return 0;
        }
    };

    static platform::InputEvent ev(uint16_t type, uint16_t code, int32_t value) {
        platform::InputEvent e{};
        e.type = type;
        e.code = code;
        e.value = value;
        return e;
    }
    static void write(int fd, const platform::InputEvent* e, size_t n) {
        ssize_t want = ssize_t(n * sizeof(platform::InputEvent));
        EXPECT_EQ(::write(fd, e, size_t(want)), want);
    }

    // A 600 x 600 picture: a warm gradient with rings, so a screenshot shows
    // where the cover lands and how it was scaled.
    static void writeCover(const std::string& hostPath) {
        const int n = 600;
        std::vector<uint32_t> px(size_t(n) * n);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                double dx = x - n / 2.0, dy = y - n / 2.0;
                int ring = int(std::sqrt(dx * dx + dy * dy) / 30) % 2;
                uint32_t r = uint32_t(255 - y * 120 / n), g = uint32_t(120 + x * 60 / n),
                         b = uint32_t(40 + ring * 90);
                px[size_t(y) * n + x] = 0xFF000000u | r << 16 | g << 8 | b;
            }
        platform::writePng(hostPath.c_str(), px.data(), n, n, n);
    }

    static int recordPower(const char* command) {
        Harness& h = get();
        std::lock_guard<std::mutex> lock(h.powerMutex);
        h.powerCommands.push_back(command);
        // What the power would find if it went now.
        std::error_code ec;
        auto wal = std::filesystem::file_size(platform::devicePath("/data/velto.db-wal"), ec);
        h.libraryCheckpointedAtPowerCommand = !velto::gMediaProvider().isOpen() && (ec || wal == 0);
        return 0;
    }

    Harness() {
        namespace fs = std::filesystem;
        setenv("VELTO_AUDIO_OUTPUT", "null", 1);
        root = testing::TempDir() + "/app_root_" + std::to_string(getpid());
        fs::remove_all(root);
        for (const char* sub : {"/dev/input", "/dev/graphics", "/data", "/sys/power"})
            fs::create_directories(root + sub);
        system = findSystemImage();
        if (system.empty()) return;
        fs::create_directory_symlink(system, root + "/system");
        platform::setDeviceRoot(root);
        platform::setStderrPriority(platform::LOG_PRIO_WARN);
        platform::setLogObserver([this](int, const char*, const char* line) {
            std::lock_guard<std::mutex> lock(mLogMutex);
            mLog.emplace_back(line);
        });
        platform::VirtualBoard::create();
        platform::makeInputFifo("/dev/input/event0");
        platform::makeInputFifo("/dev/input/event1");
        const Options& o = options();
        // Album A has a folder picture, album B none.
        std::string albumA = platform::devicePath("/data/media/0/Music/Album A");
        std::string albumB = platform::devicePath("/data/media/0/Music/Album B");
        fs::create_directories(albumA);
        fs::create_directories(albumB);
        writeCover(albumA + "/cover.png");
        for (int i = 0; i < o.tracks; ++i)
            writeTuneWav((i + 1 < o.tracks ? albumA : albumB) + "/track" + std::to_string(i + 1) + ".wav",
                         o.seconds);
        if (o.prepare) o.prepare();
        velto::Player& p = velto::gPlayer();
        p.setPowerCommandHook(&Harness::recordPower);
        if (o.languageNote) {
            // A player that has been set up before: English (0) chosen.
            velto::Note note;
            note.open();
            note.setInt(velto::kNoteLanguageId, 0);
            note.close();
        }
        // The readers block on the FIFOs until a writer opens them.
        std::thread writers([this] {
            touchWriter = platform::openInputWriter("/dev/input/event0");
            keyWriter = platform::openInputWriter("/dev/input/event1");
        });
        startResult = p.start();
        writers.join();
        velto::gSurfaceEngine.initialize(velto::SurfaceEngine::PresenterKind::Offscreen);
        mProbe = new Probe();
        // The tracks reach the library through a real scan.
        velto::gMediaProvider().startVolumeScan("/data/media/0");
        waitUntil([] { return velto::gMediaProvider().getMusicCount() >= options().tracks; }, 20000);
    }
    ~Harness() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
    }

    Probe* mProbe = nullptr;
    std::mutex mLogMutex;
    std::vector<std::string> mLog;
};

class AppTest : public testing::Test {
  protected:
    void SetUp() override {
        h = &Harness::get();
        if (h->system.empty()) GTEST_SKIP() << "no device image built (build the image targets)";
        ASSERT_EQ(h->startResult, 0);
    }
    Harness* h = nullptr;
};

}  // namespace apptest
