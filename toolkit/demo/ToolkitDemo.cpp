// toolkitdemo --root DIR [--system DIR] [--out FILE.png]
//
// Brings up the application base with the toolkit on a device root, shows a
// page with a few painted views and text in several scripts, lets the main
// loop render it into the offscreen presenter and writes the frame as a PNG.
// --system names the system folder of a device image (fonts, width tables,
// resource file); without it the build's own image is used.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/os/DeviceRoot.h"
#include "platform/surface/Presenter.h"
#include "runtime/Desktop.h"
#include "runtime/Log.h"
#include "runtime/MessageQueue.h"
#include "runtime/Party.h"
#include "runtime/Time.h"
#include "toolkit/SceneTransition.h"
#include "toolkit/StockGraphic.h"
#include "toolkit/View.h"
#include "toolkit/ViewZAxis.h"

using namespace velto;

namespace {

// The page: the wallpaper picture (or a dark gradient without one) and a title.
class DemoPage : public View {
  public:
    DemoPage() : View(U"demo page", nullptr, nullptr, VIEW_STYLE_PAGE, VIEW_SHOWN) {}
    int onDraw() override {
        Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
        if (!b) return 0;
        mCanvas.setBitmap(b);
        for (int y = 0; y < height(); ++y) {
            Brush band(0xff000000u | uint32_t(20 + y * 40 / height()) << 16 |
                       uint32_t(24 + y * 30 / height()) << 8 | uint32_t(40 + y * 60 / height()));
            mCanvas.fillRect(Rect(0, y, width(), y + 1), &band);
        }
        mCanvas.drawImage(2644, 0, 0, 0);
        mCanvas.setTextMode(TEXT_MODE_TRANSPARENT);
        mCanvas.setFontSize(72);
        mCanvas.setTextColor(0xB4B4B4);
        mCanvas.drawText(U"Velto toolkit", -1, Rect(0, 40, width(), 160), DT_CENTER | DT_VCENTER);
        mCanvas.setFontSize(28);
        mCanvas.setTextColor(0x808080);
        mCanvas.drawText(U"software compositor \u00B7 768 \u00D7 1280", -1, Rect(0, 150, width(), 200),
                         DT_CENTER | DT_SINGLELINE);
        mTexture.create(b);
        return 0;
    }
};

// A translucent card with a caption line and one line of sample text.
class Card : public View {
  public:
    Card(View* parent, const Rect& r, uint32_t fill, const char32_t* caption, const char32_t* sample,
         int size)
        : View(caption, parent, &r, 0, VIEW_SHOWN), mFill(fill), mSample(sample), mSize(size) {}
    int onDraw() override {
        Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
        if (!b) return 0;
        mCanvas.setBitmap(b);
        mCanvas.clear(0);
        Brush fill(mFill), frame(0xff525252);
        mCanvas.fillRect(Rect(0, 0, width(), height()), &fill);
        mCanvas.frameRect(Rect(0, 0, width(), height()), &frame);
        mCanvas.setTextMode(TEXT_MODE_TRANSPARENT);
        mCanvas.setFontSize(24);
        mCanvas.setTextColor(0x969696);
        mCanvas.drawText(getText(), -1, Rect(16, 8, width() - 16, 40), DT_SINGLELINE);
        mCanvas.setFontSize(mSize);
        mCanvas.setTextColor(0xEFEFEF);
        mCanvas.drawText(mSample, -1, Rect(16, 40, width() - 16, height() - 8),
                         DT_VCENTER | DT_SINGLELINE | DT_ELLIPSIS);
        mTexture.create(b);
        return 0;
    }

  private:
    uint32_t mFill;
    const char32_t* mSample;
    int mSize;
};

// A multi-line block in opaque text mode, centred, with a picture beside it.
class Notes : public View {
  public:
    Notes(View* parent, const Rect& r) : View(U"notes", parent, &r, 0, VIEW_SHOWN) {}
    int onDraw() override {
        Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
        if (!b) return 0;
        mCanvas.setBitmap(b);
        mCanvas.clear(0xB1000000);
        mCanvas.setTextMode(TEXT_MODE_OPAQUE);
        mCanvas.setBackColor(0xff202830);
        mCanvas.setTextColor(0xC0C0C0);
        mCanvas.setFontSize(36);
        mCanvas.drawText(
            U"Lines break at the width of their box and at line feeds.\nThis is the second paragraph, "
            U"and the text that does not fit ends in three dots because the flag asks for it.",
            -1, Rect(20, 20, width() - 20, height() - 20), DT_CENTER | DT_ELLIPSIS);
        mTexture.create(b);
        return 0;
    }
};

bool linkSystem(const std::string& root, const std::string& system) {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    std::filesystem::path link = std::filesystem::path(root) / "system";
    if (std::filesystem::is_symlink(link, ec)) {
        // Only our own link from an earlier run is replaced; its target stays.
        std::filesystem::remove(link, ec);
    } else if (std::filesystem::exists(link, ec)) {
        // A real folder may be somebody's device image: use it when it is the
        // one asked for, never empty it.
        if (std::filesystem::equivalent(link, system, ec)) return true;
        std::fprintf(stderr,
                     "toolkitdemo: %s is a folder of its own, not a link to %s; choose another root\n",
                     link.c_str(), system.c_str());
        return false;
    }
    std::filesystem::create_directory_symlink(std::filesystem::absolute(system), link, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    std::string root, system, out = "toolkit-demo.png";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--root"))
            root = argv[i + 1];
        else if (!std::strcmp(argv[i], "--system"))
            system = argv[i + 1];
        else if (!std::strcmp(argv[i], "--out"))
            out = argv[i + 1];
    }
    if (root.empty()) {
        std::fprintf(stderr, "usage: toolkitdemo --root DIR [--system DIR] [--out FILE.png]\n");
        return 2;
    }
    if (system.empty()) system = VELTO_BINARY_DIR "/image/system";
    if (!std::filesystem::exists(system + "/velto/font")) {
        std::fprintf(stderr,
                     "toolkitdemo: no device image data in %s (build the image targets or pass --system)\n",
                     system.c_str());
        return 1;
    }
    if (!linkSystem(root, system)) {
        std::fprintf(stderr, "toolkitdemo: cannot prepare %s\n", root.c_str());
        return 1;
    }
    for (const char* sub : {"/dev", "/dev/graphics", "/data", "/sys", "/sys/power"})
        ::mkdir((root + sub).c_str(), 0755);
    platform::setDeviceRoot(root);

    installToolkit();
    Party party;
    party.initialize();
    // Frames stay in memory so they can be written out.
    gSurfaceEngine.initialize(SurfaceEngine::PresenterKind::Offscreen);

    DemoPage page;
    Card latin(&page, Rect(40, 240, 728, 360), 0xB1000000, U"Latin",
               U"The quick brown fox jumps over the lazy dog", 48);
    Card chinese(&page, Rect(40, 380, 728, 500), 0xB1000000, U"\u4E2D\u6587",
                 U"\u4F60\u597D\uFF0C\u4E16\u754C\u3002\u97F3\u4E50\u64AD\u653E\u5668", 56);
    Card korean(&page, Rect(40, 520, 728, 640), 0x80203050, U"\uD55C\uAD6D\uC5B4",
                U"\uC548\uB155\uD558\uC138\uC694 \uC74C\uC545", 56);
    Card thai(&page, Rect(40, 660, 728, 780), 0x80305020, U"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22",
              U"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35 \u0E40\u0E1E\u0E25\u0E07", 56);
    Card mixed(&page, Rect(40, 800, 728, 920), 0x80502020,
               U"\u0420\u0443\u0441\u0441\u043A\u0438\u0439 / \u65E5\u672C\u8A9E",
               U"\u041F\u0440\u0438\u0432\u0435\u0442 \u3053\u3093\u306B\u3061\u306F world", 48);
    Notes notes(&page, Rect(40, 950, 728, 1120));
    page.onCreate();
    page.onActivate();
    page.setKeyFocus();

    // Let the loop render what was invalidated, then end it.
    std::thread quit([] {
        sleepMs(400);
        gMessageQueue().postMessage(nullptr, VM_QUIT, 0, 0);
    });
    party.messageAndRenderLoop(nullptr);
    quit.join();

    const platform::OffscreenPresenter* frame = gSurfaceEngine.offscreen();
    int rc = 1;
    if (frame && frame->framesPresented() > 0) {
        rc = platform::writePng(out.c_str(), frame->lastFrame().data(), frame->frameWidth(),
                                frame->frameHeight(), frame->frameWidth())
                 ? 0
                 : 1;
        std::printf("toolkitdemo: %d frame(s) rendered by the main loop, last written to %s\n",
                    frame->framesPresented(), out.c_str());
    } else {
        std::fprintf(stderr, "toolkitdemo: the main loop rendered no frame\n");
    }
    gDesktop().stop();
    std::fflush(stdout);
    _exit(rc);  // the input reader threads are blocked on their devices
}
