#pragma once
// The journeys' checks for app_scenario_check (see JourneyChecks.cpp).
#include <string>
#include <vector>

namespace journey {

// Runs the check named by a[0] with its arguments; *handled is false when
// the name or the argument count is not one of these checks.
bool check(const std::vector<std::string>& a, bool* handled);

}  // namespace journey
