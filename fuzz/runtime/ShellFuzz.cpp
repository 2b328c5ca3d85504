// Commands for the simulated shell, run against a scratch device root. The
// power commands only report here, so the run goes on.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/os/DeviceRoot.h"
#include "platform/os/Shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A scratch root for the whole run, removed again at exit.
    static struct ScratchRoot {
        ScratchRoot() {
            char pattern[] = "/tmp/velto-shell-fuzz-XXXXXX";
            path = mkdtemp(pattern);
            platform::setDeviceRoot(path);
        }
        ~ScratchRoot() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
        std::string path;
    } root;
    std::string command(reinterpret_cast<const char*>(data), size > 512 ? 512 : size);
    platform::simshell::Result r = platform::simshell::run(command, false);
    if (r.status < 0 || r.status > 255) __builtin_trap();
    // Quoting anything and echoing it back must give the same text.
    std::string word(command.c_str());
    platform::simshell::Result echo = platform::simshell::run("echo -n " + platform::shellQuote(word), false);
    if (echo.status != 0 || echo.out != word) __builtin_trap();
    return 0;
}
