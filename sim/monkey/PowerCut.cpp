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

struct Options {
    std::string veltosim, player, out, card;
    int cuts = 3;
    int copies = 20;  // the card's files this many times over, so a scan takes a while
    uint64_t seed = 1;
};

class Cutter {
  public:
    explicit Cutter(Options o) : mO(std::move(o)), mDice(mO.seed) {
        mRoot = (fs::path(mO.out) / "root").string();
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
        Rows saved;
        if (!seedList(&saved)) return false;
        const char* kinds[] = {"boot", "power-off save", "card scan", "settings"};
        int kind = int(mDice() % 4);
        int delay = 0;
        std::string trigger, script;
        switch (kind) {
            case 0:  // the start: the databases open, the list comes back
                delay = 300 + int(mDice() % 3500);
                script = "wait 60s\n";
                break;
            case 1:  // the save at power-off happens about two seconds into the hold
                trigger = "start-up done";
                delay = 1000 + 1200 + int(mDice() % 2300);
                script = "wait-log \"start-up done\" 60s\nwait 1000\nkey power 2500\nwait 60s\n";
                break;
            case 2:  // the card prompt's scan, writing the picture cache anew
                removePictureCache();
                trigger = "library scan of";
                delay = int(mDice() % 2500);
                script =
                    "wait-log \"start-up done\" 60s\nevent card-out\nwait 1500\nevent card-in\n"
                    "wait-log \"screen sdinstertview shown\" 20s\ntap 245 528\nwait 60s\n";
                break;
            default: {  // volume and the quick settings written to the note store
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
        }
        bool cut = false;
        std::string name = "cycle" + std::to_string(i);
        if (!runCut(name, script, trigger, delay, &cut)) return false;
        if (cut) ++mCuts;
        say(name + ": " + kinds[kind] + (cut ? ", cut " : ", ended before the cut at ") +
            std::to_string(delay) + " ms after " + (trigger.empty() ? "the start" : "\"" + trigger + "\""));
        bool ok = integrity() && pictureCache();
        Rows afterCut, rowsAfterCut;
        ok = ok && query(kListSql, &afterCut) && query(kRowsSql, &rowsAfterCut);
        if (!ok) return false;
        // Only a save of the same list or the card's rows leaving may change it.
        if (afterCut != saved && !(kind == 2 && afterCut.empty()))
            return fail(name + ": the saved list changed under the cut (" + std::to_string(saved.size()) +
                        " -> " + std::to_string(afterCut.size()) + " items)");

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
    void summary() { say(std::to_string(mCuts) + " cuts landed in " + std::to_string(mO.cuts) + " cycles"); }

    Options mO;
    std::mt19937_64 mDice;
    std::string mRoot;
    std::ofstream mReport;
    Rows mAllRows;
    int mCuts = 0;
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
    if (opt.veltosim.empty() || opt.out.empty() || opt.card.empty() || opt.cuts <= 0) {
        std::fprintf(stderr, "veltomonkey powercut needs --veltosim, --out, --card and a positive --cuts\n");
        return 2;
    }
    return Cutter(opt).run();
}

}  // namespace velto::monkey
