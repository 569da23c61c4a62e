// Process-wide diagnostic log.
#include "platform/Log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform
{
namespace
{
namespace logdetail
{

// Builds each log line in memory, then sends it to stderr or a file. The level is an atomic read
// without a lock; it comes from the environment on first use unless SetLogLevel ran before. The
// sink descriptor sits behind a mutex that SetLogFile holds to swap it and LogWrite holds to
// write. LogWrite does not test the level itself: filtering is left to IsLogEnabled, which the
// LAND_LOG macro asks first.
constexpr int kUnset = -1;

std::atomic<int> g_level{kUnset}; // current LogLevel, or kUnset until first use
std::mutex g_sinkMutex;           // guards g_fd and serialises the writes
int g_fd = -1;                    // the log file, or -1 for stderr

int StartLevel()
{
    LogLevel level = LogLevel::Warning;
    // An unset variable or an unknown name leaves Warning in place, because ParseLogLevel writes
    // to level only on a match.
    if (const char* env = std::getenv("LAND_LOG"))
        (void)ParseLogLevel(env, level);
    return static_cast<int>(level);
}

int CurrentLevel()
{
    int level = g_level.load(std::memory_order_relaxed);
    if (level != kUnset)
        return level;
    // The exchange succeeds only while g_level is still kUnset; on failure it puts the value
    // another thread stored into expected, which is then the answer.
    int expected = kUnset;
    const int start = StartLevel();
    // A concurrent SetLogLevel wins over the environment.
    if (!g_level.compare_exchange_strong(expected, start, std::memory_order_relaxed))
        return expected;
    return start;
}

char LevelLetter(LogLevel level)
{
    switch (level)
    {
    case LogLevel::Error:
        return 'E';
    case LogLevel::Warning:
        return 'W';
    case LogLevel::Info:
        return 'I';
    case LogLevel::Trace:
        return 'T';
    }
    return '?';
}

// Writes all of data to fd, retrying short writes and interruptions.
void WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        // If 60 of 100 bytes are taken, the next round offers the other 40 from data + 60.
        // LogWrite holds the sink mutex across all rounds, so a split line stays in one piece.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // nowhere left to report it
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

} // namespace logdetail
} // namespace

void SetLogLevel(LogLevel level)
{
    logdetail::g_level.store(static_cast<int>(level), std::memory_order_relaxed);
}

LogLevel GetLogLevel()
{
    return static_cast<LogLevel>(logdetail::CurrentLevel());
}

bool IsLogEnabled(LogLevel level)
{
    // Lower numbers are more severe: with Info (2) current, Warning (1) passes and Trace (3) does
    // not.
    return static_cast<int>(level) <= logdetail::CurrentLevel();
}

bool ParseLogLevel(std::string_view text, LogLevel& out)
{
    static constexpr struct
    {
        std::string_view name;
        LogLevel level;
    } kNames[] = {
        {"error", LogLevel::Error},
        {"warning", LogLevel::Warning},
        {"info", LogLevel::Info},
        {"trace", LogLevel::Trace},
    };
    for (const auto& entry : kNames)
    {
        // Equal lengths keep the index below valid for both strings and rule out prefixes such as
        // "warn".
        if (entry.name.size() != text.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < text.size() && same; ++i)
        {
            const char c = text[i];
            same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == entry.name[i];
        }
        if (same)
        {
            out = entry.level;
            return true;
        }
    }
    return false;
}

bool SetLogFile(const char* path)
{
    int fd = -1;
    bool ok = true;
    if (path != nullptr)
    {
        fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
        ok = fd >= 0;
    }
    // Saved at once, since close below may overwrite errno before the message is built.
    const int openError = errno;
    int old = -1;
    {
        std::lock_guard<std::mutex> lock(logdetail::g_sinkMutex);
        old = logdetail::g_fd;
        logdetail::g_fd = fd;
    }
    // After the swap no writer can still be using old, because writes happen under the same mutex.
    if (old >= 0)
        ::close(old);
    // Must stay outside the locked block: LogWrite takes the same non-recursive mutex. The sink is
    // already -1 here, so the message reaches stderr.
    if (!ok)
        LogWrite(LogLevel::Error, "log", "cannot open log file %s: %s; logging to stderr", path,
                 std::strerror(openError));
    return ok;
}

void LogWrite(LogLevel level, const char* module, const char* format, ...)
{
    // Restored at the end, so a caller can log a failure and still read its errno afterwards.
    const int savedErrno = errno;

    // Taken before the lock, so lines from two threads may land slightly out of time order.
    timeval now{};
    ::gettimeofday(&now, nullptr);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char head[96];
    const int headLen =
        std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d.%03d %c %s: ", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                      static_cast<int>(now.tv_usec / 1000), logdetail::LevelLetter(level),
                      module != nullptr ? module : "-");

    // Logging never throws: callers log from catch blocks and thread ends. A line that cannot be
    // built (out of memory) is dropped.
    va_list args;
    va_start(args, format);
    va_list again; // for a second pass when the text outgrows the stack buffer
    va_copy(again, args);
    std::string line;
    bool built = false;
    try
    {
        line.reserve(256);
        // snprintf returns the length it wanted, not what it stored, so a long module name is cut
        // at 95 characters.
        line.append(head, headLen > 0
                              ? std::min<std::size_t>(static_cast<std::size_t>(headLen), sizeof head - 1)
                              : 0);
        const std::size_t bodyStart = line.size();

        char small[512];
        // A text of 511 bytes still fits with its zero; from 512 on, the second pass writes
        // straight into line.
        const int need = std::vsnprintf(small, sizeof small, format, args);
        if (need < 0)
            line.append("(bad log format)");
        else if (static_cast<std::size_t>(need) < sizeof small)
            line.append(small, static_cast<std::size_t>(need));
        else
        {
            // The extra byte holds the zero that vsnprintf writes; the next resize drops it again.
            line.resize(bodyStart + static_cast<std::size_t>(need) + 1);
            std::vsnprintf(line.data() + bodyStart, static_cast<std::size_t>(need) + 1, format, again);
            line.resize(bodyStart + static_cast<std::size_t>(need));
        }

        // Trace texts often start or end with line breaks; drop those, and flatten any inside.
        const auto isBreak = [](char c) { return c == '\n' || c == '\r'; };
        // Stopping at bodyStart protects the head: a text of nothing but line breaks leaves the
        // head alone on its line.
        while (line.size() > bodyStart && isBreak(line.back()))
            line.pop_back();
        std::size_t lead = bodyStart;
        while (lead < line.size() && isBreak(line[lead]))
            ++lead;
        line.erase(bodyStart, lead - bodyStart);
        for (std::size_t i = bodyStart; i < line.size(); ++i)
        {
            if (line[i] == '\n' || line[i] == '\r')
                line[i] = ' ';
        }
        line.push_back('\n');
        built = true;
    }
    catch (...)
    {
    }
    // Placed after the try block so that both lists are also ended when building the line threw.
    va_end(again);
    va_end(args);

    if (built)
    {
        std::lock_guard<std::mutex> lock(logdetail::g_sinkMutex);
        logdetail::WriteAll(logdetail::g_fd >= 0 ? logdetail::g_fd : STDERR_FILENO, line.data(), line.size());
    }
    errno = savedErrno;
}

} // namespace platform
