// veltotool m3u: the m3u import into a stored playlist.
#include <cstdio>
#include <string>
#include <vector>

#include "library/db/mediaprovider.h"
#include "library/m3u/M3uImport.h"
#include "tools/common/Json.h"
#include "tools/common/ToolRoot.h"
#include "tools/veltotool/Command.h"
#include "tools/veltotool/LibrarySetup.h"

namespace {

int runM3u(std::vector<std::string> args) {
    tools::ToolRoot root;
    if (!root.takeOption(args)) return tools::EXIT_USAGE;
    if (!root.named() || args.size() != 1) {
        std::fprintf(stderr, "usage: veltotool m3u --root DIR FILE\n");
        return tools::EXIT_USAGE;
    }
    if (!root.prepare()) return tools::EXIT_INPUT_FAILED;
    tools::loadLibraryText(1);
    velto::ScanHooks hooks;
    hooks.notify = [](int, int, velto::ScanAudience) {};
    auto* provider = new velto::mediaprovider();
    provider->setHooks(hooks);
    provider->initialize();
    velto::M3uImportResult result;
    int ok;
    {
        tools::StdoutToStderr quiet;
        ok = provider->isOpen() ? velto::importM3u(*provider, args[0].c_str(), &result) : 0;
        provider->shutdown();
    }

    tools::JsonWriter json;
    json.beginObject();
    json.key("playlist").beginObject().field("name", result.name);
    if (result.playlistId >= 0)
        json.field("id", result.playlistId);
    else
        json.key("id").null();
    json.endObject();
    json.key("members").beginArray();
    for (const auto& m : result.members) json.value(m);
    json.endArray();
    json.key("skipped").beginArray();
    for (const auto& s : result.skipped) json.value(s);
    json.endArray();
    if (!ok) json.field("error", "cannot open the m3u file or the library");
    json.endObject().printLine();
    return ok ? tools::EXIT_OK : tools::EXIT_INPUT_FAILED;
}

tools::CommandRegistration reg{{"m3u", "m3u --root DIR FILE", runM3u}};

}  // namespace
