// The scenario parser on arbitrary text: it must answer with commands or an
// error naming a line, and every command it accepts must carry the numbers
// its kind needs (the runner indexes them without checking).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/core/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using velto::sim::ScriptCommand;
    velto::sim::ParsedScript p =
        velto::sim::parseScript(std::string(reinterpret_cast<const char*>(data), size));
    if (!p.error.empty() && !p.commands.empty()) std::abort();
    for (const ScriptCommand& c : p.commands) {
        size_t need = 0;
        switch (c.kind) {
            case ScriptCommand::Key:
            case ScriptCommand::Tap:
            case ScriptCommand::ExpectExit:
                need = 2;
                break;
            case ScriptCommand::Drag:
                need = 5;
                break;
            case ScriptCommand::Wait:
            case ScriptCommand::WaitLog:
                need = 1;
                break;
            default:
                break;
        }
        if (c.numbers.size() != need || c.line < 1) std::abort();
        if ((c.kind == ScriptCommand::WaitLog || c.kind == ScriptCommand::Screenshot ||
             c.kind == ScriptCommand::Event) &&
            c.text.empty())
            std::abort();
    }
    return 0;
}
