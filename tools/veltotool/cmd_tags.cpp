// veltotool tags: the tag reader's full probe and the library row of files.
#include <cstdio>
#include <filesystem>
#include <string>

#include "library/db/Md5.h"
#include "library/db/mediaprovider.h"
#include "library/scan/AudioFileArray.h"
#include "library/scan/Walk.h"
#include "library/tags/AnalyzeAudio.h"
#include "library/tags/TagReader.h"
#include "platform/os/DeviceRoot.h"
#include "tools/common/InputFile.h"
#include "tools/common/Json.h"
#include "tools/common/ToolRoot.h"
#include "tools/veltotool/Command.h"
#include "tools/veltotool/LibrarySetup.h"

namespace fs = std::filesystem;

namespace {

// Probes each named file twice over: a TagReader supplies the tag texts, stream figures and
// picture details, and analyzeAudioID3 then builds the library row from the file's path entry.
// Both work on a device path derived from the argument, so the root has to be prepared before the
// first file is touched. Each argument yields one JSON line, and a file that fails still gets its
// line, with an error field, while the loop goes on to the next. The exit code remembers that a
// failure happened.
constexpr const char* kName = "tags";

// Position is the tag key passed to GetTags, so the order must match the reader's keys: index 0
// prints as "title", index 9 as "duration".
const char* const kTagNames[velto::kTagKeyCount] = {"title", "artist",       "album",    "date", "track",
                                                    "genre", "album_artist", "composer", "disc", "duration"};

// Lists the file's folder and picks the entry with the same path, so the row starts from what the
// walk itself would produce. For "/x/a.flac" the folder is "/x".
velto::AudioFileEntry entryFor(const std::string& devicePath) {
    std::string folder = devicePath.substr(0, devicePath.rfind('/'));
    velto::AudioFileArray list;
    velto::listFile(folder, false, nullptr, list);
    for (const auto& e : list)
        if (e.path == devicePath) return e;
    // Not an audio name the walk would take: the same entry without a picture.
    return velto::AudioFileEntry{devicePath, "", velto::md5OfPath(devicePath.c_str())};
}

// Expects the outermost JSON object to be still open, since it adds the error field, closes that
// object and prints the line. The caller must not write to json afterwards.
int failFile(tools::JsonWriter& json, const std::string& input, const std::string& reason) {
    tools::reportError("veltotool tags", input, reason);
    json.field("error", reason).endObject().printLine();
    return tools::EXIT_INPUT_FAILED;
}

int runTags(std::vector<std::string> args) {
    tools::ParsedArgs parsed;
    if (!tools::parseCommandArgs(kName, args, {{"--root", true}, {"--lang", true}}, parsed))
        return tools::EXIT_USAGE;
    // Stays 1 unless --lang is given; a value that parseLanguage refuses ends the command before
    // any root is prepared.
    int language = 1;
    if (auto lang = parsed.value("--lang"); lang && !tools::parseLanguage(*lang, language))
        return tools::usageError(kName, "--lang takes a language id from 0 to 13, not '" + *lang + "'");
    if (parsed.positionals().empty()) return tools::usageError(kName, "no FILE given");
    tools::ToolRoot root;
    std::string error;
    // A root named by the user has to be set before prepare(), which otherwise works without one.
    if (auto dir = parsed.value("--root"); dir && !root.name(*dir, error))
        return tools::usageError(kName, error);
    if (!root.prepare(error)) {
        std::fprintf(stderr, "veltotool tags: %s\n", error.c_str());
        return tools::EXIT_INPUT_FAILED;
    }
    tools::loadLibraryText(language);
    velto::mediaprovider provider;  // the counter for `times`; no database needed
    // Only ever changed to the failure code, so one bad file among several good ones still decides
    // the exit status.
    int exitCode = tools::EXIT_OK;
    int index = 0;
    for (const auto& arg : parsed.positionals()) {
        tools::JsonWriter json;
        json.beginObject().field("path", arg);
        // An argument refused here never reaches the reader, so its line holds just path and
        // error.
        std::string problem = tools::regularFileProblem(arg);
        if (!problem.empty()) {
            exitCode = failFile(json, arg, problem);
            continue;
        }
        std::error_code ec;
        // The index goes up only for arguments that passed the check above: with a good, a missing
        // and a good file, the two good ones get "0" and "1".
        std::string device = tools::devicePathFor(fs::absolute(arg, ec), std::to_string(index++));

        velto::TagReader reader;
        // Declared outside the block because quiet must last only for the open call, while the
        // result is needed until the end of the pass.
        bool opened;
        {
            tools::FirmwareOutput quiet;
            opened = reader.open(device.c_str(), true) != 0;
        }
        // Copied before close() so that the error text chosen further down does not depend on a
        // closed reader.
        bool timedOut = reader.timedOut();
        json.key("tags").beginObject();
        for (int k = 0; k < velto::kTagKeyCount; ++k) {
            char text[velto::TagReader::kTagBytes];
            json.key(kTagNames[k]);
            // A tag is null both when the file did not open and when the reader has no text for
            // that key, so the ten keys are present either way.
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
            // Writes the same four keys as the branch above, keeping the shape of the line equal
            // for files that failed to open.
            for (const char* name : {"bit_depth", "sample_rate", "bit_rate", "duration_ms"})
                json.key(name).null();
        }
        json.endObject();
        json.key("picture").beginObject();
        json.field("kind", opened ? reader.getPicture() : -1);
        json.field("bytes", static_cast<int64_t>(opened ? reader.pictureLength() : 0));
        json.endObject();
        reader.close();

        velto::CursorRow row;
        {
            tools::FirmwareOutput quiet;
            // The row comes from the path entry, not from the reader closed above, and is built
            // even when the open failed. The shared provider carries its state from one file to
            // the next.
            velto::analyzeAudioID3(provider, entryFor(device), row);
        }
        json.key("row");
        tools::writeCursorRow(json, row);
        if (!opened) {
            exitCode = failFile(json, arg,
                                timedOut ? "reading the file took longer than the reader's deadline"
                                         : "not an audio file the container layer can read");
            continue;
        }
        json.endObject().printLine();
    }
    return exitCode;
}

// The usage text does more than inform: printHelp searches it for "--lang" to decide whether to
// append the language list.
tools::CommandRegistration reg{
    {kName, "tags [--root DIR] [--lang ID] FILE...",
     "Reads each FILE (a path of this machine) with the tag reader's full probe and builds\n"
     "the library row the scanner would store for it (folder picture found as the walk\n"
     "finds it), with UI language ID current (default 1).\n"
     "  --root DIR  the device root to work in (must exist; default: a temporary one)\n"
     "  --lang ID   the current UI language (0..13)\n"
     "output, one line per FILE:\n"
     "  path; tags: title, artist, album, date, track, genre, album_artist, composer,\n"
     "  disc, duration (text or null); probe: bit_depth, sample_rate, bit_rate,\n"
     "  duration_ms; picture: kind (-1 none), bytes; row: the 19 pairs of the library\n"
     "  row in order (times, inPlay, track, disc_num, duration as numbers); error when\n"
     "  the file could not be read. A text that is not UTF-8 gets <key>_bytes (hex).\n",
     runTags}};

}  // namespace
