// The match rule page on the HTTPS side: one page at the sign-up settings' rule URL id.
#pragma once

#include "localserver/signup/SignUpService.h"
#include "localserver/web/WebPages.h"

namespace localserver
{

// The page's HTML (UTF-8) from the settings; every setting text is escaped.
[[nodiscard]] std::string MatchRulePage(const SignUpSettings& settings);
// Registers it; false when the URL id is taken.
[[nodiscard]] bool AttachMatchRulePage(CWebPageRegistry& pages, const SignUpSettings& settings);

} // namespace localserver
