// veltotool: inspect files and drive the firmware's subsystems from a shell.
extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/veltotool/Command.h"

namespace tools {

// Turns the shell's arguments into one call of a registered subcommand, and answers help requests
// and usage mistakes itself. Global verbosity flags are taken out first, then the subcommand name,
// and what remains goes to the command's run function, whose result becomes the exit status. The
// registry is a function-local static, built on first call, so registrations made during static
// initialization in other source files can use it whatever their order.
std::vector<Command>& commandRegistry() {
    static std::vector<Command> commands;
    return commands;
}

const char* const kCommonHelp =
    "exit status: 0 success; 1 an input could not be handled (its JSON carries \"error\", and the\n"
    "  reason with the input's name goes to standard error); 2 bad usage (message on standard\n"
    "  error, nothing on standard output)\n"
    "-v (before or after the subcommand) adds the firmware's log lines and FFmpeg's messages on\n"
    "  standard error; \"--\" ends the options\n";

// The result points into the registry's vector, so it holds only while no command is added. If two
// share a name, the first registered wins.
const Command* findCommand(const std::string& name) {
    for (const auto& c : commandRegistry())
        if (c.name == name) return &c;
    return nullptr;
}

// Returns the usage status so callers can report and return in one statement. For an unregistered
// name only the reason line is printed.
int usageError(const std::string& command, const std::string& reason) {
    std::fprintf(stderr, "veltotool %s: %s\n", command.c_str(), reason.c_str());
    if (const Command* c = findCommand(command)) {
        std::fprintf(stderr, "usage: veltotool %s\n", c->usage.c_str());
        std::fprintf(stderr, "(veltotool %s --help for more)\n", command.c_str());
    }
    return EXIT_USAGE;
}

// On false the message is already on standard error, so the caller just returns EXIT_USAGE.
bool parseCommandArgs(const std::string& command, const std::vector<std::string>& args,
                      const std::vector<OptionSpec>& specs, ParsedArgs& out) {
    std::string error;
    if (parseArgs(args, specs, out, error)) return true;
    usageError(command, error);
    return false;
}

}  // namespace tools

namespace {

void printCommands(FILE* out) {
    // Sorts a copy, leaving the registry's order and any pointers from findCommand undisturbed.
    auto commands = tools::commandRegistry();
    std::sort(commands.begin(), commands.end(), [](auto& a, auto& b) { return a.name < b.name; });
    std::fprintf(out,
                 "usage: veltotool [-v] SUBCOMMAND [ARGS...]\n"
                 "Runs the firmware's own code on files and prints one JSON document per line.\n\n"
                 "subcommands:\n");
    for (auto& c : commands) std::fprintf(out, "  %s\n", c.usage.c_str());
    std::fprintf(out, "\nveltotool SUBCOMMAND --help (or veltotool help SUBCOMMAND) describes one.\n%s",
                 tools::kCommonHelp);
}

int printHelp(const tools::Command& c) {
    std::printf("usage: veltotool %s\n\n%s\n", c.usage.c_str(), c.help.c_str());
    if (c.usage.find("--lang") != std::string::npos || c.usage.find("LANG") != std::string::npos)
        std::fputs(tools::languageHelp(), stdout);
    std::fputs(tools::kCommonHelp, stdout);
    return tools::EXIT_OK;
}

// -v counts wherever it stands before "--"; the subcommands never see it.
bool takeVerbose(std::vector<std::string>& args) {
    bool found = false;
    // No increment here: erasing moves the next argument into position i, so advancing as well
    // would skip it. "-v -v tags" thus loses both flags.
    for (size_t i = 0; i < args.size();) {
        // The "--" stays in the list for the later parsing, and a "-v" behind it remains an
        // ordinary argument.
        if (args[i] == "--") break;
        if (args[i] == "-v" || args[i] == "--verbose") {
            args.erase(args.begin() + static_cast<long>(i));
            found = true;
        } else {
            ++i;
        }
    }
    return found;
}

// Looks at raw arguments without knowing which options take values, so "--root --help" counts as a
// help request, while "-- --help" does not.
bool asksForHelp(const std::vector<std::string>& args) {
    for (const auto& a : args) {
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool verbose = takeVerbose(args);
    tools::setVerbose(verbose);
    av_log_set_level(verbose ? AV_LOG_INFO : AV_LOG_QUIET);

    // Reached by a bare "veltotool -v" too, as the flag is already gone.
    if (args.empty()) {
        printCommands(stderr);
        return tools::EXIT_USAGE;
    }
    // A copy, because the erase below removes the element it came from.
    std::string name = args.front();
    args.erase(args.begin());
    if (name == "--help" || name == "-h" || name == "help") {
        if (args.empty()) {
            printCommands(stdout);
            return tools::EXIT_OK;
        }
        // With "help" itself removed, "help tags" leaves one argument; a second one is refused.
        if (args.size() > 1) {
            std::fprintf(stderr, "veltotool help: one SUBCOMMAND at most\n");
            return tools::EXIT_USAGE;
        }
        const tools::Command* c = tools::findCommand(args[0]);
        if (!c) {
            std::fprintf(stderr, "veltotool help: no subcommand '%s'\n", args[0].c_str());
            printCommands(stderr);
            return tools::EXIT_USAGE;
        }
        return printHelp(*c);
    }
    const tools::Command* c = tools::findCommand(name);
    if (!c) {
        std::fprintf(stderr, "veltotool: unknown subcommand '%s'\n", name.c_str());
        printCommands(stderr);
        return tools::EXIT_USAGE;
    }
    // Checked before run, so help works even when required files are absent or other options are
    // wrong.
    if (asksForHelp(args)) return printHelp(*c);
    return c->run(std::move(args));
}
