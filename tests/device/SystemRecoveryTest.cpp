// Recovery command file, the reboot into recovery, and storage space.
#include "device/SystemRecovery.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "device/TempDeviceRoot.h"
#include "platform/os/Shell.h"
#include "sim/board/VirtualBoard.h"

namespace {

class SystemRecoveryTest : public ::testing::Test {
  protected:
    // Selected before SetUp() runs, so the virtual board is created with the temporary root in
    // place.
    velto::testing::TempDeviceRoot root;
    void SetUp() override { ASSERT_EQ(platform::VirtualBoard::create(), 1); }
};

}  // namespace

TEST_F(SystemRecoveryTest, CommandFileHoldsExactlyTheCommandThenRecoveryStarts) {
    struct Case {
        int (*operation)();
        std::string bytes;
    };
    for (const Case& c : {Case{velto::install, "--update_rkimage=/mnt/media_rw/update.img"},
                          Case{velto::recovery, "--wipe_all"}}) {
        // A longer old command must not leave its tail behind.
        root.write("/cache/recovery/command", std::string(80, '#'));
        // The operation ends the process, so it runs in a child; the parent then reads the command
        // file the child left on disk.
        EXPECT_EXIT(c.operation(), ::testing::ExitedWithCode(platform::kExitRecovery), "");
        EXPECT_EQ(root.read("/cache/recovery/command"), c.bytes);
    }
    EXPECT_EQ(std::string(velto::kUpdateCommand).size(), 41u);
}

TEST_F(SystemRecoveryTest, UnwritableCommandFolderLeavesThePlayerRunning) {
    // With a plain file where the folder belongs, the command cannot be written. Both operations
    // must then return 0; going on into recovery would end the test process here.
    std::filesystem::remove_all(root.host("/cache/recovery"));
    root.write("/cache/recovery", "not a folder");
    EXPECT_EQ(velto::recovery(), 0);
    EXPECT_EQ(velto::install(), 0);
    EXPECT_EQ(root.read("/cache/recovery"), "not a folder");
}

TEST_F(SystemRecoveryTest, SpaceFiguresInKibibytes) {
    // Starting at -1 shows that the call fills in all three; a failed one must set them to 0
    // rather than leave the earlier figures.
    int total = -1, available = -1, free = -1;
    ASSERT_EQ(velto::space_info("/data/media/0", &total, &available, &free), 1);
    EXPECT_GT(total, 0);
    EXPECT_GE(total, free);
    EXPECT_GE(free, available);
    EXPECT_GT(available, 0);
    EXPECT_EQ(velto::space_info("/no/such/storage", &total, &available, &free), 0);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(available, 0);
    EXPECT_EQ(free, 0);
}
