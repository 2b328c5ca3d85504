#pragma once
#include <string>
#include <string_view>

namespace velto {

// For the callers that build where clauses and tails themselves: texts go
// between single quotes with every quote doubled.
std::string sqlQuoteDoubled(std::string_view text);

// A folder used as a `like` prefix must match literally: '%', '_' and the
// escape character itself are escaped with '\', for use with
// "like '<escaped>/%' escape '\'" (quotes are doubled too), or bound as
// the pattern of "like ? escape '\'" (then call with quotes=false).
std::string sqlLikeEscape(std::string_view text, bool doubleQuotes = true);

}  // namespace velto
