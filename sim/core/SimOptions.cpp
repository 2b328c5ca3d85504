/*
 * Turns the command line into a SimOptions, translates the audio choice into the player's setting
 * and builds the help text. parseSimOptions() calls audioOutputSetting() just to check the choice
 * and stores the text as typed; the translated setting has to be asked for again once it is known
 * whether there is a sound card. The help text mixes fixed wording with the event and key tables,
 * so those two parts follow their tables.
 */
#include "sim/core/SimOptions.h"

#include <cstdlib>
#include <cstring>

#include "sim/core/HardwareEvents.h"
#include "sim/core/KeyTable.h"

namespace velto::sim {

// Fills a local copy and assigns it at the very end, so *out is untouched when parsing fails. A
// repeated option overrides the earlier one, except --note, which collects. --help does not stop
// the loop: a bad argument after it still fails.
bool parseSimOptions(int argc, const char* const* argv, SimOptions* out, std::string* error) {
    SimOptions o;
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument and moves i past it. A missing or empty value is refused, but
        // one that looks like an option is not: "--root --fresh" makes "--fresh" the root folder.
        auto value = [&](std::string* into) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return false;
            *into = argv[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--fresh") {
            o.fresh = true;
        } else if (a == "--card-out") {
            o.cardOut = true;
        } else if (a == "-v" || a == "--verbose") {
            o.verbose = true;
        } else if (a == "--root" || a == "--script" || a == "--audio" || a == "--card" || a == "--internal" ||
                   a == "--player" || a == "--image" || a == "--output" || a == "--scale" ||
                   a == "--clock-scale" || a == "--note") {
            std::string v;
            if (!value(&v)) return fail(a + " needs a value");
            if (a == "--root") o.root = v;
            if (a == "--script") o.script = v;
            if (a == "--audio") o.audio = v;
            if (a == "--card") o.card = v;
            if (a == "--internal") o.internal = v;
            if (a == "--player") o.player = v;
            if (a == "--image") o.image = v;
            if (a == "--output") o.outputDir = v;
            if (a == "--note") {
                // Split at the first '=', so "a=b=c" stores key "a" with value "b=c" and "a="
                // stores an empty value. A missing key, as in "=x", is refused.
                size_t eq = v.find('=');
                if (eq == 0 || eq == std::string::npos)
                    return fail("--note needs KEY=VALUE, not \"" + v + "\"");
                o.notes.emplace_back(v.substr(0, eq), v.substr(eq + 1));
            }
            if (a == "--clock-scale") {
                char* end = nullptr;
                o.clockScale = std::strtod(v.c_str(), &end);
                // end must reach the terminator, which refuses "2x" and plain words. The range is
                // written as a negated test so that "nan", for which both comparisons are false,
                // is refused too.
                if (*end != '\0' || !(o.clockScale >= 1 && o.clockScale <= 1000))
                    return fail("--clock-scale needs a factor between 1 and 1000, not \"" + v + "\"");
            }
            if (a == "--scale") {
                char* end = nullptr;
                o.scale = std::strtod(v.c_str(), &end);
                // The same checks as for the clock scale, with the lower bound itself excluded. 0,
                // the default that fits the desktop, thus cannot be given explicitly.
                if (*end != '\0' || !(o.scale > 0.05 && o.scale <= 8))
                    return fail("--scale needs a factor between 0.05 and 8, not \"" + v + "\"");
            }
        } else {
            return fail("unknown argument \"" + a + "\" (see --help)");
        }
    }
    // An empty result means a choice that is not understood. The headless and sound card arguments
    // matter just for an empty choice, which is ruled out here, so the fixed true has no effect.
    if (!o.audio.empty() && audioOutputSetting(o.audio, o.headless, true).empty())
        return fail("--audio takes alsa, alsa:DEVICE, null or wav:FILE, not \"" + o.audio + "\"");
    *out = o;
    return true;
}

std::string audioOutputSetting(const std::string& choice, bool headless, bool soundCardPresent) {
    // Without a choice, real sound needs both a window and a sound card; otherwise the null output
    // is used.
    if (choice.empty()) return !headless && soundCardPresent ? "alsa" : "null";
    if (choice == "alsa" || choice == "null" || choice == "null:fast") return choice;
    // rfind() with position 0 tests for a prefix. The size test refuses a bare "alsa:" without a
    // device, and the next one a bare "wav:" without a file.
    if (choice.rfind("alsa:", 0) == 0 && choice.size() > 5) return choice;
    // The suffix works the other way round on the two sides: on the command line playback pace is
    // the default and ":fast" the exception, while the returned setting names ":realtime" and
    // leaves fast unmarked. So "wav:a.wav" becomes "wav:a.wav:realtime", "wav:a.wav:fast" becomes
    // "wav:a.wav", and "wav:a.wav:realtime" stays.
    if (choice.rfind("wav:", 0) == 0 && choice.size() > 4) {
        std::string file = choice.substr(4);
        const std::string fast = ":fast", realtime = ":realtime";
        // The size must exceed the suffix so that a file name is left over. In "wav::fast" the
        // rest is just ":fast", which is therefore taken as the file name.
        if (file.size() > fast.size() && file.ends_with(fast))
            return "wav:" + file.substr(0, file.size() - fast.size());
        if (file.size() > realtime.size() && file.ends_with(realtime)) return choice;
        return "wav:" + file + realtime;
    }
    return {};
}

std::string simUsage() {
    std::string events;
    for (const HardwareEvent& e : hardwareEvents()) {
        events += std::string("    ") + e.name;
        // Tests for an empty string, so arguments has to point to one, not be null, for an event
        // that takes none.
        if (*e.arguments) events += std::string(" ") + e.arguments;
        events += std::string("  (") + e.description + ")\n";
    }
    // Limits and defaults in this text are typed by hand. The 1..1000 of --clock-scale, for
    // instance, repeats the check in parseSimOptions(), and both have to change together.
    return "usage: veltosim [--root DIR] [--headless] [--script FILE] [--scale F] [--clock-scale F]\n"
           "                [--audio alsa|alsa:DEV|null|wav:FILE[:fast]] [--card DIR] [--card-out]\n"
           "                [--internal DIR] [--fresh] [--player PATH] [--image DIR] [--output DIR]\n"
           "                [--note KEY=VALUE]... [-v]\n"
           "\n"
           "Runs the player on a virtual board under a device root folder.\n"
           "  --root DIR      the device root (default: sim-root in the build folder); state\n"
           "                  (library, notes, now-playing list) stays there between runs\n"
           "  --fresh         start from a factory-new root\n"
           "  --headless      no window; with --script, ends with the script's verdict\n"
           "  --script FILE   run a scenario (language below)\n"
           "  --scale F       window scale (default: fit the desktop)\n"
           "  --clock-scale F the player's idle countdowns (screen off, automatic power-off,\n"
           "                  sleep timer) run F times as fast (1..1000); all else keeps time\n"
           "  --audio A       audio output: ALSA's default device on a desktop, a paced null\n"
           "                  sink headless or without a sound card, or a WAV file written\n"
           "                  at playback pace (:fast for as fast as it decodes)\n"
           "  --card DIR      a host folder as the memory card's files (the player may change them)\n"
           "  --card-out      power on with the card out of the slot (its files wait for\n"
           "                  `event card-in`)\n"
           "  --internal DIR  a host folder as the internal storage's files\n"
           "  --note K=V      the note store holds K = V when the player starts (after\n"
           "                  --fresh; repeatable), as if an earlier run had stored it\n"
           "  --player PATH   the program to run (default: veltoplayer beside veltosim)\n"
           "  --image DIR     the built device image (default: the build's image/system/velto)\n"
           "  --output DIR    where screenshots with relative names go (default: .)\n"
           "  -v              the player logs everything to the terminal too\n"
           "\n"
           "Keyboard and mouse in the window (holding a key holds the board's key):\n" +
           keyTableText() +
           "\n"
           "Script commands, one per line ('#' starts a comment line; times in ms, or 2s / 500ms):\n"
           "  key CODE|NAME [MS]          press, hold MS (100), release; names: power vol-up vol-down\n"
           "                              play next prev (codes 116 115 114 164 163 165)\n"
           "  tap X Y                     X in panel units 0..854, Y in screen pixels 0..1279\n"
           "  drag X1 Y1 X2 Y2 MS         press, move over MS, release\n"
           "  wait MS\n"
           "  wait-log REGEX [TIMEOUT]    a new line of the player's log (after the last match; 10 s)\n"
           "  event NAME [ARGS]           a hardware event:\n" +
           events +
           "  screenshot FILE.png         what the screen shows now\n"
           "  reboot                      reset the board (SIGTERM, SIGKILL after 5 s) and start again\n"
           "  kill                        SIGKILL the player, then as reboot\n"
           "  expect-exit CODE [TIMEOUT]  the player's next exit has CODE (80 reboot, 81 power off,\n"
           "                              82 recovery; 20 s)\n"
           "Exit status with a script: 0 when every command succeeded; otherwise 1 and a message\n"
           "naming the script line.\n";
}

}  // namespace velto::sim
