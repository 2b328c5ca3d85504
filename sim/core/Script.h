#pragma once
// The scenario language: one command per line; "#" at the start of a line
// or after white space (outside double quotes) starts a comment.
//
//   key CODE [MS]              press a hardware key, hold it MS ms (100), release
//   key-down CODE / key-up CODE  press a key and keep it held while the next
//                              commands run (a screenshot of a hold); the end
//                              of the script releases what is still held
//   tap X Y                    touch and lift at panel x (0..854), screen y
//   drag X1 Y1 X2 Y2 MS        touch, move over MS ms, lift
//   wait MS                    let MS ms pass
//   wait-log REGEX [TIMEOUT]   wait for a new line of the player's log
//   event NAME [ARGS]          a hardware event (card-in, battery 15 charging, ...)
//   screenshot FILE.png        the screen as it shows now
//   reboot                     the board's reset; the player starts again
//   kill                       SIGKILL the player, then as reboot
//   expect-exit CODE [TIMEOUT] the player's next exit has this code
//
// Times are milliseconds; a TIMEOUT may also be written "30s" or "500ms".
#include <string>
#include <vector>

namespace velto::sim {

struct ScriptCommand {
    enum Kind { Key, KeyDown, KeyUp, Tap, Drag, Wait, WaitLog, Event, Screenshot, Reboot, Kill, ExpectExit };
    Kind kind = Wait;
    int line = 0;                    // 1-based line in the script
    std::vector<int> numbers;        // key: code, ms; tap: x, y; drag: x1 y1 x2 y2 ms; wait: ms; ...
    std::string text;                // wait-log: the pattern; screenshot: the file; event: the name
    std::vector<std::string> words;  // event arguments
};

struct ParsedScript {
    std::vector<ScriptCommand> commands;
    std::string error;  // "LINE: message" for the first bad line; empty when all parsed
};

ParsedScript parseScript(const std::string& text);

// Key names a script may use in place of codes ("power", "vol-up", ...);
// -1 for none.
int keyCodeByName(const std::string& name);

constexpr int kDefaultKeyHoldMs = 100;
constexpr int kDefaultWaitLogMs = 10000;
constexpr int kDefaultExpectExitMs = 20000;

}  // namespace velto::sim
