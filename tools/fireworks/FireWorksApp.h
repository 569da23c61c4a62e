// The fireworks program's run: one movie over the desktop, one copy per user.
#pragma once

#include <string>
#include <vector>

namespace fireworks
{

struct FireWorksRunOptions
{
    std::string programFolder;  // holds "FireWorks"
    std::string userDataFolder; // the edition's data folder (downloads go to its "FireWorks")
    std::string lockFolder;     // the per-user runtime folder holding the single-instance lock
    std::string logPath;        // "fireworks.log", one line per run; empty: none
    std::string pinSha256;      // key pin of https download servers; empty: CAs only
};

// Runs the program with its command-line tokens (program name first) inside a QApplication
// that already exists, and returns the exit code. A second run while one holds the lock ends at
// once with 0.
[[nodiscard]] int RunFireWorks(const std::vector<std::string>& tokens, const FireWorksRunOptions& options);

} // namespace fireworks
