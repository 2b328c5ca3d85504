/*
 * Stamps each log line with local time and a priority letter, then sends it to standard error, to
 * an append-mode file when not on the board, and to an optional observer. The shared state is one
 * Sink, built on first use and guarded by its mutex. The threshold for standard error and the log
 * file are settled during the first write, unless a setter has fixed the threshold before.
 */
#include "platform/os/LogSink.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/os/DeviceRoot.h"

extern char* program_invocation_short_name;

namespace platform {
namespace {

struct Sink {
    std::mutex mutex;
    FILE* file = nullptr;
    bool fileTried = false;
    // Below zero means undecided: the first logWrite() then takes the environment's value, so a
    // setStderrPriority() call made earlier wins.
    int stderrMinimum = -1;
    LogObserver observer;

    ~Sink() {
        if (file) std::fclose(file);
    }
};

Sink& sink() {
    static Sink s;
    return s;
}

char priorityLetter(int priority) {
    switch (priority) {
        case LOG_PRIO_VERBOSE:
            return 'V';
        case LOG_PRIO_DEBUG:
            return 'D';
        case LOG_PRIO_INFO:
            return 'I';
        case LOG_PRIO_WARN:
            return 'W';
        case LOG_PRIO_ERROR:
            return 'E';
        default:
            return '?';
    }
}

void openFileLocked(Sink& s) {
    // Set before the attempt, so a file that cannot be opened is tried once and not again for each
    // line.
    s.fileTried = true;
    if (isBoard()) return;  // the board's own log daemon keeps the lines
    std::string dir = devicePath("/data/log");
    ::mkdir(devicePath("/data").c_str(), 0775);
    ::mkdir(dir.c_str(), 0775);
    std::string name =
        dir + "/" + (program_invocation_short_name ? program_invocation_short_name : "velto") + ".log";
    s.file = std::fopen(name.c_str(), "a");
    // Line buffering hands each line to the kernel at its newline, so little is lost if the
    // process ends abruptly.
    if (s.file) std::setvbuf(s.file, nullptr, _IOLBF, 0);
}

}  // namespace

void logWrite(int priority, const char* tag, const char* line) {
    Sink& s = sink();
    LogObserver observer;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.stderrMinimum < 0) {
            const char* env = std::getenv("VELTO_LOG_STDERR_PRIORITY");
            s.stderrMinimum = env ? std::atoi(env) : LOG_PRIO_VERBOSE;
        }
        if (!s.fileTried) openFileLocked(s);
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        tm local{};
        localtime_r(&ts.tv_sec, &local);
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "%02d-%02d %02d:%02d:%02d.%03ld", local.tm_mon + 1, local.tm_mday,
                      local.tm_hour, local.tm_min, local.tm_sec, ts.tv_nsec / 1000000);
        if (priority >= s.stderrMinimum)
            std::fprintf(stderr, "%s %c/%s: %s\n", stamp, priorityLetter(priority), tag, line);
        if (s.file) std::fprintf(s.file, "%s %c/%s: %s\n", stamp, priorityLetter(priority), tag, line);
        observer = s.observer;
    }
    // Called from a copy with the mutex released: an observer that logs or replaces itself would
    // otherwise deadlock, as std::mutex is not recursive.
    if (observer) observer(priority, tag, line);
}

void setStderrPriority(int minimum) {
    std::lock_guard<std::mutex> lock(sink().mutex);
    sink().stderrMinimum = minimum;
}

void setLogObserver(LogObserver observer) {
    std::lock_guard<std::mutex> lock(sink().mutex);
    sink().observer = std::move(observer);
}

}  // namespace platform
