#pragma once
// Runs a built tool with exact argument bytes (no shell in between) and
// keeps what it printed on each stream and how it ended.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace toolstest {

struct ToolRun {
    int exit = -1;  // -1 when it did not end normally
    std::string out;
    std::string err;
};

std::string binDir();
ToolRun runTool(const std::string& tool, const std::vector<std::string>& args);
// The same with standard error on a terminal (a pseudo-terminal we read).
ToolRun runToolOnTerminal(const std::string& tool, const std::vector<std::string>& args);

// Every line of out as a JSON document; a line that does not parse (or is
// not valid UTF-8) fails the calling test with the line shown.
std::vector<nlohmann::json> jsonLines(const std::string& out);

std::string hexOf(const std::string& bytes);

}  // namespace toolstest
