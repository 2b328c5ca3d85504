#pragma once
// The simulator's command line.
#include <string>
#include <utility>
#include <vector>

namespace velto::sim {

struct SimOptions {
    std::string root;  // device root folder (absolute once parsed)
    bool headless = false;
    std::string script;     // scenario file, empty for none
    double scale = 0;       // window scale; 0 fits the desktop
    double clockScale = 1;  // how much faster the player's idle countdowns run
    std::string audio;      // alsa | alsa:DEV | null | wav:FILE[:fast]; empty picks by setting
    std::string card;       // host folder standing in for the memory card
    std::string internal;   // host folder standing in for the internal storage
    std::string outputDir;  // where relative screenshot paths go
    bool fresh = false;
    bool cardOut = false;  // the slot is empty at power-on; `event card-in` inserts the card
    bool verbose = false;  // passes -v to the player
    std::string player;    // the program to run; empty: veltoplayer beside veltosim
    std::string image;     // the device image's /system/velto folder
    bool help = false;
    // Notes the player finds already stored when it starts (KEY, VALUE).
    std::vector<std::pair<std::string, std::string>> notes;
};

// Parses argv; false with a message in error on a bad command line.
bool parseSimOptions(int argc, const char* const* argv, SimOptions* out, std::string* error);

// The --help text: options, the keyboard table and the script language.
std::string simUsage();

// The player's VELTO_AUDIO_OUTPUT for an --audio choice (empty on a bad
// one). A WAV file is written at the pace of playback, as a sound card
// would take it, unless the choice ends in ":fast".
std::string audioOutputSetting(const std::string& choice, bool headless, bool soundCardPresent);

}  // namespace velto::sim
