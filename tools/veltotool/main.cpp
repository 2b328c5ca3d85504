// veltotool: inspect files and drive the firmware's subsystems from a shell.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/veltotool/Command.h"

namespace tools {
std::vector<Command>& commandRegistry() {
    static std::vector<Command> commands;
    return commands;
}
}  // namespace tools

static void printUsage(FILE* out) {
    auto commands = tools::commandRegistry();
    std::sort(commands.begin(), commands.end(), [](auto& a, auto& b) { return a.name < b.name; });
    std::fprintf(out, "usage: veltotool SUBCOMMAND [ARGS...]\n\nsubcommands:\n");
    for (auto& c : commands) std::fprintf(out, "  %s\n", c.usage.c_str());
}

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        printUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? tools::EXIT_USAGE : tools::EXIT_OK;
    }
    for (auto& c : tools::commandRegistry()) {
        if (c.name != argv[1]) continue;
        std::vector<std::string> args(argv + 2, argv + argc);
        if (std::find(args.begin(), args.end(), "--help") != args.end()) {
            std::printf("usage: veltotool %s\n", c.usage.c_str());
            return tools::EXIT_OK;
        }
        return c.run(std::move(args));
    }
    std::fprintf(stderr, "veltotool: unknown subcommand '%s'\n", argv[1]);
    printUsage(stderr);
    return tools::EXIT_USAGE;
}
