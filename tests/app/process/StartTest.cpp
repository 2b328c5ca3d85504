// The veltoplayer program itself: its arguments, and a device image it
// cannot use, which must end it with a clear message and a non-zero status
// instead of a crash in drawing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/app/support/AppHarness.h"

namespace fs = std::filesystem;

namespace {

// The binary directory is a macro set at build time, so the test runs the program from its own
// build tree wherever it is started.
const std::string kPlayer = std::string(VELTO_BINARY_DIR) + "/bin/veltoplayer";

// The status stays -1 unless the command ended through a normal exit.
struct Outcome {
    int status = -1;
    std::string err;
};

// Runs the program through the shell and waits for it. A hang is cut off after 30 seconds with
// timeout's own status 124, and a crash gives -1 or 128 plus the signal number, so neither can
// pass for the 2 or 3 the tests expect.
Outcome runPlayer(const std::string& args) {
    Outcome r;
    // The process id keeps test processes running side by side from reading each other's messages.
    std::string errFile = testing::TempDir() + "/veltoplayer_err_" + std::to_string(getpid());
    std::string command = "timeout 30 " + kPlayer + " " + args + " 2>" + errFile + " >/dev/null";
    int w = std::system(command.c_str());
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    std::ifstream f(errFile);
    r.err.assign(std::istreambuf_iterator<char>(f), {});
    fs::remove(errFile);
    return r;
}

// A device root whose system folder mirrors the built image through links,
// except for one file that is replaced (damaged) or left out (missing).
std::string rootWith(const std::string& name, const std::string& relative, bool truncate) {
    std::string system = apptest::findSystemImage();
    std::string root = testing::TempDir() + "/start_" + name + "_" + std::to_string(getpid());
    // Leftovers must go first, because create_symlink throws when the target already exists.
    fs::remove_all(root);
    for (const char* sub : {"/dev/graphics", "/dev/input", "/data", "/sys/power"})
        fs::create_directories(root + sub);
    // The walk reaches a folder before its contents, so the parent of each link or copy is already
    // there.
    for (auto& e : fs::recursive_directory_iterator(system)) {
        fs::path rel = fs::relative(e.path(), system);
        fs::path target = fs::path(root) / "system" / rel;
        if (e.is_directory()) {
            fs::create_directories(target);
        } else if (rel == relative) {
            // Without truncate nothing is written here, and the file is simply absent from the
            // root.
            if (truncate) {
                std::ifstream in(e.path(), std::ios::binary);
                // The damaged copy is a file of its own with the first 4096 bytes, so the built
                // image stays whole. A shorter original would be padded with zeros to that length.
                std::string head(4096, '\0');
                in.read(head.data(), std::streamsize(head.size()));
                std::ofstream(target, std::ios::binary) << head;
            }
        } else {
            fs::create_symlink(e.path(), target);
        }
    }
    return root;
}

}  // namespace

TEST(Start, UnknownArgumentsAreAUsageError) {
    Outcome r = runPlayer("--bogus");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage: veltoplayer"), std::string::npos);
}

TEST(Start, AnUnusableDeviceImageEndsWithAClearError) {
    if (apptest::findSystemImage().empty()) GTEST_SKIP() << "no device image built";
    struct Case {
        const char* name;
        const char* file;
        bool truncate;
        const char* message;
    } cases[] = {{"cut-resources", "velto/apps/player.data", true, "resource file"},
                 {"no-resources", "velto/apps/player.data", false, "resource file"},
                 {"no-font", "velto/font/msyh.ttf", false, "font"},
                 {"cut-font", "velto/font/msyh.ttf", true, "font"}};
    for (const Case& c : cases) {
        std::string root = rootWith(c.name, c.file, c.truncate);
        Outcome r = runPlayer("--root " + root);
        EXPECT_EQ(r.status, 3) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(std::string(c.message)), std::string::npos) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("missing or damaged"), std::string::npos) << c.name;
        // This removes the links themselves, not the image files they point to.
        fs::remove_all(root);
    }
}
