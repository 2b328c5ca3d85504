// veltotool sacd: the SACD image reader and the rows it gives the library.
#include <cstdio>
#include <filesystem>
#include <string>

#include "library/db/mediaprovider.h"
#include "library/sacd/AnalyzeSacd.h"
#include "library/sacd/SacdImage.h"
#include "platform/os/DeviceRoot.h"
#include "tools/common/Json.h"
#include "tools/common/ToolRoot.h"
#include "tools/veltotool/Command.h"
#include "tools/veltotool/LibrarySetup.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage = "sacd FILE";

void text(tools::JsonWriter& json, const char* name, const char* value) {
    json.key(name);
    if (value)
        json.value(value);
    else
        json.null();
}

int runSacd(std::vector<std::string> args) {
    if (args.size() != 1 || args[0].rfind("--", 0) == 0) {
        std::fprintf(stderr, "usage: veltotool %s\n", kUsage);
        return tools::EXIT_USAGE;
    }
    tools::ToolRoot root;
    if (!root.prepare()) return tools::EXIT_INPUT_FAILED;
    tools::loadLibraryText(1);

    const std::string& arg = args[0];
    tools::JsonWriter json;
    json.beginObject().field("path", arg);
    std::error_code ec;
    fs::path file = fs::absolute(arg, ec);
    if (!fs::is_regular_file(file, ec)) {
        json.field("error", "no such file").endObject().printLine();
        return tools::EXIT_INPUT_FAILED;
    }
    std::string device = tools::devicePathFor(file, "sacd");
    json.field("is_sacd", velto::SacdImage::isSacdImage(device.c_str()) == 1);
    velto::SacdImage image;
    bool opened = image.open(device.c_str()) == 1;
    json.field("opened", opened);
    text(json, "album", opened ? image.get_track_album_info() : nullptr);
    text(json, "artist", opened ? image.get_track_artist_info() : nullptr);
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
    image.close();

    velto::mediaprovider provider;  // the counter for `times`; no database needed
    json.key("rows").beginArray();
    for (const auto& row : velto::buildSacdRows(device.c_str(), provider.peekTimes())) {
        tools::writeCursorRow(json, row);
    }
    json.endArray();
    if (!opened) json.field("error", "not a readable SACD image (2048-byte sectors)");
    json.endObject().printLine();
    return opened ? tools::EXIT_OK : tools::EXIT_INPUT_FAILED;
}

tools::CommandRegistration reg{{"sacd", kUsage, runSacd}};

}  // namespace
