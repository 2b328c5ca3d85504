#include "app/MusicInfoView.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "app/Player.h"
#include "app/TitleView.h"
#include "library/tags/TagReader.h"
#include "platform/os/DeviceRoot.h"
#include "playback/Playlist.h"
#include "runtime/Log.h"
#include "runtime/Message.h"
#include "toolkit/widgets/ImageView.h"
#include "toolkit/widgets/ValueTextView.h"

namespace velto {

StreamRows formatStreamRows(int sampleRate, int bitRate, int bitDepth, int durationMs) {
    char buffer[30];
    StreamRows rows;
    snprintf(buffer, sizeof buffer, "%.1fKHz", sampleRate / 1000.0);
    rows.sampleRate = buffer;
    snprintf(buffer, sizeof buffer, "%dKbps", bitRate / 1000);
    rows.bitRate = buffer;
    snprintf(buffer, sizeof buffer, "%dBit", bitDepth);
    rows.bitDepth = buffer;
    const int m = durationMs / 60000;
    const int s = durationMs / 1000 - 60 * m;
    snprintf(buffer, sizeof buffer, m < 10 ? "0%d:%s%d" : "%d:%s%d", m, s > 9 ? "" : "0", s);
    rows.duration = buffer;
    return rows;
}

MusicInfoView::MusicInfoView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style,
                             int showState)
    : View(caption, parent, rect, style, showState) {}

MusicInfoView::~MusicInfoView() {
    for (ValueTextView* v : mItems) delete v;
    for (ValueTextView* v : mStream) delete v;
    delete mCover;
    delete mTitle;
}

namespace {

struct RowSpec {
    const char32_t* caption;
    int id, y, label;
};
const RowSpec kStreamRows[4] = {{U"mSimpleRate", 1, 670, 26},
                                {U"mSimpleBps", 28, 530, 28},
                                {U"mSimpleBit", 1, 610, 27},
                                {U"mDuration", 1, 470, 29}};
const RowSpec kItemSpecs[MusicInfoView::kItemRows] = {{U"mMusicPath", 1, 970, 30},
                                                      {U"mFilename", 1, 730, 22},
                                                      {U"mMusicTitle", 1, 790, 23},
                                                      {U"mAlbum", 1, 850, 24},
                                                      {U"mArtist", 1, 910, 25}};

ValueTextView* makeRow(View* parent, const RowSpec& spec) {
    Rect r;
    r.setXYWH(71, spec.y, 697, 60);
    auto* v = new ValueTextView(spec.id, spec.caption, parent, &r, 0, VIEW_SHOWN);
    v->setLabelRes(spec.label);
    v->onCreate();
    return v;
}

}  // namespace

int MusicInfoView::onCreate() {
    if (mTitle) return 0;
    Rect r(0, 0, width(), 160);
    mTitle = new TitleView(U"Title", this, &r, 0, VIEW_SHOWN);
    mTitle->setTitleRes(11);
    mTitle->onCreate();
    r.setXYWH(0, 160, kCoverSize, kCoverSize);
    mCover = new ImageView(2, U"mAlbumImage", this, &r, 0, VIEW_SHOWN);
    mCover->onCreate();
    for (size_t i = 0; i < mStream.size(); ++i) mStream[i] = makeRow(this, kStreamRows[i]);
    invalidate();
    setKeyFocus();
    return 0;
}

int MusicInfoView::onDestroy() {
    return View::onDestroy();
}

void MusicInfoView::setMusicInfo(const MediaInfo* item) {
    mCurrentInfo = item ? *item : MediaInfo{};
}

void MusicInfoView::initView() {
    const char* img = textOrNull(mCurrentInfo.img_path);
    VLOGD("picture %s", img ? img : "none");
    bool shown = false;
    if (img && std::string(img) != kNullText) {
        std::ifstream f(platform::devicePath(img), std::ios::binary | std::ios::ate);
        if (f) {
            std::streamoff size = f.tellg();
            std::vector<uint8_t> bytes(size > 0 ? size_t(size) : 0);
            f.seekg(0);
            f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
            if (f.gcount() != std::streamsize(bytes.size())) {
                VLOGW("fread failed");
                bytes.resize(size_t(f.gcount()));
            }
            platform::DecodedPicture decoded;
            if (!bytes.empty() &&
                platform::decodeBuffer(bytes.data(), bytes.size(), kCoverSize, kCoverSize, &decoded) &&
                decoded.width > 0 && decoded.height > 0) {
                mPicture = std::move(decoded);
                mBlock = PixelBlock{mPicture.pixels.data(), mPicture.width, mPicture.height};
                mCover->setBitmap(&mBlock);
                mCover->invalidate();
                shown = true;
            } else {
                // The cover view may still point at the old pixels.
                mBlock = PixelBlock{};
                mCover->setBitmap(&mBlock);
                mPicture.reset();
                shown = true;  // a picture that does not decode leaves the cover as it is
            }
        }
    }
    if (!shown) {
        mBlock = PixelBlock{};
        mCover->setBitmap(&mBlock);
        mPicture.reset();
        mCover->setImageRes(kNoCover);
        mCover->invalidate();
    }
    for (ValueTextView*& v : mItems) {
        delete v;
        v = nullptr;
    }
    const MediaText* values[kItemRows] = {&mCurrentInfo.path, &mCurrentInfo.name, &mCurrentInfo.title,
                                          &mCurrentInfo.album, &mCurrentInfo.artist};
    for (size_t i = 0; i < mItems.size(); ++i) {
        mItems[i] = makeRow(this, kItemSpecs[i]);
        mItems[i]->setFontSize(36);
        mItems[i]->setValue(textOrNull(*values[i]) ? textOrNull(*values[i]) : "");
    }
    updateAudioInfo();
    invalidate();
}

void MusicInfoView::updateAudioInfo() {
    if (!mCurrentInfo.path) {
        for (ValueTextView* v : mStream) v->setValue(" ");
        return;
    }
    VLOGD("show playing music info.");
    AudioInfo info;
    Playlist* pl = gPlayer().playlist();
    MediaInfo playing;
    if (pl && pl->getPlayingItem(&playing) && playing.path) getAudioInfo(playing.path->c_str(), info);
    StreamRows rows = formatStreamRows(info.sampleRate, info.bitRate, info.bitDepth, info.duration);
    mStream[0]->setValue(rows.sampleRate.c_str());
    mStream[1]->setValue(rows.bitRate.c_str());
    mStream[2]->setValue(rows.bitDepth.c_str());
    mStream[3]->setValue(rows.duration.c_str());
    VLOGI("stream rows %s %s %s %s", rows.sampleRate.c_str(), rows.bitRate.c_str(), rows.bitDepth.c_str(),
          rows.duration.c_str());
}

int MusicInfoView::onDraw() {
    Bitmap* b = mSurfaceEngine->getDrawBitmap(width(), height());
    if (!b) return 0;
    mCanvas.setBitmap(b);
    mCanvas.clear(0);
    mCanvas.setTextMode(TEXT_MODE_TRANSPARENT);
    if (mCurrentInfo.path) {
        auto draw = [&](const MediaText& t, int y, int h, uint32_t colour, int size) {
            if (!t) return;
            Rect r;
            r.setXYWH(300, y, 428, h);
            mCanvas.setFontSize(size);
            mCanvas.setTextColor(colour);
            mCanvas.drawText(t->c_str(), -1, r, DT_ELLIPSIS);
        };
        draw(mCurrentInfo.title, 175, 100, 0xFFFFFF, 36);
        draw(mCurrentInfo.artist, 275, 60, 0x808080, 24);
        draw(mCurrentInfo.album, 335, 100, 0xFFFFFF, 36);
    }
    mTexture.create(b);
    return 0;
}

int MusicInfoView::onNotify(ViewBase* sender, int code, intptr_t) {
    if (sender && sender == mTitle && code == NM_TITLE_BACK) gPlayer().dismissMusicInfoView();
    return 0;
}

}  // namespace velto
