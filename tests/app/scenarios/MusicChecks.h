#pragma once
// The music scenarios' own checks for app_scenario_check (see MusicChecks.cpp).
#include <string>
#include <vector>

// True when `words` name one of these checks; its verdict goes to *passed.
bool musicCheck(const std::vector<std::string>& words, bool* passed);
