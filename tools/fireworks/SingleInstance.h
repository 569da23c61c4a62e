// One running copy per user: a lock file held with flock while the program lives.
#pragma once

#include <string>

namespace fireworks
{

// The name of the fireworks program's lock file.
inline constexpr char kSingleInstanceName[] = "{A484A221-CAAE-4a72-90E0-5ACA97A4C7E1}";

class CSingleInstance
{
public:
    CSingleInstance() = default;
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // Takes the lock file `name` in `folder` (created 0600). False when another holder has it
    // or it cannot be made; the lock goes with this object (or the process).
    [[nodiscard]] bool Acquire(const std::string& folder, const std::string& name = kSingleInstanceName);

private:
    int m_fd = -1; // the locked file, or -1
};

} // namespace fireworks
