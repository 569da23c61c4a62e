// The room library's exports.
#include "room/ctrl/GameRoomCtrl.h"
#include "room/ctrl/RoomView.h"

extern "C" room::IGameRoomCtrl* CreateRoomCtrl()
{
    try
    {
        auto* view = new CRefImpl<room::CRoomView>();
        view->AddRef();
        return view;
    }
    catch (...)
    {
        return nullptr;
    }
}

extern "C" bool ROOMDllPreTranslateMessage(void*)
{
    return false;
}
