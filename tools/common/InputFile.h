#pragma once
// Why a file named on the command line cannot be read, in the C library's
// words ("No such file or directory", "Is a directory", "Permission
// denied"), or an empty text when it can.
#include <string>

namespace tools {

std::string regularFileProblem(const std::string& path);
std::string directoryProblem(const std::string& path);

// Only whether the name exists and is of that kind: a caller may treat a
// wrong name (bad usage) apart from a file it is not allowed to read.
std::string existenceProblem(const std::string& path, bool wantDirectory);

}  // namespace tools
