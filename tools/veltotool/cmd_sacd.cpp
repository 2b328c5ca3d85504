// veltotool sacd: the SACD image reader and the rows it gives the library.
#include <cstdio>
#include <filesystem>
#include <string>

#include "library/db/mediaprovider.h"
#include "library/sacd/AnalyzeSacd.h"
#include "library/sacd/SacdImage.h"
#include "platform/os/DeviceRoot.h"
#include "tools/common/InputFile.h"
#include "tools/common/Json.h"
#include "tools/common/ToolRoot.h"
#include "tools/veltotool/Command.h"
#include "tools/veltotool/LibrarySetup.h"

namespace fs = std::filesystem;

namespace {

// Opens one SACD image and prints, as a single JSON line, what the reader finds in it and the
// library rows built from it. runSacd checks the arguments, prepares the tool root, rejects
// unusable paths and turns the host path into a device path. describe then reads the image and
// builds the rows separately from the same device path. The JSON object is begun by runSacd,
// closed by describe and printed by runSacd again, so neither works without the other's half.
constexpr const char* kName = "sacd";

// A null pointer becomes a JSON null, which keeps an absent text distinct from an empty one.
void text(tools::JsonWriter& json, const char* name, const char* value) {
    json.key(name);
    if (value)
        json.value(value);
    else
        json.null();
}

// The reader's view of the image; false when it could not be opened.
bool describe(tools::JsonWriter& json, const std::string& arg, const std::string& device) {
    // Lives until describe returns, so it spans the reader calls as well as the row building.
    tools::FirmwareOutput quiet;
    // The quick test and the real open are reported separately, because one can succeed where the
    // other fails.
    json.field("is_sacd", velto::SacdImage::isSacdImage(device.c_str()) == 1);
    velto::SacdImage image;
    bool opened = image.open(device.c_str()) == 1;
    json.field("opened", opened);
    text(json, "album", opened ? image.get_track_album_info() : nullptr);
    text(json, "artist", opened ? image.get_track_artist_info() : nullptr);
    // The two-channel count also bounds the track loop below; the multichannel area is only
    // counted, so its titles and durations do not appear.
    int two = image.get_track_count(velto::SacdImage::KIND_TWO_CHANNEL);
    json.field("two_channel_tracks", two);
    json.field("multichannel_tracks", image.get_track_count(velto::SacdImage::KIND_MULTICHANNEL));
    json.key("tracks").beginArray();
    for (int i = 0; i < two; ++i) {
        json.beginObject();
        text(json, "title", image.get_track_title_info(i));
        json.field("duration_ms", image.get_track_duration(i));
        text(json, "genre", image.get_track_genre_info(i));
        json.endObject();
    }
    json.endArray();
    // The row builder takes the path, not this object, so the image can be closed before it runs.
    image.close();

    velto::mediaprovider provider;  // the counter for `times`; no database needed
    json.key("rows").beginArray();
    // Rows are asked for even when the open above failed, so the output shows what the builder
    // makes of such a file too.
    for (const auto& row : velto::buildSacdRows(device.c_str(), provider.peekTimes())) {
        tools::writeCursorRow(json, row);
    }
    json.endArray();
    const char* reason = "not a readable SACD image (2048-byte sectors)";
    // The error is added last, after the fields already written, and the object is closed on both
    // outcomes.
    if (!opened) {
        tools::reportError("veltotool sacd", arg, reason);
        json.field("error", reason);
    }
    json.endObject();
    return opened;
}

int runSacd(std::vector<std::string> args) {
    tools::ParsedArgs parsed;
    if (!tools::parseCommandArgs(kName, args, {}, parsed)) return tools::EXIT_USAGE;
    if (parsed.positionals().size() != 1)
        return tools::usageError(kName, parsed.positionals().empty() ? "no FILE given" : "one FILE only");
    tools::ToolRoot root;
    std::string error;
    // The root is prepared before the file is looked at, so a failure here prints a plain message
    // and no JSON line.
    if (!root.prepare(error)) {
        std::fprintf(stderr, "veltotool sacd: %s\n", error.c_str());
        return tools::EXIT_INPUT_FAILED;
    }
    tools::loadLibraryText(1);

    const std::string& arg = parsed.positionals()[0];
    tools::JsonWriter json;
    json.beginObject().field("path", arg);
    std::string problem = tools::regularFileProblem(arg);
    if (!problem.empty()) {
        tools::reportError("veltotool sacd", arg, problem);
        json.field("error", problem).endObject().printLine();
        return tools::EXIT_INPUT_FAILED;
    }
    std::error_code ec;
    // The reader gets the device path, while messages and the path field keep the argument as
    // typed. The error_code overload keeps absolute from throwing on a filesystem error.
    std::string device = tools::devicePathFor(fs::absolute(arg, ec), "sacd");
    bool opened = describe(json, arg, device);
    json.printLine();
    return opened ? tools::EXIT_OK : tools::EXIT_INPUT_FAILED;
}

tools::CommandRegistration reg{
    {kName, "sacd FILE",
     "Reads the SACD image FILE (a path of this machine) with the firmware's SACD reader\n"
     "and builds the library rows the scanner would store for it.\n"
     "output, one line:\n"
     "  path; is_sacd (the quick test); opened; album; artist; two_channel_tracks;\n"
     "  multichannel_tracks; tracks: array over the two-channel area of title,\n"
     "  duration_ms, genre; rows: the library rows (as in tags); error when the\n"
     "  file could not be read or is not an image the reader can open.\n",
     runSacd}};

}  // namespace
