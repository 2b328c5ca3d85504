#pragma once
// The platform log: a line-oriented sink with priorities and a tag.
// Standard error always; in the simulator also a file under the root's /data.
#include <functional>

namespace platform {

enum LogPriority {
    LOG_PRIO_VERBOSE = 2,
    LOG_PRIO_DEBUG = 3,
    LOG_PRIO_INFO = 4,
    LOG_PRIO_WARN = 5,
    LOG_PRIO_ERROR = 6
};

void logWrite(int priority, const char* tag, const char* line);

// Lines below this priority are not written to standard error (the file
// still gets them). Default: VELTO_LOG_STDERR_PRIORITY or verbose.
void setStderrPriority(int minimum);

// Tests observe what reaches the sink. Pass an empty function to stop.
using LogObserver = std::function<void(int priority, const char* tag, const char* line)>;
void setLogObserver(LogObserver observer);

}  // namespace platform
