// veltotool play: the now-playing list and the player service on the real
// audio engine. The files go into the list in order and play from the first
// until the list stops; a small receiver stands in for the now-playing
// screen and turns the list's player events into callbackPlay.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "device/DeviceManager.h"
#include "device/settings/SettingProvider.h"
#include "library/db/Md5.h"
#include "library/db/mediaprovider.h"
#include "library/sacd/SacdImage.h"
#include "platform/audio/AudioEngine.h"
#include "platform/os/DeviceRoot.h"
#include "playback/AudioProbe.h"
#include "playback/Playlist.h"
#include "playback/service/MediaPlayerService.h"
#include "runtime/Message.h"
#include "runtime/MessageQueue.h"
#include "runtime/Note.h"
#include "runtime/Time.h"
#include "tools/common/InputFile.h"
#include "tools/common/Json.h"
#include "tools/common/ToolRoot.h"
#include "tools/veltotool/Command.h"

namespace {

namespace fs = std::filesystem;

// Plays files through velto::Playlist and the player service and reports what happened as one JSON
// line. runPlay validates the options, prepares the root and its board nodes, and has linkIntoRoot
// give each file a device path and note those that look unplayable. playThroughList then wires up
// the player objects, runs the message loop and returns the events, the starts and the capture
// details. Finally runPlay reconciles the early list of skipped files with what really started.
// The index of a file on the command line ties all these steps together, so files, devicePaths and
// started must stay parallel.
constexpr const char* kName = "play";
constexpr const char* kUsage =
    "play [--root DIR] [--gapless] [--mode N] [--tracks N] [--eq PRESET] [--out FILE.wav] [--realtime] "
    "FILE...";
constexpr const char* kHelp =
    "Plays each FILE (paths of this machine) through the now-playing list and the player service\n"
    "on the real audio engine: the files go into the list in order and play from the first.\n"
    "  --root DIR     the device root (must exist; default: a temporary one)\n"
    "  --gapless      the list's gapless hand-over\n"
    "  --mode N       the list's play mode: 0 in order (default; the run ends when the list stops),\n"
    "                 1 repeat all, 2 shuffle, 3 repeat one\n"
    "  --tracks N     modes 1 to 3: the run ends once N tracks have started and the last has\n"
    "                 played (default: the number of files; repeat one plays the first file N times)\n"
    "  --eq PRESET    the equaliser on with preset 0-5 or Custom, Classic, POP, Dance, Rock, Bass\n"
    "  --out FILE.wav capture the engine's output (after the equaliser) at the output's rate and\n"
    "                 depth, as fast as decoding allows\n"
    "  --realtime     pace the output as a real device would\n"
    "output, one line:\n"
    "  events: array of {t_ms, event, index} for every player event and track start; tracks_started;\n"
    "  skipped: array of {index, path, error} for files that could not be played; frames_written,\n"
    "  sample_rate, channels, bits of the capture (null without --out; 0 when nothing was written);\n"
    "  error when no file could be played (exit 1).\n";

// The position in this array is the preset number that parsePreset returns and the settings
// receive, so the order matters.
const char* const kPresetNames[velto::kEqPresetCount] = {"Custom", "Classic", "POP", "Dance", "Rock", "Bass"};

// tMs counts from the moment playThroughList sets began, not from the first sound; index is the
// position in the list, which equals the position of the file on the command line.
struct TimedEvent {
    uint32_t tMs;
    std::string event;
    int index;
};

// These names go into the events array of the output, so a code without a case of its own shows up
// there as "unknown".
const char* eventName(int code) {
    switch (code) {
        case quorline::MEDIA_PLAYER_TERMINATED:
            return "MEDIA_PLAYER_TERMINATED";
        case quorline::MEDIA_PLAYER_EOF:
            return "MEDIA_PLAYER_EOF";
        case quorline::MEDIA_PLAYER_GAPLESS_EOF:
            return "MEDIA_PLAYER_GAPLESS_EOF";
        default:
            return "unknown";
    }
}

// Names are tried first, without regard to case, then a whole decimal number within range. "rock"
// gives 4 and "3" gives 3, while "3x", "6" and an empty text give -1. Callers rely on -1 as the
// sign of failure, and playThroughList reads it as equaliser off.
int parsePreset(const std::string& text) {
    for (int i = 0; i < velto::kEqPresetCount; ++i)
        if (strcasecmp(text.c_str(), kPresetNames[i]) == 0) return i;
    // strtol stops at the first character it cannot use, so end still at the start means no
    // digits, and end short of the terminator means trailing text.
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end || v < 0 || v >= velto::kEqPresetCount) return -1;
    return static_cast<int>(v);
}

// The switch and codec nodes a virtual board needs, unless the root has its own.
void prepareBoardNodes() {
    struct Node {
        const char* path;
        const char* value;
    };
    for (Node n :
         {Node{velto::DeviceManager::kSpdifNode, "0"}, Node{velto::DeviceManager::kHeadsetNode, "0"},
          Node{velto::DeviceManager::kCodecVolNode, "255"}, Node{velto::DeviceManager::kCodecMuteNode, "0"},
          Node{velto::DeviceManager::kLineMuteNode, "0"}, Node{velto::DeviceManager::kCodecDiffNode, "0"},
          Node{velto::DeviceManager::kCodecModeNode, "1"},
          Node{velto::DeviceManager::kBridgePlaybackDevice, ""}}) {
        std::string host = platform::devicePath(n.path);
        std::error_code ec;
        // A node that already exists keeps its value, so a root given with --root can set up its
        // own board state.
        if (fs::exists(host, ec)) continue;
        fs::create_directories(fs::path(host).parent_path(), ec);
        std::ofstream(host) << n.value;
    }
}

struct Skipped {
    int index;
    std::string path;
    std::string error;
};

// The list holds device paths: each file is linked into the root under a
// folder of its own, so files from anywhere on the machine can be played.
// A file that cannot be read is still linked (the list skips it as it
// would on the board), and named with the reason.
bool linkIntoRoot(const std::vector<std::string>& files, std::vector<std::string>* devicePaths,
                  std::vector<Skipped>* skipped) {
    const std::string folder = "/data/media/0/veltotool-play";
    std::error_code ec;
    fs::create_directories(platform::devicePath(folder), ec);
    if (ec) {
        std::fprintf(stderr, "veltotool play: cannot make %s: %s\n", folder.c_str(), ec.message().c_str());
        return false;
    }
    for (size_t i = 0; i < files.size(); ++i) {
        fs::path source = fs::absolute(files[i], ec);
        // The index in front keeps files of the same name apart: /a/x.flac and /b/x.flac become
        // 0-x.flac and 1-x.flac. The original name and extension stay at the end.
        std::string device = folder + "/" + std::to_string(i) + "-" + source.filename().string();
        std::string host = platform::devicePath(device);
        // A root used before may still hold a link of this name, and create_symlink fails when the
        // name is taken.
        fs::remove(host, ec);
        fs::create_symlink(source, host, ec);
        if (ec) {
            std::fprintf(stderr, "veltotool play: cannot link %s: %s\n", files[i].c_str(),
                         ec.message().c_str());
            return false;
        }
        // Pushed before the file is checked, so an unplayable file also gets its entry and
        // devicePaths[i] always belongs to files[i].
        devicePaths->push_back(device);
        std::string problem = tools::regularFileProblem(files[i]);
        // The checks run from left to right and stop early: an unreadable file is not examined
        // further, and a SACD image is accepted without the sample rate probe. The image test
        // takes the device path, the probe the host path.
        if (problem.empty() && velto::SacdImage::isSacdImage(device.c_str()) != 1 &&
            velto::probeSampleRate(host.c_str()) <= 0)
            problem = "not an audio file the engine can open";
        if (!problem.empty()) {
            tools::reportError("veltotool play", files[i], problem);
            skipped->push_back({static_cast<int>(i), files[i], problem});
        }
    }
    return true;
}

// The validated command line as playThroughList needs it. runPlay fills it by position, so a new
// or moved field must be matched there.
struct PlayOptions {
    bool gapless = false;
    bool realtime = false;
    int mode = velto::PLAY_MODE_ORDER;
    // Read only in the repeating modes; in order, the list ends the run by itself.
    long tracksWanted = 0;
    int preset = -1;
    bool hasOut = false;
    std::string outPath;
};

// Gathered inside playThroughList and returned by value, because the list, the player and the
// queue are gone once that function returns.
struct PlayResult {
    std::vector<TimedEvent> events;
    int tracksStarted = 0;
    std::vector<bool> started;  // per file
    platform::audio::CaptureInfo capture;
};

PlayResult playThroughList(const PlayOptions& o, const std::vector<std::string>& files,
                           const std::vector<std::string>& devicePaths) {
    // Stays in force for the whole function, which is why the results are returned and printed by
    // runPlay afterwards.
    tools::FirmwareOutput quiet;
    PlayResult result;
    const bool gapless = o.gapless, realtime = o.realtime, hasOut = o.hasOut;
    const int mode = o.mode, preset = o.preset;
    const long tracksWanted = o.tracksWanted;
    const std::string& outPath = o.outPath;
    platform::audio::OutputConfig output;
    if (hasOut) {
        output.kind = platform::audio::OutputConfig::WAV;
        output.wavPath = outPath;
    } else {
        output.kind = platform::audio::OutputConfig::NUL;
    }
    output.paced = realtime;
    platform::audio::closeCapture();
    // The output is chosen before the service and the list exist, so the first track already plays
    // into it.
    platform::audio::setOutputConfig(output);

    velto::Note note;
    note.open();
    velto::SettingProvider& settings = velto::gSettingProvider();
    settings.initialize();
    // Written in both cases, so that without --eq a value already in the settings does not switch
    // the equaliser on.
    settings.update(velto::SETTING_EQ_OPEN, preset >= 0 ? 1 : 0);
    if (preset >= 0) settings.update(velto::SETTING_EQMODE, preset);
    velto::mediaprovider& provider = velto::gMediaProvider();
    provider.initialize();
    velto::DeviceManager device;
    device.setNote(&note);
    // The virtual codec applies the volume to the capture: full scale unless
    // the root keeps a volume of its own.
    int volume = 255;
    note.getInt(velto::kNoteVolume, &volume);
    device.setVolume(volume);
    velto::MessageQueue queue;
    quorline::MediaPlayerService service;

    // The context holds plain pointers to the locals above. They are declared before the list and
    // so are destroyed after it; keep that order when adding another.
    velto::PlaylistContext context;
    context.player = &service;
    context.provider = &provider;
    context.settings = &settings;
    context.device = &device;
    context.note = &note;
    context.queue = &queue;
    velto::Playlist list(context);
    list.setGapless(gapless ? velto::kGaplessTimeMs : 0);
    list.setPlayMode(mode);

    // Guards the event list and the start counters, which the start hook, the message loop and
    // startedSoFar all touch. It is not recursive, so neither lambda may be called while it is
    // held.
    std::mutex eventsMutex;
    std::vector<TimedEvent> events;
    std::vector<bool> started(files.size(), false);
    int tracksStarted = 0;
    const uint32_t began = velto::monotonicMs();
    auto recordStart = [&](int index) {
        std::lock_guard<std::mutex> lock(eventsMutex);
        ++tracksStarted;
        // An index outside the files still counts as a start and is logged as an event, but marks
        // no file as started.
        if (index >= 0 && static_cast<size_t>(index) < started.size())
            started[static_cast<size_t>(index)] = true;
        events.push_back({velto::elapsed(velto::monotonicMs(), began), "track_start", index});
    };
    auto startedSoFar = [&]() {
        std::lock_guard<std::mutex> lock(eventsMutex);
        return tracksStarted;
    };
    list.setTrackStartHook(recordStart);
    for (size_t i = 0; i < devicePaths.size(); ++i) {
        velto::MediaInfo info;
        info.id = -1;  // not a library row: the list tells items apart by path
        info.path = devicePaths[i];
        info.name = fs::path(files[i]).filename().string();
        info.md5 = velto::md5OfPath(devicePaths[i].c_str());
        list.addItem(info);
    }
    list.setCurrent(0);

    const bool repeats = mode != velto::PLAY_MODE_ORDER;
    if (list.startPlay()) {
        // The receiver the now-playing screen will be: the end of a track moves the list on.
        while (list.isActive()) {
            // A gapless hand-over starts the next track without an end event.
            if (repeats && startedSoFar() > tracksWanted) break;
            velto::Message m;
            // The wait is limited to 50 ms so that the loop looks again at isActive() and the
            // start count even when no message arrives.
            if (!queue.getMessageMs(m, 50)) continue;
            if (m.id != velto::VM_PLAYER_EVENT) continue;
            {
                // The lock covers only this block. callbackPlay below can start a track, whose
                // hook takes the same mutex, and would hang if it were still held.
                std::lock_guard<std::mutex> lock(eventsMutex);
                events.push_back({velto::elapsed(velto::monotonicMs(), began),
                                  eventName(static_cast<int>(m.p1)), list.getCurrent()});
            }
            // An end raised by a player the list has since replaced must not move it on.
            if (m.p1 != quorline::MEDIA_PLAYER_EOF || !list.isCurrentPlayerEvent(m.p1, m.p2)) continue;
            // Without a gapless hand-over, the end event of the last wanted track arrives while
            // the count equals the target. With --tracks 3, the end of the third track stops the
            // run before callbackPlay can start a fourth.
            if (repeats && startedSoFar() >= tracksWanted) break;
            // Comparing the count before and after callbackPlay shows whether the hook has already
            // reported the restart, so that it is not recorded twice.
            int before = startedSoFar();
            list.callbackPlay();
            // Repeat one plays the same file again by seeking back in the
            // running player: a track start all the same.
            if (mode == velto::PLAY_MODE_REPEAT_ONE && list.isActive() && startedSoFar() == before)
                recordStart(list.getCurrent());
        }
    }
    // The list stops first so that playback is over when the capture details are taken, and they
    // are copied before the capture is closed.
    list.stop();
    result.capture = platform::audio::captureInfo();
    platform::audio::closeCapture();
    result.events = std::move(events);
    result.tracksStarted = tracksStarted;
    result.started = std::move(started);
    return result;
}

int runPlay(std::vector<std::string> args) {
    tools::ParsedArgs parsed;
    if (!tools::parseCommandArgs(kName, args,
                                 {{"--root", true},
                                  {"--gapless", false},
                                  {"--realtime", false},
                                  {"--mode", true},
                                  {"--tracks", true},
                                  {"--eq", true},
                                  {"--out", true}},
                                 parsed))
        return tools::EXIT_USAGE;
    const bool gapless = parsed.has("--gapless");
    const bool realtime = parsed.has("--realtime");
    int mode = velto::PLAY_MODE_ORDER;
    if (auto text = parsed.value("--mode")) {
        long v = 0;
        if (!tools::parseInteger(*text, 0, 3, v))
            return tools::usageError(kName, "--mode takes 0, 1, 2 or 3");
        mode = static_cast<int>(v);
    }
    const std::vector<std::string>& files = parsed.positionals();
    // By default there are as many starts as files, so two files in mode 3 play the first one
    // twice.
    long tracksWanted = static_cast<long>(files.size());
    if (auto text = parsed.value("--tracks")) {
        if (!tools::parseInteger(*text, 1, 1000000, tracksWanted))
            return tools::usageError(kName, "--tracks takes a number of tracks from 1");
        if (mode == velto::PLAY_MODE_ORDER)
            return tools::usageError(kName, "--tracks is for modes 1 to 3; in order the list ends by itself");
    }
    int preset = -1;
    if (auto text = parsed.value("--eq")) {
        preset = parsePreset(*text);
        if (preset < 0) return tools::usageError(kName, "unknown equaliser preset '" + *text + "'");
    }
    const bool hasOut = parsed.has("--out");
    std::string outPath;
    if (hasOut) {
        std::error_code ec;
        // The absolute path gives the folder check a parent to look at even for a bare name such
        // as out.wav. The folder must already exist; it is not created here.
        outPath = fs::absolute(*parsed.value("--out"), ec).string();
        std::string folderProblem = tools::directoryProblem(fs::path(outPath).parent_path().string());
        if (!folderProblem.empty())
            return tools::usageError(kName, "--out " + *parsed.value("--out") + ": " + folderProblem);
    }
    if (files.empty()) return tools::usageError(kName, "no FILE given");
    tools::ToolRoot root;
    std::string error;
    // --root is optional here: without it, name() is not called and prepare() sets up a temporary
    // root.
    if (auto dir = parsed.value("--root"); dir && !root.name(*dir, error))
        return tools::usageError(kName, error);
    if (!root.prepare(error)) {
        std::fprintf(stderr, "veltotool play: %s\n", error.c_str());
        return tools::EXIT_INPUT_FAILED;
    }
    // Needs the prepared root to resolve the node paths, and must come before DeviceManager is
    // created in playThroughList.
    prepareBoardNodes();

    std::vector<std::string> devicePaths;
    std::vector<Skipped> skipped;
    if (!linkIntoRoot(files, &devicePaths, &skipped)) return tools::EXIT_INPUT_FAILED;

    PlayOptions options{gapless, realtime, mode, tracksWanted, preset, hasOut, outPath};
    PlayResult result = playThroughList(options, files, devicePaths);
    const std::vector<bool>& started = result.started;
    const int tracksStarted = result.tracksStarted;
    const platform::audio::CaptureInfo& capture = result.capture;

    // The player has the last word: a file it started was playable after all.
    skipped.erase(std::remove_if(skipped.begin(), skipped.end(),
                                 [&](const Skipped& s) { return started[static_cast<size_t>(s.index)]; }),
                  skipped.end());
    // Whatever the list passed over without a start, and no reason known
    // yet, the player itself refused.
    if (mode == velto::PLAY_MODE_ORDER) {
        // Only the in-order mode passes over the whole list. In the other modes a run may end
        // before reaching a file, as with --tracks 1 and three files, so a missing start proves
        // nothing there.
        for (size_t i = 0; i < files.size(); ++i) {
            bool named = false;
            for (const auto& s : skipped) named = named || s.index == static_cast<int>(i);
            if (!started[i] && !named) {
                tools::reportError("veltotool play", files[i], "the player could not start it");
                skipped.push_back({static_cast<int>(i), files[i], "the player could not start it"});
            }
        }
    }
    // Refusals found after playing were added at the end; with file 3 noted early and file 1 late,
    // sorting puts them back as 1, 3.
    std::sort(skipped.begin(), skipped.end(), [](const auto& a, const auto& b) { return a.index < b.index; });

    tools::JsonWriter json;
    json.beginObject();
    json.key("events").beginArray();
    for (const TimedEvent& e : result.events) {
        json.beginObject();
        json.field("t_ms", static_cast<int64_t>(e.tMs)).field("event", e.event).field("index", e.index);
        json.endObject();
    }
    json.endArray();
    json.field("tracks_started", tracksStarted);
    json.key("skipped").beginArray();
    for (const Skipped& s : skipped)
        json.beginObject().field("index", s.index).field("path", s.path).field("error", s.error).endObject();
    json.endArray();
    if (hasOut) {
        // Nothing captured is still a capture: zero frames, not unknown.
        json.field("frames_written", capture.framesWritten);
        json.field("sample_rate", capture.sampleRate);
        json.field("channels", capture.channels);
        json.field("bits", capture.bits);
    } else {
        for (const char* name : {"frames_written", "sample_rate", "channels", "bits"}) json.key(name).null();
    }
    // One started track is enough for exit 0; files that could not be played then appear under
    // skipped alone.
    if (tracksStarted == 0) {
        std::fprintf(stderr, "veltotool play: no file could be played\n");
        json.field("error", "no file could be played");
    }
    json.endObject();
    json.printLine();
    return tracksStarted > 0 ? tools::EXIT_OK : tools::EXIT_INPUT_FAILED;
}

tools::CommandRegistration reg{{kName, kUsage, kHelp, runPlay}};

}  // namespace
