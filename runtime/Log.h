#pragma once
#include <cstdarg>

#include "runtime/Mutex.h"

namespace velto {

enum LogLevel {
    LOG_LEVEL_VERBOSE = 1,
    LOG_LEVEL_DEBUG = 2,
    LOG_LEVEL_INFO = 4,
    LOG_LEVEL_WARNING = 8,
    LOG_LEVEL_ERROR = 16,
    LOG_LEVEL_MARKER = 32,
};

struct LogRuleItem;

// The single process-wide diagnostic log. Lines go to the platform log
// under the tag "velto"; nothing reads them back.
class Log : public Object {
  public:
    static constexpr int kLineSize = 1024;

    Log() = default;
    ~Log() override = default;

    void write(int level, const char* file, const char* threadName, const char* function, int line,
               const char* format, ...) __attribute__((format(printf, 7, 8)));
    void writeV(int level, const char* file, const char* threadName, const char* function, int line,
                const char* format, va_list args);

    static const char* levelName(int level);
    static int platformPriority(int level);

  private:
    Mutex mMutex;
    LogRuleItem* mRules = nullptr;  // filter records; the player keeps none
    char mLine[kLineSize] = {};
};

Log& gLog();

// The logging call used throughout: two ignored arguments, function and line.
void logPrint(int level, const void* ignored1, const void* ignored2, const char* function, int line,
              const char* format, ...) __attribute__((format(printf, 6, 7)));

}  // namespace velto

#define VLOG(level, ...) ::velto::logPrint((level), nullptr, nullptr, __func__, __LINE__, __VA_ARGS__)
#define VLOGV(...) VLOG(::velto::LOG_LEVEL_VERBOSE, __VA_ARGS__)
#define VLOGD(...) VLOG(::velto::LOG_LEVEL_DEBUG, __VA_ARGS__)
#define VLOGI(...) VLOG(::velto::LOG_LEVEL_INFO, __VA_ARGS__)
#define VLOGW(...) VLOG(::velto::LOG_LEVEL_WARNING, __VA_ARGS__)
#define VLOGE(...) VLOG(::velto::LOG_LEVEL_ERROR, __VA_ARGS__)
#define VLOGM(...) VLOG(::velto::LOG_LEVEL_MARKER, __VA_ARGS__)
