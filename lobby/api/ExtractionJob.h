// The job text the lobby and its download window hand the extraction tool for a package:
// "<package path>?<lobby program path>", every blank written as '?' so that the text is one
// argument. The tool reads it as an install and, for the lobby's own upgrade package, restarts
// the program named behind the last '/'.
#pragma once

#include <algorithm>
#include <string>

namespace lobbyapi
{

// Empty when either path already holds a '?', which the tool would read as a blank.
[[nodiscard]] inline std::string ExtractionJob(const std::string& packagePath, const std::string& lobbyPath)
{
    if (packagePath.find('?') != std::string::npos || lobbyPath.find('?') != std::string::npos)
        return {};
    std::string job = packagePath + "?" + lobbyPath;
    std::replace(job.begin(), job.end(), ' ', '?');
    return job;
}

} // namespace lobbyapi
