#pragma once
#include <string>

struct sqlite3;

namespace velto {

// The storage data step around a scan: a fresh scratch database with an
// empty music table, and at the end a copy of it kept on the scanned
// storage root (made once), next to the root's picture folder.
class SdcardAudioData {
  public:
    SdcardAudioData() = default;
    ~SdcardAudioData();
    SdcardAudioData(const SdcardAudioData&) = delete;
    SdcardAudioData& operator=(const SdcardAudioData&) = delete;

    void start(const std::string& scannedPath);
    void end();

    bool active() const { return mActive; }
    const std::string& root() const { return mRoot; }

  private:
    std::string mRoot;
    bool mActive = false;
    bool mHadCopy = false;
    bool mStarted = false;
    sqlite3* mScratch = nullptr;
};

}  // namespace velto
