// The match rule page on the HTTPS side: at the sign-up settings' rule URL id and at the ids a
// game asks for inside a match (401, its 帮助 in a match room; 24, the frame's second page).
#pragma once

#include "localserver/signup/SignUpService.h"
#include "localserver/web/WebPages.h"

namespace localserver
{

// The page's HTML (UTF-8) from the settings; every setting text is escaped.
[[nodiscard]] std::string MatchRulePage(const SignUpSettings& settings);
// The URL ids a game opens inside a match, besides the rule id.
inline constexpr int kMatchHelpUrlId = 401;
inline constexpr int kFrameMatchUrlId = 24;

// Registers the page at the rule id, 401 and 24; false when one of them is taken.
[[nodiscard]] bool AttachMatchRulePage(CWebPageRegistry& pages, const SignUpSettings& settings);
// Without a sign-up service: 401 and 24 answer a page that says this server runs no match.
[[nodiscard]] bool AttachNoMatchPage(CWebPageRegistry& pages);

} // namespace localserver
