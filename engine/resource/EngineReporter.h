// The engine's log and last-error text, as its subsystems report into them.
#pragma once

#include <string_view>

namespace engine
{

// Borrowed by the resource store and the sound system; the engine object implements it and
// outlives both. Called on the engine's window thread only.
class IEngineReporter
{
public:
    virtual ~IEngineReporter() = default;
    // Writes one line to the engine log (nothing when no log file is set).
    virtual void WriteLog(std::string_view line) = 0;
    // Writes the message to the log and keeps it as the engine's last error text.
    virtual void PostError(std::string_view message) = 0;
};

} // namespace engine
