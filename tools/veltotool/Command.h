#pragma once
// veltotool's subcommands register themselves here, one source file each
// (cmd_<name>.cpp), so subsystems add commands without touching main.
#include <functional>
#include <string>
#include <vector>

namespace tools {

// Exit codes of the tool contract.
enum ExitCode { EXIT_OK = 0, EXIT_INPUT_FAILED = 1, EXIT_USAGE = 2 };

struct Command {
    std::string name;
    std::string usage;  // printed by --help and on bad usage
    std::function<int(std::vector<std::string> args)> run;
};

std::vector<Command>& commandRegistry();

struct CommandRegistration {
    explicit CommandRegistration(Command command) { commandRegistry().push_back(std::move(command)); }
};

}  // namespace tools
