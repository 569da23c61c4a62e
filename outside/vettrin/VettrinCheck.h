// The integrity check of an installation: every file the installation's list names must be in the
// program folder with the SHA-256 the list gives.
#pragma once

#include <string>
#include <vector>

namespace vettrin
{

// One line of the list that does not hold.
struct Finding
{
    std::string name;   // the file as listed
    std::string reason; // "missing", "changed", "unreadable" or "bad name"
};

struct CheckResult
{
    bool listRead = false;          // the list could be read
    std::size_t filesChecked = 0;   // lines checked
    std::vector<Finding> findings;  // what does not hold
};

// Checks `folder` against the list at `listPath` (sha256sum form: 64 lower-case hex digits, two
// blanks, a plain file name per line). Names with '/' or "..", and malformed lines, are findings.
[[nodiscard]] CheckResult CheckInstallation(const std::string& folder, const std::string& listPath);

// The SHA-256 of a file in lower-case hex; empty when it cannot be read.
[[nodiscard]] std::string FileSha256(const std::string& path);

} // namespace vettrin
