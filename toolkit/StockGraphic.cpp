/*
 * Brings up the graphics context and serves pictures, strings and width tables from it. initialize
 * opens the framebuffer first and goes no further if that fails; a failure in a later step does
 * not stop the steps after it. String lookups use the language that setLanguage stored, while
 * pictures are read by id alone. The canvas and the textures build on the stock objects and
 * scratch bitmaps prepared here.
 */
#include "toolkit/StockGraphic.h"

#include <string>

#include "library/charset/CodePages.h"
#include "platform/os/DeviceRoot.h"
#include "runtime/Log.h"

namespace velto {

StockGraphic gStockGraphic;

// Checks the index, which StockGraphic::widthTable does not, and returns null outside the ladder.
// The table belongs to gStockGraphic, so callers must not free it.
const WidthTable* stockWidthTable(int ladderIndex) {
    if (ladderIndex < 0 || ladderIndex >= kFontLadderSize) return nullptr;
    return &gStockGraphic.widthTable(ladderIndex);
}

StockGraphic::StockGraphic() {
    mPen = Pen();
    mBrush.colour = 0xffffff;
    // The stock bitmap only describes a screen; nothing is drawn into it.
    mBitmap.set(kScreenWidth, kScreenHeight, kBitsPerPixel, nullptr);
}

StockGraphic::~StockGraphic() {
    delete mCanvas;
}

// Built on first use and owned by this object, which deletes it in the destructor.
Canvas* StockGraphic::canvas() {
    if (!mCanvas) mCanvas = new Canvas();
    return mCanvas;
}

int StockGraphic::initialize(void* application) {
    mApplication = application;
    if (!initializeFramebuffer()) return 0;
    loadFonts();
    initializeStockGraphic();
    // mLanguage starts at 1 before any code page is loaded; passing the id back through
    // setLanguage loads the page that belongs to it.
    setLanguage(getLanguage());
    loadPinyinTable();
    return 0;
}

int StockGraphic::initializeFramebuffer() {
    if (!mFramebuffer.open()) {
        VLOGE("can't open /dev/graphics/fb0 \n");
        return 0;
    }
    fb_var_screeninfo info{};
    bool ok = mFramebuffer.getVariableInfo(&info);
    // The panel controller's fixed mode; the surface engine presents the frames.
    info.xres = 480;
    info.yres = 800;
    info.xres_virtual = 480;
    // Three times yres: room for three frames of 800 rows.
    info.yres_virtual = 2400;
    info.xoffset = 0;
    info.yoffset = 0;
    info.bits_per_pixel = 32;
    // Packs both dimensions into one field: 480 << 8 is 0x1E000 and 800 << 20 is 0x32000000, so
    // the two do not overlap and the result is 0x3201E000.
    info.grayscale = 480 << 8 | 800 << 20;
    // Each triple is offset, length and msb_right: red in bits 16 to 23, green in 8 to 15, blue in
    // 0 to 7, and no alpha bits.
    info.red = {16, 8, 0};
    info.green = {8, 8, 0};
    info.blue = {0, 8, 0};
    info.transp = {0, 0, 0};
    info.nonstd = 5;
    info.activate = 0;
    info.height = 0;
    info.width = 0;
    info.accel_flags = 0;
    info.pixclock = 35353;
    info.left_margin = 17;
    info.right_margin = 9;
    info.upper_margin = 8;
    info.lower_margin = 30;
    info.hsync_len = 5;
    info.vsync_len = 5;
    info.sync = 0;
    info.vmode = 0;
    info.rotate = 0;
    info.colorspace = 0;
    info.reserved[0] = 0;
    info.reserved[1] = 0;
    info.reserved[2] = 0;
    info.reserved[3] = 1;
    // A failed read skips the write, because ok is tested first. Either failure is only logged,
    // and the 1 returned lets initialize carry on.
    if (!ok || !mFramebuffer.putVariableInfo(info))
        VLOGE("FBIOGET_VSCREENINFO set yres_virtual to 480 fail \n");
    return 1;
}

int StockGraphic::loadFonts() {
    // These strings own the characters that raw points to, so they must live until load returns.
    std::string paths[3];
    const char* raw[3];
    for (int i = 0; i < 3; ++i) {
        paths[i] = platform::devicePath(kFontPaths[i]);
        raw[i] = paths[i].c_str();
    }
    // One lock covers both the load and the clear, so no holder of glyphLock can meet the new
    // faces together with glyphs cached from the old ones.
    MutexLock hold(glyphLock());
    int n = gFontFaces().load(raw);
    gFontCache().clear();
    return n;
}

int StockGraphic::initializeStockGraphic() {
    for (int i = 0; i < kFontLadderSize; ++i) {
        // A ladder size of 16 gives "/system/velto/cwidth/cwidth16.dat" before devicePath maps it.
        // A table that fails to load is logged and the others still follow.
        std::string path = platform::devicePath(std::string(kWidthTableDir) + "cwidth" +
                                                std::to_string(kFontLadder[i]) + ".dat");
        if (!mWidthTables[i].load(path.c_str())) VLOGE("Can't open font width file [%d] \n", i);
    }
    mPen = Pen();
    mBrush = Brush(0xffffff);
    mBitmap.set(kScreenWidth, kScreenHeight, kBitsPerPixel, nullptr);
    mFont.setFontSize(16);
    // Comes after the pen, brush, bitmap and font are set, because the reset binds them.
    canvas()->resetToRect(nullptr);
    std::string res = platform::devicePath(kResourcePath);
    mResources.open(res.c_str());  // logs "Can't open resource file" itself
    return 1;
}

int StockGraphic::setLanguage(int id) {
    if (id < 0 || id > CodePages::kMaxLanguage) return 0;
    if (!mCodePageAnnounced) {
        VLOGI("allocate memory for codepage 0x%x\n", kCodePageBufferBytes);
        mCodePageAnnounced = true;
    }
    // The page is loaded before the id is stored, so a failure leaves the previous language id in
    // force.
    if (!CodePages::loadCurrent(id)) return 0;  // logs the missing file
    // Callers must not hold mMutex here. The release store pairs with the acquire in getLanguage:
    // a thread that sees the new id also sees the writes made before it.
    MutexLock hold(mMutex);
    mLanguage.store(id, std::memory_order_release);
    return 1;
}

int StockGraphic::loadTempCodePage(int id) {
    if (id < 0 || id > CodePages::kMaxLanguage) return 0;
    return CodePages::loadTemporary(id);
}

int StockGraphic::loadPinyinTable() {
    return CodePages::loadPinyinFile(platform::devicePath(kPinyinPath));
}

int StockGraphic::readString(int stringId, char32_t* buffer, int capacity) const {
    return mResources.readString(stringId, getLanguage(), buffer, capacity);
}

int StockGraphic::readPicture(int pictureId, uint32_t header[3], uint32_t* pixels, int capacityBytes) const {
    return mResources.readPicture(pictureId, header, pixels, capacityBytes);
}

int StockGraphic::loadTexture(int pictureId, SurfaceTexture* texture) const {
    if (pictureId <= 0 || !texture) return 0;
    // One row more than the screen: a full-screen picture plus its header must fit.
    Bitmap* scratch = gSurfaceEngine.getDrawBitmap(kScreenWidth, kScreenHeight + 1);
    if (!scratch) return 0;
    uint32_t header[3];
    // The capacity is in bytes: 768 * 1281 * 4 = 3935232, of which the spare row gives 3072 for
    // the header.
    if (readPicture(pictureId, header, scratch->pixels32(), kScreenWidth * (kScreenHeight + 1) * 4) <= 0)
        return 0;
    return texture->create(int(header[0]), int(header[1]), scratch->pixels());
}

void StockGraphic::setScreenBlank(bool on) {
    if (on == mBlanked) return;
    if (!mFramebuffer.isOpen()) {
        VLOGE("setScreenBlank: framebuffer not open\n");
        return;
    }
    // mBlanked changes only after the device accepts the call, so a failed request can be repeated
    // with the same value instead of being dropped by the first test.
    if (!mFramebuffer.blank(on ? platform::FramebufferDevice::kBlankPowerdown
                               : platform::FramebufferDevice::kBlankUnblank)) {
        VLOGE("FBIOBLANK %d failed\n", on ? 4 : 0);
        return;
    }
    mBlanked = on;
}

}  // namespace velto
