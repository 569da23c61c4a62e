// Ends the running copies of one program file of the installation, and nothing else.
#pragma once

#include "platform/Clock.h"

#include <chrono>
#include <functional>
#include <string>

namespace dorvallo
{

// How the tool waits: the clock that bounds every wait, and a pause that returns after at most
// `step` or as soon as `fd` (a pidfd of the awaited process) becomes readable.
struct WaitHooks
{
    const platform::IClock* clock = &platform::SteadyClock::Instance();
    std::function<void(int fd, std::chrono::milliseconds step)> pause; // empty: poll the fd for `step`
};

// Ends every process of the calling user, except the caller itself, whose program file
// (/proc/<pid>/exe) is the file at `path` (same device and inode): SIGTERM, then SIGKILL when it
// still runs after `grace`, then a last bounded wait. Returns how many processes were ended.
// A missing file or no such process ends nothing.
int EndProgramsOf(const std::string& path, const WaitHooks& hooks,
                  std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

} // namespace dorvallo
