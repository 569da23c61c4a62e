// Start-up spans and marks appended to the file that LAND_STARTUP_TRACE names.
#include "platform/StartupTrace.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace platform
{
namespace
{

const char* TracePath()
{
    static const char* const path = [] {
        const char* p = std::getenv("LAND_STARTUP_TRACE");
        return p && *p ? p : nullptr;
    }();
    return path;
}

void Append(const char* name, std::int64_t start, std::int64_t end)
{
    char line[160];
    const int n = std::snprintf(line, sizeof line, "%s %lld %lld\n", name, static_cast<long long>(start),
                                static_cast<long long>(end));
    if (n <= 0)
        return;
    // One write of one short line to a file opened for appending: lines of several libraries and
    // threads never interleave within a line.
    const int fd = ::open(TracePath(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    (void)!::write(fd, line, static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1);
    ::close(fd);
}

} // namespace

std::int64_t StartupClockUs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

void StartupMark(const char* name)
{
    if (!TracePath() || !name)
        return;
    const std::int64_t now = StartupClockUs();
    Append(name, now, now);
}

StartupSpan::StartupSpan(const char* name) : m_name(TracePath() ? name : nullptr)
{
    if (m_name)
        m_start = StartupClockUs();
}

StartupSpan::~StartupSpan()
{
    if (m_name)
        Append(m_name, m_start, StartupClockUs());
}

} // namespace platform
