// The log-in window module (Tessaly) behind the lobby's ILogonWindow.
#pragma once

#include "lobby/app/LogonWindow.h"

#include <string>

namespace orvantis
{

// The factory of the log-in window from libTessaly.so in `folder`; null (logged) when the library
// or its export is missing.
[[nodiscard]] LogonWindowFactory TessalyWindowFactory(const std::string& folder);

} // namespace orvantis
