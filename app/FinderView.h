#pragma once
// The folder browser: walks the storage folders and plays what is there
// (audio files, CUE tracks, SACD images whole or track by track, data ISO
// images, m3u playlists to import). Playing always replaces the now-playing
// list with the files of the clicked file's folder.
//
// Entries keep the exact bytes of their names: cards hold names that are not
// UTF-8, and a path rebuilt from a decoded name would name no file.
#include <map>
#include <string>
#include <vector>

#include "library/db/ArrayMediaInfo.h"
#include "toolkit/View.h"
#include "toolkit/list/ListView.h"

namespace velto {

class TitleView;

enum FileAttribute : int {
    FILE_ATTRIBUTE_DIRECTORY = 0x10,
    FILE_ATTRIBUTE_NORMAL = 0x80,
    FILE_ATTRIBUTE_CUETRACK = 0x100,
    FILE_ATTRIBUTE_SACDISO = 0x1000,
    FILE_ATTRIBUTE_SACDISOFOLDER = 0x8000,
    FILE_ATTRIBUTE_SACDTRACK = 0x10000,
    FILE_ATTRIBUTE_ISOIMAGE = 0x100000,
};

// Folders first, then SACD images opened as folders, then by sort key.
class FinderListView : public ListView {
  public:
    using ListView::ListView;
    int compareItems(const ListItem* a, const ListItem* b) override;
};

// Which kind of file a name is, by the part after its last ".".
enum class FinderFileKind { Other, Audio, Playlist, Cue, Iso };
FinderFileKind finderFileKind(const std::string& name);

// Whether a library path is the sheet's own file: "<base>.<letters or
// digits>" and nothing after, so "Album.cue" does not claim "Album (live).flac".
bool isCueSheetFile(const std::string& base, const std::string& path);

class FinderView : public View {
  public:
    static constexpr int kTitleHeight = 160;
    static const char* const kHiddenAtInternalRoot[9];

    struct Entry {
        std::string bytes;  // the name as stored on disk
        std::u32string shown;
        int attribute = 0;
        int icon = 0;
        int index = 0;       // CUE or SACD row
        std::u32string key;  // sort key of shown, made once per listing
    };

    FinderView(const char32_t* caption, View* parent, const Rect* rect, uint32_t style, int showState);
    ~FinderView() override;

    int onCreate() override;
    int onKeyDown(int keyCode, int param) override;
    int onNotify(ViewBase* sender, int code, intptr_t param) override;
    int onCommand(int id, int code, ViewBase* sender) override;
    int onDraw() override;
    int onDeviceChange(int code, int detail) override;

    void fillListView();
    void initLevel1Directory(int device);
    void goBack();
    void click(int position, bool longPress);

    int depth() const { return mDepth; }
    const std::string& currentPath() const { return mCurrentPath; }
    int currentDevice() const { return mDevice; }
    const std::vector<Entry>& entries() const { return mEntries; }
    FinderListView* list() const { return mList; }
    // Position of the first entry with this attribute and shown name, or -1.
    int find(int attribute, const std::u32string& shown) const;

  private:
    void fillDeviceList();
    void fillDirectoryFile();
    void fillSacdTrackList();
    void addEntry(const std::string& bytes, const std::u32string& shown, int icon, int attribute,
                  int index = 0);
    void insertEntries();
    std::string childPath(const std::string& bytes) const;
    void playFolderOf(const std::string& path, const MediaInfo* first, bool fromCueRows);
    void openFile(const Entry& e, bool longPress);
    void openIso(const std::string& path);
    void startNewList();
    void show();

    TitleView* mTitle = nullptr;
    FinderListView* mList = nullptr;
    std::string mCurrentPath = "/mnt";
    int mDepth = 0;
    int mDevice = 0;
    std::map<int, int> mSavedScroll;
    std::vector<Entry> mEntries;
    ArrayMediaInfo mCueRows;
    ArrayMediaInfo mSacdRows;
    std::string mSacdImage;
    bool mSacdFolder = false;
};

}  // namespace velto
