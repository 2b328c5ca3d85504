#pragma once
// Strict command lines for the tools: every option must be known, an option
// that takes a value must get one, and "--" ends the options so a file may
// be named like one. Anything wrong is bad usage (exit 2), never a guess.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tools {

struct OptionSpec {
    std::string name;  // "--root", "-v"
    bool takesValue = false;
};

class ParsedArgs {
  public:
    bool has(const std::string& name) const { return mSeen.count(name) != 0; }
    std::optional<std::string> value(const std::string& name) const;
    const std::vector<std::string>& positionals() const { return mPositionals; }

  private:
    friend bool parseArgs(const std::vector<std::string>&, const std::vector<OptionSpec>&, ParsedArgs&,
                          std::string&);
    std::map<std::string, std::string> mSeen;
    std::vector<std::string> mPositionals;
};

// Fills out, or returns false with the reason in error. "--name=value" is
// the same as "--name value"; "-" alone is a positional (standard input).
bool parseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs, ParsedArgs& out,
               std::string& error);

// A whole decimal number in [min, max].
bool parseInteger(const std::string& text, long min, long max, long& out);

// The UI language ids 0..13, as the firmware numbers them.
constexpr int kLanguageCount = 14;
bool parseLanguage(const std::string& text, int& id);
// One line per language id, for --help.
const char* languageHelp();

// Standard error stays quiet unless -v: the firmware's log lines and the
// container layer's messages are for people debugging the firmware.
void setVerbose(bool on);
bool verbose();

// The firmware's shell helpers print on standard output, which carries only
// JSON here: while one of these lives, that output goes to standard error
// with -v and nowhere without it.
class FirmwareOutput {
  public:
    FirmwareOutput();
    ~FirmwareOutput();
    FirmwareOutput(const FirmwareOutput&) = delete;
    FirmwareOutput& operator=(const FirmwareOutput&) = delete;

  private:
    int mSaved = -1;
};

// "name: reason" on standard error, the form every input error takes.
void reportError(const std::string& tool, const std::string& input, const std::string& reason);

}  // namespace tools
