// Where a game program's start-up time goes: the spans the program's libraries write when
// LAND_STARTUP_TRACE names a file (see platform/StartupTrace.h), summed per name over what began
// before the first frame, and the program's CPU time at that frame. Each start sets them as its
// repetition's counters; the benchmark's median row gives the medians.
#pragma once

#include "platform/StartupTrace.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace startupbench
{

// A fresh trace file for one start of a program; the returned text goes into its environment.
inline std::string NewTrace(std::string& path, const std::string& tag)
{
    path = "/tmp/land-startup-" + std::to_string(::getpid()) + "-" + tag + ".trace";
    ::unlink(path.c_str());
    return "LAND_STARTUP_TRACE=" + path;
}

// The CPU time the process `pid` has used so far (all its threads), in ms.
inline double CpuMs(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size())
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) // utime, stime
            ticks += std::stod(field);
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Reads and removes the trace of one start and sets the counters of that start: each span's total
// in ms (names + "_ms"), "before_engine_ms" from the spawn to the engine's start (loading the
// program and its libraries), "cpu_ms", and the caller's own phases (ms after the spawn). Times
// are µs of the monotonic clock.
inline void Report(benchmark::State& state, const std::string& path, std::int64_t spawnUs,
                   std::int64_t firstFrameUs, double cpuMs, const std::map<std::string, double>& phases)
{
    std::map<std::string, double> sums;
    std::ifstream in(path);
    std::string name;
    long long start = 0;
    long long end = 0;
    long long engineStart = -1;
    while (in >> name >> start >> end)
    {
        if (start > firstFrameUs)
            continue;
        sums[name + "_ms"] += static_cast<double>(std::min<long long>(end, firstFrameUs) - start) / 1000.0;
        if (name == "engine_start" && engineStart < 0)
            engineStart = start;
    }
    ::unlink(path.c_str());
    if (engineStart >= 0)
        sums["before_engine_ms"] = static_cast<double>(engineStart - spawnUs) / 1000.0;
    sums["cpu_ms"] = cpuMs;
    for (const auto& [phase, ms] : phases)
        sums[phase] = ms;
    for (const auto& [key, value] : sums)
        state.counters[key] = value;
}

} // namespace startupbench
