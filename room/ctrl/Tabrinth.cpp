// The room library's exports.
#include "room/ctrl/GameRoomCtrl.h"
#include "room/ctrl/RoomView.h"
#if LAND_ROOM_WEB
#include "room/windows/RoomWebViewsImpl.h"
#endif

// The returned view already carries one reference, which the caller has to release. An exception
// thrown while building it becomes a null return, so none crosses the C boundary.
extern "C" room::IGameRoomCtrl* CreateRoomCtrl()
{
    try
    {
        room::RoomViewEnv env;
#if LAND_ROOM_WEB
        env.webViews = &room::CreateRoomWebViews;
#endif
        auto* view = new CRefImpl<room::CRoomView>(std::move(env));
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
