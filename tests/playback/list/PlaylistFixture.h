/*
 * SetUp writes the device nodes, opens the stores and creates the provider; context() then bundles
 * pointers to them for a Playlist. Lists built in one test therefore share one player and one set
 * of stores. The item helpers make a file and return its row, but do not insert it into the
 * library.
 */
#pragma once
// A virtual board for the now-playing list: device root with codec and
// switch nodes, the note store, settings and library databases, a message
// queue of its own and a recording player service.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "device/DeviceManager.h"
#include "device/TempDeviceRoot.h"
#include "device/settings/SettingProvider.h"
#include "library/db/Md5.h"
#include "library/db/mediaprovider.h"
#include "playback/Playlist.h"
#include "playback/list/FakePlayer.h"
#include "runtime/MessageQueue.h"
#include "runtime/Note.h"

namespace velto::testing {

class PlaylistFixture : public ::testing::Test {
  protected:
    // Declared first and so destroyed last, after the note store whose file lies under it.
    TempDeviceRoot root;
    Note note;
    SettingProvider settings;
    std::unique_ptr<mediaprovider> provider;
    DeviceManager device;
    MessageQueue queue;
    FakePlayer player;

    void SetUp() override {
        for (const char* node :
             {DeviceManager::kCodecVolNode, DeviceManager::kCodecDiffNode, DeviceManager::kCodecMuteNode,
              DeviceManager::kLineMuteNode, DeviceManager::kCodecModeNode}) {
            root.write(node, "");
        }
        root.write(DeviceManager::kHeadsetNode, "0");
        root.write(DeviceManager::kSpdifNode, "0");
        // The note store is given a host path, while the provider below takes a device path.
        note.openPath(root.host("/data/velto/system.db").c_str());
        settings.initialize();
        provider = std::make_unique<mediaprovider>("/data/velto.db");
        provider->initialize();
        device.setNote(&note);
        // Waits inside the device manager return at once, so tests do not spend real time on them.
        device.setSleepFunction([](int) {});
    }

    // These are plain pointers into the fixture, so a Playlist must not outlive it.
    PlaylistContext context() {
        PlaylistContext c;
        c.player = &player;
        c.provider = provider.get();
        c.settings = &settings;
        c.device = &device;
        c.note = &note;
        c.queue = &queue;
        return c;
    }

    // A library row for a small file made under /music (device path).
    MediaInfo item(int id, const std::string& name, int bytes = 100) {
        std::string path = "/music/" + name;
        // A negative size writes nothing: the file is then missing, or stays as the test wrote it.
        if (bytes >= 0) root.write(path, std::string(static_cast<size_t>(bytes), 'x'));
        MediaInfo info;
        info.id = id;
        info.path = path;
        info.name = name;
        info.title = name;
        info.title_key = name;
        info.md5 = md5OfPath(path.c_str());
        info.track = 1000;
        info.disc_num = 1000;
        return info;
    }
    // Tracks of one disc share a path; each call writes the same 100 bytes again. cueStart is the
    // track's offset in the file, in milliseconds.
    MediaInfo cueTrack(int id, const std::string& file, int track, int cueStart) {
        MediaInfo info = item(id, file);
        info.iscue = 1;
        info.cuestart = cueStart;
        info.track = track;
        info.duration = 60000;
        return info;
    }
    std::string host(const MediaInfo& info) { return root.host(*info.path); }

    // Node text without the terminating NUL.
    std::string node(const char* path) {
        std::string text = root.read(path);
        if (!text.empty() && text.back() == '\0') text.pop_back();
        return text;
    }
};

}  // namespace velto::testing
