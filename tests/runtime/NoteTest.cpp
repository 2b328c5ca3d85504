/*
 * Checks the key and value store that Note keeps in an SQLite file. The fixture starts each test
 * with a fresh folder and an open store, and the tests write and read through Note. Where the rows
 * themselves matter, a second connection opens the same file directly, to count them or to plant
 * duplicates. The rules under test are one row per key after a write, an untouched caller value
 * when a key is missing, and refusal when the store is closed.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "RuntimeFixtures.h"
#include "runtime/Note.h"

namespace velto {
namespace {

namespace fs = std::filesystem;

// Counts through its own connection, so the answer comes from the file and not from Note. Returns
// -1 if the query yields no row, which no expected count can equal.
int rowsOf(const char* key) {
    sqlite3* db = nullptr;
    sqlite3_open(test::hostPath(Note::kDatabase).c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "select count(*) from velto where name = ?", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, key, -1, SQLITE_TRANSIENT);
    int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

class NoteStore : public ::testing::Test {
  protected:
    void SetUp() override {
        // Removes the database of the previous test, so open has to create both folder and table
        // again.
        fs::remove_all(test::hostPath("/data/velto"));
        fs::create_directories(test::hostPath("/data"));  // always there on the device
        ASSERT_EQ(note.open(), 1);
    }
    Note note;
};

TEST_F(NoteStore, OpenCreatesTheFolderAndTable) {
    EXPECT_TRUE(fs::is_directory(test::hostPath("/data/velto")));
    EXPECT_TRUE(note.tableExists("velto"));
    EXPECT_FALSE(note.tableExists("music"));
}

TEST_F(NoteStore, MissingKeyLeavesTheCallersDefault) {
    // The caller puts its default in first; a return of 0 promises that it is still there.
    int value = 165;
    EXPECT_EQ(note.getInt(kNoteVolume, &value), 0);
    EXPECT_EQ(value, 165);
}

TEST_F(NoteStore, IntegersReadBackWithAtoiRules) {
    struct Case {
        const char* stored;
        int read;
    };
    // Leading spaces and a sign are accepted and reading stops at the first character that is not
    // a digit, so "12abc" gives 12 and "3.9" gives 3. Text without a number gives 0.
    for (Case c : {Case{"12abc", 12}, Case{"abc", 0}, Case{"  -42", -42}, Case{"+7", 7}, Case{"", 0},
                   Case{"-2147483648", -2147483648}, Case{"3.9", 3}}) {
        note.setText(kNotePlayMode, c.stored);
        // Differs from every expected result, so a value that was never written would show.
        int value = 99;
        EXPECT_EQ(note.getInt(kNotePlayMode, &value), 1) << c.stored;  // found, even when not a number
        EXPECT_EQ(value, c.read) << c.stored;
    }
    note.setInt(kNoteForcePowerOffTime, -1);
    int v = 0;
    note.getInt(kNoteForcePowerOffTime, &v);
    EXPECT_EQ(v, -1);
}

TEST_F(NoteStore, WritingTwiceLeavesOneRowWithTheSecondValue) {
    note.setInt(kNoteBright, 70);
    note.setInt(kNoteBright, 35);
    int v = 0;
    EXPECT_EQ(note.getInt(kNoteBright, &v), 1);
    EXPECT_EQ(v, 35);
    EXPECT_EQ(rowsOf(kNoteBright), 1);
}

TEST_F(NoteStore, QuotesAndLongTextsSurvive) {
    // Quotes in both key and value would end the SQL string early if the text were pasted into the
    // statement instead of bound.
    const char* tricky = "it's a '; drop table velto; --";
    EXPECT_EQ(note.setText("o'key", tricky), 1);
    char buffer[64];
    ASSERT_EQ(note.getText("o'key", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, tricky);
    EXPECT_TRUE(note.tableExists("velto"));
    // Six bytes hold five characters and the terminator, so the text is cut but the call still
    // reports success.
    char small[6];
    ASSERT_EQ(note.getText("o'key", small, sizeof small), 1);
    EXPECT_STREQ(small, "it's ");
}

TEST_F(NoteStore, EmptyOrNullKeysAreRejected) {
    char buffer[8];
    int v = 5;
    EXPECT_EQ(note.setText("", "x"), 0);
    EXPECT_EQ(note.setInt(nullptr, 1), 0);
    EXPECT_EQ(note.getText("", buffer, sizeof buffer), 0);
    EXPECT_EQ(note.getInt(nullptr, &v), 0);
    EXPECT_EQ(v, 5);
}

TEST_F(NoteStore, ClosedStoreReportsMissingAndRefusesWrites) {
    note.setInt(kNoteGapless, 1);
    // Reading after close behaves like a missing key, so callers keep their defaults.
    note.close();
    int v = 9;
    EXPECT_EQ(note.getInt(kNoteGapless, &v), 0);
    EXPECT_EQ(v, 9);
    EXPECT_EQ(note.setInt(kNoteGapless, 0), 0);
}

TEST_F(NoteStore, UnwritableFolderLeavesTheStoreClosed) {
    note.close();
    fs::remove_all(test::hostPath("/data/velto"));
    // A plain file under the folder's name keeps the folder from being created.
    std::ofstream(test::hostPath("/data/velto")) << "a file where the folder should be";
    Note other;
    EXPECT_EQ(other.open(), 0);
    EXPECT_FALSE(other.isOpen());
    fs::remove(test::hostPath("/data/velto"));
}

TEST_F(NoteStore, DuplicateRowsFromOldFilesReadAsTheNewest) {
    // The store is closed while the other connection adds the rows and is opened again afterwards.
    note.close();
    sqlite3* db = nullptr;
    sqlite3_open(test::hostPath(Note::kDatabase).c_str(), &db);
    sqlite3_exec(db,
                 "insert into velto values(NULL, 'system_volume', '100');"
                 "insert into velto values(NULL, 'system_volume', '200');",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(note.open(), 1);
    int v = 0;
    EXPECT_EQ(note.getInt(kNoteVolume, &v), 1);
    // Both rows exist at this point and the one inserted last wins. The write of 150 that follows
    // must replace the pair with a single row.
    EXPECT_EQ(v, 200);
    note.setInt(kNoteVolume, 150);
    EXPECT_EQ(rowsOf(kNoteVolume), 1);
}

TEST_F(NoteStore, ConcurrentWritersOfOneKeyNeverLeaveTwoRowsOrNone) {
    std::atomic<bool> stop{false};
    std::atomic<int> missing{0};
    // The key has to exist before the reader starts, or its first reads would count as missing.
    note.setInt(kNoteVolume, 0);
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        writers.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i) note.setInt(kNoteVolume, t * 1000 + i);
        });
    }
    std::thread reader([&] {
        while (!stop) {
            int v;
            // A write done as a separate delete and insert would leave a moment without the row,
            // and this loop would catch it.
            if (!note.getInt(kNoteVolume, &v)) ++missing;
        }
    });
    for (auto& w : writers) w.join();
    stop = true;
    reader.join();
    EXPECT_EQ(missing.load(), 0);
    EXPECT_EQ(rowsOf(kNoteVolume), 1);
}

}  // namespace
}  // namespace velto
