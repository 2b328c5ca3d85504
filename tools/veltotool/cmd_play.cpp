// veltotool play: the now-playing list and the player service on the real
// audio engine. The files go into the list in order and play from the first
// until the list stops; a small receiver stands in for the now-playing
// screen and turns the list's player events into callbackPlay.
#include <strings.h>
#include <unistd.h>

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
#include "platform/audio/AudioEngine.h"
#include "platform/os/DeviceRoot.h"
#include "playback/Playlist.h"
#include "playback/service/MediaPlayerService.h"
#include "runtime/Message.h"
#include "runtime/MessageQueue.h"
#include "runtime/Note.h"
#include "runtime/Time.h"
#include "tools/common/Json.h"
#include "tools/common/ToolRoot.h"
#include "tools/veltotool/Command.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "play [--root DIR] [--gapless] [--mode N] [--eq PRESET] [--out FILE.wav] [--realtime] FILE...\n"
    "      plays the files through the now-playing list until it stops (modes 1-3, which never\n"
    "      stop by themselves, end once every file has played to its end); PRESET is 0-5 or\n"
    "      Custom, Classic, POP, Dance, Rock, Bass";

const char* const kPresetNames[velto::kEqPresetCount] = {"Custom", "Classic", "POP", "Dance", "Rock", "Bass"};

struct TimedEvent {
    uint32_t tMs;
    std::string event;
    int index;
};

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

int parsePreset(const std::string& text) {
    for (int i = 0; i < velto::kEqPresetCount; ++i)
        if (strcasecmp(text.c_str(), kPresetNames[i]) == 0) return i;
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
        if (fs::exists(host, ec)) continue;
        fs::create_directories(fs::path(host).parent_path(), ec);
        std::ofstream(host) << n.value;
    }
}

// The list holds device paths: each file is linked into the root under a
// folder of its own, so files from anywhere on the machine can be played.
bool linkIntoRoot(const std::vector<std::string>& files, std::vector<std::string>* devicePaths) {
    const std::string folder = "/data/media/0/veltotool-play";
    std::error_code ec;
    fs::create_directories(platform::devicePath(folder), ec);
    for (size_t i = 0; i < files.size(); ++i) {
        fs::path source = fs::absolute(files[i], ec);
        if (!fs::exists(source, ec)) {
            std::fprintf(stderr, "play: %s: no such file\n", files[i].c_str());
            return false;
        }
        std::string device = folder + "/" + std::to_string(i) + "-" + source.filename().string();
        std::string host = platform::devicePath(device);
        fs::remove(host, ec);
        fs::create_symlink(source, host, ec);
        if (ec) {
            std::fprintf(stderr, "play: cannot link %s: %s\n", files[i].c_str(), ec.message().c_str());
            return false;
        }
        devicePaths->push_back(device);
    }
    return true;
}

int runPlay(std::vector<std::string> args) {
    tools::ToolRoot root;
    if (!root.takeOption(args)) return tools::EXIT_USAGE;
    bool gapless = tools::takeFlag(args, "--gapless");
    bool realtime = tools::takeFlag(args, "--realtime");
    std::string modeText, eqText, outPath;
    bool hasMode = tools::takeValueOption(args, "--mode", modeText);
    bool hasEq = tools::takeValueOption(args, "--eq", eqText);
    bool hasOut = tools::takeValueOption(args, "--out", outPath);
    int mode = velto::PLAY_MODE_ORDER;
    if (hasMode) {
        char* end = nullptr;
        long v = std::strtol(modeText.c_str(), &end, 10);
        if (end == modeText.c_str() || *end || v < 0 || v > 3) {
            std::fprintf(stderr, "play: --mode takes 0, 1, 2 or 3\nusage: veltotool %s\n", kUsage);
            return tools::EXIT_USAGE;
        }
        mode = static_cast<int>(v);
    }
    int preset = hasEq ? parsePreset(eqText) : -1;
    if (hasEq && preset < 0) {
        std::fprintf(stderr, "play: unknown equaliser preset '%s'\nusage: veltotool %s\n", eqText.c_str(),
                     kUsage);
        return tools::EXIT_USAGE;
    }
    for (const std::string& a : args) {
        if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "play: unknown option %s\nusage: veltotool %s\n", a.c_str(), kUsage);
            return tools::EXIT_USAGE;
        }
    }
    if (args.empty()) {
        std::fprintf(stderr, "usage: veltotool %s\n", kUsage);
        return tools::EXIT_USAGE;
    }
    if (hasOut) outPath = fs::absolute(outPath).string();
    if (!root.prepare()) return tools::EXIT_INPUT_FAILED;
    prepareBoardNodes();

    std::vector<std::string> devicePaths;
    if (!linkIntoRoot(args, &devicePaths)) {
        tools::JsonWriter json;
        json.beginObject().field("error", "input file missing").endObject();
        json.printLine();
        return tools::EXIT_INPUT_FAILED;
    }

    platform::audio::OutputConfig output;
    if (hasOut) {
        output.kind = platform::audio::OutputConfig::WAV;
        output.wavPath = outPath;
    } else {
        output.kind = platform::audio::OutputConfig::NUL;
    }
    output.paced = realtime;
    platform::audio::closeCapture();
    platform::audio::setOutputConfig(output);

    velto::Note note;
    note.open();
    velto::SettingProvider& settings = velto::gSettingProvider();
    settings.initialize();
    settings.update(velto::SETTING_EQ_OPEN, hasEq ? 1 : 0);
    if (hasEq) settings.update(velto::SETTING_EQMODE, preset);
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

    std::mutex eventsMutex;
    std::vector<TimedEvent> events;
    int tracksStarted = 0;
    const uint32_t began = velto::monotonicMs();
    list.setTrackStartHook([&](int index) {
        std::lock_guard<std::mutex> lock(eventsMutex);
        ++tracksStarted;
        events.push_back({velto::elapsed(velto::monotonicMs(), began), "track_start", index});
    });
    for (size_t i = 0; i < devicePaths.size(); ++i) {
        velto::MediaInfo info;
        info.id = -1;  // not a library row: the list tells items apart by path
        info.path = devicePaths[i];
        info.name = fs::path(args[i]).filename().string();
        info.md5 = velto::md5OfPath(devicePaths[i].c_str());
        list.addItem(info);
    }
    list.setCurrent(0);

    int ends = 0;
    const int files = static_cast<int>(devicePaths.size());
    if (list.startPlay()) {
        // The receiver the now-playing screen will be: the end of a track moves the list on.
        while (list.isActive()) {
            velto::Message m;
            if (!queue.getMessageMs(m, 200)) continue;
            if (m.id != velto::VM_PLAYER_EVENT) continue;
            {
                std::lock_guard<std::mutex> lock(eventsMutex);
                events.push_back({velto::elapsed(velto::monotonicMs(), began),
                                  eventName(static_cast<int>(m.p1)), list.getCurrent()});
            }
            // An end raised by a player the list has since replaced must not move it on.
            if (m.p1 != quorline::MEDIA_PLAYER_EOF || !list.isCurrentPlayerEvent(m.p1, m.p2)) continue;
            ++ends;
            if (mode != velto::PLAY_MODE_ORDER && ends >= files) {
                list.stop();
                break;
            }
            list.callbackPlay();
        }
    }
    list.stop();
    platform::audio::CaptureInfo capture = platform::audio::captureInfo();
    platform::audio::closeCapture();

    tools::JsonWriter json;
    json.beginObject();
    json.key("events").beginArray();
    {
        std::lock_guard<std::mutex> lock(eventsMutex);
        for (const TimedEvent& e : events) {
            json.beginObject();
            json.field("t_ms", static_cast<int64_t>(e.tMs)).field("event", e.event).field("index", e.index);
            json.endObject();
        }
    }
    json.endArray();
    json.field("tracks_started", tracksStarted);
    if (hasOut && capture.sampleRate > 0) {
        json.field("frames_written", capture.framesWritten);
        json.field("sample_rate", capture.sampleRate);
        json.field("channels", capture.channels);
        json.field("bits", capture.bits);
    } else {
        json.key("frames_written").null();
        json.key("sample_rate").null();
        json.key("channels").null();
        json.key("bits").null();
    }
    if (tracksStarted == 0) json.field("error", "no file could be played");
    json.endObject();
    json.printLine();
    return tracksStarted > 0 ? tools::EXIT_OK : tools::EXIT_INPUT_FAILED;
}

tools::CommandRegistration reg{{"play", kUsage, runPlay}};

}  // namespace
