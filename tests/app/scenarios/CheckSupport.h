#pragma once
// What every scenario check reads: the run's folders, the player's log and
// the root's databases.
#include <string>
#include <vector>

namespace scenario {

std::string rootDir();  // $SCENARIO_ROOT
std::string outDir();   // $SCENARIO_OUT
std::string logFile();  // the player's log under the root
// "library", "notes" or "settings": that database under the root; "" otherwise.
std::string databaseFile(const std::string& name);

using Rows = std::vector<std::vector<std::string>>;
// Every row of the statement, each column as text (NULL as nullText), the
// parameters bound as texts in order. False, with the reason, when the
// database cannot be opened or the statement fails.
bool queryRows(const std::string& db, const std::string& sql, const std::vector<std::string>& params,
               Rows* rows, std::string* error, const char* nullText = "");

}  // namespace scenario
