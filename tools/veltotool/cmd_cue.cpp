// veltotool cue: the CUE reader on a sheet of this machine.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "library/cue/CCue.h"
#include "platform/os/DeviceRoot.h"
#include "tools/common/Json.h"
#include "tools/common/ToolRoot.h"
#include "tools/veltotool/Command.h"
#include "tools/veltotool/LibrarySetup.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage = "cue [--lang ID] FILE";

bool parseLanguage(const std::string& text, int& id) {
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < 0 || v > velto::CodePages::kMaxLanguage) return false;
    id = static_cast<int>(v);
    return true;
}

// The reader opens device paths: a sheet outside the root is seen through a
// link inside it.
int runCue(std::vector<std::string> args) {
    std::string lang = "1";
    int language = 1;
    if (tools::takeValueOption(args, "--lang", lang) && !parseLanguage(lang, language)) {
        std::fprintf(stderr, "veltotool cue: --lang takes a language id from 0 to %d\n",
                     velto::CodePages::kMaxLanguage);
        return tools::EXIT_USAGE;
    }
    if (args.size() != 1 || args[0].rfind("--", 0) == 0) {
        std::fprintf(stderr, "usage: veltotool %s\n", kUsage);
        return tools::EXIT_USAGE;
    }
    tools::ToolRoot root;
    if (!root.prepare()) return tools::EXIT_INPUT_FAILED;
    tools::loadLibraryText(language);
    if (!velto::CodePages::current()) {
        std::fprintf(stderr,
                     "veltotool cue: no code page for language %d (device image not built?); "
                     "legacy texts decode as ASCII only\n",
                     language);
    }

    const std::string& arg = args[0];
    tools::JsonWriter json;
    json.beginObject().field("path", arg);
    std::error_code ec;
    fs::path file = fs::absolute(arg, ec);
    if (!fs::is_regular_file(file, ec)) {
        json.field("error", "no such file").endObject().printLine();
        return tools::EXIT_INPUT_FAILED;
    }
    velto::CCue cue;
    if (cue.file_load(tools::devicePathFor(file, "cue").c_str()) != 0) {
        json.field("error", "the sheet cannot be read whole or is above 9999 bytes").endObject().printLine();
        return tools::EXIT_INPUT_FAILED;
    }
    json.field("encoding", velto::CCue::encodingName(cue.encoding()));
    json.key("tracks").beginArray();
    for (int i = 0; i < cue.getTrackCount(); ++i) {
        velto::CueTrack t;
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

tools::CommandRegistration reg{{"cue", kUsage, runCue}};

}  // namespace
