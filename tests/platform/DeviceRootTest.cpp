/*
 * Checks that absolute device paths map under a configured root and back, and that relative or
 * foreign paths pass unchanged.
 */
#include <gtest/gtest.h>

#include "platform/os/DeviceRoot.h"

TEST(DeviceRoot, MapsAbsolutePathsUnderTheRootAndBack) {
    platform::setDeviceRoot("/tmp/some-root/");
    EXPECT_FALSE(platform::isBoard());
    EXPECT_EQ(platform::devicePath("/data/velto.db"), "/tmp/some-root/data/velto.db");
    EXPECT_EQ(platform::devicePath("relative/x"), "relative/x");
    EXPECT_EQ(platform::toDevicePath("/tmp/some-root/data/velto.db"), "/data/velto.db");
    EXPECT_EQ(platform::toDevicePath("/tmp/some-root"), "/");
    // A shared prefix is not enough: the root must end at a path boundary.
    EXPECT_EQ(platform::toDevicePath("/tmp/some-rootx/a"), "/tmp/some-rootx/a");
    platform::setDeviceRoot("/");
    EXPECT_TRUE(platform::isBoard());
    EXPECT_EQ(platform::devicePath("/data/velto.db"), "/data/velto.db");
}
