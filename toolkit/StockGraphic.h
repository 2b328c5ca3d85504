#pragma once
// The single graphics context: framebuffer, stock pen, brush, font and
// canvas, the eleven width tables, the language with its code pages, the
// resource file and the pinyin table. One static instance; its
// constructor opens nothing, initialize does the work.
#include <atomic>
#include <cstdint>

#include "platform/os/Framebuffer.h"
#include "runtime/Mutex.h"
#include "toolkit/Canvas.h"
#include "toolkit/Font.h"
#include "toolkit/Geometry.h"
#include "toolkit/ResourceFile.h"
#include "toolkit/Surface.h"
#include "toolkit/WidthTable.h"

namespace velto {

class StockGraphic {
  public:
    static constexpr int kScreenWidth = 768;
    static constexpr int kScreenHeight = 1280;
    static constexpr int kBitsPerPixel = 32;
    static constexpr int kRowBytes = kScreenWidth * 4;
    static constexpr int kCodePageBufferBytes = 0x20200;

    static constexpr const char* kFramebufferPath = "/dev/graphics/fb0";
    static constexpr const char* kResourcePath = "/system/velto/apps/player.data";
    static constexpr const char* kPinyinPath = "/system/velto/apps/unicode_to_hanyu_pinyin.txt";
    static constexpr const char* kWidthTableDir = "/system/velto/cwidth/";
    static constexpr const char* kFontPaths[3] = {"/system/velto/font/msyh.ttf",
                                                  "/system/velto/font/arial.ttf",
                                                  "/system/velto/font/DroidSansFallback.ttf"};

    StockGraphic();
    ~StockGraphic();

    // Framebuffer, fonts, stock objects, language, pinyin table, in that
    // order; without a framebuffer the rest is skipped. Returns 0.
    int initialize(void* application);
    int initializeFramebuffer();
    int loadFonts();
    int initializeStockGraphic();
    int loadPinyinTable();

    int setLanguage(int id);
    int getLanguage() const { return mLanguage.load(std::memory_order_acquire); }
    int loadTempCodePage(int id);

    // Strings of the current language, pictures by id (the resource file).
    int readString(int stringId, char32_t* buffer, int capacity) const;
    int readPicture(int pictureId, uint32_t header[3], uint32_t* pixels, int capacityBytes) const;
    // Reads a picture into a texture of its size; 0 for ids <= 0 or failures.
    int loadTexture(int pictureId, SurfaceTexture* texture) const;
    const ResourceFile& resources() const { return mResources; }
    ResourceFile& resources() { return mResources; }

    void setScreenBlank(bool on);
    bool isScreenBlank() const { return mBlanked; }

    const WidthTable& widthTable(int ladderIndex) const { return mWidthTables[ladderIndex]; }
    WidthTable& mutableWidthTable(int ladderIndex) { return mWidthTables[ladderIndex]; }

    void* application() const { return mApplication; }
    Mutex& mutex() { return mMutex; }

    // The stock objects a canvas binds on reset.
    Bitmap mBitmap;
    Pen mPen;
    Brush mBrush;
    Font mFont;
    Canvas* canvas();

  private:
    void* mApplication = nullptr;
    platform::FramebufferDevice mFramebuffer;
    bool mBlanked = false;
    WidthTable mWidthTables[kFontLadderSize];
    ResourceFile mResources;
    // Written under mMutex; read lock-free because readers (text drawing)
    // often run with mMutex already held, and it is not recursive.
    std::atomic<int> mLanguage{1};
    bool mCodePageAnnounced = false;
    Mutex mMutex;
    Canvas* mCanvas = nullptr;
};

extern StockGraphic gStockGraphic;

}  // namespace velto
