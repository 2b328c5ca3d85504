#pragma once
// The player's one door to the audio engine. The now-playing list holds a
// MediaPlayerInterface*; the virtual order below is the engine ABI order
// and must not be rearranged.

namespace quorline {

// Codes the service reports to its event callback.
enum MediaPlayerEvent {
    MEDIA_PLAYER_TERMINATED = 1,   // terminate() was called; arguments 100, 0
    MEDIA_PLAYER_EOF = 2,          // the play head reached the end of a file; 0, 0
    MEDIA_PLAYER_GAPLESS_EOF = 3,  // the engine moved on to the queued gapless file; 0, 0
};

// Runs on the engine's own thread, outside the service mutex. Turn the
// event into a message and return: stop() and prepare() wait for that
// thread, so a callback that waits for the service (calls into it while
// another thread stops it) never returns.
using MediaPlayerEventCallbackFn = void (*)(void* userData, int event, int arg1, int arg2);

class MediaPlayerInterface {
  public:
    virtual ~MediaPlayerInterface() {}  // slots 0, 1
    virtual int setEventCallback(MediaPlayerEventCallbackFn callback, void* userData) { return 0; }  // 2
    virtual int checkReady() { return 0; }                                                           // 3
    virtual int setDataSource(const char* path) { return 0; }                                        // 4
    virtual int release() { return 0; }                                                              // 5
    virtual int selectTrack(int track, int flag) { return 0; }                                       // 6
    virtual int getDuration() { return 0; }                                                          // 7
    virtual int getCurrentPosition() { return 0; }                                                   // 8
    virtual int seekTo(int msec) { return 0; }                                                       // 9
    virtual int prepare() { return 0; }                                                              // 10
    virtual int start() { return 0; }                                                                // 11
    virtual int stop() { return 0; }                                                                 // 12
    virtual int isPlaying() { return 0; }                                                            // 13
    virtual int pause() { return 0; }                                                                // 14
    virtual int setPlayerLevel(int value) { return 0; }                                              // 15
    virtual int getPlayerLevel() { return 0; }                                                       // 16
    virtual int setEqEnabled(int enabled) { return 0; }                                              // 17
    virtual int setEqBand(int band, int level) { return 0; }                                         // 18
    virtual int isSpdifCablePlugIn() { return 0; }                                                   // 19
    virtual int setUserValue(int value) { return 0; }                                                // 20
    virtual int getUserValue() { return 0; }                                                         // 21
    virtual int getStreamInfo(int* info0, int* sampleRate, int* dsdRate, int* info3, int* info4, int* info5) {
        return 0;
    }                                                                  // 22
    virtual int setEngineOption(int option) { return 0; }              // 23
    virtual int terminate(int value) { return 0; }                     // 24
    virtual int setNextSongForGapless(const char* path) { return 0; }  // 25
    virtual int gaplessPlay(const char* path) { return 0; }            // 26
    virtual int setGaplessTime(int msec) { return 0; }                 // 27
    virtual int setOutputInterface(int value) { return 0; }            // 28
    virtual int getOutputInterface() { return -1; }                    // 29
    virtual int setOutputMode(int mode) { return -1; }                 // 30
};

// The one service instance of the program; created by the now-playing list
// when it is still null.
extern MediaPlayerInterface* gQuorlineplayer;

}  // namespace quorline
