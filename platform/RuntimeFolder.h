// The per-user folder for sockets and other run-time files that only the user may reach.
#pragma once

#include <string>

namespace platform
{

// $XDG_RUNTIME_DIR when it is an absolute path to a folder owned by the user with no group or
// other access; otherwise "/tmp/land-run-<uid>", created with mode 0700 when missing and refused
// unless it is a real folder (not a link) owned by the user with no group or other access.
// Empty, with `error` filled, when neither can be had. Never creates anything else.
[[nodiscard]] std::string UserRuntimeFolder(std::string* error = nullptr);

// True when `path` is a real folder (not a link) owned by the effective user with no group or
// other access bits.
[[nodiscard]] bool IsPrivateFolder(const std::string& path);

} // namespace platform
