/*
 * Checks the settings store against the SQLite file it keeps. The fixture opens a store in an
 * empty device root, which creates the default rows the tests start from. A test then changes or
 * queries rows through the store and compares the result with what rawColumn() reads from the same
 * file over a connection of its own. The same helper plants values and removes rows behind the
 * store's back, to show how it reads data it did not write.
 */
#include "device/settings/SettingProvider.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "device/TempDeviceRoot.h"
#include "library/db/Cursor.h"

using velto::SettingProvider;
using velto::testing::TempDeviceRoot;

namespace {

// Reads a column straight from the file, bypassing the store's decoding.
std::vector<std::string> rawColumn(const TempDeviceRoot& root, const std::string& sql) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    sqlite3_open(root.host("/data/veltosetting.db").c_str(), &db);
    // Every column of every row is appended, NULL as the text "NULL"; an update or delete yields
    // no rows and returns an empty list. The vector travels through the context pointer because a
    // lambda passed as a C callback cannot capture.
    sqlite3_exec(
        db, sql.c_str(),
        [](void* ctx, int n, char** v, char**) {
            for (int i = 0; i < n; ++i)
                static_cast<std::vector<std::string>*>(ctx)->push_back(v[i] ? v[i] : "NULL");
            return 0;
        },
        &out, nullptr);
    sqlite3_close(db);
    return out;
}

class SettingProviderTest : public ::testing::Test {
  protected:
    // Declared before the store, so the root is selected first and removed only after the store is
    // destroyed.
    TempDeviceRoot root;
    SettingProvider store;
    void SetUp() override { store.initialize(); }
};

}  // namespace

TEST_F(SettingProviderTest, FirstStartCreatesEveryDefaultRowAndTheVolumeFile) {
    EXPECT_EQ(rawColumn(root, "select _id||':'||value||':'||name from settings order by _id"),
              (std::vector<std::string>{"1:180:brightness", "2:170:volume", "3:0:playmode", "4:0:gapless",
                                        "5:0:eqmode", "6:0:eqopenOrclose", "7:0:playposition",
                                        "8:30:autosleepTime", "9:0:languageId", "10:1200:autopoweroffTime",
                                        "11:0:scanSdcardState", "12:0:forcePowerOff", "13:-1:playlistorder",
                                        "14:0:digitalfilter", "15:10:softrlvolume", "16:-1:nowplayingmusic",
                                        "17:0:delfromstorage", "100:100:reserve"}));
    EXPECT_EQ(rawColumn(root, "select count(*) from eqdata"), std::vector<std::string>{"6"});
    std::string volume = root.read("/data/volume");
    ASSERT_EQ(volume.size(), 10u);
    // The length 5 keeps the NUL after the dot, which would otherwise end the string. The other
    // five bytes are not checked.
    EXPECT_EQ(volume.substr(0, 5), std::string("170.\0", 5));
}

TEST_F(SettingProviderTest, SecondStartInsertsNothingAndLeavesTheVolumeFile) {
    // Row 6 no longer holds its default and the volume file is removed below, so a second start
    // that repeated the first would show in either.
    store.update(6, 1);
    store.close();
    root.remove("/data/volume");
    SettingProvider again;
    again.initialize();
    int value = 0;
    EXPECT_EQ(again.query(6, &value), 1);
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(root.exists("/data/volume"));
    EXPECT_EQ(rawColumn(root, "select count(*) from settings"), std::vector<std::string>{"18"});
}

TEST_F(SettingProviderTest, UpdateRewritesTheReserveRow) {
    store.update(100, 5);  // even a direct write of the reserve row is undone
    EXPECT_EQ(store.update(6, 1), SQLITE_OK);
    int value = 0;
    EXPECT_EQ(store.query(6, &value), 1);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(store.query(100, &value), 1);
    EXPECT_EQ(value, 100);
}

TEST_F(SettingProviderTest, VolumeIsStoredWithAnOffsetAndRawDefaultsReadAsIs) {
    int volume = 0;
    EXPECT_EQ(store.query(2, &volume), 1);
    EXPECT_EQ(volume, 170);  // the raw default row
    // 40 is stored as 340, with 300 added, and reads back as 40. The default 170 was inserted
    // without the 300 and comes back unchanged.
    store.update(2, 40);
    EXPECT_EQ(rawColumn(root, "select value from settings where _id=2"), std::vector<std::string>{"340"});
    store.query(2, &volume);
    EXPECT_EQ(volume, 40);
    rawColumn(root, "delete from settings where _id=2");
    // A missing volume row still gives 170 where another missing row gives -1; only the returned 0
    // tells that it is missing.
    EXPECT_EQ(store.query(2, &volume), 0);
    EXPECT_EQ(volume, 170);
}

TEST_F(SettingProviderTest, MissingRowsReadAsMinusOneAndMissingPresetsAsZeros) {
    int value = 7;
    EXPECT_EQ(store.query(55, &value), 0);
    EXPECT_EQ(value, -1);
    int bands[10];
    std::fill(std::begin(bands), std::end(bands), 9);
    EXPECT_EQ(store.EqQuery(9, bands), 0);
    for (int b : bands) EXPECT_EQ(b, 0);
}

TEST_F(SettingProviderTest, PresetsReadBackInBandOrderAndUpdate) {
    int bands[10];
    for (int id = 0; id < velto::kEqPresetCount; ++id) {
        ASSERT_EQ(store.EqQuery(id, bands), 10);
        for (int b = 0; b < 10; ++b) EXPECT_EQ(bands[b], velto::kEqPresets[id][b]) << id << "/" << b;
    }
    // Ten different values, so swapped bands cannot go unnoticed.
    const int custom[10] = {-12, -9, -6, -3, 0, 1, 3, 6, 9, 12};
    store.EqUpdate(0, custom);
    store.EqQuery(0, bands);
    EXPECT_EQ(std::vector<int>(bands, bands + 10), std::vector<int>(custom, custom + 10));
}

TEST_F(SettingProviderTest, NonNumericValuesReadAsZero) {
    // These rows exist, so their unreadable values give 0 and not the -1 of a missing row. Leading
    // blanks are skipped and reading stops at the first character that is no digit: '  42x' gives
    // 42.
    rawColumn(root, "update settings set value='abc' where _id=3");
    rawColumn(root, "update settings set value=NULL where _id=4");
    rawColumn(root, "update settings set value='  42x' where _id=8");
    int value = -5;
    EXPECT_EQ(store.query(3, &value), 1);
    EXPECT_EQ(value, 0);
    store.query(4, &value);
    EXPECT_EQ(value, 0);
    store.query(8, &value);
    EXPECT_EQ(value, 42);
}

TEST_F(SettingProviderTest, NamesWithQuotesAreStoredExactly) {
    // The order is value, name, id here, but id, value, name in insert().
    EXPECT_EQ(store.updateSDcard(12, "it's'; drop table settings;--", 7), SQLITE_OK);
    EXPECT_EQ(rawColumn(root, "select value||'|'||name from settings where _id=7"),
              std::vector<std::string>{"12|it's'; drop table settings;--"});
    EXPECT_EQ(store.insert(200, 1, "o'clock"), SQLITE_OK);
    EXPECT_EQ(rawColumn(root, "select name from settings where _id=200"),
              std::vector<std::string>{"o'clock"});
}

TEST_F(SettingProviderTest, InsertingAnExistingRowFailsAndKeepsIt) {
    EXPECT_NE(store.insert(6, 1, "eqopenOrclose"), SQLITE_OK);
    int value = -1;
    store.query(6, &value);
    EXPECT_EQ(value, 0);
}

TEST(SettingProviderClosed, UnopenableDatabaseLeavesDefaults) {
    TempDeviceRoot root;
    // SQLite creates a missing file but not a missing folder, so the open fails.
    std::filesystem::remove_all(root.host("/data"));  // no /data at all
    SettingProvider store;
    store.initialize();
    EXPECT_FALSE(store.isOpen());
    int value = 3;
    EXPECT_EQ(store.query(6, &value), 0);
    EXPECT_EQ(value, -1);
    int bands[10];
    EXPECT_EQ(store.EqQuery(1, bands), 0);
    EXPECT_NE(store.update(6, 1), SQLITE_OK);
}

TEST_F(SettingProviderTest, QueryCursorGivesTheRowAsNamedTexts) {
    store.updateSDcard(42, "0123456789ABCDEF0123456789ABCDEF", 7);
    velto::Cursor cursor;
    EXPECT_EQ(store.queryCursor(7, &cursor), SQLITE_OK);
    ASSERT_EQ(cursor.size(), 1u);
    EXPECT_EQ(cursor[0].getInt("value"), 42);
    EXPECT_STREQ(cursor[0].getText("name"), "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(cursor[0].getInt("_id"), 7);
    // A query adds to the cursor without clearing it, so the row found before is still there.
    store.queryCursor(99, &cursor);
    EXPECT_EQ(cursor.size(), 1u);  // missing rows append nothing
}
