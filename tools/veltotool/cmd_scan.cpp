// veltotool scan: a storage scan of the root's library with the real threads.
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "library/db/mediaprovider.h"
#include "runtime/Time.h"
#include "tools/common/Json.h"
#include "tools/common/ToolRoot.h"
#include "tools/veltotool/Command.h"
#include "tools/veltotool/LibrarySetup.h"

namespace {

int runScan(std::vector<std::string> args) {
    tools::ToolRoot root;
    if (!root.takeOption(args)) return tools::EXIT_USAGE;
    if (!root.named() || args.size() > 1) {
        std::fprintf(stderr, "usage: veltotool scan --root DIR [PATH | null]\n");
        return tools::EXIT_USAGE;
    }
    std::string target = args.empty() ? "null" : args[0];
    if (!root.prepare()) return tools::EXIT_INPUT_FAILED;
    tools::loadLibraryText(1);

    std::mutex mutex;
    std::vector<int> codes;
    int progressMax = -1;
    velto::ScanHooks hooks;
    hooks.notify = [&](int code, int arg, velto::ScanAudience) {
        std::lock_guard<std::mutex> lock(mutex);
        if (code == velto::MEDIA_SCANNER_PROGRESS) {
            if (arg > progressMax) progressMax = arg;
            if (!codes.empty() && codes.back() == code) return;
        } else {
            std::fprintf(stderr, "scan: notification %d\n", code);
        }
        codes.push_back(code);
    };
    auto* provider = new velto::mediaprovider();  // lives to the end, as on the board
    provider->setHooks(hooks);
    provider->initialize();
    tools::JsonWriter json;
    json.beginObject();
    if (!provider->isOpen()) {
        json.field("error", "cannot open /data/velto.db").endObject().printLine();
        return tools::EXIT_INPUT_FAILED;
    }
    uint32_t started, elapsed;
    int rows;
    {
        tools::StdoutToStderr quiet;
        started = velto::monotonicMs();
        provider->startVolumeScan(target.c_str());
        provider->waitForScans();
        elapsed = velto::elapsed(velto::monotonicMs(), started);
        rows = provider->getMusicCount();
        provider->shutdown();
    }

    json.field("files", static_cast<int64_t>(provider->walkedFiles()));
    json.field("rows", rows);
    json.field("elapsed_ms", static_cast<int64_t>(elapsed));
    json.key("notifications").beginArray();
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (int c : codes) json.value(c);
    }
    json.endArray();
    if (progressMax >= 0)
        json.field("progress_max", progressMax);
    else
        json.key("progress_max").null();
    json.endObject().printLine();
    return tools::EXIT_OK;
}

tools::CommandRegistration reg{{"scan", "scan --root DIR [PATH | null]", runScan}};

}  // namespace
