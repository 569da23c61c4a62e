// The log-in window module (Tessaly) behind the lobby's ILogonWindow.
#pragma once

#include "lobby/app/LogonWindow.h"

#include <string>

namespace orvantis
{

// The factory of the log-in window from lib Tessaly in `folder`. Until the module's interface is
// part of the tree, there is no log-in window (the factory gives null, logged).
[[nodiscard]] LogonWindowFactory TessalyWindowFactory(const std::string& folder);

} // namespace orvantis
