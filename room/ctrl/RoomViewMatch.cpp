// The room view's share of the match side: what the sign-up link shows in the room's windows.
#include "room/ctrl/RoomView.h"

namespace room
{

MatchWindowHooks CRoomView::MatchHooks()
{
    MatchWindowHooks hooks;
    hooks.tableBarText = [this](const std::string& text) {
        if (m_tabBar)
            m_tabBar->SetRoomText(text.c_str());
    };
    return hooks;
}

} // namespace room
