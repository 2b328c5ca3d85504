// veltotool scan: a storage scan of the root's library with the real threads.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "library/db/mediaprovider.h"
#include "platform/os/DeviceRoot.h"
#include "runtime/Time.h"
#include "tools/common/InputFile.h"
#include "tools/common/Json.h"
#include "tools/common/ToolRoot.h"
#include "tools/veltotool/Command.h"
#include "tools/veltotool/LibrarySetup.h"

namespace {

// Runs a real storage scan on a device root and reports the outcome as one JSON line. The root is
// named and prepared first, because the scan path can be checked only once it maps into that root.
// A notification hook then records codes and the highest progress while the provider's threads
// work, with a mutex guarding what they share. The main thread starts the scan, waits for it,
// reads the row count and shuts the provider down before it writes the totals and the recorded
// codes.
constexpr const char* kName = "scan";

int runScan(std::vector<std::string> args) {
    tools::ParsedArgs parsed;
    if (!tools::parseCommandArgs(kName, args, {{"--root", true}}, parsed)) return tools::EXIT_USAGE;
    if (!parsed.has("--root")) return tools::usageError(kName, "--root DIR is required");
    if (parsed.positionals().size() > 1) return tools::usageError(kName, "one PATH at most");
    tools::ToolRoot root;
    std::string error;
    // A bad root name is bad usage, while a failed prepare below counts as failed input; the two
    // give different exit codes.
    if (!root.name(*parsed.value("--root"), error)) return tools::usageError(kName, error);
    // The word null stands for the whole volume and is passed on to the scan as that text, so it
    // skips the path checks below.
    std::string target = parsed.positionals().empty() ? "null" : parsed.positionals()[0];
    if (target != "null" && target.front() != '/')
        return tools::usageError(kName,
                                 "PATH is a device path (inside the root, starting with /): " + target);
    if (!root.prepare(error)) {
        std::fprintf(stderr, "veltotool scan: %s\n", error.c_str());
        return tools::EXIT_INPUT_FAILED;
    }
    if (target != "null") {
        std::string problem = tools::existenceProblem(platform::devicePath(target), true);
        if (!problem.empty()) return tools::usageError(kName, target + ": " + problem);
    }
    tools::loadLibraryText(1);

    const bool showProgress = ::isatty(2) == 1;
    // The hook captures the mutex, codes and progressMax by reference. They are declared before
    // the provider so that they are destroyed after it, when its threads have been joined.
    std::mutex mutex;
    std::vector<int> codes;
    int progressMax = -1;
    velto::ScanHooks hooks;
    hooks.notify = [&](int code, int arg, velto::ScanAudience) {
        std::lock_guard<std::mutex> lock(mutex);
        if (code == velto::MEDIA_SCANNER_PROGRESS) {
            if (arg > progressMax) progressMax = arg;
            if (showProgress) std::fprintf(stderr, "\rveltotool scan: %d%%", arg);
            // Only a progress code directly after another is dropped: 14, 26, 26, 26, 15 is stored
            // as 14, 26, 15. The maximum is updated above this return, so collapsed notifications
            // still count towards it.
            if (!codes.empty() && codes.back() == code) return;
        } else if (tools::verbose()) {
            std::fprintf(stderr, "veltotool scan: notification %d\n", code);
        }
        codes.push_back(code);
    };
    // Its destructor joins the scan threads before the connection goes.
    auto provider = std::make_unique<velto::mediaprovider>();
    // The hook is installed before initialize, so that notifications are recorded from the start.
    provider->setHooks(hooks);
    provider->initialize();
    tools::JsonWriter json;
    json.beginObject();
    // initialize gives no result here, so the open state is what tells whether the database can be
    // used.
    if (!provider->isOpen()) {
        std::string reason = "cannot open the library database";
        tools::reportError("veltotool scan", platform::devicePath(velto::mediaprovider::kDatabasePath),
                           reason);
        json.field("error", reason).endObject().printLine();
        return tools::EXIT_INPUT_FAILED;
    }
    uint32_t started, elapsed;
    int rows;
    {
        tools::FirmwareOutput quiet;
        started = velto::monotonicMs();
        // The scan runs on the provider's threads, so the elapsed time means something only after
        // the wait. The row count is read after the clock stops, which keeps it out of the timing,
        // and before shutdown, while the provider is still in use.
        provider->startVolumeScan(target.c_str());
        provider->waitForScans();
        elapsed = velto::elapsed(velto::monotonicMs(), started);
        rows = provider->getMusicCount();
        provider->shutdown();
    }
    // The carriage return puts this line over the last percentage, which was printed without a
    // line break.
    if (showProgress) std::fprintf(stderr, "\rveltotool scan: done, %zu files\n", provider->walkedFiles());

    json.field("files", static_cast<int64_t>(provider->walkedFiles()));
    json.field("rows", rows);
    json.field("elapsed_ms", static_cast<int64_t>(elapsed));
    json.key("notifications").beginArray();
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (int c : codes) json.value(c);
    }
    json.endArray();
    // The initial -1 survives only when no progress was posted, and is written as null so that it
    // cannot be mistaken for a real 0 percent.
    if (progressMax >= 0)
        json.field("progress_max", progressMax);
    else
        json.key("progress_max").null();
    json.endObject().printLine();
    return tools::EXIT_OK;
}

tools::CommandRegistration reg{
    {kName, "scan --root DIR [PATH | null]",
     "Runs a storage scan (the firmware's volume scan, its real threads) on the library of the\n"
     "device root DIR and waits for its end. PATH is a device path of a folder inside the root\n"
     "(the scan of that folder); null or nothing scans the whole volume.\n"
     "  --root DIR  the device root (required; must exist); the database is DIR/data/velto.db\n"
     "A missing root, a PATH that is not a folder inside it or a relative PATH is bad usage.\n"
     "Progress goes to standard error when it is a terminal.\n"
     "output, one line:\n"
     "  files (entries walked), rows (rows in music afterwards), elapsed_ms, notifications: the\n"
     "  codes posted in order (14 start, 15 end, 26 progress: runs of it collapsed), progress_max.\n",
     runScan}};

}  // namespace
