// The simulator's recovery on a private device root: what a factory reset
// wipes and keeps, what an update accepts and refuses, and that the command
// is used up either way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/os/DeviceRoot.h"
#include "sim/Recovery.h"

namespace {

namespace fs = std::filesystem;

// Builds by hand the few folders and files recovery deals with. Their contents are short markers,
// since the tests look at which files survive and what the log says.
class Recovery : public testing::Test {
  protected:
    void SetUp() override {
        // The process number keeps test processes that run at the same time apart.
        root = testing::TempDir() + "/recovery_root_" + std::to_string(getpid());
        // Clears what an aborted run with the same number may have left behind.
        fs::remove_all(root);
        // The folders come before the write calls, because an ofstream does not create missing
        // directories and write does not check for failure.
        fs::create_directories(root + "/cache/recovery");
        fs::create_directories(root + "/data/velto");
        fs::create_directories(root + "/data/log");
        fs::create_directories(root + "/mnt/media_rw");
        fs::create_directories(root + "/system/velto");
        write("/data/velto/system.db", "notes");
        write("/data/veltosetting.db", "settings");
        write("/data/log/veltoplayer.log", "earlier line\n");
        write("/system/velto/build.prop", "ro.product.model=x\n");
        write("/mnt/media_rw/song.flac", "music");
        // runRecovery takes no arguments, so this root is how it finds the tree.
        platform::setDeviceRoot(root);
    }
    void TearDown() override { fs::remove_all(root); }
    void write(const std::string& path, const std::string& text) { std::ofstream(root + path) << text; }
    bool exists(const std::string& path) { return fs::exists(root + path); }
    std::string log() {
        std::ifstream in(root + "/data/log/veltoplayer.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::string root;
};

TEST_F(Recovery, FactoryResetWipesTheUserDataAndKeepsTheImageTheCardAndTheLog) {
    write("/cache/recovery/command", "--wipe_all");
    sim::RecoveryOutcome out = sim::runRecovery();
    EXPECT_EQ(out.kind, sim::RecoveryOutcome::FactoryReset);
    EXPECT_FALSE(exists("/data/velto/system.db"));
    EXPECT_FALSE(exists("/data/veltosetting.db"));
    EXPECT_TRUE(exists("/system/velto/build.prop"));
    EXPECT_TRUE(exists("/mnt/media_rw/song.flac"));
    // The log lies under /data, which is being wiped, yet the old line has to be there next to the
    // new one.
    EXPECT_NE(log().find("earlier line"), std::string::npos);
    EXPECT_NE(log().find("recovery: factory reset"), std::string::npos);
    EXPECT_FALSE(exists("/cache/recovery/command")) << "a second boot must not wipe again";
}

TEST_F(Recovery, UpdateChecksTheNamedImage) {
    struct Case {
        const char* command;
        bool imageThere;
        sim::RecoveryOutcome::Kind kind;
    };
    // The refused paths have an image lying in /mnt/media_rw as well, so it is the path itself
    // that is turned down. An unknown command gets a kind of its own but is used up like the
    // others.
    const Case cases[] = {
        {"--update_rkimage=/mnt/media_rw/update.img", true, sim::RecoveryOutcome::Update},
        {"--update_rkimage=/mnt/media_rw/update.img", false, sim::RecoveryOutcome::UpdateRefused},
        // A path that climbs out of the device is refused, not followed.
        {"--update_rkimage=/mnt/../../../etc/passwd", true, sim::RecoveryOutcome::UpdateRefused},
        {"--update_rkimage=update.img", true, sim::RecoveryOutcome::UpdateRefused},
        {"--format_everything", true, sim::RecoveryOutcome::Unknown},
    };
    for (const Case& c : cases) {
        // The cases share one tree, so the image of the case before has to go first; otherwise the
        // second case would find it and be accepted.
        fs::remove(root + "/mnt/media_rw/update.img");
        if (c.imageThere) write("/mnt/media_rw/update.img", "image bytes");
        write("/cache/recovery/command", c.command);
        sim::RecoveryOutcome out = sim::runRecovery();
        EXPECT_EQ(out.kind, c.kind) << c.command << ": " << out.message;
        EXPECT_FALSE(exists("/cache/recovery/command")) << c.command;
        EXPECT_TRUE(exists("/data/velto/system.db")) << "an update keeps the user data";
    }
    // The log collects lines over the whole loop, so the first case's line can be looked for at
    // the end. "image bytes" is 11 characters, the size reported. The line says "would install":
    // the update is announced, not carried out.
    EXPECT_NE(log().find("would install the firmware image /mnt/media_rw/update.img (11 bytes)"),
              std::string::npos);
}

TEST_F(Recovery, WithoutACommandNothingHappens) {
    // SetUp creates the recovery folder but no command file, which is the state of an ordinary
    // boot.
    sim::RecoveryOutcome out = sim::runRecovery();
    EXPECT_EQ(out.kind, sim::RecoveryOutcome::None);
    EXPECT_TRUE(exists("/data/velto/system.db"));
}

}  // namespace
