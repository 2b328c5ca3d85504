// veltotool m3u: the m3u import into a stored playlist.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "library/db/mediaprovider.h"
#include "library/m3u/M3uImport.h"
#include "platform/os/DeviceRoot.h"
#include "tools/common/InputFile.h"
#include "tools/common/Json.h"
#include "tools/common/ToolRoot.h"
#include "tools/veltotool/Command.h"
#include "tools/veltotool/LibrarySetup.h"

namespace {

// Imports one m3u file of a device root into a stored playlist and reports the playlist, its
// members and the skipped lines as one JSON line. Mistakes in the arguments, including a FILE that
// does not exist, end with exit 2 and no JSON. Later failures are collected in problem, which
// decides whether the import runs, whether an error field is added and which exit code is
// returned. The provider is initialized, used and shut down before any result is written.
constexpr const char* kName = "m3u";

int runM3u(std::vector<std::string> args) {
    tools::ParsedArgs parsed;
    if (!tools::parseCommandArgs(kName, args, {{"--root", true}}, parsed)) return tools::EXIT_USAGE;
    if (!parsed.has("--root")) return tools::usageError(kName, "--root DIR is required");
    if (parsed.positionals().size() != 1)
        return tools::usageError(kName, parsed.positionals().empty() ? "no FILE given" : "one FILE only");
    tools::ToolRoot root;
    std::string error;
    if (!root.name(*parsed.value("--root"), error)) return tools::usageError(kName, error);
    const std::string file = parsed.positionals()[0];
    // The path is later resolved against the root by devicePath, so only the absolute form is
    // accepted; this needs no root and is checked before one is prepared.
    if (file.front() != '/')
        return tools::usageError(kName, "FILE is a device path (inside the root, starting with /): " + file);
    if (!root.prepare(error)) {
        std::fprintf(stderr, "veltotool m3u: %s\n", error.c_str());
        return tools::EXIT_INPUT_FAILED;
    }
    std::string host = platform::devicePath(file);
    // This has to follow prepare(), as the host path lies in the prepared root. A missing file
    // stops here with exit 2, while one that exists but fails regularFileProblem below still gets
    // its JSON line and exit 1.
    std::string problem = tools::existenceProblem(host, false);
    if (!problem.empty()) return tools::usageError(kName, file + ": " + problem);
    tools::loadLibraryText(1);

    tools::JsonWriter json;
    json.beginObject();
    // Readable, or the import's own "cannot open" would hide why not.
    problem = tools::regularFileProblem(host);
    velto::ScanHooks hooks;
    hooks.notify = [](int, int, velto::ScanAudience) {};
    // Its destructor joins the scan threads before the connection goes.
    auto provider = std::make_unique<velto::mediaprovider>();
    // The hooks are set before initialize() so that they are already in place when the provider
    // starts.
    provider->setHooks(hooks);
    velto::M3uImportResult result;
    int ok = 0;
    {
        tools::FirmwareOutput quiet;
        provider->initialize();
        // A database that will not open replaces any earlier problem with the file, and either one
        // keeps the import from running.
        if (!provider->isOpen())
            problem = "cannot open the library database " + std::string(velto::mediaprovider::kDatabasePath);
        if (problem.empty()) {
            ok = velto::importM3u(*provider, file.c_str(), &result);
            if (!ok) problem = "the import could not read the file";
        }
        provider->shutdown();
    }

    json.key("playlist").beginObject().field("name", result.name);
    // A negative id means that no playlist was made. The playlist, members and skipped keys are
    // written after a failure too, so the line keeps its shape.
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
    if (!problem.empty()) {
        tools::reportError("veltotool m3u", file, problem);
        json.field("error", problem);
    }
    json.endObject().printLine();
    return problem.empty() ? tools::EXIT_OK : tools::EXIT_INPUT_FAILED;
}

tools::CommandRegistration reg{
    {kName, "m3u --root DIR FILE",
     "Imports the m3u/m3u8 playlist FILE (a device path of a file inside the root) into the stored\n"
     "playlist named after it, as the firmware's import does (scanning the folders it points into).\n"
     "  --root DIR  the device root (required; must exist)\n"
     "A missing root, a FILE that does not exist or is not a file, or a relative FILE is bad usage.\n"
     "output, one line:\n"
     "  playlist: name, id (null when none was made); members: device paths added, in order;\n"
     "  skipped: lines whose file was missing or is not an audio file; error when the file or the\n"
     "  library could not be read.\n",
     runM3u}};

}  // namespace
