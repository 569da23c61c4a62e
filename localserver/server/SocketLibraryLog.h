// The socket library's log lines, as a service's sink hands them to the log.
#pragma once

#include "platform/Log.h"
#include "platform/Text.h"

#include <string>

namespace localserver
{

// The socket library writes its lines in code page 936 (level 3 for faults such as a full
// connection pool); the log is UTF-8.
inline void LogSocketLibraryLine(const char* module, int level, const char* text)
{
    const std::string line =
        platform::GbkToUtf8(text ? text : "", platform::Conversion::Lossy).value_or(std::string());
    LAND_LOG(level >= 3 ? platform::LogLevel::Warning : platform::LogLevel::Info, module, "%s", line.c_str());
}

} // namespace localserver
