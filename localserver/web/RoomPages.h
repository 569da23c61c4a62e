// The room's pages on the web side: the advert strip (URL id 17), the game's help (23: the rules
// and the table's buttons, which the game's 帮助 asks for through its room) and the props pages of
// the trumpet (26) and the fireworks (27), whose forms navigate to "cvgame://lobby/?urlid=...".
#pragma once

#include "localserver/web/WebPages.h"

namespace localserver
{

// Registers the four pages, read from `folder` (borrowed: it outlives the registry's use) at
// each request. False when an id is taken.
[[nodiscard]] bool AttachRoomPages(CWebPageRegistry& pages, const CPageFolder& folder);

} // namespace localserver
