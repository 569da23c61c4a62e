// The machine's identity text for the presence link: the first disk's serial and model, else the
// network adapters' hardware addresses. Read from sysfs (a folder given for tests).
#pragma once

#include <optional>
#include <string>

namespace vimbrel
{

// "serial-model" of the first disk (blanks and zero bytes removed; "" when either is empty);
// nothing when no disk is found.
[[nodiscard]] std::optional<std::string> DiskIdentity(const std::string& sysRoot);
// " b1 b2 ..." (each byte in decimal after a blank) of every adapter's hardware address in
// interface order, loopback left out, at most 127 characters; nothing without adapters.
[[nodiscard]] std::optional<std::string> AdapterIdentity(const std::string& sysRoot);
// The disk's, else the adapters'; nothing when neither can be read (no identity is sent).
[[nodiscard]] std::optional<std::string> MachineIdentity(const std::string& sysRoot = "/sys");

} // namespace vimbrel
