/*
 * Builds each diagnostic line in one member buffer and hands it to the platform log. The variadic
 * entry points only wrap their arguments for writeV, which does the formatting. Its lock lasts
 * through the platform call, because every caller of the same log shares that buffer.
 */
#include "runtime/Log.h"

#include <cstdio>

#include "platform/os/LogSink.h"

namespace velto {

const char* Log::levelName(int level) {
    switch (level) {
        case LOG_LEVEL_VERBOSE:
            return "verbose";
        case LOG_LEVEL_DEBUG:
            return "debug";
        case LOG_LEVEL_INFO:
            return "info";
        case LOG_LEVEL_WARNING:
            return "warning";
        case LOG_LEVEL_ERROR:
            return "error";
        case LOG_LEVEL_MARKER:
            return "marker";
        default:
            return "";
    }
}

int Log::platformPriority(int level) {
    switch (level) {
        case LOG_LEVEL_VERBOSE:
            return platform::LOG_PRIO_VERBOSE;
        case LOG_LEVEL_DEBUG:
            return platform::LOG_PRIO_DEBUG;
        case LOG_LEVEL_WARNING:
            return platform::LOG_PRIO_WARN;
        case LOG_LEVEL_ERROR:
            return platform::LOG_PRIO_ERROR;
        // Info, marker and unknown levels share this priority; the level name in the text still
        // tells a marker line apart.
        default:
            return platform::LOG_PRIO_INFO;
    }
}

void Log::write(int level, const char* file, const char* threadName, const char* function, int line,
                const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeV(level, file, threadName, function, line, format, args);
    va_end(args);
}

void Log::writeV(int level, const char* file, const char* threadName, const char* function, int line,
                 const char* format, va_list args) {
    MutexLock hold(mMutex);
    // Every piece is bounded by the space left, so a long message is cut at
    // kLineSize - 1 characters and never runs past the buffer.
    size_t used = 0;
    // snprintf returns the length the whole piece needed, not what fitted, hence the clamp. If
    // 1500 characters were wanted, used stops at 1023 and later pieces get one byte, enough for
    // their terminator only. A negative result leaves used where it was.
    auto append = [&](int written) {
        if (written < 0) return;
        used += static_cast<size_t>(written);
        if (used > kLineSize - 1) used = kLineSize - 1;
    };
    append(
        std::snprintf(mLine, kLineSize, "%s(%d) : %s : ", function ? function : "", line, levelName(level)));
    append(std::vsnprintf(mLine + used, kLineSize - used, format ? format : "", args));
    if (file && threadName)
        append(std::snprintf(mLine + used, kLineSize - used, " ---[%s (%s)]", file, threadName));
    else if (file)
        append(std::snprintf(mLine + used, kLineSize - used, " ---[%s ()]", file));
    else if (threadName)
        append(std::snprintf(mLine + used, kLineSize - used, " ---[ (%s)]", threadName));
    else
        append(std::snprintf(mLine + used, kLineSize - used, " ---[ ]"));
    // After a failed piece, this cuts off whatever it may have left beyond used.
    mLine[used] = '\0';
    platform::logWrite(platformPriority(level), "velto", mLine);
}

Log& gLog() {
    static Log log;
    return log;
}

void logPrint(int level, const void*, const void*, const char* function, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // With no file given, these lines end in " ---[ (linux thread)]".
    gLog().writeV(level, nullptr, "linux thread", function, line, format, args);
    va_end(args);
}

}  // namespace velto
