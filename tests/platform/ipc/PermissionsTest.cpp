/*
 * Checks which user ids hold a permission, first with the built-in table, then with a setting file
 * loaded in its place.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/ipc/Permissions.h"

namespace platform {
namespace {

TEST(PermissionsTest, DefaultsGiveDumpToRootAndSystem) {
    PermissionTable t = PermissionTable::defaults();
    EXPECT_TRUE(t.holds(0, "android.permission.DUMP"));
    EXPECT_TRUE(t.holds(1000, "android.permission.DUMP"));
    EXPECT_FALSE(t.holds(1013, "android.permission.DUMP"));
    EXPECT_FALSE(t.holds(0, "android.permission.OTHER"));
}

TEST(PermissionsTest, TheSettingFileReplacesTheDefaults) {
    char path[] = "/tmp/perm-XXXXXX";
    int fd = ::mkstemp(path);
    ::close(fd);
    {
        std::ofstream out(path);
        // Covers the syntax in one go: a comment line, several ids after a name, a comment at the
        // end of a line, and a blank line.
        out << "# who may dump\nandroid.permission.DUMP 2000 1013  # shell and media\n\nother.PERM 5\n";
    }
    PermissionTable t = PermissionTable::defaults();
    ASSERT_TRUE(t.load(path));
    EXPECT_TRUE(t.holds(2000, "android.permission.DUMP"));
    EXPECT_TRUE(t.holds(1013, "android.permission.DUMP"));
    // Root held this by default; loading replaces the table and does not add to it.
    EXPECT_FALSE(t.holds(0, "android.permission.DUMP"));
    EXPECT_TRUE(t.holds(5, "other.PERM"));
    std::remove(path);
    EXPECT_FALSE(t.load(path));
    EXPECT_TRUE(t.holds(5, "other.PERM")) << "a missing file leaves the table as it was";
}

}  // namespace
}  // namespace platform
