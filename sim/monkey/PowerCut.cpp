#include "sim/monkey/PowerCut.h"

#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "sim/monkey/ProcessProbe.h"
#include "sim/monkey/Spawn.h"

namespace velto::monkey {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Rows = std::vector<std::string>;

// The library database, the note store and the settings, under the root's /data.
const char* kDatabases[] = {"data/velto.db", "data/velto/system.db", "data/veltosetting.db"};

class Db {
  public:
    Db(const std::string& path, bool write) {
        int flags = write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
        if (sqlite3_open_v2(path.c_str(), &mDb, flags, nullptr) != SQLITE_OK) {
            mError = mDb ? sqlite3_errmsg(mDb) : "cannot open";
            sqlite3_close(mDb);
            mDb = nullptr;
        }
        if (mDb) sqlite3_busy_timeout(mDb, 5000);
    }
    ~Db() { sqlite3_close(mDb); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    bool ok() const { return mDb != nullptr; }
    const std::string& error() const { return mError; }

    // Every row's first column as text; false (with error()) on failure.
    bool column(const std::string& sql, Rows* out) {
        out->clear();
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(mDb, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return failed();
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            out->push_back(t ? reinterpret_cast<const char*>(t) : "");
        }
        sqlite3_finalize(st);
        return rc == SQLITE_DONE || failed();
    }
    bool exec(const std::string& sql) {
        return sqlite3_exec(mDb, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK || failed();
    }

  private:
    bool failed() {
        mError = sqlite3_errmsg(mDb);
        return false;
    }
    sqlite3* mDb = nullptr;
    std::string mError;
};

// The saved list: the rows marked with a position, in that order.
const char* kListSql = "select path||'#'||coalesce(track,0) from music where inplay>0 order by inplay";
const char* kRowsSql = "select path||'#'||coalesce(track,0) from music order by 1";
// The stored playlist the cuts add to, its members and the group they add.
const char* kCutPlaylist = "Cut";
const char* kMembersSql =
    "select audio_md5||'#'||audio_track from playlistmem where playlist_id=(select _id from playlist "
    "where name='Cut') order by 1";
const char* kGenreGroupSql = "select md5||'#'||track from music where genre='Test' order by 1";

// The moments a cut lands in; the report counts each.
enum Kind { kBoot, kPowerOffSave, kCardScan, kSettings, kSort, kGroupAdd, kSongAdd, kKinds };
const char* kKindNames[kKinds] = {"boot",
                                  "power-off save",
                                  "card scan",
                                  "settings",
                                  "sort and save",
                                  "group added to a playlist",
                                  "song added to a playlist"};

// Their names for --moments.
const char* kMomentNames[kKinds] = {"boot", "save", "scan", "settings", "sort", "group", "song"};

// The UI's way to the now-playing list and to a group's or a song's
// playlist chooser (screen pixels converted to the panel's touch units).
const char* kOpenMusic = "drag 150 640 700 640 300\nwait-log \"screen My Music shown\" 20s\nwait 800\n";
const char* kLongPressFirstRow = "drag 427 240 427 240 2200\n";

struct Options {
    std::string veltosim, player, out, card;
    int cuts = 3;
    int copies = 20;  // the card's files this many times over, so a scan takes a while
    uint64_t seed = 1;
    std::vector<int> moments;  // the kinds of moment to cut in; empty: all
};

class Cutter {
  public:
    explicit Cutter(Options o) : mO(std::move(o)), mDice(mO.seed) {
        mRoot = (fs::path(mO.out) / "root").string();
        std::error_code ec;
        fs::create_directories(mO.out, ec);
        mReport.open(fs::path(mO.out) / "powercut.txt");
    }

    int run() {
        if (!setUp()) return 1;
        for (int i = 1; i <= mO.cuts; ++i) {
            if (!cycle(i)) {
                say("power cuts FAILED in cycle " + std::to_string(i));
                summary();
                return 1;
            }
        }
        summary();
        return 0;
    }

  private:
    // --- runs of the simulator -------------------------------------------

    std::string path(const std::string& rel) const { return (fs::path(mRoot) / rel).string(); }
    std::string playerLog() const {
        std::string name = mO.player.empty() ? "veltoplayer" : fs::path(mO.player).filename().string();
        return path("data/log/" + name + ".log");
    }
    std::string playerName() const {
        return mO.player.empty() ? "veltoplayer" : fs::path(mO.player).filename().string();
    }

    std::vector<std::string> simArgs(const std::string& script, bool fresh) {
        std::vector<std::string> a = {mO.veltosim, "--headless", "--root",   mRoot,  "--script", script,
                                      "--audio",   "null",       "--output", mO.out, "--card",   mO.card};
        if (fresh) a.push_back("--fresh");
        if (!mO.player.empty()) a.insert(a.end(), {"--player", mO.player});
        return a;
    }

    std::string writeScript(const std::string& name, const std::string& text) {
        std::string p = (fs::path(mO.out) / name).string();
        std::ofstream(p) << text;
        return p;
    }

    // A run that must pass as a whole.
    bool runClean(const std::string& name, const std::string& text, bool fresh = false) {
        Spawned sim;
        std::string why;
        std::string log = (fs::path(mO.out) / (name + ".out")).string();
        fs::remove(log);
        if (!sim.start(simArgs(writeScript(name + ".vsim", text), fresh), log, &why)) return fail(why);
        int status = -1;
        while (!sim.poll(&status)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (status != 0)
            return fail(name + ": veltosim ended with " + std::to_string(status) + " (see " + log + ")");
        return true;
    }

    // A run the monkey cuts: SIGKILL of the player delayMs after the log
    // line trigger appears (after start when trigger is empty). Returns
    // false on a run that could not be made; *cut says whether the player
    // was still alive to be killed.
    bool runCut(const std::string& name, const std::string& text, const std::string& trigger, int delayMs,
                bool* cut) {
        *cut = false;
        long long logStart = fileSize(playerLog());
        Spawned sim;
        std::string why;
        std::string log = (fs::path(mO.out) / (name + ".out")).string();
        fs::remove(log);
        if (!sim.start(simArgs(writeScript(name + ".vsim", text), false), log, &why)) return fail(why);
        Clock::time_point begin = Clock::now(), fire = Clock::time_point::max();
        if (trigger.empty()) fire = begin + std::chrono::milliseconds(delayMs);
        int status = -1;
        while (!sim.poll(&status)) {
            Clock::time_point now = Clock::now();
            if (fire == Clock::time_point::max() && logHasAfter(logStart, trigger))
                fire = now + std::chrono::milliseconds(delayMs);
            if (now >= fire) {
                pid_t player = findChild(sim.pid(), playerName());
                if (player > 0 && ::kill(player, SIGKILL) == 0) *cut = true;
                // The board is dead: nothing more of this run counts.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                sim.stop(5000);
                break;
            }
            if (now - begin > std::chrono::seconds(120)) {
                sim.stop(5000);
                return fail(name + ": the trigger \"" + trigger + "\" never came (see " + log + ")");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    bool logHasAfter(long long offset, const std::string& text) {
        std::ifstream f(playerLog(), std::ios::binary);
        if (!f) return false;
        f.seekg(offset);
        std::string rest((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        return rest.find(text) != std::string::npos;
    }

    // --- the checks ---------------------------------------------------------

    bool integrity() {
        bool ok = true;
        // A database the player could not read is replaced by an empty one,
        // which would pass every check below.
        for (const std::string& aside : setAsideDatabases(path("data")))
            ok = fail("a database was found unreadable and replaced: " + aside);
        for (const char* rel : kDatabases) {
            if (!fs::exists(path(rel))) continue;
            // Read-only, so the player's own recovery of what the cut left
            // (the write-ahead log) is what the next boot exercises; a hot
            // rollback journal needs a writer, as the next boot would be.
            Rows r;
            bool checked;
            {
                Db db(path(rel), false);
                checked = db.ok() && db.column("pragma integrity_check", &r);
            }
            if (checked && r.size() == 1 && r[0] == "ok") continue;
            Db db(path(rel), true);
            if (!db.ok() || !db.column("pragma integrity_check", &r) || r.size() != 1 || r[0] != "ok")
                ok = fail(std::string(rel) +
                          ": integrity_check: " + (db.ok() ? (r.empty() ? db.error() : r[0]) : db.error()));
        }
        return ok;
    }

    bool pictureCache() {
        bool ok = true;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(path("data/.album_img"), ec)) {
            if (!e.is_regular_file()) continue;
            std::string why = halfWrittenPicture(e.path().string());
            if (!why.empty()) ok = fail("picture cache " + e.path().filename().string() + ": " + why);
        }
        return ok;
    }

    // As after a factory reset: the scan must write every picture again,
    // so a cut can land in the middle of one.
    void removePictureCache() {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(path("data/.album_img"), ec)) fs::remove(e.path(), ec);
    }

    bool query(const char* sql, Rows* out) {
        Db db(path("data/velto.db"), false);
        if (!db.ok() || !db.column(sql, out)) return fail(std::string("library: ") + db.error());
        return true;
    }

    // A new saved list for the cycle: a random part of the library in a random order.
    bool seedList(Rows* list) {
        Db db(path("data/velto.db"), true);
        Rows ids;
        if (!db.ok() || !db.column("select _id from music order by _id", &ids))
            return fail("library: " + db.error());
        std::shuffle(ids.begin(), ids.end(), mDice);
        ids.resize(std::max<size_t>(1, ids.size() * (30 + mDice() % 70) / 100));
        std::string sql = "begin; update music set inplay=0;";
        for (size_t i = 0; i < ids.size(); ++i)
            sql += "update music set inplay=" + std::to_string(i + 1) + " where _id=" + ids[i] + ";";
        sql += "commit;";
        if (!db.exec(sql)) return fail("library: " + db.error());
        return db.column(kListSql, list) || fail("library: " + db.error());
    }

    // The stored playlist "Cut" with a few of the library's songs, made anew.
    bool seedPlaylist(Rows* members) {
        Db db(path("data/velto.db"), true);
        Rows ids;
        if (!db.ok() || !db.column("select _id from music order by _id", &ids))
            return fail("library: " + db.error());
        std::shuffle(ids.begin(), ids.end(), mDice);
        ids.resize(std::min<size_t>(ids.size(), 1 + mDice() % 5));
        const std::string cut = std::string("(select _id from playlist where name='") + kCutPlaylist + "')";
        std::string sql = "begin; delete from playlistmem where playlist_id in " + cut +
                          "; delete from playlist where name='" + kCutPlaylist +
                          "'; insert into playlist (name,remark) values('" + kCutPlaylist + "','');";
        for (const std::string& id : ids)
            sql += "insert into playlistmem (playlist_id,audio_md5,audio_track) select " + cut +
                   ",md5,track from music where _id=" + id + ";";
        sql += "commit;";
        if (!db.exec(sql)) return fail("library: " + db.error());
        return db.column(kMembersSql, members) || fail("library: " + db.error());
    }

    // The playlist holds its old members, or those and the whole group the
    // cycle added; never a part of a group.
    bool playlistWhole(const std::string& name, int kind, const Rows& before) {
        Rows after;
        if (!query(kMembersSql, &after)) return false;
        std::multiset<std::string> added(after.begin(), after.end());
        for (const std::string& m : before) {
            auto it = added.find(m);
            if (it == added.end())
                return fail(name + ": the cut took the member " + m + " from the playlist");
            added.erase(it);
        }
        if (kind != kGroupAdd && kind != kSongAdd) {
            if (!added.empty()) return fail(name + ": the playlist gained members without an add");
            return true;
        }
        if (added.empty()) {
            ++mAddBefore[kind == kGroupAdd];
            say(name + ": the playlist kept its " + std::to_string(before.size()) + " members");
            return true;
        }
        if (kind == kSongAdd) {
            if (added.size() != 1) return fail(name + ": one song add left " + std::to_string(added.size()));
            ++mAddAfter[0];
            return true;
        }
        Rows group;
        if (!query(kGenreGroupSql, &group)) return false;
        if (Rows(added.begin(), added.end()) != group)
            return fail(name + ": the playlist holds " + std::to_string(added.size()) + " of the group's " +
                        std::to_string(group.size()) + " songs after the cut");
        ++mAddAfter[1];
        say(name + ": the playlist gained the whole group of " + std::to_string(group.size()));
        return true;
    }

    // Opens the now-playing list and sorts it by the criterion's button.
    static std::string sortScript(int criterion) {
        static const int kButtonX[] = {107, 320, 534, 748};
        return std::string("wait-log \"start-up done\" 60s\nwait 1000\n") + kOpenMusic +
               "tap 632 214\nwait-log \"screen library level\" 20s\nwait 800\ntap 800 80\nwait 500\ntap " +
               std::to_string(kButtonX[criterion & 3]) + " 219\nwait 800\n";
    }

    static bool sameMembers(Rows a, Rows b) {
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        return a == b;
    }

    // --- the cycles ---------------------------------------------------------

    // Hard links where the file systems allow, copies otherwise.
    bool makeCard() {
        std::error_code ec;
        std::string card = (fs::path(mO.out) / "card").string();
        fs::remove_all(card, ec);
        for (int i = 1; i <= mO.copies; ++i) {
            fs::path set = fs::path(card) / ("Set " + std::to_string(i));
            fs::create_directories(set, ec);
            for (const auto& e : fs::directory_iterator(mO.card, ec)) {
                fs::copy(e.path(), set / e.path().filename(),
                         fs::copy_options::recursive | fs::copy_options::create_hard_links, ec);
                if (ec) fs::copy(e.path(), set / e.path().filename(), fs::copy_options::recursive, ec);
                if (ec) return fail("cannot make the card under " + card + ": " + ec.message());
            }
        }
        mO.card = card;
        return true;
    }

    bool setUp() {
        std::error_code ec;
        fs::create_directories(mO.out, ec);
        if (mO.copies > 1 && !makeCard()) return false;
        // The first boot scans the card; English is chosen, the list saved.
        std::string s =
            "wait-log \"start-up done\" 60s\nwait-log \"sendMsgEnd\" 120s\nwait 1000\ntap 427 180\n"
            "wait-log \"screen Playing shown\" 20s\nkey power 2500\nexpect-exit 81 30s\n";
        if (!runClean("setup", s, true)) return false;
        if (!query(kRowsSql, &mAllRows)) return false;
        if (mAllRows.empty()) return fail("the first scan found nothing on the card " + mO.card);
        say("library after the first scan: " + std::to_string(mAllRows.size()) + " rows");
        return true;
    }

    bool cycle(int i) {
        Rows saved, members;
        if (!seedList(&saved) || !seedPlaylist(&members)) return false;
        int kind = int(mDice() % kKinds);
        if (!mO.moments.empty()) kind = mO.moments[size_t(kind) % mO.moments.size()];
        int delay = 0, criterion = 0;
        std::string trigger, script;
        switch (kind) {
            case kBoot:  // the start: the databases open, the list comes back
                delay = 300 + int(mDice() % 3500);
                script = "wait 60s\n";
                break;
            case kPowerOffSave:  // the save at power-off happens about two seconds into the hold
                trigger = "start-up done";
                delay = 1000 + 1200 + int(mDice() % 2300);
                script = "wait-log \"start-up done\" 60s\nwait 1000\nkey power 2500\nwait 60s\n";
                break;
            case kCardScan:  // the card prompt's scan, writing the picture cache anew
                removePictureCache();
                trigger = "library scan of";
                delay = int(mDice() % 2500);
                script =
                    "wait-log \"start-up done\" 60s\nevent card-out\nwait 1500\nevent card-in\n"
                    "wait-log \"screen sdinstertview shown\" 20s\ntap 245 528\nwait 60s\n";
                break;
            case kSettings: {  // volume and the quick settings written to the note store
                trigger = "start-up done";
                delay = int(mDice() % 6000);
                std::ostringstream s;
                s << "wait-log \"start-up done\" 60s\nkey vol-up " << 300 + mDice() % 1500
                  << "\ndrag 427 20 427 600 400\nwait 800\n";
                for (int t = 0; t < 4; ++t)
                    s << "tap " << mDice() % 855 << " " << 150 + mDice() % 500 << "\nwait 200\n";
                s << "drag 427 900 427 60 300\nkey vol-down " << 300 + mDice() % 1500 << "\nwait 60s\n";
                script = s.str();
                break;
            }
            case kSort:  // the now-playing list sorted, then saved at power-off
                criterion = int(mDice() % 4);
                trigger = "screen library level";
                delay = 1500 + int(mDice() % 4500);
                script = sortScript(criterion) + "key power 2500\nwait 60s\n";
                break;
            case kGroupAdd:  // the genre's songs (the whole card) added one row each
                // The rows go in about 0.85 s after the chooser shows (the
                // tap 0.8 s in): most cuts land around then.
                trigger = "screen My Playlist shown";
                delay = 760 + int(mDice() % 200);
                script = std::string("wait-log \"start-up done\" 60s\nwait 1000\n") + kOpenMusic +
                         "tap 165 1119\nwait-log \"screen library level\" 20s\nwait 800\n" +
                         kLongPressFirstRow +
                         "wait-log \"screen My MusicOption shown\" 20s\nwait 500\ntap 581 503\n"
                         "wait-log \"screen My Playlist shown\" 20s\nwait 800\ntap 427 240\nwait 60s\n";
                break;
            default:  // kSongAdd: one song of all songs
                trigger = "screen My Playlist shown";
                delay = 700 + int(mDice() % 1500);
                script = std::string("wait-log \"start-up done\" 60s\nwait 1000\n") + kOpenMusic +
                         "tap 227 573\nwait-log \"screen library level\" 20s\nwait 800\n" +
                         kLongPressFirstRow +
                         "wait-log \"screen My MusicOperate shown\" 20s\nwait 500\ntap 275 777\n"
                         "wait-log \"screen My Playlist shown\" 20s\nwait 800\ntap 427 240\nwait 60s\n";
                break;
        }
        bool cut = false;
        std::string name = "cycle" + std::to_string(i);
        if (!runCut(name, script, trigger, delay, &cut)) return false;
        if (cut) ++mCuts;
        ++mCycles[kind];
        if (cut) ++mLanded[kind];
        say(name + ": " + kKindNames[kind] + (cut ? ", cut " : ", ended before the cut at ") +
            std::to_string(delay) + " ms after " + (trigger.empty() ? "the start" : "\"" + trigger + "\""));
        bool ok = integrity() && pictureCache();
        Rows afterCut, rowsAfterCut;
        ok = ok && query(kListSql, &afterCut) && query(kRowsSql, &rowsAfterCut);
        if (!ok) return false;
        if (!playlistWhole(name, kind, members)) return false;
        // Only a save of the same list, a sorted save of it or the card's rows
        // leaving may change it.
        const bool sorted = kind == kSort && afterCut != saved && sameMembers(afterCut, saved);
        if (afterCut != saved && !sorted && !(kind == kCardScan && afterCut.empty()))
            return fail(name + ": the saved list changed under the cut (" + std::to_string(saved.size()) +
                        " -> " + std::to_string(afterCut.size()) + " items)");
        if (kind == kSort) ++(sorted ? mSortNew : mSortOld);
        if (sorted) {
            // A whole sorted save stays as it is when sorted again the same way; a
            // mix of the old and the new order would not.
            if (!runClean(name + "-resort", sortScript(criterion) + "key power 2500\nexpect-exit 81 30s\n"))
                return false;
            Rows resorted;
            if (!integrity() || !query(kListSql, &resorted)) return false;
            if (resorted != afterCut)
                return fail(name + ": the list saved under the cut was not a whole sorted list" +
                            firstDifference(afterCut, resorted));
        }

        // The next boot brings the list back, and saves it again at power-off.
        std::string boot = "wait-log \"start-up done\" 60s\nwait 2000\nkey power 2500\nexpect-exit 81 30s\n";
        if (!runClean(name + "-boot", boot)) return false;
        Rows restored;
        if (!integrity() || !query(kListSql, &restored)) return false;
        if (restored != afterCut)
            return fail(name + ": the boot after the cut did not keep the list: " +
                        std::to_string(afterCut.size()) + " items saved, " + std::to_string(restored.size()) +
                        " after the next power-off" + firstDifference(afterCut, restored));

        // A scan finds every file again: no row of a file still there is lost.
        std::string scan =
            "wait-log \"start-up done\" 60s\nevent card-out\nwait 1500\nevent card-in\n"
            "wait-log \"screen sdinstertview shown\" 20s\ntap 245 528\nwait-log \"sendMsgEnd\" 120s\n"
            "key power 2500\nexpect-exit 81 30s\n";
        if (!runClean(name + "-scan", scan)) return false;
        Rows rows;
        if (!integrity() || !pictureCache() || !query(kRowsSql, &rows)) return false;
        std::set<std::string> now(rows.begin(), rows.end());
        for (const Rows* expected : {&mAllRows, &rowsAfterCut})
            for (const std::string& r : *expected)
                if (!now.count(r)) return fail(name + ": the scan after the cut lost the row " + r);
        return true;
    }

    static std::string firstDifference(const Rows& a, const Rows& b) {
        for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
            std::string x = i < a.size() ? a[i] : "(none)", y = i < b.size() ? b[i] : "(none)";
            if (x != y) return "; item " + std::to_string(i + 1) + ": " + x + " / " + y;
        }
        return "";
    }

    void say(const std::string& line) {
        std::fprintf(stderr, "veltomonkey: %s\n", line.c_str());
        mReport << line << "\n";
        mReport.flush();
    }
    bool fail(const std::string& why) {
        say("FAULT " + why);
        return false;
    }
    void summary() {
        say(std::to_string(mCuts) + " cuts landed in " + std::to_string(mO.cuts) + " cycles");
        for (int k = 0; k < kKinds; ++k)
            say(std::string("  ") + kKindNames[k] + ": " + std::to_string(mCycles[k]) + " cycles, " +
                std::to_string(mLanded[k]) + " cut");
        say("  sorts: the old order kept " + std::to_string(mSortOld) + ", the whole new order " +
            std::to_string(mSortNew));
        say("  playlist adds: group before " + std::to_string(mAddBefore[1]) + " / whole " +
            std::to_string(mAddAfter[1]) + "; song before " + std::to_string(mAddBefore[0]) + " / whole " +
            std::to_string(mAddAfter[0]));
    }

    Options mO;
    std::mt19937_64 mDice;
    std::string mRoot;
    std::ofstream mReport;
    Rows mAllRows;
    int mCuts = 0;
    int mCycles[kKinds] = {}, mLanded[kKinds] = {};
    int mSortOld = 0, mSortNew = 0;
    int mAddBefore[2] = {}, mAddAfter[2] = {};  // [0] song, [1] group
};

}  // namespace

std::string halfWrittenPicture(const std::string& file) {
    std::ifstream f(file, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.empty()) return "empty";
    auto u = [&](size_t i) { return uint64_t(uint8_t(b[i])); };
    if (b.size() >= 2 && u(0) == 0xff && u(1) == 0xd8) {
        // JPEG: ends with its end-of-image marker (some writers pad after it).
        size_t eoi = b.rfind("\xff\xd9");
        return eoi != std::string::npos && eoi + 2 >= b.size() - 16 ? "" : "JPEG without its end";
    }
    if (b.rfind("\x89PNG\r\n\x1a\n", 0) == 0)
        return b.find("IEND") != std::string::npos ? "" : "PNG without its end";
    if (b.size() >= 8) {
        uint64_t w = u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24,
                 h = u(4) | u(5) << 8 | u(6) << 16 | u(7) << 24;
        if (w > 0 && h > 0 && w <= 4096 && h <= 4096)
            return b.size() == 8 + w * h * 4 ? ""
                                             : "raw picture of " + std::to_string(b.size()) + " bytes for " +
                                                   std::to_string(w) + "x" + std::to_string(h);
    }
    return "neither a raw picture nor a whole JPEG or PNG";
}

int powerCutMain(const std::map<std::string, std::string>& o) {
    Options opt;
    auto get = [&](const char* k) {
        auto it = o.find(k);
        return it == o.end() ? std::string() : it->second;
    };
    opt.veltosim = get("veltosim");
    opt.player = get("player");
    opt.out = get("out");
    opt.card = get("card");
    if (!get("cuts").empty()) opt.cuts = std::atoi(get("cuts").c_str());
    if (!get("copies").empty()) opt.copies = std::atoi(get("copies").c_str());
    if (!get("seed").empty()) opt.seed = std::strtoull(get("seed").c_str(), nullptr, 10);
    std::stringstream moments(get("moments"));
    for (std::string m; std::getline(moments, m, ',');) {
        int k = 0;
        while (k < kKinds && m != kMomentNames[k]) ++k;
        if (k == kKinds) {
            std::fprintf(
                stderr,
                "veltomonkey powercut: no moment \"%s\" (boot, save, scan, settings, sort, group, song)\n",
                m.c_str());
            return 2;
        }
        opt.moments.push_back(k);
    }
    if (opt.veltosim.empty() || opt.out.empty() || opt.card.empty() || opt.cuts <= 0) {
        std::fprintf(stderr, "veltomonkey powercut needs --veltosim, --out, --card and a positive --cuts\n");
        return 2;
    }
    return Cutter(opt).run();
}

}  // namespace velto::monkey
