/*
 * Turns command line words into options and positionals by checking them against a list of specs,
 * and steers the process's standard output and log level for the tools. parseArgs stops at the
 * first error and leaves the reason for the caller to print. setVerbose has to run before a
 * FirmwareOutput is made, because its constructor reads gVerbose once to choose the destination.
 */
#include "tools/common/Args.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/os/LogSink.h"

namespace tools {

std::optional<std::string> ParsedArgs::value(const std::string& name) const {
    auto it = mSeen.find(name);
    if (it == mSeen.end()) return std::nullopt;
    return it->second;
}

bool parseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs, ParsedArgs& out,
               std::string& error) {
    // On failure out still holds what was read before the error, so use it only after a true
    // result.
    out = ParsedArgs();
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            out.mPositionals.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = a;
        std::optional<std::string> inlineValue;
        size_t eq = a.find('=');
        // Only names with two dashes are split at '='; "-v=1" is looked up whole.
        if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            inlineValue = a.substr(eq + 1);
        }
        const OptionSpec* spec = nullptr;
        for (const auto& s : specs)
            if (s.name == name) spec = &s;
        if (!spec) {
            error = "unknown option " + name;
            return false;
        }
        if (out.mSeen.count(name)) {
            error = name + " given twice";
            return false;
        }
        if (!spec->takesValue) {
            if (inlineValue) {
                error = name + " takes no value";
                return false;
            }
            out.mSeen[name] = "";
            continue;
        }
        if (inlineValue) {
            out.mSeen[name] = *inlineValue;
        } else if (i + 1 < args.size()) {
            // The next word is taken as the value even if it starts with a dash, so "--root -v"
            // stores "-v".
            out.mSeen[name] = args[++i];
        } else {
            error = name + " needs a value";
            return false;
        }
    }
    return true;
}

bool parseInteger(const std::string& text, long min, long max, long& out) {
    if (text.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old error must be
    // wiped first. For "12x" end stops at the x and the text is refused.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno || *end || v < min || v > max) return false;
    out = v;
    return true;
}

bool parseLanguage(const std::string& text, int& id) {
    long v = 0;
    if (!parseInteger(text, 0, kLanguageCount - 1, v)) return false;
    id = static_cast<int>(v);
    return true;
}

const char* languageHelp() {
    return "language ids: 0 English, 1 Simplified Chinese, 2 Traditional Chinese, 3 Japanese, 4 Korean,\n"
           "  5 Thai, 6 Russian, 7 Spanish, 8 Portuguese, 9 German, 10 French, 11 Dutch, 12 Swedish,\n"
           "  13 Italian\n";
}

namespace {
bool gVerbose = false;
}

void setVerbose(bool on) {
    gVerbose = on;
    // Error lines of the firmware are its own diagnostics, not the tool's
    // errors: the tool reports those itself, with the input's name.
    platform::setStderrPriority(on ? platform::LOG_PRIO_VERBOSE : platform::LOG_PRIO_ERROR + 1);
}

bool verbose() {
    return gVerbose;
}

FirmwareOutput::FirmwareOutput() {
    // Text already buffered belongs to the old destination and must leave before descriptor 1
    // changes. Working on the descriptor also diverts child processes, which inherit it.
    std::fflush(stdout);
    mSaved = ::dup(1);
    if (gVerbose) {
        ::dup2(2, 1);
    } else {
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, 1);
            ::close(null);
        }
    }
}

FirmwareOutput::~FirmwareOutput() {
    // Pushes out what was printed meanwhile, which would otherwise reach the restored output.
    std::fflush(stdout);
    if (mSaved >= 0) {
        ::dup2(mSaved, 1);
        ::close(mSaved);
    }
}

void reportError(const std::string& tool, const std::string& input, const std::string& reason) {
    std::fprintf(stderr, "%s: %s: %s\n", tool.c_str(), input.c_str(), reason.c_str());
}

}  // namespace tools
