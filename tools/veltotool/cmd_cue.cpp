// veltotool cue: the CUE reader on a sheet of this machine.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "library/cue/CCue.h"
#include "platform/os/DeviceRoot.h"
#include "tools/common/InputFile.h"
#include "tools/common/Json.h"
#include "tools/common/ToolRoot.h"
#include "tools/veltotool/Command.h"
#include "tools/veltotool/LibrarySetup.h"

namespace fs = std::filesystem;

namespace {

// Checks the command line, prepares a device root and a code page, loads one CUE sheet through
// velto::CCue and prints its encoding and tracks as a single JSON line. Usage mistakes leave with
// exit 2 before any JSON is started. Once the object is open, a failure goes through failSheet and
// a success runs to the end of runCue, and both close and print that same object. The root and the
// code page come before the load because the path mapping and the decoding of legacy text depend
// on them.
constexpr const char* kName = "cue";

// The caller must have opened the outer object; this closes and prints it, so the result has to be
// returned at once with nothing more written to json.
int failSheet(tools::JsonWriter& json, const std::string& input, const std::string& reason) {
    tools::reportError("veltotool cue", input, reason);
    json.field("error", reason).endObject().printLine();
    return tools::EXIT_INPUT_FAILED;
}

// The reader opens device paths: a sheet outside the root is seen through a
// link inside it.
int runCue(std::vector<std::string> args) {
    tools::ParsedArgs parsed;
    if (!tools::parseCommandArgs(kName, args, {{"--lang", true}}, parsed)) return tools::EXIT_USAGE;
    int language = 1;
    if (auto lang = parsed.value("--lang"); lang && !tools::parseLanguage(*lang, language))
        return tools::usageError(kName, "--lang takes a language id from 0 to 13, not '" + *lang + "'");
    if (parsed.positionals().size() != 1)
        return tools::usageError(kName, parsed.positionals().empty() ? "no FILE given" : "one FILE only");
    tools::ToolRoot root;
    std::string error;
    if (!root.prepare(error)) {
        std::fprintf(stderr, "veltotool cue: %s\n", error.c_str());
        return tools::EXIT_INPUT_FAILED;
    }
    tools::loadLibraryText(language);
    // A missing code page does not stop the run: loadLibraryText then sets a null page, and this
    // note appears in verbose mode only.
    if (!velto::CodePages::current() && tools::verbose()) {
        std::fprintf(stderr,
                     "veltotool cue: no code page for language %d (device image not built?); "
                     "legacy texts decode as ASCII only\n",
                     language);
    }

    const std::string& arg = parsed.positionals()[0];
    tools::JsonWriter json;
    json.beginObject().field("path", arg);
    std::string problem = tools::regularFileProblem(arg);
    if (!problem.empty()) return failSheet(json, arg, problem);
    std::error_code ec;
    velto::CCue cue;
    int loaded;
    {
        tools::FirmwareOutput quiet;
        // The path is made absolute first because devicePathFor links the parent folder, and a
        // bare name such as a.cue has none. A sheet /music/Album/a.cue outside the root is opened
        // as /data/media/0/.veltotool/cue/Album/a.cue.
        loaded = cue.file_load(tools::devicePathFor(fs::absolute(arg, ec), "cue").c_str());
    }
    if (loaded != 0) {
        struct stat st;
        // The size serves only to choose a more exact reason; a sheet within the limit that still
        // failed to load gets the general one below.
        if (::stat(arg.c_str(), &st) == 0 && st.st_size > velto::CCue::kMaxFileBytes)
            return failSheet(json, arg,
                             "the sheet is " + std::to_string(st.st_size) + " bytes, above the reader's " +
                                 std::to_string(velto::CCue::kMaxFileBytes));
        return failSheet(json, arg, "the sheet cannot be read whole");
    }
    json.field("encoding", velto::CCue::encodingName(cue.encoding()));
    json.key("tracks").beginArray();
    for (int i = 0; i < cue.getTrackCount(); ++i) {
        velto::CueTrack t;
        // A track that getTrack refuses is left out, so the array can be shorter than
        // getTrackCount().
        if (cue.getTrack(i, t) != 0) continue;
        json.beginObject();
        json.field("start_ms", t.start).field("length_ms", t.length);
        // The reader keeps "none" as an empty text; the contract says null.
        for (auto [name, text] :
             {std::pair{"title", &t.title}, {"performer", &t.performer}, {"album", &t.album}}) {
            json.key(name);
            if (text->empty())
                json.null();
            else
                json.value(*text);
        }
        json.endObject();
    }
    json.endArray().endObject().printLine();
    return tools::EXIT_OK;
}

tools::CommandRegistration reg{
    {kName, "cue [--lang ID] FILE",
     "Reads the CUE sheet FILE (a path of this machine) with the firmware's CUE reader;\n"
     "legacy sheets decode with the code page of UI language ID (default 1).\n"
     "output, one line:\n"
     "  path; encoding: \"utf-8\", \"gb2312\", \"big5\" or \"codepage\"; tracks: array of\n"
     "  start_ms, length_ms, title, performer, album (null when the sheet has none);\n"
     "  error when the sheet could not be read (missing, unreadable, above 9999 bytes).\n",
     runCue}};

}  // namespace
