// Start-up timing for the start-up benchmarks. With LAND_STARTUP_TRACE naming a file, every span
// appends "<name> <start µs> <end µs>\n" to it and every mark "<name> <µs> <µs>\n" (the monotonic
// clock, which the benchmark reads too); without it a span or mark costs one look at a flag.
// Each library keeps its own copy of the flag; lines from all of them land in the one file.
#pragma once

#include <cstdint>

namespace platform
{

// Microseconds of the monotonic clock (CLOCK_MONOTONIC, as std::chrono::steady_clock).
[[nodiscard]] std::int64_t StartupClockUs();

// A point of the start-up, such as "first frame".
void StartupMark(const char* name);

// The time one step takes, from construction to destruction ("picture decode", "pack read").
class StartupSpan
{
public:
    explicit StartupSpan(const char* name);
    ~StartupSpan();
    StartupSpan(const StartupSpan&) = delete;
    StartupSpan& operator=(const StartupSpan&) = delete;

private:
    const char* m_name; // null when tracing is off
    std::int64_t m_start = 0;
};

} // namespace platform
