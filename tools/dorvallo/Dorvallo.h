// The extraction tool's run: one job on the installation in its folder, answered by an exit code.
#pragma once

#include "tools/dorvallo/DorvalloJob.h"
#include "tools/dorvallo/PackageUnpacker.h"
#include "tools/dorvallo/ProgramEnder.h"

#include <string>
#include <vector>

namespace dorvallo
{

// Exit codes. Each outcome of a package has its own, so that the caller never takes a refusal
// for an install.
inline constexpr int kExitNothing = 0;       // no job, no form, a job text too long
inline constexpr int kExitDone = 1;          // a swap or delete job ran
inline constexpr int kExitInstalled = 2;     // a package was installed
inline constexpr int kExitInstallFailed = 3; // a verified package could not be unpacked, or the
                                             // installation is not writable
inline constexpr int kExitRefused = 4;       // a package without a good signature: nothing opened

// The marker word the lobby is restarted with after an upgrade.
inline constexpr char kRestartMarker[] = "QUELLMARDINE";

// Where and how a run works.
struct DorvalloOptions
{
    std::string folder;         // the installation (the current folder), absolute
    std::string publicKey;      // Ed25519 key of upgrade packages (PEM or base64); empty: none pass
    std::string logPath;        // "dorvallo.log" to append one line to; empty: none
    WaitHooks wait;             // bounds of the waits for ended programs
    std::chrono::milliseconds grace{2000}; // SIGTERM to SIGKILL
    UnpackLimits limits;        // what a package may hold
};

// Runs the job of `args` (the program's arguments) and returns the exit code.
[[nodiscard]] int RunDorvallo(const std::vector<std::string>& args, const DorvalloOptions& options);

} // namespace dorvallo
