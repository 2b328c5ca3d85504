#pragma once
// veltotool's subcommands register themselves here, one source file each
// (cmd_<name>.cpp), so subsystems add commands without touching main.
#include <functional>
#include <string>
#include <vector>

#include "tools/common/Args.h"

namespace tools {

// Exit codes of the tool contract.
enum ExitCode { EXIT_OK = 0, EXIT_INPUT_FAILED = 1, EXIT_USAGE = 2 };

struct Command {
    std::string name;
    std::string usage;  // the synopsis, printed by `veltotool help` and on bad usage
    std::string help;   // arguments, output fields, exit codes: printed by --help
    std::function<int(std::vector<std::string> args)> run;
};

std::vector<Command>& commandRegistry();

struct CommandRegistration {
    explicit CommandRegistration(Command command) { commandRegistry().push_back(std::move(command)); }
};

// Bad usage: the reason and the synopsis on standard error, exit 2.
int usageError(const std::string& command, const std::string& reason);

// parseArgs for a subcommand; on failure it has already reported bad usage.
bool parseCommandArgs(const std::string& command, const std::vector<std::string>& args,
                      const std::vector<OptionSpec>& specs, ParsedArgs& out);

// The exit codes and verbosity lines every subcommand's help ends with.
extern const char* const kCommonHelp;

}  // namespace tools
