#pragma once
// The audio engine: an engine object that makes player objects, each of
// which decodes one file (and, gaplessly, the files queued after it) and
// plays it on the configured output. The call shapes follow the engine
// API the player service was written against: create, realize, play state,
// seek, a callback with an event mask, and the maker's extensions.
//
// Every operation returns an AudioResult; nothing throws.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::audio {

enum AudioResult {
    AUDIO_SUCCESS = 0,
    AUDIO_PRECONDITIONS_VIOLATED = 1,
    AUDIO_PARAMETER_INVALID = 2,
    AUDIO_MEMORY_FAILURE = 3,
    AUDIO_RESOURCE_ERROR = 4,  // output device missing or busy
    AUDIO_IO_ERROR = 5,
    AUDIO_CONTENT_UNSUPPORTED = 6,
    AUDIO_CONTENT_NOT_FOUND = 7,
    AUDIO_FEATURE_UNSUPPORTED = 8,
};

enum PlayState {
    PLAYSTATE_STOPPED = 1,
    PLAYSTATE_PAUSED = 2,
    PLAYSTATE_PLAYING = 3,
};

// Event bits delivered to the player callback (on the engine thread).
enum PlayEvent : uint32_t {
    PLAYEVENT_HEADATEND = 0x1,
    PLAYEVENT_HEADATMARKER = 0x2,
    PLAYEVENT_HEADATNEWPOS = 0x4,
    PLAYEVENT_HEADMOVING = 0x8,
    PLAYEVENT_HEADSTALLED = 0x10,
    // The maker's extension: the engine finished a file and carried on with
    // the queued one. It is always delivered; the mask governs the others.
    PLAYEVENT_GAPLESS_HEADATEND = 0x10000000,
};

// Output interface values the player takes (anything else is refused).
enum OutputInterface { OUTPUT_INTERFACE_DEFAULT = 0, OUTPUT_INTERFACE_ALTERNATE = 1 };

// Output mode codes: the low byte picks the path, bit 8 marks a DSD source.
enum OutputMode {
    OUTPUT_MODE_CODEC = 0,           // internal codec, PCM up to 192 kHz
    OUTPUT_MODE_SPDIF = 1,           // S/PDIF: PCM, DSD as DoP (257)
    OUTPUT_MODE_CODEC_DSD = 2,       // internal codec, native DSD when the card takes it
    OUTPUT_MODE_USB = 3,             // USB audio: PCM, DSD as DoP (259)
    OUTPUT_MODE_CODEC_HIGHRATE = 4,  // internal codec through the high-rate bridge
    OUTPUT_MODE_DSD_FLAG = 0x100,
};

// The data source handed to createPlayer: a URI and its declared format.
struct DataSource {
    std::string uri;
    std::string mimeType;
    int containerType = 0;
};

class Player;
using PlayCallback = void (*)(Player* player, void* context, uint32_t event);

// Where players send their audio. Chosen once per process (tests and tools
// may change it between players). The default comes from VELTO_AUDIO_OUTPUT
// ("alsa", "alsa:DEVICE", "null", "null:fast", "wav:PATH", "wav:PATH:realtime");
// without it the board plays on its card and the simulator on ALSA's default.
struct OutputConfig {
    enum Kind { ALSA, WAV, NUL };
    Kind kind = ALSA;
    std::string alsaDevice;  // empty: picked from the output mode
    std::string wavPath;
    bool paced = true;  // null and WAV outputs: keep real time, or run as fast as decoding allows
};
void setOutputConfig(const OutputConfig& config);
OutputConfig outputConfig();
int parseOutputConfig(const std::string& text, OutputConfig* out);

// What the WAV capture holds so far (frames and the format it was opened with).
struct CaptureInfo {
    bool open = false;
    int64_t framesWritten = 0;
    int sampleRate = 0;
    int channels = 0;
    int bits = 0;
};
CaptureInfo captureInfo();
// Finishes the capture file (header final) and closes it; the next player
// writing to a WAV output starts a new file.
void closeCapture();

// Memory the engine and its users share (the service's control block).
void* sharedAlloc(size_t size);
void sharedFree(void* block);

// Stream information: six integers.
struct StreamInfo {
    int channels = 0;
    int sampleRate = 0;  // PCM rate of the decoded stream (DSD: the converted rate, or 0 when native)
    int dsdRate = 0;     // DSD bit rate, 0 for PCM sources
    int bitsPerSample = 0;
    int bitRateKbps = 0;
    int outputRate = 0;  // rate the output runs at
};

class PlayerImpl;

class Player {
  public:
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    int realize();
    int setPlayState(int state);
    int getPlayState(int* state) const;
    int getDuration(int64_t* msec) const;
    int getPosition(int64_t* msec) const;
    // Seek to msec from the start of the current file; mode 0 is accurate
    // (sample exact), other modes may land on the nearest packet.
    int setPosition(int64_t msec, int mode);
    int registerCallback(PlayCallback callback, void* context);
    int setCallbackEventsMask(uint32_t mask);

    // Maker's extensions.
    int setPlayerLevel(int level);
    int getPlayerLevel(int* level) const;
    int setPrivateBlock(void* block, size_t size);
    int setEqEnabled(bool enabled);
    int setEqBand(int band, int level);  // level in dB steps, -12..+12
    int setEngineOption(int option);
    int setGaplessTime(int msec);
    int setOutputInterface(int value);
    int setOutputMode(int mode);
    int setStatusBlock(int32_t* block);               // word 0: engine status, cleared at start-up
    int setPositionWord(std::atomic<int32_t>* word);  // kept current in milliseconds
    int setNextFileForGapless(const std::string& path);
    int confirmGaplessFile(const std::string& path);
    int getStreamInfo(StreamInfo* info) const;
    int selectTrack(int track, int flag);

  private:
    friend class Engine;
    Player();
    std::unique_ptr<PlayerImpl> mImpl;
};

class Engine {
  public:
    // threadSafe: every call may come from any thread (the engine serialises).
    static int create(bool threadSafe, std::unique_ptr<Engine>* out);
    ~Engine();
    int realize();
    int createPlayer(const DataSource& source, std::unique_ptr<Player>* out);

  private:
    Engine() = default;
    bool mThreadSafe = true;
    bool mRealized = false;
};

}  // namespace platform::audio
