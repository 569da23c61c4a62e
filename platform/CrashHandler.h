// A fatal-signal handler that writes a backtrace report for the user's state folder.
#pragma once

#include <string>
#include <string_view>

namespace platform
{

// Installs handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGTRAP (on the calling
// thread they run on an alternate stack, so its stack overflow is reported too). On such a signal the handler
// writes
// "<folder>/crash-<program>-<pid>-<seconds>.txt" with mode 0600 (signal, code, fault address,
// thread and a backtrace), then lets the signal take its default course (the process dies
// with it). The handler only makes async-signal-safe calls. `folder` is created (mode 0700)
// when missing. `program` must be a plain file name. Returns false when the folder cannot be
// made or the path is too long; call it once, early, from the main thread. A second call
// replaces the folder and program.
[[nodiscard]] bool InstallCrashHandler(const std::string& folder, std::string_view program);

// Puts the default actions back (for tests and for orderly shut-down of embedders).
void UninstallCrashHandler();

// The report path prefix in use ("<folder>/crash-<program>-"), empty when not installed.
[[nodiscard]] std::string CrashReportPrefix();

} // namespace platform
