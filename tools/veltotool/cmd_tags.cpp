// veltotool tags: the tag reader's full probe and the library row of files.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "library/db/Md5.h"
#include "library/db/mediaprovider.h"
#include "library/scan/AudioFileArray.h"
#include "library/scan/Walk.h"
#include "library/tags/AnalyzeAudio.h"
#include "library/tags/TagReader.h"
#include "platform/os/DeviceRoot.h"
#include "tools/common/Json.h"
#include "tools/common/ToolRoot.h"
#include "tools/veltotool/Command.h"
#include "tools/veltotool/LibrarySetup.h"

namespace fs = std::filesystem;

namespace {

const char* const kTagNames[velto::kTagKeyCount] = {"title", "artist",       "album",    "date", "track",
                                                    "genre", "album_artist", "composer", "disc", "duration"};

velto::AudioFileEntry entryFor(const std::string& devicePath) {
    std::string folder = devicePath.substr(0, devicePath.rfind('/'));
    velto::AudioFileArray list;
    velto::listFile(folder, false, nullptr, list);
    for (const auto& e : list)
        if (e.path == devicePath) return e;
    // Not an audio name the walk would take: the same entry without a picture.
    return velto::AudioFileEntry{devicePath, "", velto::md5OfPath(devicePath.c_str())};
}

int runTags(std::vector<std::string> args) {
    tools::ToolRoot root;
    if (!root.takeOption(args)) return tools::EXIT_USAGE;
    std::string lang = "1";
    tools::takeValueOption(args, "--lang", lang);
    if (args.empty()) {
        std::fprintf(stderr, "usage: veltotool tags [--root DIR] [--lang ID] FILE...\n");
        return tools::EXIT_USAGE;
    }
    if (!root.prepare()) return tools::EXIT_INPUT_FAILED;
    tools::loadLibraryText(std::atoi(lang.c_str()));
    velto::mediaprovider provider;  // the counter for `times`; no database needed
    int exitCode = tools::EXIT_OK;
    int index = 0;
    for (const auto& arg : args) {
        tools::JsonWriter json;
        json.beginObject().field("path", arg);
        std::error_code ec;
        fs::path file = fs::absolute(arg, ec);
        if (!fs::is_regular_file(file, ec)) {
            json.field("error", "no such file").endObject().printLine();
            exitCode = tools::EXIT_INPUT_FAILED;
            continue;
        }
        std::string device = tools::devicePathFor(file, std::to_string(index++));

        velto::TagReader reader;
        bool opened = reader.open(device.c_str(), true) != 0;
        json.key("tags").beginObject();
        for (int k = 0; k < velto::kTagKeyCount; ++k) {
            char text[velto::TagReader::kTagBytes];
            json.key(kTagNames[k]);
            if (opened && reader.GetTags(k, text))
                json.value(text);
            else
                json.null();
        }
        json.endObject();
        json.key("probe").beginObject();
        if (opened) {
            json.field("bit_depth", reader.bitDepth()).field("sample_rate", reader.sampleRate());
            json.field("bit_rate", reader.bitRate()).field("duration_ms", reader.duration());
        } else {
            json.key("bit_depth")
                .null()
                .key("sample_rate")
                .null()
                .key("bit_rate")
                .null()
                .key("duration_ms")
                .null();
        }
        json.endObject();
        json.key("picture").beginObject();
        json.field("kind", opened ? reader.getPicture() : -1);
        json.field("bytes", static_cast<int64_t>(opened ? reader.pictureLength() : 0));
        json.endObject();
        reader.close();

        velto::CursorRow row;
        {
            tools::StdoutToStderr quiet;
            velto::analyzeAudioID3(provider, entryFor(device), row);
        }
        json.key("row");
        tools::writeCursorRow(json, row);
        if (!opened) {
            json.field("error", "the container layer cannot read the file");
            exitCode = tools::EXIT_INPUT_FAILED;
        }
        json.endObject().printLine();
    }
    return exitCode;
}

tools::CommandRegistration reg{{"tags", "tags [--root DIR] [--lang ID] FILE...", runTags}};

}  // namespace
