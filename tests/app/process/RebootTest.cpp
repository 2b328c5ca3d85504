// A reboot keeps the player's state: the list, the track and the position
// come back. The real veltoplayer runs under veltosim on a root that keeps
// its files between the runs; the list is put in place the way the library
// screens will (rows in the library, the list saved by the now-playing list).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "device/settings/SettingProvider.h"
#include "library/db/Md5.h"
#include "library/db/mediaprovider.h"
#include "platform/os/DeviceRoot.h"
#include "playback/Playlist.h"
#include "tests/app/support/AppHarness.h"

namespace fs = std::filesystem;
using namespace velto;

namespace {

const std::string kSim = std::string(VELTO_BINARY_DIR) + "/bin/veltosim";

int runSim(const std::string& args) {
    std::string command = "timeout 120 " + kSim + " --headless --audio null " + args + " >/dev/null 2>&1";
    int w = std::system(command.c_str());
    return WIFEXITED(w) ? WEXITSTATUS(w) : -1;
}

std::string writeScript(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
    return path;
}

}  // namespace

TEST(Reboot, TheListTheTrackAndThePositionSurviveIt) {
    if (apptest::findSystemImage().empty() || !fs::exists(kSim))
        GTEST_SKIP() << "no device image or veltosim";
    std::string work = testing::TempDir() + "/reboot_" + std::to_string(getpid());
    fs::remove_all(work);
    fs::create_directories(work + "/internal/Album");
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(apptest::writeTuneWav(work + "/internal/Album/tune" + std::to_string(i) + ".wav", 30));
    std::string root = work + "/root";
    std::string common = "--root " + root + " --internal " + work + "/internal --output " + work;

    // A first start: language chosen, the root laid out.
    ASSERT_EQ(runSim("--fresh " + common + " --script " +
                     writeScript(work + "/first.vsim",
                                 "wait-log \"screen languageselectview shown\" 15000\ntap 427 180\n"
                                 "wait-log \"screen Playing shown\"\nwait 500\n")),
              0);

    // Three rows and a saved list of them with the second one current.
    platform::setDeviceRoot(root);
    {
        mediaprovider& db = gMediaProvider();
        db.initialize();
        for (int i = 1; i <= 3; ++i) {
            MediaInfo m;
            std::string path = "/data/media/0/Album/tune" + std::to_string(i) + ".wav";
            m.path = path;
            m.name = "tune" + std::to_string(i) + ".wav";
            m.title = "Tune " + std::to_string(i);
            m.img_path = kNullText;
            m.coverimg_path = kNullText;
            m.duration = 30000;
            m.md5 = md5OfPath(path.c_str());
            db.insert("music", m);
        }
        gSettingProvider().initialize();
        Playlist list;
        ArrayMediaInfo rows;
        db.queryMusicList(" order by path", rows);
        ASSERT_EQ(rows.size(), 3u);
        list.addArray(rows);
        list.setCurrent(1);
        list.savePlayintList();
        db.shutdown();
        gSettingProvider().close();
    }

    // Play the restored track for a few seconds, reboot, and look again.
    ASSERT_EQ(
        runSim(common + " --script " +
               writeScript(work + "/play.vsim",
                           "wait-log \"now playing 2/3 /data/media/0/Album/tune2.wav\" 15000\n"
                           "key 164 100\nwait 3500\nreboot\n"
                           "wait-log \"now playing 2/3 /data/media/0/Album/tune2.wav\" 15000\nwait 300\n")),
        0);

    std::ifstream log(root + "/data/log/veltoplayer.log");
    std::regex line(R"(now playing 2/3 /data/media/0/Album/tune2\.wav at (\d+) ms)");
    int last = -1;
    for (std::string l; std::getline(log, l);) {
        std::smatch m;
        if (std::regex_search(l, m, line)) last = std::stoi(m[1]);
    }
    EXPECT_GE(last, 2500) << "the second boot restores the position reached before the reboot";
    EXPECT_LE(last, 8000);

    // kill -9 at moments of the start-up (the restore, the scan of the
    // card, the notes written back): every boot finds the same saved list,
    // and both databases stay sound.
    const int kills = std::getenv("VELTO_SOAK") ? 20 : 5;
    std::string script;
    for (int i = 0; i < kills; ++i)
        script += "wait-log \"now playing 2/3 /data/media/0/Album/tune2.wav\" 15000\nwait " +
                  std::to_string(100 + (i * 397) % 900) + "\nkill\n";
    script += "wait-log \"now playing 2/3 /data/media/0/Album/tune2.wav\" 15000\nwait 300\n";
    EXPECT_EQ(runSim(common + " --script " + writeScript(work + "/kill.vsim", script)), 0)
        << "every boot after a kill restored the list with the second track current";
    for (const char* db : {"/data/velto.db", "/data/velto/system.db"}) {
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open_v2((root + db).c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(h, "pragma integrity_check", -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok") << db;
        sqlite3_finalize(st);
        sqlite3_close(h);
    }
    fs::remove_all(work);
}
