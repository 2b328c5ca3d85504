#include "library/scan/SdcardAudioData.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "library/db/mediaprovider.h"
#include "library/scan/FileTypes.h"
#include "platform/os/DeviceRoot.h"
#include "runtime/Log.h"
#include "runtime/Shell.h"

namespace velto {

namespace {

bool exists(const std::string& devicePathText) {
    struct stat st;
    return ::stat(platform::devicePath(devicePathText).c_str(), &st) == 0;
}

// Scans of different threads may overlap; the scratch file is one.
std::mutex& scratchMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

SdcardAudioData::~SdcardAudioData() {
    if (mStarted) end();
}

void SdcardAudioData::start(const std::string& scannedPath) {
    mStarted = true;
    mRoot = storageRootOf(scannedPath);
    mActive = scannedPath.compare(0, mRoot.size(), mRoot) == 0 && !mRoot.empty();
    mHadCopy = exists(mRoot + "/.audio_data/audio.db");
    std::lock_guard<std::mutex> lock(scratchMutex());
    std::string scratch = platform::devicePath(mediaprovider::kScratchDatabasePath);
    ::unlink(scratch.c_str());
    if (sqlite3_open(scratch.c_str(), &mScratch) != SQLITE_OK) {
        VLOGE("MUSIC_TABLE_CREATE error");
        if (mScratch) sqlite3_close(mScratch);
        mScratch = nullptr;
        return;
    }
    // The scratch file is made anew by every scan and only ever copied
    // whole: waiting for the disk to confirm its table cost more than the
    // rest of a rescan of an unchanged library.
    sqlite3_exec(mScratch, "PRAGMA synchronous=OFF;PRAGMA journal_mode=MEMORY;", nullptr, nullptr, nullptr);
    if (sqlite3_exec(mScratch, mediaprovider::kMusicTableCreate, nullptr, nullptr, nullptr) != SQLITE_OK)
        VLOGE("MUSIC_TABLE_CREATE error");
}

void SdcardAudioData::end() {
    if (!mStarted) return;
    mStarted = false;
    std::lock_guard<std::mutex> lock(scratchMutex());
    if (mScratch) sqlite3_close(mScratch);
    mScratch = nullptr;
    if (!mActive) return;
    if (!exists("/dev/block/mmcblk0p1")) {
        VLOGI("-------->sdcard eject,meidaprovider copydata stop.");
        return;
    }
    std::string folder = mRoot + "/.audio_data";
    if (!mHadCopy) {
        if (!exists(folder)) {
            std::string cmd = "./system/bin/mkdir " + shellQuote(folder);
            callShell(cmd.c_str());
        }
        std::string cmd = "./system/bin/busybox cp " + shellQuote(mediaprovider::kScratchDatabasePath) + " " +
                          shellQuote(folder + "/audio.db");
        callShell(cmd.c_str());
    }
    std::string images = folder + "/album_img/";
    if (!exists(images)) ::mkdir(platform::devicePath(images).c_str(), 0644);
}

}  // namespace velto
