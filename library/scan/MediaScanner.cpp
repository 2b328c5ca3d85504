// The scanner half of mediaprovider: storage scans with a coordinator and
// eight workers, folder scans on the caller's thread, and their threads.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "library/db/mediaprovider.h"
#include "library/m3u/M3uImport.h"
#include "library/scan/AudioFileArray.h"
#include "library/scan/CueTracks.h"
#include "library/scan/ScanState.h"
#include "library/scan/SdcardAudioData.h"
#include "library/scan/Walk.h"
#include "library/tags/AnalyzeAudio.h"
#include "library/tags/PictureCache.h"
#include "runtime/Log.h"
#include "runtime/Thread.h"
#include "runtime/Time.h"

namespace velto {

namespace {

constexpr int kScanCpuKHz = 816000;
constexpr int kIdleCpuKHz = 408000;
constexpr uint32_t kWaitPollMs = 5;
// Mark in the known list: the table holds the file, but it changed since.
constexpr uint8_t kChangedFile = 2;

// Stores one analysed row, split into CUE tracks when it has a sheet, with
// the file's stamp; replace swaps the file's old rows for the new ones.
void storeRow(mediaprovider& provider, const AudioFileEntry& entry, const CursorRow& row, bool replace) {
    std::vector<MediaInfo> tracks;
    bool cue = cueRecordsFor(row, tracks);
    provider.storeFile(entry, row, cue ? &tracks : nullptr, replace);
}

// One file of a scan list: its row, split into CUE tracks when it has a sheet.
void addOne(mediaprovider& provider, const AudioFileEntry& entry) {
    CursorRow row;
    analyzeAudioID3(provider, entry, row);
    storeRow(provider, entry, row, false);
}

// Rows of one worker that wait for a folder picture another worker is
// decoding. The worker reads further files meanwhile and stores these when
// their pictures are ready, at the latest before it ends.
class WaitingRows {
  public:
    void add(const AudioFileEntry& entry, bool replace, CursorRow row,
             std::shared_ptr<FolderPictureJob> job) {
        mRows.push_back(Waiting{&entry, replace, std::move(row), std::move(job)});
    }
    // Stores the rows whose pictures are ready (all of them when finishing).
    void store(mediaprovider& provider, bool finishing) {
        size_t kept = 0;
        for (size_t i = 0; i < mRows.size(); ++i) {
            Waiting& w = mRows[i];
            if (finishing || w.job->isDone()) {
                finishFolderPicture(w.row, *w.job);
                storeRow(provider, *w.entry, w.row, w.replace);
            } else {
                if (kept != i) mRows[kept] = std::move(w);
                ++kept;
            }
        }
        mRows.resize(kept);
    }
    bool empty() const { return mRows.empty(); }

  private:
    struct Waiting {
        const AudioFileEntry* entry;
        bool replace;
        CursorRow row;
        std::shared_ptr<FolderPictureJob> job;
    };
    std::vector<Waiting> mRows;
};

}  // namespace

// ---- job threads ----

void ScanJobThread::post(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(mMutex);
    if (mQuit) return;
    mJobs.push_back(std::move(job));
    if (!mStarted) {
        mStarted = true;
        mThread.start([this] { run(); });
    }
    mChanged.notify_all();
}

size_t ScanJobThread::dropPending() {
    std::unique_lock<std::mutex> lock(mMutex);
    size_t n = mJobs.size();
    mJobs.clear();
    mChanged.notify_all();
    return n;
}

void ScanJobThread::waitIdle() {
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait(lock, [this] { return mJobs.empty() && !mRunning; });
}

void ScanJobThread::stop() {
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mQuit = true;
        mJobs.clear();
        mChanged.notify_all();
    }
    if (mThread.isStarted()) mThread.join();
}

void ScanJobThread::run() {
    Thread::setCurrentName(mName);
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mChanged.wait(lock, [this] { return mQuit || !mJobs.empty(); });
        if (mQuit) return;
        std::function<void()> job = std::move(mJobs.front());
        mJobs.pop_front();
        mRunning = true;
        lock.unlock();
        job();
        lock.lock();
        mRunning = false;
        mChanged.notify_all();
    }
}

void ScanState::shutdown(mediaprovider& provider) {
    provider.stopMediaScanner();
    provider.setFileScanStop(1);
    provider.setM3uRunning(false);
    storage.stop();
    folders.stop();
    imports.stop();
}

// The argument is copied whole: cut at a buffer size, a long path would
// name another folder (or none) and the scan would quietly do the wrong one.
std::string scanArgument(const char* text) {
    return text ? text : "";
}

// ---- starts and stops ----

void mediaprovider::startVolumeScan(const char* root) {
    std::string arg = scanArgument(root);
    unsigned generation = mStopGeneration.load();
    mScan->storage.post([this, arg, generation] { volumeScan(arg.c_str(), generation); });
}

void mediaprovider::startFileScan(const char* folder) {
    std::string arg = scanArgument(folder);
    mScan->folders.post([this, arg] {
        mFileScanStopped = true;
        sendNotify(MEDIA_FILE_SCANNER_START, 0, AUDIENCE_FILE_SCAN);
        uint32_t started = monotonicMs();
        filemediascanner(arg.c_str(), false);
        VLOGI("file scan %s: %ums", arg.c_str(), elapsed(monotonicMs(), started));
        mFileScanStopped = true;
        sendNotify(MEDIA_FILE_SCANNER_END, 0, AUDIENCE_FILE_SCAN);
    });
}

void mediaprovider::startM3uImport(const char* path) {
    std::string arg = scanArgument(path);
    mScan->imports.post([this, arg] {
        sendNotify(MEDIA_FILE_SCANNER_START, 0, AUDIENCE_FILE_SCAN);
        m3ufilemediascanner(arg.c_str());
        mFileScanStopped = true;
        mM3uRunning = false;
        sendNotify(MEDIA_FILE_SCANNER_END, 0, AUDIENCE_FILE_SCAN);
    });
}

void mediaprovider::stopMediaScanner() {
    // A stop also cancels scans queued behind the running one, and one that
    // has started but not yet cleared the flag (see volumeScan).
    ++mStopGeneration;
    mStopped = true;
    if (mScan) mScan->storage.dropPending();
}

void mediaprovider::setFileScanStop(int stop) {
    mFileScanStopped = stop != 0;
}

void mediaprovider::waitForScans() {
    mScan->storage.waitIdle();
    mScan->folders.waitIdle();
    mScan->imports.waitIdle();
}

bool mediaprovider::takeEntry(size_t& index) {
    if (!mScan->list) return false;
    size_t i = mScan->taken.fetch_add(1);
    if (i >= mScan->total) return false;
    index = i;
    return true;
}

// ---- storage scans ----

void mediaprovider::VolumeScannerRunnig(const char* root) {
    volumeScan(root, mStopGeneration.load());
}

void mediaprovider::volumeScan(const char* root, unsigned generation) {
    std::string arg = root ? root : "null";
    mStopped = true;
    uint32_t started = monotonicMs();
    sendNotify(MEDIA_SCANNER_START, 0, AUDIENCE_STORAGE_SCAN);
    // Neither form empties the library first: each root's scan keeps the
    // rows of unchanged files, so a cut at any moment leaves old rows or new.
    if (arg != "null") {
        scanRoot(arg.c_str(), generation);
    } else {
        scanRoot("/data/media/0", generation);
        if (!mStopped) scanRoot("/mnt/media_rw", generation);
        // What emptying the library first used to drop: rows outside both
        // roots and pictures no row names any more.
        if (!mStopped) {
            ScannerThread scanner;
            pruneOutsideRoots();
        }
    }
    VLOGI("sendMsgEnd:dismissView MediaScannerView,Time:%dms",
          static_cast<int>(elapsed(monotonicMs(), started)));
    sendNotify(MEDIA_SCANNER_END, 0, AUDIENCE_STORAGE_SCAN);
    mStopped = true;
}

void mediaprovider::mediascanner(const char* root) {
    scanRoot(root, mStopGeneration.load());
}

void mediaprovider::scanRoot(const char* rootText, unsigned generation) {
    std::string root = rootText ? rootText : "";
    ScannerThread scanner;
    SdcardAudioData data;
    data.start(root);
    cpuFreq(kScanCpuKHz, kScanCpuKHz);
    // A stop asked for after this scan was started wins over the clear.
    if (mStopGeneration.load() == generation) mStopped = false;
    beginBatch();
    // The walk reads only the file system and checkfile only the table, so
    // walking first lets checkfile take the walked files as present instead
    // of asking the file system about each of them a second time.
    auto list = std::make_unique<AudioFileArray>();
    listFile(root, true, &mStopped, *list);
    // A stopped walk saw only part of the root: the rest is asked one by one.
    bool walkComplete = !mStopped;
    checkfile(root.c_str(), 0, list.get(), walkComplete);
    {
        MutexLock lock(mutex());
        loadMaxTimes();
    }
    mWalkedFiles += list->size();
    // Unchanged files are sorted out here, a few hundred lookups per lock,
    // instead of by eight workers queueing for the lock once per file: a
    // file the table holds is skipped when the size and time it was read
    // with are still its own, and read again otherwise.
    std::vector<uint8_t> known;
    markKnownFiles(*list, known);
    size_t knownCount = 0;
    {
        auto stamps = fileStamps(root.c_str());
        std::vector<const AudioFileEntry*> unstamped;
        for (size_t i = 0; i < list->size(); ++i) {
            if (!known[i]) continue;
            const AudioFileEntry& e = (*list)[i];
            auto found = stamps.find(e.path);
            if (found == stamps.end()) {
                // Rows from before stamps were kept: trusted as they are.
                unstamped.push_back(&e);
            } else if (!found->second.matches(e)) {
                known[i] = kChangedFile;
                continue;
            }
            ++knownCount;
        }
        recordStamps(unstamped);
    }
    {
        MutexLock lock(mutex());
        mScan->list = list.get();
        mScan->known = std::move(known);
        mScan->taken = 0;
        mScan->total = list->size();
    }

    // All start at once: staggering their starts only delayed the work
    // (0.7 s of every scan) and overlaps nothing that needs it. No more
    // start than there are new files to read (one even when none is new,
    // to hand out the list).
    size_t fresh = list->size() - knownCount;
    int wanted = static_cast<int>(std::clamp<size_t>(fresh, 1, ScanState::kWorkers));
    Thread workers[ScanState::kWorkers];
    int started = 0;
    {
        std::lock_guard<std::mutex> lock(mScan->doneMutex);
        mScan->running = 0;
    }
    for (; started < wanted && !mStopped; ++started) {
        {
            std::lock_guard<std::mutex> lock(mScan->doneMutex);
            ++mScan->running;
        }
        workers[started].start([this] { addInformationRounter(); });
    }

    int lastSent = 0;
    for (;;) {
        size_t total = mScan->total;
        size_t taken = std::min(mScan->taken.load(), total);
        if (total == 0 || mStopped) {
            sendNotify(MEDIA_SCANNER_PROGRESS, 100, AUDIENCE_STORAGE_SCAN);
            break;
        }
        int value = static_cast<int>((taken + 1) * 100 / total);
        if (value > lastSent) {
            lastSent = value;
            sendNotify(MEDIA_SCANNER_PROGRESS, value, AUDIENCE_STORAGE_SCAN);
        }
        if (taken >= total) break;
        flushBatchIfDue();
        std::unique_lock<std::mutex> lock(mScan->doneMutex);
        mScan->done.wait_for(lock, std::chrono::milliseconds(kWaitPollMs),
                             [this] { return mScan->running == 0; });
    }
    for (int i = 0; i < started; ++i) workers[i].join();
    {
        MutexLock lock(mutex());
        mScan->list = nullptr;
        mScan->known.clear();
        mScan->taken = mScan->total = 0;
    }
    endBatch();
    data.end();
    // The bounds were pinned for the scan only; leave them as start-up set them.
    cpuFreq(kIdleCpuKHz, kIdleCpuKHz);
}

void mediaprovider::addInformationRounter() {
    Thread::setCurrentName("velto-scanwork");
    ScannerThread scanner;
    size_t index;
    WaitingRows waiting;
    while (takeEntry(index)) {
        if (mStopped) break;
        const AudioFileEntry& entry = (*mScan->list)[index];
        bool changed = mScan->known[index] == kChangedFile;
        if ((changed || (!mScan->known[index] && !queryFile(entry))) && !entry.path.empty() &&
            entry.path != kNullText) {
            CursorRow row;
            std::shared_ptr<FolderPictureJob> job;
            analyzeAudioID3(*this, entry, row, job);
            if (job)
                waiting.add(entry, changed, std::move(row), std::move(job));
            else
                storeRow(*this, entry, row, changed);
        }
        if (!waiting.empty()) waiting.store(*this, false);
        activity();
    }
    waiting.store(*this, true);
    VLOGD("stop scaning **********");
    std::lock_guard<std::mutex> lock(mScan->doneMutex);
    if (--mScan->running == 0) mScan->done.notify_all();
}

// ---- folder scans ----

void mediaprovider::filemediascanner(const char* folder, bool recursive) {
    if (!folder) return;
    SdcardAudioData data;
    data.start(folder);
    scanFolderFiles(folder, recursive);
    mBrowserScan = false;
    sleepMs(100);
    data.end();
}

void mediaprovider::scanFolderFiles(const char* folderText, bool recursive) {
    std::string folder = folderText;
    ScannerThread scanner;
    // Folder scans stop on their own flag and leave the storage scan's alone.
    mFileScanStopped = false;
    beginBatch();
    checkfile(folder.c_str(), 0);
    {
        MutexLock lock(mutex());
        loadMaxTimes();
    }
    AudioFileArray list;
    listFile(folder, recursive, &mFileScanStopped, list);
    size_t n = list.size();
    for (size_t i = 0; i < n; ++i) {
        if (mFileScanStopped) break;
        const AudioFileEntry& entry = list[i];
        if (!queryFile(entry)) addOne(*this, entry);
        flushBatchIfDue();
        if (!(mM3uRunning && mBrowserScan))
            sendNotify(MEDIA_SCANNER_PROGRESS, static_cast<int>((i + 1) * 100 / n), AUDIENCE_FILE_SCAN);
        activity();
    }
    endBatch();
}

void mediaprovider::m3ufilemediascanner(const char* path) {
    importM3u(*this, path, nullptr);
}

}  // namespace velto
