#include "sim/core/RootSetup.h"

#include <sys/un.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/os/DeviceRoot.h"
#include "platform/os/UeventSource.h"
#include "runtime/Note.h"
#include "sim/board/VirtualBoard.h"

namespace fs = std::filesystem;

namespace velto::sim {
namespace {

bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

bool isEmptyFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec) && fs::directory_iterator(p, ec) == fs::directory_iterator();
}

// Points the device folder at a host folder. An earlier link is replaced;
// a real folder is replaced only while empty, so files the player put on
// the volume are never thrown away for a link.
bool linkFolder(const fs::path& at, const std::string& target, const char* what, std::string* error) {
    std::error_code ec;
    fs::path absolute = fs::absolute(target, ec);
    if (ec || !fs::is_directory(absolute, ec))
        return fail(error, std::string(what) + " folder " + target + " is not a folder");
    fs::create_directories(at.parent_path(), ec);
    if (fs::is_symlink(at, ec)) {
        if (fs::read_symlink(at, ec) == absolute) return true;
        fs::remove(at, ec);
    } else if (fs::exists(at, ec)) {
        if (!isEmptyFolder(at))
            return fail(error, at.string() + " already holds the " + what +
                                   "'s files; start with --fresh to use another folder");
        fs::remove(at, ec);
    }
    fs::create_directory_symlink(absolute, at, ec);
    if (ec) return fail(error, "cannot link " + at.string() + ": " + ec.message());
    return true;
}

// Fills a volume folder with the files of a host folder. The shell
// interpreter keeps every path inside the root, so the volume cannot be a
// link out of it: it is a mirror, hard-linked where the file systems allow
// (cheap, and the player deleting a file never deletes the original),
// copied where they do not. It is made afresh at each start, so files
// added to the host folder show up on the next boot.
bool mirrorFolder(const fs::path& at, const std::string& source, const char* what, std::string* error) {
    std::error_code ec;
    fs::path from = fs::absolute(source, ec);
    if (ec || !fs::is_directory(from, ec))
        return fail(error, std::string(what) + " folder " + source + " is not a folder");
    fs::remove_all(at, ec);
    fs::create_directories(at, ec);
    if (ec) return fail(error, "cannot make " + at.string() + ": " + ec.message());
    size_t copied = 0;
    for (auto it = fs::recursive_directory_iterator(from, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        fs::path target = at / fs::relative(it->path(), from, ec);
        if (it->is_directory(ec)) {
            fs::create_directories(target, ec);
            continue;
        }
        if (!it->is_regular_file(ec)) continue;  // follows links to files
        fs::path real = fs::canonical(it->path(), ec);
        fs::create_hard_link(real, target, ec);
        if (ec) {
            ec.clear();
            fs::copy_file(real, target, fs::copy_options::overwrite_existing, ec);
            ++copied;
        }
        if (ec)
            return fail(error, "cannot put " + it->path().string() + " on the " + what + ": " + ec.message());
    }
    if (ec) return fail(error, "cannot read " + from.string() + ": " + ec.message());
    if (copied > 0)
        std::fprintf(stderr, "veltosim: copied %zu files onto the %s (another file system)\n", copied, what);
    return true;
}

// Stores the notes through the player's own note store, so they land in
// the table and form it reads; each is read back to be sure it is there.
bool writeNotes(const fs::path& root, const RootPlan& plan, std::string* error) {
    if (plan.notes.empty()) return true;
    std::error_code ec;
    fs::create_directories(root.string() + velto::Note::kDirectory, ec);
    const std::string file = root.string() + velto::Note::kDatabase;
    velto::Note store;
    if (!store.openPath(file.c_str())) return fail(error, "cannot open the note store " + file);
    for (const auto& [key, value] : plan.notes) {
        // One byte more than the value, so a cut or longer read shows.
        std::vector<char> stored(value.size() + 2, '\0');
        if (!store.setText(key.c_str(), value.c_str()) ||
            !store.getText(key.c_str(), stored.data(), stored.size()) || value != stored.data())
            return fail(error, "cannot store the note " + key + " in " + file);
    }
    return true;
}

}  // namespace

bool prepareRoot(const RootPlan& plan, std::string* error) {
    std::error_code ec;
    if (plan.root.empty() || fs::path(plan.root).lexically_normal() == "/")
        return fail(error, "the simulator needs a device root folder other than /");
    fs::path root = fs::absolute(plan.root, ec).lexically_normal();
    if (root.has_filename() == false) root = root.parent_path();
    fs::path marker = root.string() + kRootMarker;
    if (fs::exists(root, ec) && !fs::is_directory(root, ec))
        return fail(error, root.string() + " is not a folder");
    bool ours = fs::exists(marker, ec);
    if (fs::exists(root, ec) && !ours && !isEmptyFolder(root))
        return fail(error, root.string() + " holds files but is not a simulator root; choose another --root");
    if (plan.fresh && ours) {
        // remove_all takes links away without following them, so the
        // linked image and card folders are left alone.
        for (const fs::directory_entry& e : fs::directory_iterator(root, ec)) fs::remove_all(e.path(), ec);
        if (ec) return fail(error, "cannot empty " + root.string() + ": " + ec.message());
    }
    fs::create_directories(marker.parent_path(), ec);
    std::ofstream(marker) << "device root of veltosim\n";
    if (!fs::exists(marker, ec)) return fail(error, "cannot write to " + root.string());

    if (plan.image.empty() || !fs::is_directory(plan.image, ec))
        return fail(error, "the device image is not built at " + plan.image + " (build the project first)");
    if (!linkFolder(root.string() + "/system/velto", plan.image, "device image", error)) return false;

    // A local socket's path has at most 107 bytes: under a deeper root the
    // player cannot bind its uevent socket and hears no hardware events.
    size_t socketPath = root.string().size() + std::strlen(platform::kUeventSocketPath);
    if (socketPath >= sizeof(sockaddr_un{}.sun_path))
        std::fprintf(stderr,
                     "veltosim: warning: %s is too deep for the uevent socket (%zu bytes, at most %zu); "
                     "hardware events will not reach the player\n",
                     root.c_str(), socketPath, sizeof(sockaddr_un{}.sun_path) - 1);
    platform::setDeviceRoot(root.string());
    // The board is built once, with nothing mounted, so that whatever an
    // earlier run left mounted is back in its volume folder before the
    // volumes are linked.
    platform::VirtualBoardOptions unmounted;
    unmounted.mountInternalStorage = false;
    if (!platform::VirtualBoard::create(unmounted)) return fail(error, "cannot build the virtual board");
    std::string card = root.string() + platform::VirtualBoard::kCardFiles;
    if (!plan.card.empty() && !mirrorFolder(card, plan.card, "card", error)) return false;
    std::string internal = root.string() + platform::VirtualBoard::kInternalFiles;
    if (!plan.internal.empty() && !mirrorFolder(internal, plan.internal, "internal storage", error))
        return false;
    return writeNotes(root, plan, error);
}

}  // namespace velto::sim
