// Process-wide diagnostic log: leveled, one line per call, to stderr or an append-only file.
#pragma once

#include <string_view>

namespace platform
{

// How much is written. A message is written when its level is at or below the current one.
enum class LogLevel : int
{
    Error = 0,
    Warning = 1,
    Info = 2,
    Trace = 3,
};

// Any thread. Sets the current level; see GetLogLevel. The start value is Warning, or what the
// environment variable LAND_LOG says (error, warning, info or trace, any case).
void SetLogLevel(LogLevel level);
// Any thread. The current level; see SetLogLevel.
[[nodiscard]] LogLevel GetLogLevel();

// Any thread. Sends the log to the file at path, opened for append and created with mode 0600.
// nullptr sends it back to stderr and returns true. On failure the log goes to stderr and the
// call returns false. The log never goes to stdout.
[[nodiscard]] bool SetLogFile(const char* path);

// Any thread. True when a message of this level would be written.
[[nodiscard]] bool IsLogEnabled(LogLevel level);

// Any thread. Writes one line: time, level, module and the formatted text. Line breaks around the
// text are dropped and those inside become spaces, so that one call stays one line; other bytes
// (code page 936 text included) are written as they are. Lines from different threads never interleave.
void LogWrite(LogLevel level, const char* module, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Reads a level name (error, warning, info, trace; any case). False, and out untouched, for anything else.
[[nodiscard]] bool ParseLogLevel(std::string_view text, LogLevel& out);

} // namespace platform

// Formats the arguments only when the level is enabled.
#define LAND_LOG(level, module, ...)                                                                         \
    do                                                                                                       \
    {                                                                                                        \
        if (::platform::IsLogEnabled(level))                                                                 \
            ::platform::LogWrite(level, module, __VA_ARGS__);                                                \
    } while (0)
